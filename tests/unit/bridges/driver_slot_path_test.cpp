/*
 * Pins down how cSlotPath turns a text such as "MR0A:1E,08" into a segment and a list of element
 * bytes, and how one path is found to be an ancestor of another. The parser tests follow two
 * statuses, the one handed to Parse and the one the path keeps, because an error in either stops
 * further parsing. The ancestor cases build both sides through the same parser, so they depend on
 * its results.
 */
#include "bridges/driver_slot_path.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using nPXI_ZEV_EXPERT_16_0::nKoPxiDriverTools_1_0::cSlotPath;
using nPXI_ZEV_EXPERT_16_0::nKoPxiDriverTools_1_0::kSlotPathUnreadable;
using tBytes = std::vector<uint8_t>;

sStatus Fresh() {
  sStatus s;
  InitStatus(s);
  return s;
}

// Compares the recorded component, file and line as well as the code, so a change to any of these
// in the reported status fails every unreadable case.
void ExpectUnreadable(const sStatus& s) {
  EXPECT_EQ(s.code, kSlotPathUnreadable);
  EXPECT_EQ(StatusComponent(s), "koPXIe");
  EXPECT_EQ(StatusFile(s), "cSlotPath");
  EXPECT_EQ(s.line, 427u);
}

// When unreadable is true, segment and elements still hold what was read before the failure, and
// they are checked as well.
struct sParseCase {
  const char* text;
  uint8_t segment;
  tBytes elements;
  bool unreadable;
};

class SlotPathParse : public testing::TestWithParam<sParseCase> {};

TEST_P(SlotPathParse, ReadsSegmentAndElements) {
  const sParseCase& c = GetParam();
  cSlotPath path;
  sStatus status = Fresh();
  path.Parse(c.text, status);
  EXPECT_EQ(path.segment(), c.segment);
  EXPECT_EQ(path.elements(), c.elements);
  // A failure has to appear both in the caller's status and in the path's own; the path's copy is
  // what makes later calls to Parse fail.
  if (c.unreadable) {
    ExpectUnreadable(status);
    ExpectUnreadable(path.status());
  } else {
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(path.status().code, 0);
  }
}

// A list that merely stops is no error, while an element that cannot be read is. "1,08" gives 0x01
// and ends quietly, because the character two places on is "0" and not a comma; "1E,,08" keeps
// 0x1E and then fails at the second comma.
INSTANTIATE_TEST_SUITE_P(
    Cases, SlotPathParse,
    testing::Values(
        sParseCase{"1E,08", 0, {0x1E, 0x08}, false},
        sParseCase{"MR0A:1E,08", 0x0A, {0x1E, 0x08}, false},
        sParseCase{"08,F0,10", 0, {0x08, 0xF0, 0x10}, false},
        // The character two places after the element is no comma: the list ends there.
        sParseCase{"0000:1E,08", 0, {0x00}, false}, sParseCase{"1,08", 0, {0x01}, false},
        sParseCase{",1E", 0, {}, true}, sParseCase{"", 0, {}, false},
        sParseCase{"1E", 0, {0x1E}, false}, sParseCase{"1E,", 0, {0x1E}, false},
        sParseCase{"1E,08,", 0, {0x1E, 0x08}, false}, sParseCase{"1e,f0", 0, {0x1E, 0xF0}, false},
        // Elements read before a failure are kept.
        sParseCase{"1E,,08", 0, {0x1E}, true}, sParseCase{"08,F0,null", 0, {0x08, 0xF0}, true},
        sParseCase{"null", 0, {}, true},
        // The segment prefix.
        sParseCase{"MR0A:", 0x0A, {}, false}, sParseCase{"MR0A", 0x0A, {}, false},
        sParseCase{"MR0", 0x00, {}, false}, sParseCase{"MR-1:08", 0xFF, {0x08}, false},
        sParseCase{"MR 0A:08", 0x0A, {0x08}, false}, sParseCase{"MR", 0, {}, true},
        sParseCase{"MRx:08", 0, {}, true}, sParseCase{"mr0A:08", 0, {}, true},
        // A one-digit segment consumes only what the scan matched.
        sParseCase{"MRA:1E,08", 0x0A, {0x1E, 0x08}, false}, sParseCase{"MRA:", 0x0A, {}, false},
        // Without the colon the prefix ends after its digits.
        sParseCase{"MR0A1E,08", 0x0A, {0x1E, 0x08}, false}));

// Each view ends inside a longer buffer with no terminator at its end, so an overrun would show up
// as a wrong element. With length 4 the parser sees "1E,0" and must give 0x1E, 0x00; reading one
// character further would turn the last element into 0x08.
TEST(SlotPath, NeverLooksPastTheEnd) {
  const std::string buffer = "1E,08,F0";
  struct {
    size_t length;
    tBytes elements;
  } cases[] = {{2, {0x1E}},
               {3, {0x1E}},
               {4, {0x1E, 0x00}},
               {5, {0x1E, 0x08}},
               {7, {0x1E, 0x08, 0x0F}},
               {8, {0x1E, 0x08, 0xF0}}};
  for (const auto& c : cases) {
    cSlotPath path;
    sStatus status = Fresh();
    path.Parse(std::string_view(buffer.data(), c.length), status);
    EXPECT_EQ(path.elements(), c.elements) << "length " << c.length;
    EXPECT_EQ(status.code, 0) << "length " << c.length;
  }
}

TEST(SlotPath, ErrorInTheGivenStatusStopsEverything) {
  cSlotPath path;
  sStatus status = Fresh();
  path.Parse("MR01:10,20", status);
  ASSERT_EQ(path.elements(), (tBytes{0x10, 0x20}));

  // The negative code makes Parse return with the earlier elements and segment untouched. The
  // foreign error also stays out of the path's own status, which remains 0.
  sStatus failed = Fresh();
  SetStatus(failed, -5, "other", "unit", 9);
  path.Parse("30", failed);
  EXPECT_EQ(path.elements(), (tBytes{0x10, 0x20}));
  EXPECT_EQ(path.segment(), 0x01);
  EXPECT_EQ(failed.code, -5);
  EXPECT_EQ(StatusFile(failed), "unit");
  EXPECT_EQ(path.status().code, 0);
}

TEST(SlotPath, OwnFailureIsCopiedAndBlocksLaterParses) {
  cSlotPath path;
  sStatus first = Fresh();
  path.Parse("10,,20", first);
  ASSERT_EQ(path.elements(), tBytes{0x10});

  // Even with a fresh status and a readable text, the path's earlier failure is copied out and the
  // old elements stay. A path that has failed once cannot be reused for another parse here.
  sStatus second = Fresh();
  path.Parse("30,40", second);
  ExpectUnreadable(second);
  EXPECT_EQ(path.elements(), tBytes{0x10});
}

TEST(SlotPath, WarningIsReplacedByTheFailure) {
  cSlotPath path;
  sStatus status = Fresh();
  // A positive code is a warning: unlike the negative one above it does not block parsing. A
  // failure overwrites it, and a successful parse leaves it as it was.
  SetStatus(status, 52011, "koPXIe", "warn", 1);
  path.Parse("10,x", status);
  ExpectUnreadable(status);

  cSlotPath good;
  sStatus warned = Fresh();
  SetStatus(warned, 52011, "koPXIe", "warn", 1);
  good.Parse("10,20", warned);
  EXPECT_EQ(good.elements(), (tBytes{0x10, 0x20}));
  EXPECT_EQ(warned.code, 52011);
}

// The expectation is not fatal, so an unreadable text marks the test as failed but still returns
// the partly filled path.
cSlotPath Path(const char* text) {
  cSlotPath path;
  sStatus status = Fresh();
  path.Parse(text, status);
  EXPECT_EQ(status.code, 0) << text;
  return path;
}

struct sAncestorCase {
  const char* ancestor;
  const char* other;
  bool expected;
};

class Ancestor : public testing::TestWithParam<sAncestorCase> {};

TEST_P(Ancestor, ComparesFromTheRoot) {
  EXPECT_EQ(Path(GetParam().ancestor).IsAncestorOf(Path(GetParam().other)), GetParam().expected);
}

// Elements run from the leaf to the root, so the comparison starts at the last one: "08,F0" is an
// ancestor of "10,08,F0", but "08" is not one of "08,F0", whose root element is F0. Equal paths do
// not count, the segments must match, and a missing prefix equals MR00.
INSTANTIATE_TEST_SUITE_P(
    Cases, Ancestor,
    testing::Values(sAncestorCase{"08,F0", "08,F0", false},
                    sAncestorCase{"08,F0", "10,08,F0", true}, sAncestorCase{"F0", "10,08,F0", true},
                    sAncestorCase{"", "F0", true}, sAncestorCase{"", "", false},
                    sAncestorCase{"10,08,F0", "08,F0", false},
                    sAncestorCase{"08,F0", "10,08,F1", false},
                    sAncestorCase{"08,F0", "10,09,F0", false}, sAncestorCase{"08", "08,F0", false},
                    sAncestorCase{"MR01:08,F0", "MR01:10,08,F0", true},
                    sAncestorCase{"MR01:08,F0", "10,08,F0", false},
                    sAncestorCase{"08,F0", "MR00:10,08,F0", true}));

}  // namespace
