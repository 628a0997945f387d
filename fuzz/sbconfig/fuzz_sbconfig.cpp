// sbconfig.ini, the single-box setting: any file in the PXI directory (or a folder of that name,
// which exists but cannot be opened), asked with every kind of result on entry.
//
// Oracle: a second reading of the rule. The file is loaded by the INI engine here as well, and
// "Configured" is read as the rule says (white space, an optional sign, decimal digits within
// 32 bits, white space): the answer is true exactly for such a non-zero number; a file that
// cannot be read gives -50207, a value that is no number -50209, and a missing or unopenable
// file, section or key is no failure. A result negative on entry stays and reads nothing; a
// failure never replaces a result that is negative already.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/fuzz_system.h"
#include "files/ini_file.h"
#include "files/single_box_config.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "sbconfig: %s\n", what);
    std::abort();
  }
}

bool Blank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The number rule of "Configured": 1 for a non-zero number, 0 for zero, -1 for no number.
int Configured(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && Blank(text[i]))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const size_t digits = i;
  uint64_t n = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    n = n * 10 + static_cast<uint64_t>(text[i] - '0');
    if (n > 2147483648u)
      return -1;
    ++i;
  }
  if (i == digits)
    return -1;
  while (i < text.size() && Blank(text[i]))
    ++i;
  if (i != text.size() || (!negative && n > 2147483647u))
    return -1;
  return n != 0 ? 1 : 0;
}

struct sExpected {
  bool answer;
  int32_t failure;  // 0: none
};

sExpected Expect(const std::string& path) {
  IniFile* ini = IniCreate();
  Check(ini != nullptr, "IniCreate");
  const int32_t loaded = IniLoad(ini, path.c_str());
  sExpected e{false, 0};
  if (loaded == kIniErrNoFile || loaded == kIniErrOpenRead) {
    e = {false, 0};
  } else if (loaded < 0) {
    e = {false, kSingleBoxErrUnreadable};
  } else {
    const char* value = nullptr;
    if (IniGetValue(ini, "SingleBoxSystem", "Configured", &value) == 1 && value != nullptr) {
      std::string text(value);
      bool blank = true;
      for (char c : text)
        blank = blank && Blank(c);
      if (!blank) {
        const int n = Configured(text);
        e = n < 0 ? sExpected{false, kSingleBoxErrNotNumber} : sExpected{n == 1, 0};
      }
    }
  }
  IniDestroy(ini);
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& root = fuzz::SystemRoot();
  const std::string host = root + "/c/PXI/sbconfig.ini";
  // The first byte: 0x80 puts a folder in the file's place, 0x40 writes no file.
  const uint8_t mode = size > 0 ? data[0] : 0;
  const bool folder = (mode & 0x80) != 0;
  const bool none = !folder && (mode & 0x40) != 0;
  if (folder) {
    mkdir(host.c_str(), 0755);
  } else if (!none) {
    fuzz::PutSystemFile("c/PXI/sbconfig.ini", size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0);
  }
  const sExpected expected = Expect(host);

  for (int32_t entry : {0, 7, -1, -50207}) {
    int32_t result = entry;
    const bool answer = IsSingleBoxSystem(result);
    if (entry < 0) {
      Check(!answer && result == entry, "a negative result on entry: false and kept");
      continue;
    }
    Check(answer == expected.answer, "the answer follows the Configured rule");
    Check(result == (expected.failure != 0 ? expected.failure : entry),
          "the result: the failure of the rule, or unchanged");
  }
  if (folder) {
    rmdir(host.c_str());
  } else {
    unlink(host.c_str());
  }
  return 0;
}
