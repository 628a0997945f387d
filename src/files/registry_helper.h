#pragma once
// Reading values under HKEY_LOCAL_MACHINE, with Win32 failures translated into status codes in
// one place (MergeWin32Error).
#include <cstdint>
#include <optional>
#include <vector>

#include "support/status.h"

// Codes of the registry reading (the driver tools' range).
constexpr int32_t kRegistryErrNoMemory = kStatusErrNoMemory;  // -52000
constexpr int32_t kRegistryErrFailed = -52003;  // a call failed with an unmapped error

class cRegistryHelper {
 public:
  // The value `valueName` of the key `keyPath` under HKEY_LOCAL_MACHINE (the 32-bit registry
  // view when `view32` is set), or none. Nothing happens when the status holds an error on
  // entry; otherwise type and size start at 0 and, on success, are the value's type and the
  // buffer's size.
  //
  // Texts (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) come back as the first string of the value,
  // converted from the system code page to UTF-8 and zero-terminated, in a buffer at least as
  // large as the value's data (the rest zero); environment references are not expanded. Other
  // types come back as stored.
  //
  // Failures: a failed registry call merges its Win32 error (MergeWin32Error) and then -52003,
  // so the status holds the table's code for the error; memory gives -52000, a text that does
  // not convert -313325 or -313328.
  static std::optional<std::vector<uint8_t>> ReadRegistryValue(const char* keyPath,
                                                               const char* valueName, bool view32,
                                                               uint32_t& type, uint32_t& size,
                                                               sStatus& status);

  // Merges the status code that stands for the Win32 error `win32Error` (0 stays success,
  // ERROR_IO_PENDING is the warning 52011, an error not in the table is -52003).
  static void MergeWin32Error(uint32_t win32Error, sStatus& status);
};
