#pragma once
// Fixture of the INI engine's tests: a clean machine with a folder of its own per test, files
// placed and read back at Windows paths, and a dump of an object's whole contents for exact
// comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "files/ini_file.h"
#include "support/test_system.h"
#include "support/win32.h"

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
    std::string leaf = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : leaf) {
      if (c == '/' || c == '\\' || c == ':') {
        c = '_';
      }
    }
    folder_ = "C:\\IniTests\\" + leaf + "\\";
    ASSERT_TRUE(system_.MakeDirectory(folder_.substr(0, folder_.size() - 1))) << folder_;
  }

  std::string Path(const std::string& name) const { return folder_ + name; }

  void Put(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(system_.PutFile(path, bytes)) << path;
  }

  // The file's bytes; "<missing>" when it cannot be read.
  std::string Read(const std::string& path) const {
    return system_.ReadFile(path).value_or("<missing>");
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

  IniFile* ini() { return ini_.get(); }

  kopxie_test::TestSystem system_;  // made first, gone last
  IniPtr ini_;
  std::string folder_;
};

}  // namespace ini_test
