/*
 * Checks the rules by which a status record takes a code, the place where it arose and its detail
 * words. Records are set directly, through a macro, or by merging another record, and the returned
 * bool tells whether the target changed. Negative codes are errors and positive ones warnings. The
 * record's own size word decides whether anything besides the code may be read or written. Several
 * tests compare raw bytes, so that a stray write anywhere in the record is noticed.
 */
#include "support/status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

sStatus Fresh() {
  sStatus s;
  InitStatus(s);
  return s;
}

std::string Component(const sStatus& s) {
  return std::string(StatusComponent(s));
}
std::string File(const sStatus& s) {
  return std::string(StatusFile(s));
}

TEST(StatusInit, FreshRecordIsAllZeroWithFullSize) {
  sStatus s;
  // Stale nonzero bytes make any field that InitStatus fails to set visible in the comparison.
  std::memset(&s, 0xA5, sizeof s);
  InitStatus(s);
  // Only the first byte is set, the rest are zero: this is the size word 164 as a little-endian
  // machine stores it.
  unsigned char expected[164] = {164};
  EXPECT_EQ(0, std::memcmp(&s, expected, sizeof expected));
  EXPECT_FALSE(StatusHasError(s));
}

// changed[i] is the result expected from the i-th SetStatus call on one record, and final is the
// code left after all of them.
struct CodeSequence {
  std::vector<int32_t> codes;
  std::vector<bool> changed;
  int32_t final;
};

TEST(SetStatus, FirstErrorWinsAndErrorOutranksWarning) {
  // A warning is stored only over 0, and an error over 0 or a warning. After -1, the codes 5, 0
  // and -2 all return false and -1 stays.
  const CodeSequence cases[] = {
      {{-52003, -52005}, {true, false}, -52003},
      {{52011, -52003}, {true, true}, -52003},
      {{52011, 52012}, {true, false}, 52011},
      {{52011, 0}, {true, false}, 52011},
      {{0, 0}, {false, false}, 0},
      {{0, 7}, {false, true}, 7},
      {{-1, 5, 0, -2}, {true, false, false, false}, -1},
  };
  for (const CodeSequence& c : cases) {
    sStatus s = Fresh();
    for (size_t i = 0; i < c.codes.size(); ++i) {
      EXPECT_EQ(c.changed[i], SetStatus(s, c.codes[i], "comp", "unit.cpp", 10 + i))
          << "code #" << i << " of case ending " << c.final;
    }
    EXPECT_EQ(c.final, s.code);
  }
}

TEST(SetStatus, StoresPlaceAndEmptiesDetails) {
  sStatus s = Fresh();
  for (uint32_t& w : s.details)
    w = 0xDEAD;
  ASSERT_TRUE(SetStatus(s, -52005, "koPXIe", "pxi_paths.cpp", 77));
  EXPECT_EQ(-52005, s.code);
  EXPECT_EQ("koPXIe", Component(s));
  EXPECT_EQ("pxi_paths.cpp", File(s));
  EXPECT_EQ(77u, s.line);
  for (uint32_t w : s.details)
    EXPECT_EQ(0u, w);
}

TEST(SetStatus, ComponentKeepsFirstNineCharacters) {
  sStatus s = Fresh();
  SetStatus(s, -1, "ABCDEFGHIJKL", "f", 1);
  EXPECT_EQ("ABCDEFGHI", Component(s));
  // The tenth byte of the field is kept for the terminator, which leaves nine characters of text.
  EXPECT_EQ('\0', s.component[9]);
}

TEST(SetStatus, LongFileTextKeepsBothEnds) {
  // Up to 100 characters are stored whole. A longer text keeps 49 at each end around "..", which
  // makes 49 + 2 + 49 = 100.
  std::string head(49, 'h'), middle(52, 'm'), tail(49, 't');
  struct {
    std::string given, stored;
  } cases[] = {
      {head + middle + tail, head + ".." + tail},  // 150 characters
      {std::string(100, 'x'), std::string(100, 'x')},
      {std::string(50, 'a') + std::string(51, 'b'),
       std::string(49, 'a') + ".." + std::string(49, 'b')},  // 101 characters
      {"", ""},
  };
  for (const auto& c : cases) {
    sStatus s = Fresh();
    SetStatus(s, -1, "c", c.given, 1);
    EXPECT_EQ(c.stored, File(s)) << c.given.size() << " characters";
    EXPECT_EQ('\0', s.file[100]);
  }
}

TEST(SetStatus, ShortSizeWordTakesCodesOnly) {
  sStatus s;
  std::memset(&s, 0x5A, sizeof s);
  // A size of 8 covers just the size word and the code. The bytes behind them belong to the caller
  // and must stay as filled.
  s.size = 8;
  s.code = 0;
  sStatus before = s;
  EXPECT_TRUE(SetStatus(s, 52011, "comp", "file.cpp", 5));
  EXPECT_TRUE(SetStatus(s, -52003, "comp", "file.cpp", 6));
  EXPECT_FALSE(SetStatus(s, -52005, "comp", "file.cpp", 7));
  EXPECT_EQ(-52003, s.code);
  EXPECT_EQ(0, std::memcmp(reinterpret_cast<char*>(&s) + 8, reinterpret_cast<char*>(&before) + 8,
                           sizeof s - 8));
  // The component bytes hold 0x5A, yet the text reads as empty because the field lies outside the
  // stated size.
  EXPECT_EQ("", Component(s));
}

TEST(SetStatus, MacroRecordsComponentUnitAndLine) {
  sStatus s = Fresh();
  // The macro must stay on the line directly after this one, or the + 1 no longer matches.
  const uint32_t line = __LINE__ + 1;
  EXPECT_TRUE(KOPXIE_SET_STATUS(s, -52000));
  EXPECT_EQ(-52000, s.code);
  EXPECT_EQ("koPXIe", Component(s));
  EXPECT_EQ("status_test.cpp", File(s));
  EXPECT_EQ(line, s.line);
}

TEST(StatusSourceUnit, DropsFoldersOfBothKinds) {
  EXPECT_STREQ("a.cpp", StatusSourceUnit("a.cpp"));
  EXPECT_STREQ("b.cpp", StatusSourceUnit("/x/y/b.cpp"));
  EXPECT_STREQ("c.cpp", StatusSourceUnit("C:\\x\\c.cpp"));
}

sStatus WithError(int32_t code, const char* component, const char* file, uint32_t line,
                  std::vector<uint32_t> details) {
  sStatus s = Fresh();
  SetStatus(s, code, component, file, line);
  // The details go in after SetStatus, which would zero them, and the bound keeps a long list
  // inside the ten words.
  for (size_t i = 0; i < details.size() && i < 10; ++i)
    s.details[i] = details[i];
  return s;
}

TEST(MergeStatus, CopiesPlaceAndDetailsUpToFirstZero) {
  sStatus source = WithError(-313032, "kopxisvc", "svc.c", 412, {7, 8, 0, 9});
  sStatus s = Fresh();
  for (uint32_t& w : s.details)
    w = 0xEE;  // SetStatus empties them before the copy
  ASSERT_TRUE(MergeStatus(s, source));
  sStatus expected = source;
  // The zero in the third word ends the copy, so the 9 behind it must not arrive.
  expected.details[3] = 0;
  EXPECT_EQ(0, std::memcmp(&expected, &s, sizeof s));
}

TEST(MergeStatus, TenDetailWordsWithoutZeroStopAtTen) {
  // With no zero to end the list, the copy has to stop at the size of the array.
  sStatus source = WithError(-1, "a", "b", 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  sStatus s = Fresh();
  ASSERT_TRUE(MergeStatus(s, source));
  for (uint32_t i = 0; i < 10; ++i)
    EXPECT_EQ(i + 1, s.details[i]);
}

TEST(MergeStatus, KeepsEarlierErrorAndItsPlace) {
  sStatus s = WithError(-52003, "koPXIe", "first.cpp", 1, {});
  const sStatus before = s;
  EXPECT_FALSE(MergeStatus(s, WithError(-52005, "other", "second.cpp", 2, {4})));
  EXPECT_EQ(0, std::memcmp(&before, &s, sizeof s));
}

TEST(MergeStatus, ShortSourceGivesCodeWithoutPlace) {
  sStatus source = WithError(-7, "comp", "file.cpp", 9, {3});
  // The place and details are still in the source's memory, but its size word now says they are
  // not part of the record.
  source.size = 8;
  sStatus s = Fresh();
  ASSERT_TRUE(MergeStatus(s, source));
  EXPECT_EQ(-7, s.code);
  EXPECT_EQ("", Component(s));
  EXPECT_EQ("", File(s));
  EXPECT_EQ(0u, s.line);
  EXPECT_EQ(0u, s.details[0]);
}

TEST(MergeStatus, ShortTargetTakesCodeOnly) {
  sStatus s;
  std::memset(&s, 0, sizeof s);
  s.size = 8;
  ASSERT_TRUE(MergeStatus(s, WithError(-7, "comp", "file.cpp", 9, {3})));
  EXPECT_EQ(-7, s.code);
  EXPECT_EQ(0u, s.line);
  EXPECT_EQ(0u, s.details[0]);
}

// A record filled by another library may lack terminators; its texts are read within their
// fields and never beyond.
TEST(MergeStatus, ReadsUnterminatedTextsWithinTheirFields) {
  sStatus source = Fresh();
  source.code = -5;
  std::memset(source.component, 'C', sizeof source.component);
  std::memset(source.file, 'F', sizeof source.file);
  // A nonzero padding byte would not stop a read that ran over a field's end onto it.
  source.padding = 'P';
  source.line = 3;
  EXPECT_EQ(std::string(10, 'C'), std::string(StatusComponent(source)));
  EXPECT_EQ(std::string(101, 'F'), std::string(StatusFile(source)));
  sStatus s = Fresh();
  ASSERT_TRUE(MergeStatus(s, source));
  // Reading the source directly yields all ten characters. The merged copy has nine, since the
  // target keeps its own terminator.
  EXPECT_EQ(std::string(9, 'C'), Component(s));
  EXPECT_EQ(std::string(49, 'F') + ".." + std::string(49, 'F'), File(s));
  EXPECT_EQ(3u, s.line);
}

}  // namespace
