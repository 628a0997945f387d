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

// Why a module could not be loaded, for people: the loader's message, and when that is the
// system's load error, what the error means ("the file is not a library of this platform
// (error 193 ERROR_BAD_EXE_FORMAT)").
std::string ModuleLoadFailureText(const std::string& path, const std::string& loaderError,
                                  uint32_t lastError);

}  // namespace pxiconf
