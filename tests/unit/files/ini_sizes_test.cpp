// Sections of every size around the points where the engine changes how it keeps and searches
// keys: loaded, reopened by a repeated header, with a continued key that leaves a name twice,
// added to, and sorted. Every key must be found with its value, and a name held twice gives the
// first entry in order.
#include <algorithm>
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

// Texts of several megabytes are composed and written in pieces: lines of every length end at
// and cross the piece boundaries, and an entry longer than a piece is written whole.
TEST_F(IniFiles, LargeTextsWrittenWhole) {
  std::string expected;
  for (int s = 0; s < 60; ++s) {
    const std::string name = "Section" + std::to_string(s);
    ASSERT_EQ(IniSetValue(ini(), name.c_str(), "First", "1", 0), 1);
    expected += "[" + name + "]\r\nFirst = 1\r\n";
    for (int k = 0; k < 1000; ++k) {
      const std::string key = "K" + std::to_string(k);
      const std::string value(static_cast<size_t>((k * 7 + s) % 70), 'v');
      const char quote = k % 3 == 0 ? '"' : 0;
      ASSERT_EQ(IniSetValue(ini(), name.c_str(), key.c_str(), value.c_str(), quote), 1);
      if (!value.empty()) {
        expected += key + " = " + (quote ? "\"" + value + "\"" : value) + "\r\n";
      } else {
        expected += key + " = " + (quote ? "\"\"" : "") + "\r\n";
      }
    }
    expected += "\r\n";
  }
  ASSERT_GT(expected.size(), size_t{2} << 20);
  const std::string saved = SaveText();
  // compared where they first differ: a whole diff of megabytes is too slow to print
  const size_t differ =
      std::mismatch(saved.begin(), saved.end(), expected.begin(), expected.end()).first -
      saved.begin();
  EXPECT_EQ(saved.size(), expected.size());
  EXPECT_EQ(saved.substr(differ, 200), expected.substr(differ, 200)) << "at byte " << differ;

  for (int s = 0; s < 60; ++s) {
    ASSERT_EQ(IniDeleteSection(ini(), ("Section" + std::to_string(s)).c_str()), 1);
  }
  const std::string huge(3 << 19, 'h');  // its continued lines take more than a piece
  ASSERT_EQ(IniSetValue(ini(), "Big", "Before", "1", 0), 1);
  ASSERT_EQ(IniSetValue(ini(), "Big", "Huge", huge.c_str(), 0), 1);
  ASSERT_EQ(IniSetValue(ini(), "Big", "After", "2", 0), 1);
  const std::string text = SaveText();
  EXPECT_EQ(text.substr(0, 40), "[Big]\r\nBefore = 1\r\nHuge Line0001 = hhhhh");
  EXPECT_EQ(text.substr(text.size() - 40), std::string(25, 'h') + "\r\nAfter = 2\r\n\r\n");
  ASSERT_EQ(IniLoad(ini(), Path("test.ini").c_str()), 0);
  EXPECT_TRUE(Dump(ini()) == "[Big]\nBefore=1\nHuge=" + huge + "\nAfter=2\n");
}

INSTANTIATE_TEST_SUITE_P(Keys, IniSizes,
                         ::testing::Values(1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65,
                                           200));

}  // namespace
}  // namespace ini_test
