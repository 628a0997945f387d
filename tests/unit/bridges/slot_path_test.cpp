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

TEST_P(Same, AcceptsEitherFormOnEitherSide) {
  EXPECT_EQ(SameSlotPath(GetParam().a, GetParam().b), GetParam().same);
  EXPECT_EQ(SameSlotPath(GetParam().b, GetParam().a), GetParam().same);
}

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

struct sPathCase {
  const char* text;
  tBytes bytes;
};

class PciSlotPathParse : public testing::TestWithParam<sPathCase> {};

TEST_P(PciSlotPathParse, ReadsTheNumbersBeforeEachComma) {
  tPciSlotPath path(tBytes{0x77});
  path.Parse(GetParam().text);
  EXPECT_EQ(path.bytes(), GetParam().bytes);
}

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

TEST(PciSlotPath, KeyReadsBack) {
  const tPciSlotPath path(tBytes{0xE4, 0x00, 0x48, 0xFF});
  tPciSlotPath back;
  back.Parse(path.SlotPathKey());
  EXPECT_EQ(back, path);
}

}  // namespace
