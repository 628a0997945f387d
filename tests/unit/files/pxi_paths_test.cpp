#include "files/pxi_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/win32.h"

namespace {

sStatus Fresh() {
  sStatus s;
  InitStatus(s);
  return s;
}

void SetValue(const char* keyPath, const char* name, const std::string& text) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, KEY_WRITE,
                                           nullptr, &key, nullptr));
  EXPECT_EQ(ERROR_SUCCESS,
            RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>(text.size() + 1)));
  RegCloseKey(key);
}

void DeleteValue(const char* keyPath, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_WRITE, &key) != ERROR_SUCCESS)
    return;
  RegDeleteValueA(key, name);
  RegCloseKey(key);
}

// Every case starts without both registry values and with empty caches, as a freshly loaded
// module on a machine without the PXI software stack.
class PxiPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeleteValue(kPxiInstallKey, kPxiInstallValue);
    DeleteValue(kChassisDescriptionKey, kChassisDescriptionValue);
    ResetRegistryCachesForTesting();
  }
  void TearDown() override { SetUp(); }

  static void SetPath(const std::string& v) { SetValue(kPxiInstallKey, kPxiInstallValue, v); }
  static void SetPxisa(const std::string& v) {
    SetValue(kChassisDescriptionKey, kChassisDescriptionValue, v);
  }
};

TEST_F(PxiPathsTest, RegistryPathLosesItsTrailingBackslash) {
  SetPath("D:\\PXI\\");
  EXPECT_EQ("D:\\PXI", GetPxiDirectory());
  EXPECT_EQ("D:\\PXI\\pxiident.ini", GetPxiIdentIniPath());
  EXPECT_EQ("D:\\PXI\\Hardware Descriptions\\Chassis", GetChassisDescriptionDirectory());
  sStatus s = Fresh();
  EXPECT_EQ("D:\\PXI\\", ReadPxiInstallDir(s));
  EXPECT_EQ(0, s.code);
}

TEST_F(PxiPathsTest, DefaultsWithoutRegistryValues) {
  EXPECT_EQ("C:\\Program Files\\Orvane\\PXI", GetPxiDirectory());
  EXPECT_EQ("C:\\Program Files\\Orvane\\PXI\\pxiident.ini", GetPxiIdentIniPath());
  EXPECT_EQ("C:\\Program Files\\Orvane\\PXI\\Hardware Descriptions\\Chassis",
            GetChassisDescriptionDirectory());
}

TEST_F(PxiPathsTest, ChassisDescriptionValue) {
  struct {
    std::string value, directory;
  } cases[] = {
      {"E:\\Chassis\\\\", "E:\\Chassis\\"},  // only the last backslash goes
      {"E:\\Chassis", "E:\\Chassis"},
      {"", ""},  // an empty value is an empty directory
  };
  for (const auto& c : cases) {
    SetPxisa(c.value);
    ResetRegistryCachesForTesting();
    EXPECT_EQ(c.directory, GetChassisDescriptionDirectory()) << c.value;
  }
}

TEST_F(PxiPathsTest, NonAsciiDirectoryArrivesAsUtf8) {
  SetPath("D:\\Ger\xe4te\\PXI");
  EXPECT_EQ("D:\\Ger\xc3\xa4te\\PXI\\pxiident.ini", GetPxiIdentIniPath());
}

TEST_F(PxiPathsTest, StrictDirectoryQuery) {
  std::string directory = "unchanged";
  int32_t result = 0;
  FindPxiDirectory(directory, result);
  EXPECT_EQ(kPathsErrNoPxiDirectory, result);
  EXPECT_EQ("unchanged", directory);

  result = -5;
  FindPxiDirectory(directory, result);
  EXPECT_EQ(-5, result);

  SetPath("F:\\Stack\\");
  result = 3;
  FindPxiDirectory(directory, result);
  EXPECT_EQ(3, result);
  EXPECT_EQ("F:\\Stack", directory);
}

TEST_F(PxiPathsTest, CachedValuesSurviveDeletionUntilUnload) {
  SetPath("D:\\PXI");
  SetPxisa("E:\\Descriptions");
  EXPECT_EQ("D:\\PXI", GetPxiDirectory());
  EXPECT_EQ("E:\\Descriptions", GetChassisDescriptionDirectory());
  DeleteValue(kPxiInstallKey, kPxiInstallValue);
  SetPxisa("E:\\Changed");
  EXPECT_EQ("D:\\PXI", GetPxiDirectory());
  EXPECT_EQ("D:\\PXI\\pxiident.ini", GetPxiIdentIniPath());
  EXPECT_EQ("E:\\Descriptions", GetChassisDescriptionDirectory());
  ResetRegistryCachesForTesting();
  EXPECT_EQ("C:\\Program Files\\Orvane\\PXI", GetPxiDirectory());
  EXPECT_EQ("E:\\Changed", GetChassisDescriptionDirectory());
}

TEST_F(PxiPathsTest, UnreadOrEmptyValueIsReadAgain) {
  EXPECT_EQ("C:\\Program Files\\Orvane\\PXI", GetPxiDirectory());
  SetPath("");
  EXPECT_EQ("", GetPxiDirectory());
  SetPath("G:\\Later");
  EXPECT_EQ("G:\\Later", GetPxiDirectory());
}

TEST_F(PxiPathsTest, RawReadsReportAndRespectAnEarlierError) {
  sStatus s = Fresh();
  EXPECT_EQ("", ReadPxiInstallDir(s));
  EXPECT_EQ(-52006, s.code);
  EXPECT_EQ("registry_helper.cpp", std::string(StatusFile(s)));

  SetPath("D:\\PXI");
  sStatus e = Fresh();
  SetStatus(e, -1, "first", "first.cpp", 1);
  EXPECT_EQ("", ReadPxiInstallDir(e));
  EXPECT_EQ("", ReadChassisDescriptionDir(e));
  EXPECT_EQ(-1, e.code);
  sStatus ok = Fresh();
  EXPECT_EQ("D:\\PXI", ReadPxiInstallDir(ok));  // the refused call cached nothing wrong
}

std::string WindowsDirectory() {
  char buffer[MAX_PATH + 1] = {};
  const UINT n = GetWindowsDirectoryA(buffer, sizeof buffer);
  std::string dir(buffer, n);
  if (!dir.empty() && dir.back() == '\\')
    dir.pop_back();
  return dir;
}

TEST(PxiSystemFiles, LieInTheWindowsDirectory) {
  const std::string windows = WindowsDirectory();
  ASSERT_FALSE(windows.empty());
  EXPECT_EQ(windows + "\\pxisys.ini", GetPxisysIniPath());
  EXPECT_EQ(windows + "\\pxiesys.ini", GetPxiesysIniPath());
}

TEST(StripTrailingBackslash, RemovesOneBackslashOnly) {
  struct {
    std::string in, out;
  } cases[] = {{"", ""},   {"\\", ""},       {"a\\\\", "a\\"},
               {"a", "a"}, {"a\\b", "a\\b"}, {"C:\\", "C:"}};
  for (const auto& c : cases)
    EXPECT_EQ(c.out, StripTrailingBackslash(c.in)) << c.in;
}

class ListMatchingFilesTest : public ::testing::Test {
 protected:
  static constexpr const char* kDir = "C:\\KoPxieTest\\ListMatching";
  void SetUp() override {
    CreateDirectoryA("C:\\KoPxieTest", nullptr);
    CreateDirectoryA(kDir, nullptr);
    CreateDirectoryA(Path("sub.ini").c_str(), nullptr);
    for (const char* name : {"a.ini", "B.INI", "c.txt"}) {
      HANDLE h = CreateFileA(Path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(INVALID_HANDLE_VALUE, h) << name;
      CloseHandle(h);
    }
  }
  void TearDown() override {
    for (const char* name : {"a.ini", "B.INI", "c.txt"})
      DeleteFileA(Path(name).c_str());
    RemoveDirectoryA(Path("sub.ini").c_str());
    RemoveDirectoryA(kDir);
  }
  static std::string Path(const char* name) { return std::string(kDir) + "\\" + name; }
  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST_F(ListMatchingFilesTest, AppendsNamesOfMatchesDirectoriesIncluded) {
  std::vector<std::string> list = {"kept"};
  ListMatchingFiles(Path("*.ini").c_str(), list);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ("kept", list.front());
  EXPECT_EQ((std::vector<std::string>{"B.INI", "a.ini", "kept", "sub.ini"}), Sorted(list));
}

TEST_F(ListMatchingFilesTest, NoMatchOrNoPatternAppendsNothing) {
  std::vector<std::string> list = {"kept"};
  ListMatchingFiles(Path("*.xml").c_str(), list);
  ListMatchingFiles("C:\\KoPxieTest\\NoSuchFolder\\*.ini", list);
  ListMatchingFiles(nullptr, list);
  ListMatchingFiles("", list);
  EXPECT_EQ(std::vector<std::string>{"kept"}, list);
}

}  // namespace
