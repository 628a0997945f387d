/*
 * Checks a scanf-like reader that works on a bounded view from a given position and returns the
 * number of converted fields together with the position where reading ended. Two tables cover
 * single hexadecimal and decimal conversions, including saturation and widths. Further tests cover
 * literals, characters and white space in the format, and views that end in the middle of a
 * buffer. The last test runs a grid of formats and texts through both the reader and sscanf and
 * requires equal results.
 */
#include "support/text_scan.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace {

using nPXI_ZEV_EXPERT_16_0::nKoPxiDriverTools_1_0::ScanAt;

// One numeric conversion at position 0; `value` is meaningful only when `fields` is 1.
struct sHexCase {
  const char* text;
  const char* format;
  int fields;
  uint32_t value;
  // The position just after the last character used. In this table it is 0 for a failed
  // conversion, even if blanks were skipped first.
  size_t end;
};

class HexScan : public testing::TestWithParam<sHexCase> {};

TEST_P(HexScan, ReadsLikeTheCRuntime) {
  const sHexCase& c = GetParam();
  // A failed conversion must not write its target, so this value has to survive whenever fields is
  // 0.
  uint32_t value = 0xDEADBEEF;
  const auto read = ScanAt(c.text, 0, c.format, &value);
  EXPECT_EQ(read.fields, c.fields);
  EXPECT_EQ(read.end, c.end);
  EXPECT_EQ(value, c.fields == 1 ? c.value : 0xDEADBEEF);
}

// A prefix without a digit still counts as a read zero: "0x" gives 0 and ends at 2. Saturation
// comes before the sign, so "-100000000" is first cut to 0xFFFFFFFF and then negated to 1, the
// same as "-FFFFFFFF". With a width of 2, "0x1" ends after the prefix with 0; with a width of 1,
// "-A" has room for the sign alone and fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, HexScan,
    testing::Values(sHexCase{"1A", "%x", 1, 0x1A, 2}, sHexCase{"1a2B;", "%X", 1, 0x1A2B, 4},
                    sHexCase{" \t\r\n\v\f7", "%x", 1, 7, 7}, sHexCase{"+1A", "%x", 1, 0x1A, 3},
                    sHexCase{"-1", "%x", 1, 0xFFFFFFFF, 2},
                    sHexCase{"-0x10", "%x", 1, 0xFFFFFFF0, 5}, sHexCase{"0x1A", "%x", 1, 0x1A, 4},
                    sHexCase{"0X1f", "%x", 1, 0x1F, 4}, sHexCase{"0x", "%x", 1, 0, 2},
                    sHexCase{"0xg", "%x", 1, 0, 2}, sHexCase{"00x1", "%x", 1, 0, 2},
                    sHexCase{"0x-1", "%x", 1, 0, 2}, sHexCase{"FFFFFFFF", "%x", 1, 0xFFFFFFFF, 8},
                    sHexCase{"00000000000000000001", "%x", 1, 1, 20},
                    // Saturation as the Windows C runtime does it.
                    sHexCase{"100000000", "%x", 1, 0xFFFFFFFF, 9},
                    sHexCase{"12345678AB", "%x", 1, 0xFFFFFFFF, 10},
                    sHexCase{"-FFFFFFFF", "%x", 1, 1, 9}, sHexCase{"-100000000", "%x", 1, 1, 10},
                    // Failures.
                    sHexCase{"", "%x", 0, 0, 0}, sHexCase{"   ", "%x", 0, 0, 0},
                    sHexCase{"-", "%x", 0, 0, 0}, sHexCase{"+g", "%x", 0, 0, 0},
                    sHexCase{"x1", "%x", 0, 0, 0}, sHexCase{"g", "%x", 0, 0, 0},
                    sHexCase{",1", "%x", 0, 0, 0},
                    // Widths count the sign and the prefix, not the white space before.
                    sHexCase{"123", "%02X", 1, 0x12, 2}, sHexCase{"1,", "%02X", 1, 1, 1},
                    sHexCase{"-1", "%02X", 1, 0xFFFFFFFF, 2}, sHexCase{"0x1", "%02X", 1, 0, 2},
                    sHexCase{" 1e", "%2x", 1, 0x1E, 3}, sHexCase{"-12", "%2x", 1, 0xFFFFFFFF, 2},
                    sHexCase{"ABC", "%1x", 1, 0xA, 1}, sHexCase{"-A", "%1x", 0, 0, 0},
                    sHexCase{"12345", "%4X", 1, 0x1234, 4}));

struct sDecimalCase {
  const char* text;
  int fields;
  int32_t value;
  size_t end;
};

class DecimalScan : public testing::TestWithParam<sDecimalCase> {};

TEST_P(DecimalScan, ReadsLikeTheCRuntime) {
  const sDecimalCase& c = GetParam();
  // No case expects 12345, so finding it afterwards proves that nothing was written.
  int32_t value = 12345;
  const auto read = ScanAt(c.text, 0, "%d", &value);
  EXPECT_EQ(read.fields, c.fields);
  EXPECT_EQ(read.end, c.end);
  EXPECT_EQ(value, c.fields == 1 ? c.value : 12345);
}

// Out-of-range numbers stop at the nearest signed limit, but all their digits are still used up:
// the 23 nines give INT32_MAX with end 23. "%d" knows no prefix, so "0x10" reads the 0 and ends at
// 1. A sign must touch its digits, which makes "- 5" fail.
INSTANTIATE_TEST_SUITE_P(Cases, DecimalScan,
                         testing::Values(sDecimalCase{"3", 1, 3, 1},
                                         sDecimalCase{"  42,", 1, 42, 4},
                                         sDecimalCase{"+5", 1, 5, 2}, sDecimalCase{"-7x", 1, -7, 2},
                                         sDecimalCase{"-0", 1, 0, 2}, sDecimalCase{"0x10", 1, 0, 1},
                                         sDecimalCase{"007", 1, 7, 3},
                                         sDecimalCase{"2147483647", 1, 2147483647, 10},
                                         sDecimalCase{"-2147483648", 1, INT32_MIN, 11},
                                         sDecimalCase{"2147483648", 1, INT32_MAX, 10},
                                         sDecimalCase{"4294967295", 1, INT32_MAX, 10},
                                         sDecimalCase{"99999999999999999999999", 1, INT32_MAX, 23},
                                         sDecimalCase{"-4294967295", 1, INT32_MIN, 11},
                                         sDecimalCase{"", 0, 0, 0}, sDecimalCase{"- 5", 0, 0, 0},
                                         sDecimalCase{"a1", 0, 0, 0}, sDecimalCase{",1", 0, 0, 0}));

TEST(ScanAt, FormatsWithLiteralsCountTheFieldsThatConverted) {
  uint32_t bus = 0, first = 0, second = 0;
  char c = 0;

  auto read = ScanAt("b1E=(d", 0, "b%X=%c", &bus, &c);
  EXPECT_EQ(read.fields, 2);
  EXPECT_EQ(bus, 0x1Eu);
  EXPECT_EQ(c, '(');
  // The b, the two digits, the = and the bracket make five characters. The d behind them is not
  // touched.
  EXPECT_EQ(read.end, 5u);

  // A literal that does not match ends the read after the conversions before it.
  read = ScanAt("b0)", 0, "b%X=%c", &bus, &c);
  EXPECT_EQ(read.fields, 1);
  // The end stays behind the 0, the last thing that matched, and not at the start of the text.
  EXPECT_EQ(read.end, 2u);

  // %c needs a character: at the end of the text it fails.
  read = ScanAt("b7=", 0, "b%X=%c", &bus, &c);
  EXPECT_EQ(read.fields, 1);
  EXPECT_EQ(bus, 7u);
  EXPECT_EQ(read.end, 3u);

  // %c takes white space as it is.
  read = ScanAt("b7= ", 0, "b%X=%c", &bus, &c);
  EXPECT_EQ(read.fields, 2);
  EXPECT_EQ(c, ' ');

  // Literals are not preceded by white space skipping; conversions are.
  EXPECT_EQ(ScanAt(" b0=(", 0, "b%X=%c", &bus, &c).fields, 0);
  // The blank sits before the number, so the conversion skips it. The blank before the literal b
  // in the check above is not skipped.
  EXPECT_EQ(ScanAt("b 0=(", 0, "b%X=%c", &bus, &c).fields, 2);

  read = ScanAt("{1A2B&3C4D:b1", 0, "{%X&%X%c", &first, &second, &c);
  EXPECT_EQ(read.fields, 3);
  EXPECT_EQ(first, 0x1A2Bu);
  EXPECT_EQ(second, 0x3C4Du);
  EXPECT_EQ(c, ':');
  // One brace, four digits, the ampersand, four digits and the colon: 1 + 4 + 1 + 4 + 1 = 11.
  EXPECT_EQ(read.end, 11u);

  // White space in the format matches any amount, none included.
  EXPECT_EQ(ScanAt("1 ,  2", 0, "%x , %x", &first, &second).fields, 2);
  EXPECT_EQ(ScanAt("1,2", 0, "%x , %x", &first, &second).fields, 2);
  // Without blanks the commas still separate the two numbers, so the second is 2 again.
  EXPECT_EQ(second, 2u);

  // "%%" matches a percent sign.
  EXPECT_EQ(ScanAt("5%6", 0, "%x%%%x", &first, &second).fields, 2);
  EXPECT_EQ(second, 6u);
}

TEST(ScanAt, StartsAtThePositionAndNeverPastTheEnd) {
  uint32_t value = 0;
  EXPECT_EQ(ScanAt("xx1F", 2, "%x", &value).fields, 1);
  EXPECT_EQ(value, 0x1Fu);
  EXPECT_EQ(ScanAt("xx1F", 4, "%x", &value).fields, 0);
  // A start beyond the text is brought back to its length, 4, so callers can use the end as a
  // position in the text.
  EXPECT_EQ(ScanAt("xx1F", 99, "%x", &value).end, 4u);

  // The view ends inside a buffer whose next bytes would continue the number or complete the
  // literal: none of them is read.
  const std::string buffer = "12345678=(";
  EXPECT_EQ(ScanAt(std::string_view(buffer.data(), 2), 0, "%x", &value).fields, 1);
  EXPECT_EQ(value, 0x12u);
  char c = 0;
  // The first eight characters are all digits and the = lies just outside the view, so the literal
  // finds nothing to match.
  const auto read = ScanAt(std::string_view(buffer.data(), 8), 0, "%x=%c", &value, &c);
  EXPECT_EQ(read.fields, 1);
  EXPECT_EQ(read.end, 8u);
  // One character more lets the = match, but then %c has nothing left to read.
  EXPECT_EQ(ScanAt(std::string_view(buffer.data(), 9), 0, "%x=%c", &value, &c).fields, 1);
  EXPECT_EQ(ScanAt(std::string_view(buffer.data(), 0), 0, "%c", &c).fields, 0);
}

TEST(ScanAt, AgreesWithTheCRuntimeForNumbersInRange) {
  // The C runtime reads the same text when it is terminated; out-of-range numbers are left out
  // because the C libraries of the two targets disagree on them.
  const char* texts[] = {"",
                         " ",
                         "1A",
                         "1a2b&3C4D:",
                         "-1",
                         "+0",
                         "0x",
                         "0x1g",
                         "0X",
                         " \t-0x5",
                         "x",
                         "-",
                         "+-1",
                         "12,34",
                         "b0=(",
                         "b 1=x",
                         "b=",
                         "bz",
                         "0012",
                         "7fffffff",
                         "-7fff",
                         "1 ,2",
                         "{1&2;",
                         "MR0A:1E",
                         "MR",
                         "MRA:",
                         "\x80"
                         "1"};
  // A format added here also needs a branch below that passes targets of matching number and type.
  const char* formats[] = {"%x",    "%X",     "%02X",  "%2x",     "%1x",      "%d",
                           "%x&%x", "b%X=%c", "%x,%x", "MR%02X:", "{%X&%X%c", "%c%c"};
  for (const char* format : formats) {
    for (const char* text : texts) {
      const std::string f(format);
      const bool twoChars = f == "%c%c";
      // Both sides start from the same zeros, so comparing the variables afterwards also covers
      // targets that neither reader should have written.
      uint32_t a = 0, b = 0, ra = 0, rb = 0;
      int32_t da = 0, rda = 0;
      char c = 0, c2 = 0, rc = 0, rc2 = 0;
      int expected;
      int got;
      // sscanf takes its targets unchecked, so each shape of format gets its own call with the
      // right pointer types.
      if (twoChars) {
        expected = std::sscanf(text, format, &rc, &rc2);
        got = ScanAt(text, 0, format, &c, &c2).fields;
        EXPECT_EQ(c, rc);
        EXPECT_EQ(c2, rc2);
      } else if (f == "%d") {
        expected = std::sscanf(text, format, &rda);
        got = ScanAt(text, 0, format, &da).fields;
        EXPECT_EQ(da, rda) << text;
      } else if (f == "b%X=%c") {
        expected = std::sscanf(text, format, &ra, &rc);
        got = ScanAt(text, 0, format, &a, &c).fields;
        EXPECT_EQ(c, rc) << text;
      } else if (f == "{%X&%X%c") {
        // Has to come before the search for '&', because this format contains one too but needs a
        // third target.
        expected = std::sscanf(text, format, &ra, &rb, &rc);
        got = ScanAt(text, 0, format, &a, &b, &c).fields;
        EXPECT_EQ(c, rc) << text;
      } else if (f.find('&') != std::string::npos || f.find(',') != std::string::npos) {
        // Serves "%x&%x" and "%x,%x", the two formats with exactly two numbers and no character.
        expected = std::sscanf(text, format, &ra, &rb);
        got = ScanAt(text, 0, format, &a, &b).fields;
      } else {
        expected = std::sscanf(text, format, &ra);
        got = ScanAt(text, 0, format, &a).fields;
      }
      // sscanf returns EOF, a negative value, when the text ends before the first conversion.
      // ScanAt reports that as 0 fields, so the two are made equal here.
      EXPECT_EQ(got, expected < 0 ? 0 : expected)
          << "format " << format << " text [" << text << "]";
      EXPECT_EQ(a, ra) << "format " << format << " text [" << text << "]";
      EXPECT_EQ(b, rb) << "format " << format << " text [" << text << "]";
    }
  }
}

}  // namespace
