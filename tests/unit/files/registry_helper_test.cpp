#include "files/registry_helper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/win32.h"

namespace {

constexpr const char kKey[] = "SOFTWARE\\KoPxieTest\\RegistryHelper";

sStatus Fresh() {
  sStatus s;
  InitStatus(s);
  return s;
}

std::vector<uint8_t> Bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

class RegistryHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE,
                                             nullptr, &key, nullptr));
    key_ = key;
  }
  void TearDown() override {
    RegCloseKey(key_);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
  }
  void Put(const char* name, DWORD type, const std::string& data) {
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExA(key_, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size())));
  }

  HKEY key_ = nullptr;
};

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
    Put(c.name, c.type, c.stored);
  for (const auto& c : cases) {
    sStatus s = Fresh();
    uint32_t type = 99, size = 99;
    const auto value = cRegistryHelper::ReadRegistryValue(kKey, c.name, false, type, size, s);
    ASSERT_TRUE(value) << c.name << " status " << s.code;
    EXPECT_EQ(0, s.code) << c.name;
    EXPECT_EQ(c.type, type) << c.name;
    EXPECT_EQ(c.read.size(), size) << c.name;
    EXPECT_EQ(Bytes(c.read), *value) << c.name;
  }
}

TEST_F(RegistryHelperTest, ThirtyTwoBitViewReadsTheSameValue) {
  Put("Text", REG_SZ, std::string("x\0", 2));
  sStatus s = Fresh();
  uint32_t type = 0, size = 0;
  const auto value = cRegistryHelper::ReadRegistryValue(kKey, "Text", true, type, size, s);
  ASSERT_TRUE(value);
  EXPECT_EQ(Bytes(std::string("x\0", 2)), *value);
}

TEST_F(RegistryHelperTest, MissingKeyOrValueIsNotFound) {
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
    EXPECT_EQ(0u, type);
    EXPECT_EQ(0u, size);
  }
}

TEST_F(RegistryHelperTest, ErrorOnEntryReadsNothing) {
  Put("Text", REG_SZ, std::string("x\0", 2));
  sStatus s = Fresh();
  SetStatus(s, -1, "first", "first.cpp", 1);
  const sStatus before = s;
  uint32_t type = 99, size = 99;
  EXPECT_FALSE(cRegistryHelper::ReadRegistryValue(kKey, "Text", false, type, size, s));
  EXPECT_EQ(0, std::memcmp(&before, &s, sizeof s));
  EXPECT_EQ(99u, type);
  EXPECT_EQ(99u, size);
}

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

TEST(MergeWin32Error, KeepsAnEarlierError) {
  sStatus s = Fresh();
  SetStatus(s, -1, "first", "first.cpp", 1);
  cRegistryHelper::MergeWin32Error(5, s);
  EXPECT_EQ(-1, s.code);
}

}  // namespace
