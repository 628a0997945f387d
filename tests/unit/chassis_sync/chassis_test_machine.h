#pragma once
// The machine that the chassis and description file tests run on: files at Windows paths and
// registry values, through the Win32 functions (the platform layer natively, where every case
// gets a fresh system root; the prefix's drive and registry under Wine, where what a case
// placed is removed again when it ends).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "files/pxi_paths.h"
#include "kopxistack/stand_in.h"
#include "support/win32.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace chassis_test {

class tTestMachine {
 public:
  tTestMachine() {
#ifndef _WIN32
    char pattern[] = "/tmp/kopxie-chassis-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made != nullptr) {
      root_ = made;
      setenv("KOPXIE_SYSTEM_ROOT", root_.c_str(), 1);
      const std::string drive = root_ + "/c";
      (void)mkdir(drive.c_str(), 0755);
    }
#endif
    DeleteRegistryValue(kPxiInstallKey, kPxiInstallValue);
    ResetRegistryCachesForTesting();
    Remove(kopxistack::kProfilePath);
    Remove(kopxistack::kJournalPath);
  }

  ~tTestMachine() {
    for (const std::string& path : placed_) {
      Remove(path);
    }
    Remove(kopxistack::kProfilePath);
    Remove(kopxistack::kJournalPath);
    DeleteRegistryValue(kPxiInstallKey, kPxiInstallValue);
    ResetRegistryCachesForTesting();
#ifndef _WIN32
    if (!root_.empty()) {
      const std::string command = "rm -rf '" + root_ + "'";
      (void)std::system(command.c_str());
    }
#endif
  }

  tTestMachine(const tTestMachine&) = delete;
  tTestMachine& operator=(const tTestMachine&) = delete;

  // The Windows directory + "\" + name.
  static std::string WindowsFile(const std::string& name) {
    char folder[MAX_PATH + 1] = {};
    const UINT n = GetWindowsDirectoryA(folder, sizeof folder);
    std::string path(folder, n);
    if (!path.empty() && path.back() == '\\') {
      path.pop_back();
    }
    return path + "\\" + name;
  }

  // Places `bytes` at `path`, making the folders above it.
  void Put(const std::string& path, const std::string& bytes) {
    for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1)) {
      CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
    }
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path << " " << GetLastError();
    DWORD written = 0;
    const BOOL ok = bytes.empty() || WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                                               &written, nullptr);
    CloseHandle(file);
    ASSERT_TRUE(ok && written == bytes.size()) << path;
    placed_.push_back(path);
  }

  static void Remove(const std::string& path) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
  }

  // The hardware profile of the PXI library stand-ins.
  void PutProfile(const std::string& text) {
    Put(kopxistack::kProfilePath, text);
  }

  // The registry value "Path" of the PXI software stack (the PXI directory).
  void SetPxiDirectory(const std::string& directory) {
    SetRegistryValue(kPxiInstallKey, kPxiInstallValue, directory);
    ResetRegistryCachesForTesting();
  }

  static void SetRegistryValue(const char* keyPath, const char* name, const std::string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, KEY_WRITE,
                                             nullptr, &key, nullptr));
    EXPECT_EQ(ERROR_SUCCESS,
              RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)));
    RegCloseKey(key);
  }

  static void DeleteRegistryValue(const char* keyPath, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_WRITE, &key) != ERROR_SUCCESS) {
      return;
    }
    RegDeleteValueA(key, name);
    RegCloseKey(key);
  }

 private:
  std::string root_;
  std::vector<std::string> placed_;
};

}  // namespace chassis_test
