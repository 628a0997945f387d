/*
 * Checks how registry values are read and how Win32 error codes become status codes. The reading
 * tests store raw bytes under one test key through a TestSystem, read them back with
 * ReadRegistryValue and compare type, size, bytes and status. Strings may come back longer than
 * they were stored, because they are terminated and converted to UTF-8. The failure tests look at
 * what happens to the status and to the two output numbers, and at whether opened keys are closed.
 * The last tests call MergeWin32Error directly, without the registry.
 */
#include "files/registry_helper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/test_system.h"
#include "support/win32.h"

namespace {

constexpr const char kKey[] = "SOFTWARE\\KoPxieTest\\RegistryHelper";

// Each read needs an initialised status without an error, since an error already present stops the
// read before it starts.
sStatus Fresh() {
  sStatus s;
  InitStatus(s);
  return s;
}

// The length comes from the string object, so zero bytes inside the data are kept.
std::vector<uint8_t> Bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

class RegistryHelperTest : public ::testing::Test {
 protected:
  kopxie_test::TestSystem system_;
};

// The lengths are given explicitly because a plain literal would end at its first zero. "abc"
// gains a terminator and grows from 3 to 4 bytes. The byte E4 becomes C3 A4, so 10 bytes become
// 11, and the single byte 80 becomes the three bytes of the euro sign, so 2 become 4. A
// multi-string keeps its 14 bytes, but those after the first string are zeroed, and "a" with one
// zero gets a second. Expandable text is returned unexpanded.
TEST_F(RegistryHelperTest, ReadsEveryType) {
  struct {
    const char* name;
    DWORD type;
    std::string stored;
    std::string read;
  } cases[] = {
      {"Text", REG_SZ, std::string("D:\\PXI\\\0", 8), std::string("D:\\PXI\\\0", 8)},
      {"Unterminated", REG_SZ, "abc", std::string("abc\0", 4)},
      {"Empty", REG_SZ, std::string("\0", 1), std::string("\0", 1)},
      {"Ansi", REG_SZ, std::string("D:\\Ger\xe4te\0", 10), std::string("D:\\Ger\xc3\xa4te\0", 11)},
      {"Euro", REG_SZ, std::string("\x80\0", 2), std::string("\xe2\x82\xac\0", 4)},
      {"Expand", REG_EXPAND_SZ, std::string("%SystemRoot%\\x\0", 15),
       std::string("%SystemRoot%\\x\0", 15)},
      {"Multi", REG_MULTI_SZ, std::string("first\0second\0\0", 14),
       std::string("first\0\0\0\0\0\0\0\0\0", 14)},
      {"MultiOneZero", REG_MULTI_SZ, std::string("a\0", 2), std::string("a\0\0", 3)},
      {"Dword", REG_DWORD, std::string("\x78\x56\x34\x12", 4), std::string("\x78\x56\x34\x12", 4)},
      {"Binary", REG_BINARY, std::string("\x01\x00\xff", 3), std::string("\x01\x00\xff", 3)},
      {"NoData", REG_BINARY, "", ""},
  };
  for (const auto& c : cases)
    ASSERT_TRUE(system_.SetRegistryValue(kKey, c.name, c.type, c.stored));
  for (const auto& c : cases) {
    sStatus s = Fresh();
    // Starting at 99 shows that both outputs are really written, even for NoData, whose size is 0
    // and whose result must still be present.
    uint32_t type = 99, size = 99;
    const auto value = cRegistryHelper::ReadRegistryValue(kKey, c.name, false, type, size, s);
    ASSERT_TRUE(value) << c.name << " status " << s.code;
    EXPECT_EQ(0, s.code) << c.name;
    EXPECT_EQ(c.type, type) << c.name;
    EXPECT_EQ(c.read.size(), size) << c.name;
    EXPECT_EQ(Bytes(c.read), *value) << c.name;
  }
}

TEST_F(RegistryHelperTest, ThirtyTwoBitViewReadsItsValue) {
  // The last argument selects the 32-bit view for storing, and the read below must ask for the
  // same view.
  ASSERT_TRUE(system_.SetRegistryString(kKey, "Text", "x", REG_SZ, true));
  sStatus s = Fresh();
  uint32_t type = 0, size = 0;
  const auto value = cRegistryHelper::ReadRegistryValue(kKey, "Text", true, type, size, s);
  ASSERT_TRUE(value) << s.code;
  EXPECT_EQ(Bytes(std::string("x\0", 2)), *value);
}

TEST_F(RegistryHelperTest, MissingKeyOrValueIsNotFound) {
  ASSERT_TRUE(system_.SetRegistryString(kKey, "Text", "x"));
  struct {
    const char* key;
    const char* value;
  } cases[] = {{"SOFTWARE\\KoPxieTest\\NoSuchKey", "Text"}, {kKey, "NoSuchValue"}};
  for (const auto& c : cases) {
    sStatus s = Fresh();
    uint32_t type = 99, size = 99;
    EXPECT_FALSE(cRegistryHelper::ReadRegistryValue(c.key, c.value, false, type, size, s));
    EXPECT_EQ(-52006, s.code) << c.key << " " << c.value;
    EXPECT_EQ("koPXIe", std::string(StatusComponent(s)));
    EXPECT_EQ("registry_helper.cpp", std::string(StatusFile(s)));
    // The outputs move from 99 to 0, so a caller does not see stale numbers after a failed lookup.
    EXPECT_EQ(0u, type);
    EXPECT_EQ(0u, size);
  }
}

// The earlier error is kept byte for byte. The outputs stay at 99 here, unlike after a missing
// value, because the read returns before it resets them.
TEST_F(RegistryHelperTest, ErrorOnEntryReadsNothing) {
  ASSERT_TRUE(system_.SetRegistryString(kKey, "Text", "x"));
  sStatus s = Fresh();
  SetStatus(s, -1, "first", "first.cpp", 1);
  const sStatus before = s;
  uint32_t type = 99, size = 99;
  EXPECT_FALSE(cRegistryHelper::ReadRegistryValue(kKey, "Text", false, type, size, s));
  EXPECT_EQ(0, std::memcmp(&before, &s, sizeof s));
  EXPECT_EQ(99u, type);
  EXPECT_EQ(99u, size);
}

// Each registry call that fails leaves the table's code for its error, or -52003.
TEST_F(RegistryHelperTest, FailedCallsGiveTheirErrorsCode) {
  KOPXIE_REQUIRE_FAULTS();
  // The value is stored before a fault is armed, so the set-up is not hit by one.
  ASSERT_TRUE(system_.SetRegistryString(kKey, "Text", "x"));
  struct {
    const char* function;
    // Which call of the function fails. One read queries the value more than once, so the first
    // and second query can fail separately.
    uint32_t call;
    DWORD error;
    int32_t code;
  } cases[] = {
      {"RegOpenKeyExA", 1, ERROR_ACCESS_DENIED, -52009},
      {"RegOpenKeyExA", 1, 997, -52003},  // a warning in the table: the general code stays
      {"RegQueryValueExA", 1, ERROR_NOT_ENOUGH_MEMORY, -52000},
      {"RegQueryValueExA", 2, ERROR_MORE_DATA, -52003},  // not in the table
      {"RegQueryValueExA", 2, ERROR_INVALID_PARAMETER, -52005},
  };
  for (const auto& c : cases) {
    kopxie_test::ClearFaults();
    ASSERT_TRUE(kopxie_test::ArmFault(c.function, c.call, c.error));
    sStatus s = Fresh();
    uint32_t type = 99, size = 99;
    EXPECT_FALSE(cRegistryHelper::ReadRegistryValue(kKey, "Text", false, type, size, s));
    EXPECT_EQ(c.code, s.code) << c.function << " call " << c.call << " error " << c.error;
    EXPECT_EQ(0u, type);
    EXPECT_EQ(0u, size);
    // A failed open yields no key to close: one attempt less one failure is 0. When a query fails
    // instead, the open succeeded and must be matched by a close.
    const uint32_t opened =
        kopxie_test::FaultCalls("RegOpenKeyExA") - kopxie_test::FaultFailures("RegOpenKeyExA");
    EXPECT_EQ(opened, kopxie_test::FaultCalls("RegCloseKey")) << "every opened key is closed";
  }
}

// Error 5 gives -52009, which the general code does not displace. Error 0 leaves the status at 0
// and 997 gives the positive 52011, so in both rows the general code takes over afterwards.
TEST(MergeWin32Error, WholeTable) {
  const struct {
    uint32_t win32;
    int32_t code;
  } table[] = {
      {0, 0},        {997, 52011},   {8, -52000},    {1450, -52000}, {50, -52002},
      {1, -52002},   {31, -52003},   {1117, -52003}, {87, -52005},   {2, -52006},
      {121, -52007}, {1359, -52008}, {5, -52009},    {21, -52010},   {1617, -52020},
      {38, -52012},  {122, -52019},  {639, -52021},  {183, -52013},  {0xE0000204, -52006},
      {258, -52007}, {170, -52031},  {3, -52003},    {1234, -52003}, {0xFFFFFFFF, -52003},
  };
  for (const auto& row : table) {
    sStatus s = Fresh();
    cRegistryHelper::MergeWin32Error(row.win32, s);
    EXPECT_EQ(row.code, s.code) << row.win32;
    // A failed registry call merges the general code after the table's: it stays only when
    // the table gave none, or a warning.
    KOPXIE_SET_STATUS(s, kRegistryErrFailed);
    EXPECT_EQ(row.code < 0 ? row.code : kRegistryErrFailed, s.code) << row.win32;
  }
}

// The first error wins: 5 alone would give -52009, but the status already holds -1.
TEST(MergeWin32Error, KeepsAnEarlierError) {
  sStatus s = Fresh();
  SetStatus(s, -1, "first", "first.cpp", 1);
  cRegistryHelper::MergeWin32Error(5, s);
  EXPECT_EQ(-1, s.code);
}

}  // namespace
