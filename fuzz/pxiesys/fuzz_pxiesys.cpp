// The pxiesys.ini chassis reader: any file, then every chassis it lists (and a few it may
// not), each into a fresh record. Results are those of the reader's table, nothing else.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "common/fuzz_files.h"
#include "files/pxiesys_ini.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "pxiesys: %s\n", what);
    std::abort();
  }
}

bool KnownResult(int32_t r) {
  return r >= 0 || r == kPxiesysErrNoChassis || r == kPxiesysErrMissing ||
         r == kPxiesysErrNotNumber;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::tScratchFolder& scratch = fuzz::Scratch();
  scratch.Put("pxiesys.ini", data, size);

  tPxiesysIni file;
  int32_t result = 0;
  file.Load(scratch.File("pxiesys.ini").c_str(), result);
  Check(result >= 0, "Load of a readable file");

  std::set<int32_t> numbers;
  file.ReadChassisNumbers(&numbers, result);
  Check(KnownResult(result), "ReadChassisNumbers result");
  std::set<int32_t> tried = {0, 1, 2, -1};
  size_t listed = 0;
  for (int32_t n : numbers) {
    if (++listed > 64)
      break;
    tried.insert(n);
  }
  for (int32_t c : tried) {
    sChassisInfo record;
    int32_t r = 0;
    file.ReadChassisInfo(c, &record, r);
    Check(KnownResult(r), "ReadChassisInfo result");
    Check(record.slots.size() <= record.slotList.size(), "no more slot records than slots");
  }
  scratch.Empty();
  return 0;
}
