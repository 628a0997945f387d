/*
 * Checks the text and byte forms of a slot path: cutting the "null" terminator, comparing keys
 * that may or may not carry it, looking keys up in an index, and converting between key and bytes.
 * Comparison is tested against a plain restatement of the normalisation rule, and the index is
 * then tested against that comparison, so all of them must share one idea of equality. Cutting the
 * terminator follows a different rule from normalising and gives other results for some texts.
 */
#include "bridges/slot_path.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using nKOPXIRM100::tPciSlotPath;
using tBytes = std::vector<uint8_t>;

struct sStripCase {
  const char* key;
  const char* stripped;
};

class Strip : public testing::TestWithParam<sStripCase> {};

TEST_P(Strip, CutsTheLastNullAndTheCommaBeforeIt) {
  std::string key = GetParam().key;
  StripSlotPathTerminator(key);
  EXPECT_EQ(key, GetParam().stripped);
}

// Everything from the last "null" onwards goes, then a single trailing comma: "08,null,F0" becomes
// "08", and "null,null" becomes "null". Without a complete "null" only the trailing comma is cut,
// so "08,nul" stays whole.
INSTANTIATE_TEST_SUITE_P(Cases, Strip,
                         testing::Values(sStripCase{"08,F0,null", "08,F0"}, sStripCase{"null", ""},
                                         sStripCase{"", ""}, sStripCase{"08,F0", "08,F0"},
                                         sStripCase{"08,F0,", "08,F0"},
                                         sStripCase{"08,F0,,", "08,F0,"},
                                         sStripCase{"null,null", "null"},
                                         sStripCase{"08,null,F0", "08"},
                                         sStripCase{"08,nul", "08,nul"}, sStripCase{",", ""}));

struct sSameCase {
  const char* a;
  const char* b;
  bool same;
};

class Same : public testing::TestWithParam<sSameCase> {};

// Both argument orders are checked, since the comparison has to be symmetric whichever side
// carries the terminator.
TEST_P(Same, AcceptsEitherFormOnEitherSide) {
  EXPECT_EQ(SameSlotPath(GetParam().a, GetParam().b), GetParam().same);
  EXPECT_EQ(SameSlotPath(GetParam().b, GetParam().a), GetParam().same);
}

// Here only the four characters of "null" are removed and the text behind them stays, so
// "08,null,F0" equals "08,,F0" and not "08,F0". Letter case counts: "08,f0" and "08,F0" differ.
INSTANTIATE_TEST_SUITE_P(
    Cases, Same,
    testing::Values(sSameCase{"08,F0,null", "08,F0", true}, sSameCase{"08,F0,null", "08,F0,", true},
                    sSameCase{"08,F0,", "08,F0", true}, sSameCase{"08,F0,null", "08,F0,null", true},
                    sSameCase{"null", "", true}, sSameCase{"null", "null", true},
                    sSameCase{"08,F0", "08,F1", false}, sSameCase{"08", "08,F0", false},
                    sSameCase{"08,f0", "08,F0", false}, sSameCase{"08,F0,,", "08,F0", false},
                    // Only the first "null" goes.
                    sSameCase{"null,null", "null", false}, sSameCase{"08,null,F0", "08,,F0", true},
                    sSameCase{"08,null,F0", "08,F0", false}));

// Texts around the edges of the normalisation: "null" at the start, the end and inside, twice,
// cut short, next to commas, and in another case.
const std::vector<std::string> kTricky = {
    "",           "null",        "nul",         ",",
    ",,",         "null,",       ",null",       "null,null",
    "nullnull",   "08",          "08,",         "08,,",
    "08,null",    "08,null,",    "08,F0",       "08,F0,",
    "08,F0,null", "08,F0,null,", "08,null,F0",  "08,,F0",
    "08,,F0,",    "null08,F0",   "08,F0null",   "08,F0,NULL",
    "08,F0,nul",  "n,ull",       "08,F0,,null", "08,F0,null,null",
    "nnull",      "nulll"};

// SameSlotPath compares without making the normalised texts; NormalisedSlotPath makes them.
// Both must agree with the rule itself on every pair, and the index with SameSlotPath.
std::string ByTheRule(const std::string& text) {
  std::string out = text;
  // The first "null" is erased wherever it stands, even inside an element, so "null08,F0" becomes
  // "08,F0".
  const size_t at = out.find("null");
  if (at != std::string::npos) {
    out.erase(at, 4);
  }
  // This must come after the erasure, which can expose a comma: "08,F0,null" becomes "08,F0," and
  // then "08,F0". One comma at most is removed, so "08,,," would keep two.
  if (!out.empty() && out.back() == ',') {
    out.pop_back();
  }
  return out;
}

TEST(SlotPathNormalisation, AgreesWithTheRuleOnEveryPair) {
  for (const std::string& a : kTricky) {
    EXPECT_EQ(NormalisedSlotPath(a), ByTheRule(a)) << a;
    for (const std::string& b : kTricky) {
      EXPECT_EQ(SameSlotPath(a, b), ByTheRule(a) == ByTheRule(b)) << a << " | " << b;
    }
  }
}

TEST(SlotPathIndex, FindsWhatSameSlotPathFindsInOrder) {
  tSlotPathIndex index;
  for (size_t i = 0; i < kTricky.size(); ++i) {
    // Values start at 100 so that a stored value cannot be mistaken for a position in the list.
    index.Add(kTricky[i], 100 + i);
  }
  for (const std::string& wanted : kTricky) {
    std::vector<size_t> expected;
    // Matches are gathered in insertion order, which the index must keep. For "08,F0" they are
    // 114, 115, 116, 121 and 122, the last two from "null08,F0" and "08,F0null".
    for (size_t i = 0; i < kTricky.size(); ++i) {
      if (SameSlotPath(kTricky[i], wanted)) {
        expected.push_back(100 + i);
      }
    }
    const std::vector<size_t>* found = index.Find(wanted);
    // Each wanted text was itself added, so a null result is a real failure, and the check has to
    // be fatal because the pointer is dereferenced next.
    ASSERT_NE(found, nullptr) << wanted;
    EXPECT_EQ(*found, expected) << wanted;
  }
  EXPECT_EQ(index.Find("10,F0"), nullptr);
  index.Clear();
  EXPECT_EQ(index.Find("08,F0"), nullptr);
}

struct sPathCase {
  const char* text;
  tBytes bytes;
};

class PciSlotPathParse : public testing::TestWithParam<sPathCase> {};

TEST_P(PciSlotPathParse, ReadsTheNumbersBeforeEachComma) {
  // The path starts with a byte that no case expects, which shows that Parse replaces the old
  // content even when it reads nothing.
  tPciSlotPath path(tBytes{0x77});
  path.Parse(GetParam().text);
  EXPECT_EQ(path.bytes(), GetParam().bytes);
}

// Characters between a number and the next comma are skipped, so "123,45" gives 0x12, 0x45.
// Reading ends at the first element that is no number and keeps the earlier bytes: "1E,,08" gives
// only 0x1E.
INSTANTIATE_TEST_SUITE_P(
    Cases, PciSlotPathParse,
    testing::Values(sPathCase{"", {}}, sPathCase{"null", {}}, sPathCase{"08,F0,null", {0x08, 0xF0}},
                    sPathCase{"1E,08", {0x1E, 0x08}}, sPathCase{"1e, 8", {0x1E, 0x08}},
                    sPathCase{"123,45", {0x12, 0x45}}, sPathCase{"1E x,08", {0x1E, 0x08}},
                    sPathCase{"-1", {0xFF}}, sPathCase{"1E,,08", {0x1E}}, sPathCase{",08", {}},
                    sPathCase{"08,", {0x08}}));

TEST(PciSlotPath, SlotPathKey) {
  EXPECT_EQ(tPciSlotPath().SlotPathKey(), "null");
  EXPECT_EQ(tPciSlotPath(tBytes{0x08, 0xF0}).SlotPathKey(), "08,F0,null");
  EXPECT_EQ(tPciSlotPath(tBytes{0x00, 0x0A}).SlotPathKey(), "00,0A,null");
}

// The key written here is "E4,00,48,FF,null"; its closing "null" ends the parse without adding a
// byte, so the round trip is exact, including 0x00 and 0xFF.
TEST(PciSlotPath, KeyReadsBack) {
  const tPciSlotPath path(tBytes{0xE4, 0x00, 0x48, 0xFF});
  tPciSlotPath back;
  back.Parse(path.SlotPathKey());
  EXPECT_EQ(back, path);
}

}  // namespace
