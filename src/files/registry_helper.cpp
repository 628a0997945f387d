/*
 * Reads values under HKEY_LOCAL_MACHINE and translates Win32 errors into status codes.
 * ReadRegistryValue opens the key, asks for the size, reads the bytes and, for text types,
 * converts the first string to zero-terminated UTF-8. Failed registry calls pass through
 * RecordRegistryFailure, and an error already in the status on entry stops the read before the
 * registry is touched.
 */
#include "files/registry_helper.h"

#include <cstring>
#include <string>

#include "support/allocators.h"
#include "support/string_util.h"
#include "support/win32.h"

namespace {

struct Win32ToStatus {
  uint32_t win32;
  int32_t code;
};

// Each Win32 error appears once, so the order of the rows does not matter. Several errors share a
// code, so the original error cannot be recovered from the status.
constexpr Win32ToStatus kWin32Table[] = {
    {0, 0},          // success
    {997, 52011},    // ERROR_IO_PENDING: a warning
    {8, -52000},     // ERROR_NOT_ENOUGH_MEMORY
    {1450, -52000},  // ERROR_NO_SYSTEM_RESOURCES
    {50, -52002},    // ERROR_NOT_SUPPORTED
    {1, -52002},     // ERROR_INVALID_FUNCTION
    {31, -52003},    // ERROR_GEN_FAILURE
    {1117, -52003},  // ERROR_IO_DEVICE
    {87, -52005},    // ERROR_INVALID_PARAMETER
    {2, -52006},     // ERROR_FILE_NOT_FOUND
    {121, -52007},   // ERROR_SEM_TIMEOUT
    {1359, -52008},  // ERROR_INTERNAL_ERROR
    {5, -52009},     // ERROR_ACCESS_DENIED
    {21, -52010},    // ERROR_NOT_READY
    {1617, -52020},  // ERROR_DEVICE_REMOVED
    {38, -52012},    // ERROR_HANDLE_EOF
    {122, -52019},   // ERROR_INSUFFICIENT_BUFFER
    {639, -52021},
    {183, -52013},         // ERROR_ALREADY_EXISTS
    {0xE0000204, -52006},  // device setup: no such device instance
    {258, -52007},         // WAIT_TIMEOUT
    {170, -52031},         // ERROR_BUSY
};

// A failed registry call: the table's code for its error, then the general one, which stays
// only when the table gives none (or a warning).
void RecordRegistryFailure(LSTATUS rc, sStatus& status) {
  // The order matters because the first error is kept: a missing key (2) stays -52006, while the
  // warning 52011 for 997 gives way to the general error.
  cRegistryHelper::MergeWin32Error(static_cast<uint32_t>(rc), status);
  KOPXIE_SET_STATUS(status, kRegistryErrFailed);
}

class cKeyCloser {
 public:
  explicit cKeyCloser(HKEY key) : key_(key) {}
  ~cKeyCloser() { RegCloseKey(key_); }
  cKeyCloser(const cKeyCloser&) = delete;
  cKeyCloser& operator=(const cKeyCloser&) = delete;

 private:
  HKEY key_;
};

bool IsText(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Converts the first string of a text value in place (see ReadRegistryValue).
bool ConvertText(DWORD type, std::vector<uint8_t>& buffer, sStatus& status) {
  // Stored text may lack its terminators, so only the missing ones are added. A REG_SZ of the two
  // bytes "ab" grows to three, and a REG_MULTI_SZ that ends in a single zero gains one more.
  // Without them strlen could run past the buffer.
  const size_t terminators = type == REG_MULTI_SZ ? 2 : 1;
  size_t trailing = 0;
  while (trailing < terminators && trailing < buffer.size() &&
         buffer[buffer.size() - 1 - trailing] == 0) {
    ++trailing;
  }
  if (!ResizeWithStatus(buffer, buffer.size() + (terminators - trailing), status))
    return false;
  const char* text = reinterpret_cast<const char*>(buffer.data());
  std::string utf8;
  AnsiToUtf8(std::string_view(text, std::strlen(text)), utf8, status);
  if (StatusHasError(status))
    return false;
  // UTF-8 can be longer than the ANSI text: a one-byte "ü" and its zero fill two bytes but need
  // three after conversion. The buffer grows when needed and is never shrunk, so its size can
  // exceed the text.
  if (utf8.size() + 1 > buffer.size() && !ResizeWithStatus(buffer, utf8.size() + 1, status)) {
    return false;
  }
  // Clearing the whole buffer first removes the rest of the old text, including further strings of
  // a REG_MULTI_SZ, and leaves a zero after the copied bytes.
  std::memset(buffer.data(), 0, buffer.size());
  std::memcpy(buffer.data(), utf8.data(), utf8.size());
  return true;
}

}  // namespace

void cRegistryHelper::MergeWin32Error(uint32_t win32Error, sStatus& status) {
  // Used for errors that the table does not list.
  int32_t code = kRegistryErrFailed;
  for (const Win32ToStatus& entry : kWin32Table) {
    if (entry.win32 == win32Error) {
      code = entry.code;
      break;
    }
  }
  KOPXIE_SET_STATUS(status, code);
}

std::optional<std::vector<uint8_t>> cRegistryHelper::ReadRegistryValue(const char* keyPath,
                                                                       const char* valueName,
                                                                       bool view32, uint32_t& type,
                                                                       uint32_t& size,
                                                                       sStatus& status) {
  if (StatusHasError(status))
    return std::nullopt;
  // Cleared here and set again only at the very end, so a failed read reports 0 for both. With an
  // error on entry they are left as they were.
  type = 0;
  size = 0;
  HKEY key = nullptr;
  LSTATUS rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0,
                             view32 ? KEY_READ | KEY_WOW64_32KEY : KEY_READ, &key);
  if (rc != ERROR_SUCCESS) {
    RecordRegistryFailure(rc, status);
    return std::nullopt;
  }
  const cKeyCloser closer(key);
  DWORD bytes = 0;
  // Without a data buffer this call only reports the size of the value.
  rc = RegQueryValueExA(key, valueName, nullptr, nullptr, nullptr, &bytes);
  if (rc != ERROR_SUCCESS) {
    RecordRegistryFailure(rc, status);
    return std::nullopt;
  }
  std::vector<uint8_t> buffer;
  if (!ResizeWithStatus(buffer, bytes, status))
    return std::nullopt;
  DWORD valueType = 0;
  // If the value has grown since its size was read, this call fails with ERROR_MORE_DATA, which is
  // not in the table and so gives the general code.
  rc = RegQueryValueExA(key, valueName, nullptr, &valueType, buffer.data(), &bytes);
  if (rc != ERROR_SUCCESS) {
    RecordRegistryFailure(rc, status);
    return std::nullopt;
  }
  buffer.resize(bytes);  // a value that shrank between the two calls
  if (IsText(valueType) && !ConvertText(valueType, buffer, status))
    return std::nullopt;
  type = valueType;
  size = static_cast<uint32_t>(buffer.size());
  return buffer;
}
