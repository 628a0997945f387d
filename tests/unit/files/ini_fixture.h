#pragma once
// Fixture of the INI engine's tests: a fresh folder per test, files placed and read back
// through the Win32 file functions (the real ones under Wine, the platform layer's natively),
// and a dump of an object's whole contents for exact comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "files/ini_file.h"
#include "support/win32.h"

#ifndef _WIN32
#include <filesystem>
#endif

namespace ini_test {

struct IniDeleter {
  void operator()(IniFile* ini) const { IniDestroy(ini); }
};
using IniPtr = std::unique_ptr<IniFile, IniDeleter>;

// One line per section ("[name]") and per entry ("key=value", or "key:<quote>=value" when the
// entry has a quote character), each ended by "\n".
inline std::string Dump(IniFile* ini) {
  std::string out;
  for (uint32_t i = 1; i <= IniSectionCount(ini); ++i) {
    const char* name = nullptr;
    IniSectionName(ini, i, &name);
    out += "[" + std::string(name) + "]\n";
    const IniSection* section = IniFindSection(ini, name);
    for (uint32_t k = 1; k <= IniKeyCount(section); ++k) {
      const IniEntry* e = IniKeyAt(section, k);
      out += IniEntryKey(e);
      if (IniEntryQuote(e) != 0) {
        out += ':';
        out += IniEntryQuote(e);
      }
      out += "=" + std::string(IniEntryValue(e)) + "\n";
    }
  }
  return out;
}

class IniFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ini_.reset(IniCreate());
    ASSERT_NE(ini_, nullptr);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string leaf = std::string("ini-") + info->test_suite_name() + "-" + info->name();
    for (char& c : leaf) {
      if (c == '/' || c == '\\' || c == ':') {
        c = '_';
      }
    }
    folder_ = BaseFolder() + leaf + "\\";
    RemoveTree(folder_);
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr)) << folder_ << " " << GetLastError();
  }

  void TearDown() override {
    ini_.reset();
    RemoveTree(folder_);
  }

  static std::string BaseFolder() {
#ifdef _WIN32
    char temp[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof temp, temp);
    return std::string(temp, n);
#else
    static const SystemRoot root;
    CreateDirectoryA("C:\\Temp", nullptr);
    return "C:\\Temp\\";
#endif
  }

#ifndef _WIN32
  // A system root of the process's own when the environment names none; removed at exit.
  struct SystemRoot {
    SystemRoot() {
      if (std::getenv("KOPXIE_SYSTEM_ROOT") != nullptr) {
        return;
      }
      char pattern[] = "kopxie-ini-XXXXXX";
      const std::filesystem::path base = std::filesystem::temp_directory_path();
      std::string templ = (base / pattern).string();
      if (mkdtemp(templ.data()) == nullptr) {
        return;
      }
      made = templ;
      std::filesystem::create_directory(made / "c");
      setenv("KOPXIE_SYSTEM_ROOT", templ.c_str(), 1);
    }
    ~SystemRoot() {
      if (!made.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(made, ignored);
      }
    }
    std::filesystem::path made;
  };
#endif

  // Deletes the files of a folder and its folders below, then the folder.
  static void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((folder + "*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") {
          continue;
        }
        const std::string path = folder + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveTree(path + "\\");
        } else {
          SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
          DeleteFileA(path.c_str());
        }
      } while (FindNextFileA(h, &found));
      FindClose(h);
    }
    RemoveDirectoryA(folder.c_str());
  }

  std::string Path(const std::string& name) const {
    return folder_ + name;
  }

  static void Put(const std::string& path, const std::string& bytes) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path << " " << GetLastError();
    DWORD written = 0;
    const BOOL ok = bytes.empty() ||
                    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    ASSERT_TRUE(ok && written == bytes.size()) << path;
  }

  // The file's bytes; "<missing>" when it cannot be opened.
  static std::string Read(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      return "<missing>";
    }
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got != 0) {
      bytes.append(buffer, got);
    }
    CloseHandle(h);
    return bytes;
  }

  // Names in the test's folder, sorted.
  std::vector<std::string> List() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((folder_ + "*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") {
          names.push_back(name);
        }
      } while (FindNextFileA(h, &found));
      FindClose(h);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Places `bytes` as the test's file and loads it into the object.
  int32_t LoadText(const std::string& bytes) {
    const std::string path = Path("test.ini");
    Put(path, bytes);
    return IniLoad(ini_.get(), path.c_str());
  }

  // Saves the object as the test's file and returns the file's bytes, or "<failed N>".
  std::string SaveText() {
    const std::string path = Path("test.ini");
    const int32_t r = IniSave(ini_.get(), path.c_str());
    return r == 0 ? Read(path) : "<failed " + std::to_string(r) + ">";
  }

  IniFile* ini() {
    return ini_.get();
  }

  IniPtr ini_;
  std::string folder_;
};

}  // namespace ini_test
