#pragma once
// Names and meanings of the result codes that pxiconf shows.
#include <cstdint>
#include <string>

namespace pxiconf {

struct sCodeInfo {
  const char* name;     // "E_FAIL"; null for an unknown code
  const char* meaning;  // one sentence for people
};

sCodeInfo DescribeCode(int32_t code);
// "0x80004005 E_FAIL (general failure: ...)"; module codes in decimal ("-78406 ...").
std::string CodeText(int32_t code);

}  // namespace pxiconf
