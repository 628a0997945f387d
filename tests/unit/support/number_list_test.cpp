/*
 * Checks how comma-separated number texts become lists of unsigned 32-bit values and how such
 * lists become text again. The tables send literal texts through a strict parse that returns a
 * code, an append that keeps what it could read, and two scans that fill a fixed array and return
 * a count. A formatter test feeds its own output back to the strict parse. Negative input is
 * expected as its two's complement bits, so -1 appears as 0xFFFFFFFF.
 */
#include "support/number_list.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using tValues = std::vector<uint32_t>;

struct sParseCase {
  const char* text;
  int32_t code;
  tValues values;  // when code is 0
};

class ParseNumberListCases : public testing::TestWithParam<sParseCase> {};

TEST_P(ParseNumberListCases, ChecksTheCount) {
  const sParseCase& c = GetParam();
  auto kept = std::make_unique<tNumberList>(tNumberList{99});
  // Moving a unique_ptr keeps the address of its object, so this pointer can later tell an
  // untouched output from one replaced by an equal list.
  tNumberList* before = kept.get();
  std::unique_ptr<tNumberList> out = std::move(kept);
  ASSERT_EQ(ParseNumberList(c.text, &out), c.code);
  ASSERT_NE(out, nullptr);
  if (c.code == 0) {
    EXPECT_EQ(static_cast<const tValues&>(*out), c.values);
  } else {
    EXPECT_EQ(out.get(), before) << "a failed parse leaves the output as it was";
    EXPECT_EQ(static_cast<const tValues&>(*out), tValues{99});
  }
}

// A comma promises another number. "1,2," holds two numbers but is malformed here, while the
// append cases below accept the same text and keep 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseNumberListCases,
    testing::Values(
        sParseCase{"3", 0, {3}}, sParseCase{"", 0, {}}, sParseCase{"1,2,3", 0, {1, 2, 3}},
        sParseCase{" 1, 2,\t3", 0, {1, 2, 3}}, sParseCase{"-1,+4", 0, {0xFFFFFFFF, 4}},
        // Text between a number and the next comma is not looked at.
        sParseCase{"3 ,4x", 0, {3, 4}}, sParseCase{"7x", 0, {7}},
        sParseCase{"1,2,", kNumberListMalformed, {}}, sParseCase{"1,,2", kNumberListMalformed, {}},
        sParseCase{",1", kNumberListMalformed, {}}, sParseCase{",", kNumberListMalformed, {}},
        sParseCase{"x", kNumberListMalformed, {}}, sParseCase{" ", kNumberListMalformed, {}},
        sParseCase{"1,a,3", kNumberListMalformed, {}}));

TEST(ParseNumberList, NullArguments) {
  std::unique_ptr<tNumberList> out;
  EXPECT_EQ(ParseNumberList(nullptr, &out), kNumberListNullArgument);
  // The output began as null, so a refused call must not create a list.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ParseNumberList("1", nullptr), kNumberListNullArgument);
}

struct sAppendCase {
  const char* text;  // null for a null text
  tValues values;    // after appending to {9}
};

class AppendFromTextCases : public testing::TestWithParam<sAppendCase> {};

TEST_P(AppendFromTextCases, AppendsWithoutCountCheck) {
  tNumberList list{9};
  list.AppendFromText(GetParam().text);
  EXPECT_EQ(static_cast<const tValues&>(list), GetParam().values);
}

// A null or empty text empties the list, and the 9 goes too. A text that merely fails to convert,
// such as "x,1", leaves the 9, and "1,,2" keeps the 1 read before the gap.
INSTANTIATE_TEST_SUITE_P(Cases, AppendFromTextCases,
                         testing::Values(sAppendCase{nullptr, {}}, sAppendCase{"", {}},
                                         sAppendCase{"1,2", {9, 1, 2}},
                                         sAppendCase{"1,2,", {9, 1, 2}},
                                         sAppendCase{"1,,2", {9, 1}}, sAppendCase{"x,1", {9}},
                                         sAppendCase{" -3", {9, 0xFFFFFFFD}}));

TEST(AppendFromText, TakesAViewBoundedByItsEnd) {
  const std::string buffer = "1,2345";
  tNumberList list;
  // The view covers only "1,2". A reader that ran on to the end of the buffer would deliver 2345
  // as the second number.
  list.AppendFromText(std::string_view(buffer.data(), 3));
  EXPECT_EQ(static_cast<const tValues&>(list), (tValues{1, 2}));
  // A default view counts as empty text and clears the 1 and 2 of the step before.
  list.AppendFromText(std::string_view());
  EXPECT_TRUE(list.empty());
}

TEST(FormatNumberList, SignedDecimalsSeparatedByCommas) {
  EXPECT_EQ(tNumberList().FormatNumberList(), "");
  EXPECT_EQ(tNumberList({5}).FormatNumberList(), "5");
  EXPECT_EQ(tNumberList({1, 2, 13}).FormatNumberList(), "1,2,13");
  // Each value prints as the signed number with the same bits: 0x80000000 becomes -2147483648,
  // while 0x7FFFFFFF stays positive.
  EXPECT_EQ(tNumberList({0xFFFFFFFF, 0x80000000, 0x7FFFFFFF}).FormatNumberList(),
            "-1,-2147483648,2147483647");
}

TEST(FormatNumberList, ReadsBackAsTheSameList) {
  // 4000000000 is above the signed range. It is written as -294967296, which is 4000000000 minus
  // 2^32, and must read back to the same bits.
  const tNumberList list{0, 1, 0xFFFFFFFF, 4000000000u, 17};
  std::unique_ptr<tNumberList> back;
  ASSERT_EQ(ParseNumberList(list.FormatNumberList().c_str(), &back), 0);
  EXPECT_EQ(*back, list);
}

struct sListCase {
  const char* text;  // null for a null text
  tValues values;    // the entries read, in order
};

// Fills the array before a scan, so that an entry written beyond the returned count shows up. No
// listed case expects this value.
constexpr uint32_t kUntouched = 0xA5A5A5A5;

void ExpectScan(int count, const tScanList32& out, const tValues& values) {
  // A wrong count ends this helper at once, because the entries could not be matched to the
  // expected values.
  ASSERT_EQ(count, static_cast<int>(values.size()));
  for (size_t i = 0; i < kScanListCapacity; ++i) {
    EXPECT_EQ(out[i], i < values.size() ? values[i] : kUntouched) << "entry " << i;
  }
}

class HexList : public testing::TestWithParam<sListCase> {};

TEST_P(HexList, ReadsUpToTwoDigitsPerEntry) {
  tScanList32 out;
  out.fill(kUntouched);
  // The array is bound by reference and the scan finishes before the helper's body starts, so the
  // helper sees the scanned entries whatever order the arguments are evaluated in.
  ExpectScan(ScanHexList32(GetParam().text, out), out, GetParam().values);
}

// An entry takes at most two characters, sign and prefix included. "123,4" gives 0x12 and stops
// because a 3 stands where the comma should be; "0x1,2" uses up both characters on "0x", gives 0
// and stops at the 1.
INSTANTIATE_TEST_SUITE_P(Cases, HexList,
                         testing::Values(sListCase{nullptr, {}}, sListCase{"", {}},
                                         sListCase{"None", {}},
                                         sListCase{"1e,8,f0", {0x1E, 0x08, 0xF0}},
                                         sListCase{"1e,8,f0,", {0x1E, 0x08, 0xF0}},
                                         sListCase{"08,F0,null", {0x08, 0xF0}},
                                         sListCase{"null", {}}, sListCase{" 1e, 08", {0x1E, 0x08}},
                                         // The comma must follow the number directly.
                                         sListCase{"1e ,08", {0x1E}}, sListCase{"123,4", {0x12}},
                                         sListCase{"-1,2", {0xFFFFFFFF, 2}},
                                         sListCase{"0x1,2", {0}}, sListCase{"1,,2", {1}},
                                         sListCase{",1", {}}));

TEST(HexList, StopsAtThirtyTwoEntries) {
  std::string text;
  for (int i = 0; i < 40; ++i) {
    // Single digits mean the same in hexadecimal and decimal, so entry i must be i % 10. Forty
    // entries are more than the array holds.
    text += std::to_string(i % 10) + ",";
  }
  tScanList32 out;
  out.fill(kUntouched);
  ASSERT_EQ(ScanHexList32(text, out), 32);
  for (size_t i = 0; i < kScanListCapacity; ++i) {
    EXPECT_EQ(out[i], i % 10);
  }
}

TEST(HexList, NeverReadsPastTheView) {
  const std::string buffer = "1e,8f,00";
  tScanList32 out;
  out.fill(kUntouched);
  // The view ends after the 8 of "8f", so the second entry is 0x8 and not 0x8F.
  ExpectScan(ScanHexList32(std::string_view(buffer.data(), 4), out), out, {0x1E, 0x8});
}

class DecimalList : public testing::TestWithParam<sListCase> {};

TEST_P(DecimalList, ReadsSignedNumbers) {
  tScanList32 out;
  out.fill(kUntouched);
  ExpectScan(ScanDecimalList32(GetParam().text, out), out, GetParam().values);
}

// Blanks are accepted before a number but not before a comma, so "10 ,11" ends after 10. There is
// no two-digit limit here: "123456" is one entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecimalList,
    testing::Values(sListCase{nullptr, {}}, sListCase{"", {}}, sListCase{"2,3,4", {2, 3, 4}},
                    sListCase{"2, 3,\t4,", {2, 3, 4}}, sListCase{"-1,+2", {0xFFFFFFFF, 2}},
                    sListCase{"10 ,11", {10}}, sListCase{"5,x", {5}}, sListCase{"5;6", {5}},
                    sListCase{"x", {}}, sListCase{"123456", {123456}}));

TEST(DecimalList, StopsAtThirtyTwoEntries) {
  std::string text;
  for (int i = 1; i <= 33; ++i) {
    // The last number has no comma after it, so the text is a well-formed list that is just one
    // entry too long.
    text += std::to_string(i) + (i < 33 ? "," : "");
  }
  tScanList32 out;
  out.fill(kUntouched);
  ASSERT_EQ(ScanDecimalList32(text, out), 32);
  EXPECT_EQ(out[0], 1u);
  EXPECT_EQ(out[31], 32u);
}

}  // namespace
