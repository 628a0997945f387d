// Code-page conversion: Windows-1252 exactly, UTF-8 with its invalid input, short buffers.

#include <string>

#include "win32_test_util.h"

namespace {

// Checks MultiByteToWideChar and WideCharToMultiByte for Windows-1252 and UTF-8, with good input,
// bad input and short buffers. ToWide and ToBytes convert whole strings in two calls, the first
// asking for the length and the second filling a buffer of that size. The failure tests call the
// functions directly, because they need the return value 0 together with the last error.
std::u16string ToWide(UINT cp, const std::string& s, DWORD flags = 0) {
  int n = MultiByteToWideChar(cp, flags, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  // 0 means that the conversion failed, and there is nothing to fill. The caller then gets an
  // empty string, which fails its comparison.
  if (n > 0) {
    MultiByteToWideChar(cp, flags, s.data(), static_cast<int>(s.size()),
                        reinterpret_cast<WCHAR*>(&out[0]), n);
  }
  return out;
}

std::string ToBytes(UINT cp, const std::u16string& w, BOOL* used = nullptr) {
  const WCHAR* p = reinterpret_cast<const WCHAR*>(w.data());
  // `used` goes to both calls, so it must stay null for UTF-8, which does not accept it.
  int n = WideCharToMultiByte(cp, 0, p, static_cast<int>(w.size()), nullptr, 0, nullptr, used);
  std::string out(static_cast<size_t>(n), '\0');
  if (n > 0)
    WideCharToMultiByte(cp, 0, p, static_cast<int>(w.size()), &out[0], n, nullptr, used);
  return out;
}

TEST(CodePageTest, SystemCodePageIs1252) {
  EXPECT_EQ(1252u, GetACP());
}

TEST(CodePageTest, Windows1252RoundTripsEveryByte) {
  std::string all;
  // Starts at 1, so byte b ends up at index b - 1 and there are 255 characters.
  for (int b = 1; b < 256; ++b)
    all += static_cast<char>(b);
  // CP_ACP has to give the same result as naming 1252.
  for (UINT cp : {static_cast<UINT>(CP_ACP), 1252u}) {
    std::u16string wide = ToWide(cp, all, MB_ERR_INVALID_CHARS);
    ASSERT_EQ(255u, wide.size());
    EXPECT_EQ(u'\u20AC', wide[0x80 - 1]);
    EXPECT_EQ(u'\u0178', wide[0x9F - 1]);
    EXPECT_EQ(u'\u00E4', wide[0xE4 - 1]);
    // The five bytes the code page leaves undefined stand for the C1 controls.
    for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
      EXPECT_EQ(char16_t(b), wide[b - 1]) << b;
    // Set to TRUE first, so the FALSE checked below must have been written by the conversion.
    BOOL used = TRUE;
    EXPECT_EQ(all, ToBytes(cp, wide, &used));
    EXPECT_FALSE(used);
  }
}

TEST(CodePageTest, CharactersOutside1252BecomeTheDefaultCharacter) {
  BOOL used = FALSE;
  // U+3042 has no place in 1252 and becomes one question mark.
  EXPECT_EQ("a?b", ToBytes(1252, u"a\u3042b", &used));
  EXPECT_TRUE(used);
}

TEST(CodePageTest, Utf8RoundTrip) {
  // Characters of one, two, three and four bytes. The ten bytes become five UTF-16 units, since
  // the last character needs a surrogate pair.
  const std::string utf8 = "A\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";
  const std::u16string wide = u"A\u00E4\u20AC\U0001F600";
  EXPECT_EQ(wide, ToWide(CP_UTF8, utf8, MB_ERR_INVALID_CHARS));
  EXPECT_EQ(utf8, ToBytes(CP_UTF8, wide));
}

TEST(CodePageTest, InvalidUtf8FailsWithNoUnicodeTranslation) {
  // In order: a byte that UTF-8 never uses, a continuation byte without a start, an overlong zero,
  // an encoded surrogate, a sequence cut short, and a value above U+10FFFF.
  const char* cases[] = {"\xFF",         "a\x80",    "\xC0\x80",
                         "\xED\xA0\x80", "\xE2\x82", "\xF4\x90\x80\x80"};
  for (const char* s : cases) {
    WCHAR out[8];
    // Cleared each time, so an error code left by the case before cannot pass for this one.
    SetLastError(0);
    EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s, -1, out, 8)) << s;
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION), GetLastError()) << s;
  }
  // Without the flag each bad byte becomes U+FFFD.
  EXPECT_EQ(u"\uFFFDa", ToWide(CP_UTF8,
                               "\xFF"
                               "a"));
  // A lone surrogate becomes U+FFFD on the way back.
  EXPECT_EQ("\xEF\xBF\xBD", ToBytes(CP_UTF8, std::u16string(1, char16_t(0xD800))));
}

TEST(CodePageTest, ShortBufferFailsWithInsufficientBuffer) {
  WCHAR wide[2];
  SetLastError(0);
  // Three characters do not fit into two, and the call fails instead of returning a shortened
  // result.
  EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, 0, "abc", 3, wide, 2));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  char bytes[2];
  SetLastError(0);
  // One character in, but two bytes out in UTF-8, so a buffer of one byte is too short.
  EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, 0, W16("\u00E4"), 1, bytes, 1, nullptr, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  // -1 counts the terminator.
  EXPECT_EQ(4, MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0));
}

TEST(CodePageTest, BadArgumentsFailWithInvalidParameter) {
  WCHAR wide[4];
  SetLastError(0);
  // A source length of 0 is an error, not an empty conversion.
  EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, 0, "abc", 0, wide, 4));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
#ifndef _WIN32
  // UTF-8 has no default character. (Wine converts anyway and only sets the error.)
  char bytes[4];
  SetLastError(0);
  EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, 0, W16("a"), 1, bytes, 4, "?", nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
#endif
}

}  // namespace
