// Sections of every size around the points where the engine changes how it keeps and searches
// keys: loaded, reopened by a repeated header, with a continued key that leaves a name twice,
// added to, and sorted. Every key must be found with its value, and a name held twice gives the
// first entry in order.
#include <string>

#include "unit/files/ini_fixture.h"

namespace ini_test {
namespace {

class IniSizes : public IniFiles, public ::testing::WithParamInterface<int> {};

std::string KeyName(int k) {
  return "Key" + std::to_string(k);
}

TEST_P(IniSizes, EveryKeyFoundAtEverySize) {
  const int count = GetParam();
  // [Small] before and after makes the sections around [S] of other sizes.
  std::string file = "[Small]\r\nx = 1\r\n[S]\r\n";
  std::string dump = "[Small]\nx=1\n[S]\n";
  for (int k = 0; k < count; ++k) {
    file += KeyName(k) + " = v" + std::to_string(k) + "\r\n";
  }
  file += "Dup = first\r\nDup Line0001 = second\r\n[Small]\r\ny = 2\r\n[ s ]\r\n";
  for (int k = count; k < 2 * count; ++k) {
    file += KeyName(k) + " = v" + std::to_string(k) + "\r\n";
  }
  file += "KEY0 = replaced\r\n";
  dump += "Key0=replaced\n";
  for (int k = 1; k < count; ++k) {
    dump += KeyName(k) + "=v" + std::to_string(k) + "\n";
  }
  dump += "Dup=first\nDup=second\n";
  for (int k = count; k < 2 * count; ++k) {
    dump += KeyName(k) + "=v" + std::to_string(k) + "\n";
  }
  ASSERT_EQ(LoadText(file), 0);
  EXPECT_EQ(Dump(ini()), "[Small]\nx=1\ny=2\n" + dump.substr(dump.find("[S]")));

  auto expectAll = [&](const char* when) {
    const char* value = nullptr;
    for (int k = 1; k < 2 * count; ++k) {
      ASSERT_EQ(IniGetValue(ini(), "S", (" key" + std::to_string(k) + " ").c_str(), &value), 1)
          << when << " " << k;
      EXPECT_EQ(std::string(value), "v" + std::to_string(k)) << when << " " << k;
    }
    EXPECT_EQ(IniGetValue(ini(), "S", "Key0", &value), 1) << when;
    EXPECT_STREQ(value, "replaced") << when;
    EXPECT_EQ(IniGetValue(ini(), "S", "dup", &value), 1) << when;
    EXPECT_STREQ(value, "first") << when;
    EXPECT_EQ(IniKeyExists(ini(), "S", "Key10000"), 0) << when;
  };
  expectAll("loaded");

  // Added keys go last, past any room the section had; an existing one keeps its place.
  for (int k = 2 * count; k < 3 * count; ++k) {
    ASSERT_EQ(IniSetValue(ini(), "S", KeyName(k).c_str(), ("v" + std::to_string(k)).c_str(), 0), 1);
  }
  ASSERT_EQ(IniSetValue(ini(), "S", "key1", "v1", 0), 1);
  const IniSection* s = IniFindSection(ini(), "S");
  ASSERT_EQ(IniKeyCount(s), static_cast<uint32_t>(3 * count + 2));
  EXPECT_STREQ(IniEntryKey(IniKeyAt(s, 3 * count + 2)), KeyName(3 * count - 1).c_str());
  if (count > 1) {
    EXPECT_STREQ(IniEntryKey(IniKeyAt(s, 2)), "Key1");
  }
  const char* value = nullptr;
  for (int k = 2 * count; k < 3 * count; ++k) {
    ASSERT_EQ(IniGetValue(ini(), "S", KeyName(k).c_str(), &value), 1) << k;
    EXPECT_EQ(std::string(value), "v" + std::to_string(k));
  }
  expectAll("added to");

  ASSERT_EQ(IniSortKeys(ini(), "S"), 1);
  ASSERT_EQ(IniSetValue(ini(), "S", "Key", "sorted", 0), 1);
  EXPECT_STREQ(IniEntryKey(IniKeyAt(IniFindSection(ini(), "S"), 1)), "Dup");
  EXPECT_EQ(IniGetValue(ini(), "S", "key", &value), 1);
  EXPECT_STREQ(value, "sorted");
  for (int k = 1; k < 3 * count; ++k) {
    ASSERT_EQ(IniGetValue(ini(), "S", KeyName(k).c_str(), &value), 1) << "sorted " << k;
    EXPECT_EQ(std::string(value), "v" + std::to_string(k)) << "sorted " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, IniSizes,
                         ::testing::Values(1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65,
                                           200));

}  // namespace
}  // namespace ini_test
