/*
 * Locates the PXI directory, loads sbconfig.ini from it and looks up one key; any step can end the
 * call with false, and true comes only from the last.
 */
#include "files/single_box_config.h"

#include <memory>
#include <string>

#include "files/ini_file.h"
#include "files/pxi_paths.h"

namespace {

struct IniDeleter {
  void operator()(IniFile* ini) const { IniDestroy(ini); }
};

// Keeps the first failure: a negative result stays, while zero or a positive code is overwritten.
void SetFailure(int32_t& result, int32_t code) {
  if (result >= 0) {
    result = code;
  }
}

}  // namespace

bool IsSingleBoxSystem(int32_t& result) {
  if (result < 0) {
    return false;
  }
  std::string directory;
  FindPxiDirectory(directory, result);
  if (result < 0) {
    return false;
  }
  std::unique_ptr<IniFile, IniDeleter> ini(IniCreate());
  if (!ini) {
    SetFailure(result, kSingleBoxErrNoMemory);
    return false;
  }
  const std::string path = directory + "\\sbconfig.ini";
  const int32_t loaded = IniLoad(ini.get(), path.c_str());
  // Tested before the general failure check below, so these two codes leave result untouched.
  if (loaded == kIniErrNoFile || loaded == kIniErrOpenRead) {
    return false;  // no file, or one that cannot be opened: not a single-box system
  }
  if (loaded < 0) {
    SetFailure(result, kSingleBoxErrUnreadable);
    return false;
  }
  int32_t configured = 0;
  const int32_t found = IniGetInt32(ini.get(), "SingleBoxSystem", "Configured", &configured);
  if (found == kIniErrNotInt32) {
    SetFailure(result, kSingleBoxErrNotNumber);
    return false;
  }
  return found == 1 && configured != 0;
}
