// Code pages: Windows-1252 and UTF-8, the conversions and the names' case folding.

#include "internal.h"

#include <string.h>

#include <string>

namespace kowin32 {
namespace {

// Windows-1252 bytes 0x80-0x9F. The five bytes the code page leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) map to the C1 controls of the same value, as Windows' own table does;
// every other byte is its Latin-1 code point.
const char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t From1252(unsigned char b) {
  return (b >= 0x80 && b < 0xA0) ? k1252High[b - 0x80] : static_cast<char16_t>(b);
}

// The 1252 byte of a UTF-16 unit, or -1.
int To1252(char16_t c) {
  // Units 0x80-0x9F are left to the table search, which finds U+0081 at index 1 and returns 0x81
  // but has no entry for U+0080, giving -1.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
    return c;
  for (int i = 0; i < 32; ++i) {
    if (k1252High[i] == c)
      return 0x80 + i;
  }
  return -1;
}

// Decodes one UTF-8 sequence at s[0..n); returns its length, or 0 when invalid.
size_t DecodeUtf8(const unsigned char* s, size_t n, char32_t* out) {
  // The first byte is read before n is looked at, so n must be at least 1; both callers loop only
  // while input remains.
  unsigned char b = s[0];
  if (b < 0x80) {
    *out = b;
    return 1;
  }
  size_t len;
  char32_t cp, min;
  // 0xC0 and 0xC1 could begin only overlong forms and 0xF5 upward only values past U+10FFFF, so
  // none of them is taken as a lead byte.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2, cp = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, cp = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, cp = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (n < len)
    return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80)
      return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  // min turns down overlong forms: E0 80 80 decodes to 0, which is below 0x800. Encoded surrogates
  // are refused too, so AppendUtf16 never receives one.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  *out = cp;
  return len;
}

void AppendUtf16(char32_t cp, std::u16string* out) {
  if (cp >= 0x10000) {
    // The remaining 20 bits split into two tens: U+1F600 leaves 0xF600, whose upper part 0x3D
    // gives D83D and lower part 0x200 gives DE00.
    cp -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out->push_back(static_cast<char16_t>(cp));
  }
}

// Surrogate values are not checked for here; callers pass code points already cleared of them.
// Each trailing byte carries six bits, so U+20AC becomes E2 82 AC.
void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Upper case as the file system compares names: ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic.
char32_t Upper(char32_t c) {
  if (c < 0x80)
    return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
  // 0xF7 is the division sign; subtracting 0x20 would turn it into the multiplication sign 0xD7.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
    return c - 0x20;
  if (c == 0xFF)
    return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Pairs: upper case even, lower case odd, except 0x139-0x148 and 0x179-0x17E (odd/even).
    bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // These have no partner next to them in the block; without this exit the parity rule would
    // turn 0x131 into 0x130, the dotted capital I.
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F)
      return c;
    if (shifted)
      return (c % 2 == 0) ? c - 1 : c;
    return (c % 2 == 1) ? c - 1 : c;
  }
  // 0x3C2, the final sigma, stays as it is because 0x3A2 holds no letter, so it does not fold
  // together with 0x3C3.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2)
    return c - 0x20;
  if (c >= 0x430 && c <= 0x44F)
    return c - 0x20;
  if (c >= 0x450 && c <= 0x45F)
    return c - 0x50;
  return c;
}

}  // namespace

// On a strict failure out keeps what was decoded before the bad byte, so callers must go by the
// return value. Without strict the result is true for any input.
bool Utf8ToUtf16(const char* s, size_t n, std::u16string* out, bool strict) {
  out->clear();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  for (size_t i = 0; i < n;) {
    char32_t cp;
    size_t len = DecodeUtf8(p + i, n - i, &cp);
    if (len == 0) {
      if (strict)
        return false;
      out->push_back(0xFFFD);
      // Moving on by one byte lets decoding pick up at the next good sequence: E2 82 41 yields two
      // U+FFFD and then the letter A.
      ++i;
      continue;
    }
    AppendUtf16(cp, out);
    i += len;
  }
  return true;
}

bool Utf16ToUtf8(const char16_t* s, size_t n, std::string* out, bool strict) {
  out->clear();
  for (size_t i = 0; i < n; ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      if (strict)
        return false;
      c = 0xFFFD;
    }
    AppendUtf8(c, out);
  }
  return true;
}

std::string AnsiToUtf8(const char* s, size_t n) {
  // The bytes are nominally UTF-8 already, but the round trip through UTF-16 replaces malformed
  // ones with U+FFFD, so the result is valid UTF-8.
  if (SystemCodePage() == CP_UTF8) {
    std::u16string wide;
    Utf8ToUtf16(s, n, &wide, false);
    std::string out;
    Utf16ToUtf8(wide.data(), wide.size(), &out, false);
    return out;
  }
  std::string out;
  for (size_t i = 0; i < n; ++i)
    AppendUtf8(From1252(static_cast<unsigned char>(s[i])), &out);
  return out;
}

std::string AnsiToUtf8(const char* s) {
  return AnsiToUtf8(s, strlen(s));
}

std::string Utf8ToAnsi(const std::string& s, bool* lossy) {
  std::u16string wide;
  Utf8ToUtf16(s.data(), s.size(), &wide, false);
  bool lost = false;
  std::string out;
  if (SystemCodePage() == CP_UTF8) {
    Utf16ToUtf8(wide.data(), wide.size(), &out, false);
  } else {
    for (char16_t c : wide) {
      int b = To1252(c);
      // A U+FFFD left by malformed input has no 1252 byte either, so it too becomes a question
      // mark and sets lost.
      if (b < 0)
        lost = true;
      out.push_back(static_cast<char>(b < 0 ? '?' : b));
    }
  }
  if (lossy)
    *lossy = lost;
  return out;
}

std::string FoldName(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < s.size();) {
    if (p[i] < 0x80) {
      out.push_back(static_cast<char>(Upper(p[i])));
      ++i;
      continue;
    }
    char32_t cp;
    size_t len = DecodeUtf8(p + i, s.size() - i, &cp);
    if (len == 0) {
      // Malformed bytes are copied as they are instead of becoming U+FFFD, so two names that
      // differ only in such bytes stay different.
      out.push_back(s[i]);
      ++i;
      continue;
    }
    AppendUtf8(Upper(cp), &out);
    i += len;
  }
  return out;
}

bool NamesEqual(const std::string& a, const std::string& b) {
  if (a.size() == b.size() && a == b)
    return true;
  return FoldName(a) == FoldName(b);
}

size_t WideLength(const WCHAR* s) {
  size_t n = 0;
  while (s[n] != 0)
    ++n;
  return n;
}

}  // namespace kowin32

using kowin32::SetError;

namespace {

// The code page a conversion works in, or 0 for one not supported.
UINT EffectiveCodePage(UINT code_page) {
  if (code_page == CP_ACP || code_page == CP_THREAD_ACP)
    return kowin32::SystemCodePage();
  if (code_page == 1252 || code_page == CP_UTF8)
    return code_page;
  return 0;
}

}  // namespace

extern "C" {

UINT GetACP(void) {
  return kowin32::SystemCodePage();
}

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
  KOWIN32_FAULT(MultiByteToWideChar, 0);
  UINT cp = EffectiveCodePage(CodePage);
  // -1 is the only negative length accepted. A null destination is allowed only with a size of 0,
  // which asks for the needed length.
  if (cp == 0 || lpMultiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1 ||
      cchWideChar < 0 || (lpWideCharStr == nullptr && cchWideChar != 0)) {
    SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const bool strict = (dwFlags & MB_ERR_INVALID_CHARS) != 0;
  // Flags are restricted for UTF-8 only; for 1252 they pass unchecked and have no effect.
  if (cp == CP_UTF8 && (dwFlags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS)) != 0) {
    SetError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // With -1 the terminator is converted as well and counted in the result, so "AB" gives 3; an
  // explicit length adds no terminator.
  size_t n = cbMultiByte == -1 ? strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
  std::u16string wide;
  if (cp == CP_UTF8) {
    if (!kowin32::Utf8ToUtf16(lpMultiByteStr, n, &wide, strict)) {
      SetError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  } else {
    wide.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      wide.push_back(kowin32::From1252(static_cast<unsigned char>(lpMultiByteStr[i])));
    }
  }
  if (cchWideChar == 0)
    return static_cast<int>(wide.size());
  // The size is checked before the copy, so a buffer that is too small is left untouched rather
  // than partly filled.
  if (wide.size() > static_cast<size_t>(cchWideChar)) {
    SetError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(lpWideCharStr, wide.data(), wide.size() * sizeof(WCHAR));
  return static_cast<int>(wide.size());
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
  KOWIN32_FAULT(WideCharToMultiByte, 0);
  UINT cp = EffectiveCodePage(CodePage);
  if (cp == 0 || lpWideCharStr == nullptr || cchWideChar == 0 || cchWideChar < -1 ||
      cbMultiByte < 0 || (lpMultiByteStr == nullptr && cbMultiByte != 0)) {
    SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n =
      cchWideChar == -1 ? kowin32::WideLength(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
  std::string bytes;
  if (cp == CP_UTF8) {
    if ((dwFlags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) != 0) {
      SetError(ERROR_INVALID_FLAGS);
      return 0;
    }
    // UTF-8 can encode every character, so a default character has no use and asking for one is an
    // error.
    if (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr) {
      SetError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (!kowin32::Utf16ToUtf8(lpWideCharStr, n, &bytes, (dwFlags & WC_ERR_INVALID_CHARS) != 0)) {
      SetError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  } else {
    // No best-fit mapping: a character the code page lacks becomes the default character.
    const char fallback = lpDefaultChar ? *lpDefaultChar : '?';
    bool used = false;
    bytes.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      char16_t c = lpWideCharStr[i];
      int b = kowin32::To1252(c);
      if (b < 0) {
        used = true;
        bytes.push_back(fallback);
        // A surrogate pair is one character.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && lpWideCharStr[i + 1] >= 0xDC00 &&
            lpWideCharStr[i + 1] <= 0xDFFF) {
          ++i;
        }
      } else {
        bytes.push_back(static_cast<char>(b));
      }
    }
    // Set before the size checks, so a length query and a call that fails for lack of room report
    // it too.
    if (lpUsedDefaultChar)
      *lpUsedDefaultChar = used ? TRUE : FALSE;
  }
  // Conversion already ran in full, so this is the exact byte count that the copying call needs.
  if (cbMultiByte == 0)
    return static_cast<int>(bytes.size());
  if (bytes.size() > static_cast<size_t>(cbMultiByte)) {
    SetError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(lpMultiByteStr, bytes.data(), bytes.size());
  return static_cast<int>(bytes.size());
}

}  // extern "C"
