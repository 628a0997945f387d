/*
 * Checks how the PXI directories and system file paths follow from two registry values and the
 * Windows directory, and how a folder is listed by pattern. The PxiPathsTest fixture deletes both
 * values and drops the cached readings, so a case begins at the defaults and writes just the
 * values it needs. A non-empty value, once read, is cached, so a case that changes it afterwards
 * sees the change only after ResetRegistryCachesForTesting(). Cases that inject failures or
 * inspect platform calls ask for KOPXIE_REQUIRE_FAULTS() first.
 */
#include "files/pxi_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_system.h"
#include "support/win32.h"

namespace {

// The raw registry readers do nothing on a status that already holds an error, so each independent
// read gets a newly initialised one.
sStatus Fresh() {
  sStatus s;
  InitStatus(s);
  return s;
}

// Every case starts on a clean machine without either registry value and with empty caches,
// as a freshly loaded module on a machine without the PXI software stack.
class PxiPathsTest : public ::testing::Test {
 protected:
  // The values go first and the caches last, so that nothing read before the deletion can reach
  // the case. The chassis description value takes the extra true here and in SetPxisa alike,
  // because it is read in the 32-bit registry view.
  void SetUp() override {
    ASSERT_TRUE(system_.DeleteRegistryValue(kPxiInstallKey, kPxiInstallValue));
    ASSERT_TRUE(
        system_.DeleteRegistryValue(kChassisDescriptionKey, kChassisDescriptionValue, true));
    ResetRegistryCachesForTesting();
  }
  // The caches outlive the fixture; without this reset a later test in the same process could be
  // given this case's directories.
  void TearDown() override { ResetRegistryCachesForTesting(); }

  void SetPath(const std::string& v) {
    ASSERT_TRUE(system_.SetRegistryString(kPxiInstallKey, kPxiInstallValue, v));
  }
  void SetPxisa(const std::string& v) {
    ASSERT_TRUE(system_.SetRegistryString(kChassisDescriptionKey, kChassisDescriptionValue, v,
                                          REG_SZ, true));
  }

  kopxie_test::TestSystem system_;
};

// The getters strip the backslash before they append "\\pxiident.ini", so the joined path has no
// doubled separator. ReadPxiInstallDir hands back the text as stored, backslash included.
TEST_F(PxiPathsTest, RegistryPathLosesItsTrailingBackslash) {
  SetPath("D:\\PXI\\");
  EXPECT_EQ("D:\\PXI", GetPxiDirectory());
  EXPECT_EQ("D:\\PXI\\pxiident.ini", GetPxiIdentIniPath());
  EXPECT_EQ("D:\\PXI\\Hardware Descriptions\\Chassis", GetChassisDescriptionDirectory());
  sStatus s = Fresh();
  EXPECT_EQ("D:\\PXI\\", ReadPxiInstallDir(s));
  EXPECT_EQ(0, s.code);
}

// The missing values are no error for these getters. The chassis directory's default is built from
// the PXI directory, so it moves with a PXI path from the registry, as the case above shows with
// D:\\PXI.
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
    // Without this reset the second round would still get the first round's cached directory.
    ResetRegistryCachesForTesting();
    EXPECT_EQ(c.directory, GetChassisDescriptionDirectory()) << c.value;
  }
}

// The registry text holds the umlaut as the single byte E4 of the ANSI code page; the path carries
// it as the two UTF-8 bytes C3 A4.
TEST_F(PxiPathsTest, NonAsciiDirectoryArrivesAsUtf8) {
  SetPath("D:\\Ger\xe4te\\PXI");
  EXPECT_EQ("D:\\Ger\xc3\xa4te\\PXI\\pxiident.ini", GetPxiIdentIniPath());
}

// Unlike GetPxiDirectory, this query has no default: a missing value gives an error and leaves the
// caller's string as it was.
TEST_F(PxiPathsTest, StrictDirectoryQuery) {
  std::string directory = "unchanged";
  int32_t result = 0;
  FindPxiDirectory(directory, result);
  EXPECT_EQ(kPathsErrNoPxiDirectory, result);
  EXPECT_EQ("unchanged", directory);

  // A negative result on entry is kept, and the query does nothing.
  result = -5;
  FindPxiDirectory(directory, result);
  EXPECT_EQ(-5, result);

  SetPath("F:\\Stack\\");
  // A positive result is a warning: the query still runs, fills the directory and keeps the 3.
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
  ASSERT_TRUE(system_.DeleteRegistryValue(kPxiInstallKey, kPxiInstallValue));
  SetPxisa("E:\\Changed");
  EXPECT_EQ("D:\\PXI", GetPxiDirectory());
  EXPECT_EQ("D:\\PXI\\pxiident.ini", GetPxiIdentIniPath());
  EXPECT_EQ("E:\\Descriptions", GetChassisDescriptionDirectory());
  // Up to here both getters answered from their caches, although one value was deleted and the
  // other rewritten. After the reset the first falls back to its default and the second reads the
  // new text.
  ResetRegistryCachesForTesting();
  EXPECT_EQ("C:\\Program Files\\Orvane\\PXI", GetPxiDirectory());
  EXPECT_EQ("E:\\Changed", GetChassisDescriptionDirectory());
}

// Neither the default nor an empty value is cached, so each later write shows up without a reset.
TEST_F(PxiPathsTest, UnreadOrEmptyValueIsReadAgain) {
  EXPECT_EQ("C:\\Program Files\\Orvane\\PXI", GetPxiDirectory());
  SetPath("");
  EXPECT_EQ("", GetPxiDirectory());
  SetPath("G:\\Later");
  EXPECT_EQ("G:\\Later", GetPxiDirectory());
}

// A value of no bytes at all (of a type without a terminator) is the empty text too.
TEST_F(PxiPathsTest, AValueOfNoBytesIsTheEmptyText) {
  for (DWORD type : {static_cast<DWORD>(REG_BINARY), static_cast<DWORD>(REG_SZ)}) {
    ASSERT_TRUE(system_.SetRegistryValue(kPxiInstallKey, kPxiInstallValue, type, ""));
    ResetRegistryCachesForTesting();
    // An empty value is a successful read, whereas a missing one sets an error in the status.
    sStatus s = Fresh();
    EXPECT_EQ("", ReadPxiInstallDir(s)) << type;
    EXPECT_FALSE(StatusHasError(s)) << type;
    EXPECT_EQ("", GetPxiDirectory()) << type;
  }
}

TEST_F(PxiPathsTest, RawReadsReportAndRespectAnEarlierError) {
  sStatus s = Fresh();
  EXPECT_EQ("", ReadPxiInstallDir(s));
  // The getters hide this error behind their defaults; the raw read reports it together with the
  // source file that raised it.
  EXPECT_EQ(-52006, s.code);
  EXPECT_EQ("registry_helper.cpp", std::string(StatusFile(s)));

  SetPath("D:\\PXI");
  sStatus e = Fresh();
  // The value exists by now, so the empty texts below come from the earlier error alone. That
  // error stays in place, and the read with a clean status succeeds.
  SetStatus(e, -1, "first", "first.cpp", 1);
  EXPECT_EQ("", ReadPxiInstallDir(e));
  EXPECT_EQ("", ReadChassisDescriptionDir(e));
  EXPECT_EQ(-1, e.code);
  sStatus ok = Fresh();
  EXPECT_EQ("D:\\PXI", ReadPxiInstallDir(ok));
}

TEST_F(PxiPathsTest, RegistryFailureFallsBackToTheDefault) {
  KOPXIE_REQUIRE_FAULTS();
  SetPath("D:\\PXI");
  // Only the first open fails. The default given for that call must not be cached, or the next
  // call would miss the value that is there.
  ASSERT_TRUE(kopxie_test::ArmFault("RegOpenKeyExA", 1, ERROR_ACCESS_DENIED));
  EXPECT_EQ("C:\\Program Files\\Orvane\\PXI", GetPxiDirectory());
  EXPECT_EQ("D:\\PXI", GetPxiDirectory());  // the next call reads it
}

std::string WindowsDirectory() {
  char buffer[MAX_PATH + 1] = {};
  const UINT n = GetWindowsDirectoryA(buffer, sizeof buffer);
  // The function returns the length without the terminator, and 0 on failure, which gives an empty
  // string here; the caller asserts against that.
  std::string dir(buffer, n);
  if (!dir.empty() && dir.back() == '\\')
    dir.pop_back();
  return dir;
}

TEST(PxiSystemFiles, LieInTheWindowsDirectory) {
  kopxie_test::TestSystem system;
  const std::string windows = WindowsDirectory();
  ASSERT_FALSE(windows.empty());
  EXPECT_EQ(windows + "\\pxisys.ini", GetPxisysIniPath());
  EXPECT_EQ(windows + "\\pxiesys.ini", GetPxiesysIniPath());
}

TEST(PxiSystemFiles, UnknownWindowsDirectoryMeansTheCurrentDrive) {
  kopxie_test::TestSystem system;
  KOPXIE_REQUIRE_FAULTS();
  ASSERT_TRUE(kopxie_test::ArmFault("GetWindowsDirectoryA", 1, ERROR_NOT_ENOUGH_MEMORY, true));
  EXPECT_EQ("\\pxisys.ini", GetPxisysIniPath());
  EXPECT_EQ("\\pxiesys.ini", GetPxiesysIniPath());
}

// A Windows directory that ends in a backslash (Windows at a drive's root) loses it.
TEST(PxiSystemFiles, TheWindowsDirectoryLosesItsTrailingBackslash) {
  kopxie_test::TestSystem system;
  KOPXIE_REQUIRE_FAULTS();  // the platform layer's Windows directory comes from the registry
  const char kKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  ASSERT_TRUE(system.SetRegistryString(kKey, "SystemRoot", "D:\\"));
  EXPECT_EQ("D:\\pxisys.ini", GetPxisysIniPath());
  EXPECT_EQ("D:\\pxiesys.ini", GetPxiesysIniPath());
  ASSERT_TRUE(system.DeleteRegistryValue(kKey, "SystemRoot"));
}

// The chassis description directory is read in the 32-bit registry view, the PXI directory in
// the default one.
TEST_F(PxiPathsTest, EachValueIsReadInItsRegistryView) {
  KOPXIE_REQUIRE_FAULTS();
  SetPath("D:\\PXI");
  SetPxisa("D:\\Descriptions");
  sStatus s = Fresh();
  EXPECT_EQ("D:\\PXI", ReadPxiInstallDir(s));
  // The helper reports the most recent open, so each read is checked before the next one is made.
  EXPECT_EQ(static_cast<uint32_t>(KEY_READ), kopxie_test::LastRegistryOpenAccess());
  EXPECT_EQ("D:\\Descriptions", ReadChassisDescriptionDir(s));
  EXPECT_EQ(static_cast<uint32_t>(KEY_READ | KEY_WOW64_32KEY),
            kopxie_test::LastRegistryOpenAccess());
  EXPECT_EQ(0, s.code);
}

// "C:\\" becomes "C:", which suits callers that append "\\name", and two trailing backslashes lose
// just one.
TEST(StripTrailingBackslash, RemovesOneBackslashOnly) {
  struct {
    std::string in, out;
  } cases[] = {{"", ""},   {"\\", ""},       {"a\\\\", "a\\"},
               {"a", "a"}, {"a\\b", "a\\b"}, {"C:\\", "C:"}};
  for (const auto& c : cases)
    EXPECT_EQ(c.out, StripTrailingBackslash(c.in)) << c.in;
}

// The directory sub.ini matches *.ini like a file would, and B.INI differs in letter case, so the
// listing has to accept both.
class ListMatchingFilesTest : public ::testing::Test {
 protected:
  static constexpr const char* kDir = "C:\\KoPxieTest\\ListMatching";
  void SetUp() override {
    ASSERT_TRUE(system_.MakeDirectory(Path("sub.ini")));
    for (const char* name : {"a.ini", "B.INI", "c.txt"}) {
      ASSERT_TRUE(system_.PutFile(Path(name), "[Chassis]\r\n"));
    }
  }
  static std::string Path(const char* name) { return std::string(kDir) + "\\" + name; }
  // The order of a directory search depends on the file system, so names are compared sorted. The
  // sort goes by bytes: "B.INI" comes before "a.ini".
  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  kopxie_test::TestSystem system_;
};

TEST_F(ListMatchingFilesTest, AppendsNamesOfMatchesDirectoriesIncluded) {
  std::vector<std::string> list = {"kept"};
  ListMatchingFiles(Path("*.ini").c_str(), list);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ("kept", list.front());
  EXPECT_EQ((std::vector<std::string>{"B.INI", "a.ini", "kept", "sub.ini"}), Sorted(list));
}

// The entries "." and ".." are passed on too, so a caller that wants real entries has to skip
// them.
TEST_F(ListMatchingFilesTest, EveryEntryOfTheFolder) {
  std::vector<std::string> list;
  ListMatchingFiles(Path("*").c_str(), list);
  EXPECT_EQ((std::vector<std::string>{".", "..", "B.INI", "a.ini", "c.txt", "sub.ini"}),
            Sorted(list));
}

// A missing folder, a null pattern and an empty one all leave the list as it was.
TEST_F(ListMatchingFilesTest, NoMatchOrNoPatternAppendsNothing) {
  std::vector<std::string> list = {"kept"};
  ListMatchingFiles(Path("*.xml").c_str(), list);
  ListMatchingFiles("C:\\KoPxieTest\\NoSuchFolder\\*.ini", list);
  ListMatchingFiles(nullptr, list);
  ListMatchingFiles("", list);
  EXPECT_EQ(std::vector<std::string>{"kept"}, list);
}

TEST_F(ListMatchingFilesTest, FindHandleIsClosed) {
  KOPXIE_REQUIRE_FAULTS();
  // The counts have to start here, so that the search below is the only one counted.
  kopxie_test::ClearFaults();
  std::vector<std::string> list;
  ListMatchingFiles(Path("*.ini").c_str(), list);
  EXPECT_EQ(1u, kopxie_test::FaultCalls("FindFirstFileA"));
  EXPECT_EQ(1u, kopxie_test::FaultCalls("FindClose"));
}

}  // namespace
