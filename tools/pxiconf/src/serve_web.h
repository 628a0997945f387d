#pragma once
// The files of pxiconf serve's page (tools/pxiconf/web), built into the program.
#include <cstddef>

namespace pxiconf {

struct sWebFile {
  const char* path;  // "/index.html"
  const unsigned char* data;
  size_t size;
};
// Every file, then one with a null path.
extern const sWebFile kWebFiles[];

}  // namespace pxiconf
