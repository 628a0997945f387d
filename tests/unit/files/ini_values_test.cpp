// The INI object in memory: lookups and the name comparison, setting values, sorting, deleting,
// positions, escapes and numbers.
#include <string>

#include "unit/files/ini_fixture.h"

namespace ini_test {
namespace {

using namespace std::string_literals;

// These tests need no files, so they do without the folder and test system of IniFiles. Every test
// gets a new, empty object.
class IniValues : public ::testing::Test {
 protected:
  void SetUp() override {
    ini_.reset(IniCreate());
    ASSERT_NE(ini_, nullptr);
  }
  IniFile* ini() { return ini_.get(); }
  // A quote of 0 means that the entry has none. A failed ASSERT in a helper leaves just the
  // helper, so the test goes on with its next line.
  void Set(const char* section, const char* key, const char* value, char quote = 0) {
    ASSERT_EQ(IniSetValue(ini(), section, key, value, quote), 1) << section << "/" << key;
  }
  std::string Get(const char* section, const char* key) {
    const char* value = nullptr;
    return IniGetValue(ini(), section, key, &value) == 1 ? value : "<none>";
  }
  IniPtr ini_;
};

TEST_F(IniValues, NewObjectIsEmpty) {
  EXPECT_EQ(IniSectionCount(ini()), 0u);
  // 256 is also the size to which the buffer returns in ScratchGrowsAndShrinks after a short
  // value.
  EXPECT_EQ(IniScratchSize(ini()), 256u);
  EXPECT_EQ(IniFindSection(ini(), "A"), nullptr);
  EXPECT_EQ(Dump(ini()), "");
}

TEST_F(IniValues, SetCreatesSectionsAndKeysInOrder) {
  Set("B", "k1", "1");
  Set("A", "k2", "2", '"');
  Set("B", "k3", "3");
  // This finds section B and key k1 in spite of blanks and case. It replaces the value and quote
  // but keeps the stored spelling, and the quote may be a character other than the double quote.
  Set(" b ", " K1 ", " one ", '\'');
  EXPECT_EQ(Dump(ini()), "[B]\nk1:'=one\nk3=3\n[A]\nk2:\"=2\n");
}

TEST_F(IniValues, SetTrimsNamesAndValue) {
  Set(" \tChassis1 \r\n", "\v Vendor\f", "  Orvane Systems \t");
  EXPECT_EQ(Dump(ini()), "[Chassis1]\nVendor=Orvane Systems\n");
}

TEST_F(IniValues, SetStoresValuesAsGiven) {
  // Setting a value does not read it as a line of a file would be read: quotes stay part of the
  // text, escapes are not decoded, and an empty value is stored. A null value counts as empty and
  // still takes its quote.
  Set("A", "q", "\"quoted\"");
  Set("A", "e", "a\\nb\\x41");
  Set("A", "empty", "");
  Set("A", "null", nullptr, '"');
  EXPECT_EQ(Dump(ini()), "[A]\nq=\"quoted\"\ne=a\\nb\\x41\nempty=\nnull:\"=\n");
}

TEST_F(IniValues, SetRefusesEmptyNames) {
  const struct {
    const char* section;
    const char* key;
  } cases[] = {{"", "k"}, {"A", ""}, {" \t", "k"}, {"A", "\r\n "}, {nullptr, "k"}, {"A", nullptr}};
  for (const auto& c : cases) {
    EXPECT_EQ(IniSetValue(ini(), c.section, c.key, "v", 0), kIniErrEmptyName);
  }
  EXPECT_EQ(IniSetValue(nullptr, "A", "k", "v", 0), kIniErrEmptyName);
  // Several refused cases had a valid section with an empty or null key, so both names must be
  // checked before a section is created.
  EXPECT_EQ(IniSectionCount(ini()), 0u);
}

// A line end inside a value would end the key's line in the file and let the rest read as
// keys or sections of their own; such bytes become blanks.
TEST_F(IniValues, LineEndsInValuesBecomeBlanks) {
  // Each CR or LF becomes one blank, so a CR LF pair gives two. The blanks are made before
  // trimming, which is why the last CR leaves nothing behind.
  Set("A", "k", "first\r\nInjected = 1\r\n[Evil]\nx = y\r");
  Set("A", "j", "\n\r lead and trail \r\n");
  // The length counts, not a NUL: the four bytes a, NUL, b, NUL become "a b " and are trimmed to
  // "a b", even with a quote given. With length 2, "abc" is cut to "ab".
  ASSERT_EQ(IniSetValueN(ini(), "A", "n", "a\0b\0"s.data(), 4, '"'), 1);
  ASSERT_EQ(IniSetValueN(ini(), "A", "m", "\0\0x\0\0"s.data(), 5, 0), 1);
  ASSERT_EQ(IniSetValueN(ini(), "A", "short", "abc", 2, 0), 1);
  EXPECT_EQ(
      Dump(ini()),
      "[A]\nk=first  Injected = 1  [Evil] x = y\nj=lead and trail\nn:\"=a b\nm=x\nshort=ab\n");
}

TEST_F(IniValues, ReplacedValueKeepsPlaceAndSpelling) {
  Set("A", "First", "1");
  Set("A", "Second", "2");
  Set("a", "FIRST", "a much longer value than before", '"');
  // An empty replacement keeps the entry; setting a value to nothing is not a deletion.
  Set("A", "second", "");
  EXPECT_EQ(Dump(ini()), "[A]\nFirst:\"=a much longer value than before\nSecond=\n");
}

TEST_F(IniValues, NameComparison) {
  Set("Chassis1", "Vendor", "v");
  const struct {
    const char* section;
    const char* key;
    bool found;
  } cases[] = {
      {"Chassis1", "Vendor", true},
      {"CHASSIS1", "vendor", true},
      {" \tchassis1\r\n", "  VENDOR \v", true},
      {"Chassis 1", "Vendor", false},
      {"Chassis1x", "Vendor", false},
      {"Chassis", "Vendor", false},
      {"Chassis1", "Vendo", false},
      {"Chassis1", "Vendor_", false},
      {"Chassis1", "V endor", false},
      {"", "Vendor", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IniKeyExists(ini(), c.section, c.key), c.found ? 1 : 0)
        << "[" << c.section << "] " << c.key;
  }
  // only a to z change case
  Set("\xE9t\xE9", "\xC9", "accent");
  // 0xE9 and 0xC9 are the small and capital forms of one accented letter in Latin-1, but they
  // count as different names. The second lookup fails on the section, the third on the key.
  EXPECT_EQ(IniKeyExists(ini(), "\xE9t\xE9", "\xC9"), 1);
  EXPECT_EQ(IniKeyExists(ini(), "\xC9T\xC9", "\xC9"), 0);
  EXPECT_EQ(IniKeyExists(ini(), "\xE9t\xE9", "\xE9"), 0);
}

// A sorted section's binary search ends on the nearest name, which the comparison alone then
// tells apart (no hash stands before it): for every length and every position, a name that
// differs there only by letter case is found, one that differs by another letter is not.
TEST_F(IniValues, NameComparisonAtEveryPositionOfEveryLength) {
  // For length 3 the stored names are Bkk, kBk and kkB. "bKK" must find the first, while "AKK"
  // must miss although it differs in one letter and would sort right beside it.
  for (size_t length = 1; length <= 24; ++length) {
    const std::string section = "Length" + std::to_string(length);
    for (size_t at = 0; at < length; ++at) {
      std::string stored(length, 'k');
      stored[at] = 'B';
      Set(section.c_str(), stored.c_str(), "v");
    }
    ASSERT_EQ(IniSortKeys(ini(), section.c_str()), 1);
    for (size_t at = 0; at < length; ++at) {
      std::string name(length, 'K');
      name[at] = 'b';
      EXPECT_EQ(IniKeyExists(ini(), section.c_str(), name.c_str()), 1) << name;
      name[at] = 'A';
      EXPECT_EQ(IniKeyExists(ini(), section.c_str(), name.c_str()), 0) << name;
    }
  }
}

TEST_F(IniValues, LookupsOfMissingThings) {
  Set("A", "k", "v");
  // A missing text lookup sets the pointer to null, so a caller cannot go on with the old text. A
  // missing number is treated the other way: IniGetInt32 leaves its output as it was, here 7.
  const char* value = "untouched";
  EXPECT_EQ(IniGetValue(ini(), "B", "k", &value), 0);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(IniGetValue(ini(), "A", "j", &value), 0);
  EXPECT_EQ(IniGetValue(ini(), nullptr, "k", &value), 0);
  EXPECT_EQ(IniGetValue(ini(), "A", nullptr, &value), 0);
  EXPECT_EQ(IniKeyExists(ini(), "B", "k"), 0);
  // A null section or object counts as empty, so the result of a failed section lookup can be
  // passed straight on to the key functions.
  EXPECT_EQ(IniFindKey(nullptr, "k"), nullptr);
  EXPECT_EQ(IniKeyCount(nullptr), 0u);
  EXPECT_EQ(IniKeyAt(nullptr, 1), nullptr);
  EXPECT_EQ(IniFindSection(nullptr, "A"), nullptr);
  int32_t number = 7;
  EXPECT_EQ(IniGetInt32(ini(), "B", "k", &number), 0);
  EXPECT_EQ(IniGetUnescapedValue(ini(), "A", "j", &value), 0);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(number, 7);
}

TEST_F(IniValues, FindReturnsTheObjectsOwnTexts) {
  Set("A", "k", "v", '"');
  IniSection* section = IniFindSection(ini(), "a");
  ASSERT_NE(section, nullptr);
  EXPECT_STREQ(IniSectionNameOf(section), "A");
  IniEntry* entry = IniFindKey(section, " K ");
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(IniEntryKey(entry), "k");
  EXPECT_STREQ(IniEntryValue(entry), "v");
  EXPECT_EQ(IniEntryQuote(entry), '"');
  const char* value = nullptr;
  ASSERT_EQ(IniGetValue(ini(), "A", "k", &value), 1);
  // Equal pointers show that IniGetValue hands out the entry's own text and not a copy.
  EXPECT_EQ(value, IniEntryValue(entry));
}

TEST_F(IniValues, Positions) {
  Set("One", "a", "1");
  Set("Two", "b", "2");
  Set("Two", "c", "3");
  const char* name = "untouched";
  // Positions start at 1, so 0 and count + 1 are both out of range. Zero needs its own check, as
  // subtracting one from an unsigned 0 wraps to the largest value.
  EXPECT_EQ(IniSectionName(ini(), 0, &name), 0);
  EXPECT_EQ(IniSectionName(ini(), 3, &name), 0);
  ASSERT_EQ(IniSectionName(ini(), 2, &name), 1);
  EXPECT_STREQ(name, "Two");
  const IniSection* two = IniFindSection(ini(), "Two");
  EXPECT_EQ(IniKeyCount(two), 2u);
  EXPECT_EQ(IniKeyAt(two, 0), nullptr);
  EXPECT_STREQ(IniEntryKey(IniKeyAt(two, 2)), "c");
  EXPECT_EQ(IniKeyAt(two, 3), nullptr);
}

TEST_F(IniValues, DeleteSection) {
  Set("A", "k", "1");
  Set("B", "k", "2");
  Set("C", "k", "3");
  ASSERT_NE(IniFindSection(ini(), "b"), nullptr);  // the section lookups try first
  EXPECT_EQ(IniDeleteSection(ini(), " B "), 1);
  // The second deletion and the lookups after it would succeed wrongly if the remembered section
  // outlived its removal. Set again, B is a new section and goes last.
  EXPECT_EQ(IniDeleteSection(ini(), "B"), 0);
  EXPECT_EQ(IniDeleteSection(ini(), "Z"), 0);
  EXPECT_EQ(IniFindSection(ini(), "B"), nullptr);
  EXPECT_EQ(Get("B", "k"), "<none>");
  Set("B", "k", "again");
  EXPECT_EQ(Dump(ini()), "[A]\nk=1\n[C]\nk=3\n[B]\nk=again\n");
}

// Sections found through the index after many deletions: every remaining one, none removed.
TEST_F(IniValues, ManySectionsCreatedAndDeleted) {
  const int kCount = 3000;
  for (int i = 0; i < kCount; ++i) {
    Set(("S" + std::to_string(i)).c_str(), "k", std::to_string(i).c_str());
  }
  // 7919 shares no factor with 3000, so the 1000 products are distinct and each deletion must find
  // its section. They are the multiples of 3 in scattered order: i = 3 gives 23757 % 3000 = 2757.
  // That leaves 2000 sections.
  for (int i = 0; i < kCount; i += 3) {
    ASSERT_EQ(IniDeleteSection(ini(), ("s" + std::to_string((i * 7919) % kCount)).c_str()), 1);
  }
  std::string expected;
  uint32_t remaining = 0;
  for (int i = 0; i < kCount; ++i) {
    const std::string name = "S" + std::to_string(i);
    bool deleted = false;
    for (int j = 0; j < kCount && !deleted; j += 3) {
      deleted = (j * 7919) % kCount == i;
    }
    ASSERT_EQ(Get(name.c_str(), "k"), deleted ? "<none>" : std::to_string(i)) << name;
    remaining += deleted ? 0 : 1;
  }
  EXPECT_EQ(IniSectionCount(ini()), remaining);
}

TEST_F(IniValues, ManyKeysInOneSection) {
  for (int i = 0; i < 2000; ++i) {
    Set("A", ("Key" + std::to_string(i)).c_str(), std::to_string(i).c_str());
  }
  // Odd keys are replaced from the last to the first in another spelling. Afterwards Key7 holds
  // "odd7" and Key8 still "8", with the count, order and spelling unchanged.
  for (int i = 1999; i >= 0; i -= 2) {
    Set("A", ("KEY" + std::to_string(i)).c_str(), ("odd" + std::to_string(i)).c_str());
  }
  IniSection* a = IniFindSection(ini(), "A");
  ASSERT_EQ(IniKeyCount(a), 2000u);
  for (int i = 0; i < 2000; ++i) {
    const std::string key = "key" + std::to_string(i);
    ASSERT_EQ(Get("A", key.c_str()), (i % 2 ? "odd" : "") + std::to_string(i));
    ASSERT_STREQ(IniEntryKey(IniKeyAt(a, i + 1)), ("Key" + std::to_string(i)).c_str());
  }
}

TEST_F(IniValues, SortKeys) {
  // The names show which way case is folded: raised to upper case, "ab" compares as "AB", and 'B'
  // is below '_', so "ab" comes before "a_". Lowered, 'b' would be above '_' and the two would
  // change places.
  const char* keys[] = {"b", "A", "a_", "_", "B1", "\xE9", "ab", "Z", "aa", "[", "1"};
  for (const char* k : keys) {
    Set("S", k, k);
  }
  EXPECT_EQ(IniSortKeys(ini(), "s"), 1);
  EXPECT_EQ(IniSortKeys(ini(), "none"), 0);
  // upper case first, then unsigned bytes: '1' < 'A' < 'Z' < '[' < '_' < 0xE9
  EXPECT_EQ(Dump(ini()),
            "[S]\n1=1\nA=A\naa=aa\nab=ab\na_=a_\nb=b\nB1=B1\nZ=Z\n[=[\n_=_\n\xE9=\xE9\n");
  // a new key goes to its sorted place, an existing one keeps its place
  Set("S", "AB0", "new");
  Set("S", "0", "zero");
  Set("S", "\xFF", "last");
  Set("S", "z", "changed");
  EXPECT_EQ(Dump(ini()),
            "[S]\n0=zero\n1=1\nA=A\naa=aa\nab=ab\nAB0=new\na_=a_\nb=b\nB1=B1\nZ=changed\n[=[\n_=_\n"
            "\xE9=\xE9\n\xFF=last\n");
  for (const char* k : keys) {
    EXPECT_EQ(IniKeyExists(ini(), "S", k), 1) << k;
  }
  // "AC" and "ZZ" would fall between stored names and must miss there. "A " is found because the
  // name is trimmed first, and an empty name matches nothing.
  EXPECT_EQ(IniKeyExists(ini(), "S", "AC"), 0);
  EXPECT_EQ(IniKeyExists(ini(), "S", "A "), 1);
  EXPECT_EQ(IniKeyExists(ini(), "S", "ZZ"), 0);
  EXPECT_EQ(IniKeyExists(ini(), "S", ""), 0);
}

TEST_F(IniValues, SortManyKeysThenLookUp) {
  for (int i = 0; i < 1000; ++i) {
    // 37 shares no factor with 1000, so every key is set exactly once, out of order: i = 30 gives
    // k110 the value "30".
    Set("S", ("k" + std::to_string((i * 37) % 1000)).c_str(), std::to_string(i).c_str());
  }
  ASSERT_EQ(IniSortKeys(ini(), "S"), 1);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(Get("S", ("K" + std::to_string((i * 37) % 1000)).c_str()), std::to_string(i));
  }
  const IniSection* s = IniFindSection(ini(), "S");
  for (uint32_t i = 2; i <= IniKeyCount(s); ++i) {
    // A plain byte comparison is enough here, as the names are a small k and digits. The order is
    // textual, k10 before k2, and the strict test also rules out a name held twice.
    ASSERT_LT(std::string(IniEntryKey(IniKeyAt(s, i - 1))), IniEntryKey(IniKeyAt(s, i)));
  }
}

struct EscapeCase {
  const char* stored;
  std::string unescaped;
};

// A hex escape takes a small x and two hex digits. In any other case the backslash goes and the
// next character stays, so \x4G gives x4G and \X41 gives X41; a backslash at the end is dropped.
// Reading runs from left to right, so in \\x41 the first pair yields a backslash and x41 remains
// plain text.
TEST_F(IniValues, UnescapedValues) {
  const EscapeCase cases[] = {
      {"plain", "plain"},     {"a\\\\b", "a\\b"},
      {"\\n\\t", "\n\t"},     {"\\x41\\x6a\\x7A\\xfF", "Ajz\xFF"},
      {"\\x4G", "x4G"},       {"\\x4", "x4"},
      {"\\x", "x"},           {"\\X41", "X41"},
      {"\\q\\\"\\;", "q\";"}, {"end\\", "end"},
      {"\\\\\\", "\\"},       {"\\x00z", "\0z"s},
      {"\\\\x41", "\\x41"},
  };
  for (const EscapeCase& c : cases) {
    Set("A", "k", c.stored);
    const char* value = nullptr;
    ASSERT_EQ(IniGetUnescapedValue(ini(), "A", "k", &value), 1) << c.stored;
    // Reading one byte past the expected length checks the closing NUL, and a given length is
    // needed because \x00 puts a NUL inside the text.
    EXPECT_EQ(std::string(value, c.unescaped.size() + 1), c.unescaped + '\0') << c.stored;
  }
}

// The buffer needs the length plus one, and at least 256. It grows to exactly that, but shrinks
// only when more than 1024 bytes would be spare: from 3001, length 1976 needs 1977 and leaves
// 1024, so it stays, while 1975 leaves 1025 and it becomes 1976.
TEST_F(IniValues, ScratchGrowsAndShrinks) {
  const struct {
    size_t valueLength;
    size_t scratch;
  } steps[] = {{10, 256},    {255, 256},   {256, 257},   {1000, 1001}, {10, 1001},
               {3000, 3001}, {1976, 3001}, {1975, 1976}, {5000, 5001}, {0, 256}};
  for (const auto& step : steps) {
    Set("A", "k", std::string(step.valueLength, 'v').c_str());
    const char* value = nullptr;
    ASSERT_EQ(IniGetUnescapedValue(ini(), "A", "k", &value), 1);
    EXPECT_EQ(std::string(value), std::string(step.valueLength, 'v'));
    EXPECT_EQ(IniScratchSize(ini()), step.scratch) << step.valueLength;
  }
  // what is needed is the unescaped length
  Set("A", "k", (std::string(1000, 'v') + std::string(400, '\\')).c_str());
  const char* value = nullptr;
  ASSERT_EQ(IniGetUnescapedValue(ini(), "A", "k", &value), 1);
  EXPECT_EQ(IniScratchSize(ini()), 1201u);
}

// Sign and magnitude are kept apart, so the whole unsigned 32-bit range works with either sign and
// "-0" still reports its minus. Both are compared only when the parse succeeds.
struct DecimalCase {
  const char* text;
  bool ok;
  uint32_t magnitude;
  bool negative;
};

TEST(IniParseDecimal, Table) {
  // Range is judged by value, not by digit count: leading zeros are free, and 4294967296 is one
  // too many. 42949672950 would wrap to 4294967286 in 32 bits and look valid, so overflow must be
  // noticed while the digits are added. Blanks are allowed around the number, but not between sign
  // and digits.
  const DecimalCase cases[] = {
      {"0", true, 0, false},
      {"42", true, 42, false},
      {" \t42 \r\n", true, 42, false},
      {"-17", true, 17, true},
      {"+17", true, 17, false},
      {"  -0  ", true, 0, true},
      {"007", true, 7, false},
      {"4294967295", true, 4294967295u, false},
      {"-4294967295", true, 4294967295u, true},
      {"00000000004294967295", true, 4294967295u, false},
      {"4294967296", false, 0, false},
      {"42949672950", false, 0, false},
      {"99999999999999999999", false, 0, false},
      {"", false, 0, false},
      {"   ", false, 0, false},
      {"-", false, 0, false},
      {"+", false, 0, false},
      {"- 1", false, 0, false},
      {"--1", false, 0, false},
      {"+-1", false, 0, false},
      {"1-", false, 0, false},
      {"1 2", false, 0, false},
      {"12a", false, 0, false},
      {"0x10", false, 0, false},
      {"1.5", false, 0, false},
      {"\xB2", false, 0, false},
  };
  for (const DecimalCase& c : cases) {
    uint32_t magnitude = 12345;
    bool negative = false;
    EXPECT_EQ(IniParseDecimal(c.text, &magnitude, &negative), c.ok) << "\"" << c.text << "\"";
    if (c.ok) {
      EXPECT_EQ(magnitude, c.magnitude) << c.text;
      EXPECT_EQ(negative, c.negative) << c.text;
    }
  }
  EXPECT_FALSE(IniParseDecimal(nullptr, nullptr, nullptr));
}

TEST_F(IniValues, GetInt32) {
  const struct {
    const char* value;
    char quote;
    int32_t result;
    int32_t number;
  } cases[] = {
      {"2147483647", 0, 1, 2147483647},
      {"-2147483648", 0, 1, -2147483647 - 1},
      {"2147483648", 0, kIniErrNotInt32, 0},
      {"-2147483649", 0, kIniErrNotInt32, 0},
      {"+12", '"', 1, 12},
      {"-0", 0, 1, 0},
      {"4294967295", 0, kIniErrNotInt32, 0},
      {"12a", 0, kIniErrNotInt32, 0},
      {"- 5", 0, kIniErrNotInt32, 0},
      {"", '"', 0, 0},
  };
  for (const auto& c : cases) {
    Set("A", "n", c.value, c.quote);
    int32_t number = 99;
    EXPECT_EQ(IniGetInt32(ini(), "A", "n", &number), c.result) << c.value;
    // The output is written on success alone, so 99 must survive the errors and also the empty
    // value, which gives 0 just as a missing key does. 4294967295 parses as a decimal but is
    // refused here instead of wrapping to -1.
    EXPECT_EQ(number, c.result == 1 ? c.number : 99) << c.value;
  }
}

}  // namespace
}  // namespace ini_test
