/*
 * Builds the paths of the PXI configuration files from two registry values and the Windows
 * directory. Functions that need the registry start with a status of their own, pass it to a
 * cached read and pick their fallback by whether it comes back with an error, not by whether the
 * text is empty. The two caches are function statics shared by the whole module. An empty cache
 * means "not read yet", so only non-empty text is kept between calls.
 */
#include "files/pxi_paths.h"

#include <cstring>
#include <new>

#include "files/registry_helper.h"
#include "support/win32.h"

namespace {

// Created on first use (thread-safe initialisation), released when the module is unloaded.
std::string& PxiInstallDirCache() {
  static std::string cache;
  return cache;
}

std::string& ChassisDescriptionDirCache() {
  static std::string cache;
  return cache;
}

std::string ReadCachedValue(std::string& cache, const char* key, const char* value, bool view32,
                            sStatus& status) {
  // The status is tested before the cache: a caller that arrives with an error gets the empty text
  // even when the value is already cached.
  if (StatusHasError(status))
    return std::string();
  if (!cache.empty())
    return cache;
  uint32_t type = 0;
  uint32_t size = 0;
  const auto buffer = cRegistryHelper::ReadRegistryValue(key, value, view32, type, size, status);
  if (StatusHasError(status) || !buffer || buffer->empty())
    return std::string();  // a value of no bytes is the empty text
  // The text ends at the first zero byte, and within the buffer for a value of another type.
  const char* data = reinterpret_cast<const char*>(buffer->data());
  // The buffer can be longer than the text, because the registry helper pads converted text with
  // zeros. "C:\PXI" followed by three zeros gives length 6, not 9.
  const void* end = std::memchr(data, '\0', buffer->size());
  const size_t length = end ? static_cast<const char*>(end) - data : buffer->size();
  try {
    cache.assign(data, length);
    return cache;
  } catch (const std::bad_alloc&) {
    // Back to the "not read yet" state, so that the next call goes to the registry again.
    cache.clear();
    KOPXIE_SET_STATUS(status, kStatusErrNoMemory);
    return std::string();
  }
}

std::string WindowsDirectory() {
  std::string directory(MAX_PATH + 1, '\0');
  UINT n = GetWindowsDirectoryA(directory.data(), static_cast<UINT>(directory.size()));
  // On success n leaves out the terminating zero, but for a short buffer it includes it. A
  // directory of 300 characters gives 301 for the first buffer of 261 bytes, then 300 once the
  // buffer holds 301.
  if (n >= directory.size()) {  // too long for the buffer: n is the size it needs
    directory.resize(n);
    n = GetWindowsDirectoryA(directory.data(), static_cast<UINT>(directory.size()));
    if (n >= directory.size())
      n = 0;
  }
  directory.resize(n);
  return StripTrailingBackslash(directory);
}

sStatus FreshStatus() {
  sStatus status;
  InitStatus(status);
  return status;
}

class cFindCloser {
 public:
  explicit cFindCloser(HANDLE find) : find_(find) {}
  ~cFindCloser() { FindClose(find_); }
  cFindCloser(const cFindCloser&) = delete;
  cFindCloser& operator=(const cFindCloser&) = delete;

 private:
  HANDLE find_;
};

}  // namespace

std::string ReadPxiInstallDir(sStatus& status) {
  return ReadCachedValue(PxiInstallDirCache(), kPxiInstallKey, kPxiInstallValue, false, status);
}

std::string ReadChassisDescriptionDir(sStatus& status) {
  return ReadCachedValue(ChassisDescriptionDirCache(), kChassisDescriptionKey,
                         kChassisDescriptionValue, true, status);
}

void ResetRegistryCachesForTesting() {
  PxiInstallDirCache().clear();
  ChassisDescriptionDirCache().clear();
}

// The path builders append names that begin with a backslash, so "C:\" has to become "C:" to give
// "C:\pxisys.ini" with a single one.
std::string StripTrailingBackslash(std::string_view text) {
  if (!text.empty() && text.back() == '\\')
    text.remove_suffix(1);
  return std::string(text);
}

std::string GetPxiDirectory() {
  sStatus status = FreshStatus();
  const std::string value = ReadPxiInstallDir(status);
  if (StatusHasError(status))
    return kDefaultPxiDirectory;
  return StripTrailingBackslash(value);
}

void FindPxiDirectory(std::string& directory, int32_t& result) {
  sStatus status = FreshStatus();
  const std::string value = ReadPxiInstallDir(status);
  if (!StatusHasError(status)) {
    directory = StripTrailingBackslash(value);
  } else if (result >= 0) {
    result = kPathsErrNoPxiDirectory;
  }
}

std::string GetPxisysIniPath() {
  return WindowsDirectory() + "\\pxisys.ini";
}

std::string GetPxiesysIniPath() {
  return WindowsDirectory() + "\\pxiesys.ini";
}

std::string GetPxiIdentIniPath() {
  return GetPxiDirectory() + "\\pxiident.ini";
}

std::string GetChassisDescriptionDirectory() {
  sStatus status = FreshStatus();
  const std::string value = ReadChassisDescriptionDir(status);
  if (StatusHasError(status))
    return GetPxiDirectory() + "\\Hardware Descriptions\\Chassis";
  return StripTrailingBackslash(value);
}

void ListMatchingFiles(const char* pattern, std::vector<std::string>& list) {
  if (pattern == nullptr || *pattern == '\0')
    return;
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA(pattern, &entry);
  if (find == INVALID_HANDLE_VALUE)
    return;
  // Made only for a valid handle; it closes the search even when adding a name to the list throws.
  const cFindCloser closer(find);
  do {
    const size_t length = strnlen(entry.cFileName, sizeof entry.cFileName);
    list.emplace_back(entry.cFileName, length);
  } while (FindNextFileA(find, &entry));
}
