/*
 * Checks text conversion between code pages, UTF-16 and UTF-8, and the small print and scan
 * helpers. The conversions report through a status record passed in by the caller. Output strings
 * are mostly filled with old text first, so a success must replace it and a failure must leave it.
 * Non-ASCII text is written as explicit bytes and code units, which keeps the cases independent of
 * the source file's encoding.
 */
#include "support/string_util.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

sStatus Fresh() {
  sStatus s;
  InitStatus(s);
  return s;
}

// Takes code units, not characters: one beyond 0xFFFF has to be given as its two surrogates.
tWideString Units(std::initializer_list<unsigned> units) {
  tWideString w;
  for (unsigned u : units)
    w += static_cast<WCHAR>(u);
  return w;
}

struct MultiByteCase {
  int codePage;
  std::string text;
  tWideString wide;
};

TEST(MultiByteToWide, ConvertsValidText) {
  // The four-byte UTF-8 sequence is U+1F600 and becomes the pair 0xD83D, 0xDE00. In the ANSI case
  // the single byte 0x80 becomes 0x20AC, the euro sign.
  const MultiByteCase cases[] = {
      {kCodePageUtf8, "", Units({})},
      {kCodePageUtf8, "PXI", Units({'P', 'X', 'I'})},
      {kCodePageUtf8, "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
       Units({0xE9, 0x20AC, 0xD83D, 0xDE00})},
      {kCodePageAnsi, "Mess\xe9 \x80", Units({'M', 'e', 's', 's', 0xE9, ' ', 0x20AC})},
      {kCodePageAnsi, "", Units({})},
  };
  for (const MultiByteCase& c : cases) {
    sStatus s = Fresh();
    tWideString out = Units({'o', 'l', 'd'});
    MultiByteToWide(c.text, out, c.codePage, s);
    EXPECT_EQ(0, s.code) << c.text;
    EXPECT_TRUE(out == c.wide) << c.text;
  }
}

TEST(MultiByteToWide, InvalidUtf8IsNoTranslationAndLeavesOut) {
  // In order: a byte that cannot start a sequence, a sequence cut off by the end, a lead byte
  // without its continuation, and an encoded surrogate.
  const std::string texts[] = {"\xff", "ok\xc3", "\xc3\x28", "a\xed\xa0\x80"};
  for (const std::string& t : texts) {
    sStatus s = Fresh();
    tWideString out = Units({'o', 'l', 'd'});
    MultiByteToWide(t, out, kCodePageUtf8, s);
    EXPECT_EQ(kConvertErrNoTranslation, s.code) << t;
    EXPECT_EQ("koPXIe", std::string(StatusComponent(s)));
    EXPECT_TRUE(out == Units({'o', 'l', 'd'}));
  }
}

TEST(MultiByteToWide, UnknownSelectorFailsAndErrorOnEntryDoesNothing) {
  sStatus s = Fresh();
  tWideString out;
  MultiByteToWide("x", out, 2, s);
  EXPECT_EQ(kConvertErrFailed, s.code);

  sStatus e = Fresh();
  SetStatus(e, -1, "c", "f", 1);
  // The text and selector are valid here, so only the error already in the record can keep the
  // output empty.
  MultiByteToWide("x", out, kCodePageUtf8, e);
  EXPECT_EQ(-1, e.code);
  EXPECT_TRUE(out.empty());
}

TEST(WideToUtf8, ConvertsBeyondTwoBytesPerUnit) {
  sStatus s = Fresh();
  std::string out = "old";
  WideToUtf8(Units({'C', ':', 0xE9, 0x20AC, 0xD83D, 0xDE00}), out, s);
  EXPECT_EQ(0, s.code);
  EXPECT_EQ("C:\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", out);

  // Three bytes per unit: the first try with two bytes per unit is too short.
  tWideString euros(1000, static_cast<WCHAR>(0x20AC));
  // The 1000 units need 3000 bytes, but two bytes per unit provide only 2000.
  std::string expected;
  for (int i = 0; i < 1000; ++i)
    expected += "\xe2\x82\xac";
  WideToUtf8(euros, out, s);
  EXPECT_EQ(0, s.code);
  EXPECT_EQ(expected, out);

  WideToUtf8(Units({}), out, s);
  EXPECT_EQ("", out);
}

TEST(AnsiToUtf8, SystemCodePageTextBecomesUtf8) {
  struct {
    std::string ansi, utf8;
  } cases[] = {
      {"D:\\PXI", "D:\\PXI"},
      {"D:\\Ger\xe4te", "D:\\Ger\xc3\xa4te"},  // two bytes
      {"C:\\\x80uro", "C:\\\xe2\x82\xacuro"},  // three bytes
      {"", ""},
  };
  for (const auto& c : cases) {
    sStatus s = Fresh();
    std::string out = "old";
    AnsiToUtf8(c.ansi, out, s);
    EXPECT_EQ(0, s.code) << c.ansi;
    EXPECT_EQ(c.utf8, out);
  }
}

TEST(FormatBounded, TruncatesAndCountsWhatWasWritten) {
  char buffer[8];
  // Eight bytes hold seven characters and the terminator. The result is the count written, where
  // standard snprintf would return the full length.
  EXPECT_EQ(7, FormatBounded(buffer, sizeof buffer, "PXI Bridge (%s)", "long name"));
  EXPECT_STREQ("PXI Bri", buffer);
  EXPECT_EQ(4, FormatBounded(buffer, sizeof buffer, "%04x", 0x1fu));
  EXPECT_STREQ("001f", buffer);
  // One character more than fits, and exactly what fits.
  EXPECT_EQ(7, FormatBounded(buffer, sizeof buffer, "%s", "12345678"));
  EXPECT_STREQ("1234567", buffer);
  EXPECT_EQ(7, FormatBounded(buffer, sizeof buffer, "%s", "abcdefg"));
  EXPECT_STREQ("abcdefg", buffer);
  // With no room at all, not even for a terminator, the result is 0.
  EXPECT_EQ(0, FormatBounded(buffer, 0, "%d", 5));
  char big[64];
  // Written as a subtraction because 2147483648 does not fit an int before the minus is applied.
  EXPECT_EQ(11, FormatBounded(big, sizeof big, "%i", -2147483647 - 1));
  EXPECT_STREQ("-2147483648", big);
}

TEST(ScanText, StandardScan) {
  unsigned bus = 0;
  EXPECT_EQ(1, ScanText("MR1F:", "MR%2X:", &bus));
  EXPECT_EQ(0x1Fu, bus);
  int a = 0, b = 0;
  EXPECT_EQ(2, ScanText("3,-4", "%d,%d", &a, &b));
  EXPECT_EQ(-4, b);
  EXPECT_EQ(0, ScanText("x", "%d", &a));
  // Input that ends before the first conversion gives EOF, while the mismatch above gives 0.
  EXPECT_EQ(EOF, ScanText("", "%d", &a));
}

}  // namespace
