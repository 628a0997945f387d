#pragma once
// Files at Windows paths and the registry values the identification tests need, through the
// Win32 functions (the platform layer natively, so they land in the system root; the prefix's
// drive and registry under Wine).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/pxi_paths.h"
#include "support/win32.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

inline void RemoveMachineValue(const char* key, const char* name);

// Natively: a fresh system root per fixture (removed afterwards). Under Wine the prefix is the
// machine, shared by every test executable: Reset only forgets the cached registry values, and
// the machine takes the chassis description folder that a test set out of the registry again,
// so that the suites after it find the default.
class tIdentTestMachine {
 public:
  void Reset() {
#ifndef _WIN32
    char pattern[] = "/tmp/kopxie-ident-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made != nullptr) {
      root_ = made;
      setenv("KOPXIE_SYSTEM_ROOT", root_.c_str(), 1);
      mkdir((root_ + "/c").c_str(), 0755);
      mkdir((root_ + "/c/Windows").c_str(), 0755);
    }
#endif
    ResetRegistryCachesForTesting();
  }
  ~tIdentTestMachine() {
    RemoveMachineValue(kChassisDescriptionKey, kChassisDescriptionValue);
    ResetRegistryCachesForTesting();
#ifndef _WIN32
    if (!root_.empty()) {
      std::string command = "rm -rf '" + root_ + "'";
      (void)std::system(command.c_str());
    }
#endif
  }

 private:
  std::string root_;
};

// Creates the folder and every missing folder above it.
inline bool MakeDirectories(const std::string& path) {
  for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1)) {
    CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
  }
  return CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

inline bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD written = 0;
  BOOL ok = bytes.empty() ||
            WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

inline bool ReadFileBytes(const std::string& path, std::string* bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  bytes->clear();
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    bytes->append(chunk, got);
  }
  CloseHandle(file);
  return true;
}

// Deletes every file (not folder) directly in `folder`.
inline void RemoveFilesIn(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    return;
  }
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      DeleteFileA((folder + "\\" + found.cFileName).c_str());
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

// Removes a value under HKEY_LOCAL_MACHINE (32-bit view), if it is there.
inline void RemoveMachineValue(const char* key, const char* name) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &handle) !=
      ERROR_SUCCESS) {
    return;
  }
  RegDeleteValueA(handle, name);
  RegCloseKey(handle);
}

// Sets a REG_SZ value under HKEY_LOCAL_MACHINE (32-bit view), creating the key.
inline bool SetMachineText(const char* key, const char* name, const std::string& text) {
  HKEY handle = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr,
                      &handle, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  LSTATUS result =
      RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>(text.size() + 1));
  RegCloseKey(handle);
  return result == ERROR_SUCCESS;
}
