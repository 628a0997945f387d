#pragma once
// Inside the INI engine: its fixed sizes, the texts it works on, and the name order (upper
// case of a-z, then unsigned bytes, white space around ignored) with the hash that agrees
// with it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/win32.h"

namespace ini_engine {

constexpr DWORD kReadChunk = 2084;              // the first read, for the byte-order mark
constexpr size_t kLargestRead = 1u << 30;       // bytes of one ReadFile after it
constexpr size_t kScratchMinimum = 256;         // IniGetUnescapedValue's buffer, at least
constexpr size_t kScratchSlack = 1024;          // ... shrunk when larger than needed by more
constexpr size_t kLongestLine = 80;             // longest key line written
constexpr size_t kSmallSection = 32;            // keys searched linearly up to this many
constexpr size_t kSectionRoomFirst = 8;         // entries a section made by loading has room
constexpr size_t kSectionRoomLeast = 2;         // ... for: as many as the one before it, in
constexpr size_t kSectionRoomMost = 64;         //     these bounds
constexpr size_t kLongestText = 0x7FFFFFFF;     // bytes of one key or value
constexpr size_t kMaxPathChars = MAX_PATH - 1;  // characters of a path, without terminator
constexpr DWORD kWriteChunk = 1u << 20;
constexpr unsigned kTempNames = 1000;  // ini$$0.TMP .. ini$$999.TMP
constexpr char kTempStem[] = "ini$$";
constexpr char kTempExtension[] = ".TMP";
constexpr size_t kLongestTempName = sizeof(kTempStem) - 1 + 3 + sizeof(kTempExtension) - 1;
constexpr char kPartMarker[] = " Line";
constexpr size_t kPartMarkerLength = sizeof(kPartMarker) - 1;

// White space of names and values: space, TAB, LF, VT, FF, CR.
inline bool IsSpace(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
inline unsigned char Upper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

struct Text {
  const char* p;
  size_t n;
};

inline Text Trim(const char* p, size_t n) {
  while (n > 0 && IsSpace(static_cast<unsigned char>(*p))) {
    ++p;
    --n;
  }
  while (n > 0 && IsSpace(static_cast<unsigned char>(p[n - 1]))) {
    --n;
  }
  return {p, n};
}

// A value in double quotes, which the reader takes off.
inline bool IsQuoted(const char* p, size_t n) {
  return n >= 2 && p[0] == '"' && p[n - 1] == '"';
}

// Whether the reader would not read the n > 0 bytes at p back as they are when written as a
// value without quotes: it trims white space at either end and takes off double quotes.
inline bool ReaderChanges(const char* p, size_t n) {
  return IsSpace(static_cast<unsigned char>(p[0])) ||
         IsSpace(static_cast<unsigned char>(p[n - 1])) || IsQuoted(p, n);
}

// Upper case of eight bytes at once (a-z only): a byte below 0x80 that is at least 'a' and at
// most 'z' loses 0x20.
inline uint64_t UpperWord(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  const uint64_t low7 = w & ~kHighs;
  const uint64_t atLeastA = low7 + kOnes * (0x80 - 'a');
  const uint64_t aboveZ = low7 + kOnes * (0x80 - 'z' - 1);
  const uint64_t lower = (atLeastA ^ aboveZ) & ~w & kHighs;
  return w - (lower >> 2);
}

// The n < 8 bytes at p as one word, by loads of fixed size (a copy of n bytes into a word would
// stall); the bytes above them are zero.
inline uint64_t ShortWord(const char* p, size_t n) {
  uint64_t w = 0;
  unsigned shift = 0;
  if (n & 4) {
    uint32_t x;
    std::memcpy(&x, p, 4);
    w = x;
    p += 4;
    shift = 32;
  }
  if (n & 2) {
    uint16_t x;
    std::memcpy(&x, p, 2);
    w |= static_cast<uint64_t>(x) << shift;
    p += 2;
    shift += 16;
  }
  if (n & 1) {
    w |= static_cast<uint64_t>(static_cast<unsigned char>(*p)) << shift;
  }
  return w;
}

inline uint64_t Mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return h;
}

// Hash of a trimmed name in upper case, so that names that compare equal hash equal.
inline uint32_t HashTrimmed(Text t) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ t.n;
  const char* p = t.p;
  size_t n = t.n;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ UpperWord(w)) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  if (n != 0) {
    h = (h ^ UpperWord(ShortWord(p, n))) * 0x9E3779B97F4A7C15ull;
  }
  return static_cast<uint32_t>(Mix(h));
}

// The name order: upper case (a-z only), then unsigned bytes; a name that is a prefix of the
// other sorts first. Both names are trimmed, which makes this the comparison the engine
// promises (leading and trailing white space ignored) and a strict weak order for sorting.
inline int CompareTrimmed(Text a, Text b) {
  const size_t n = a.n < b.n ? a.n : b.n;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char ca = Upper(static_cast<unsigned char>(a.p[i]));
    const unsigned char cb = Upper(static_cast<unsigned char>(b.p[i]));
    if (ca != cb) {
      return ca < cb ? -1 : 1;
    }
  }
  return a.n == b.n ? 0 : (a.n < b.n ? -1 : 1);
}

// Equality of the name order, eight bytes a step: two names are equal when their upper cases
// are, and UpperWord folds a-z only, as Upper does, each byte on its own. A name of eight
// bytes or more ends with the word of its last eight bytes, which may overlap the words
// before it; a shorter one is one word.
inline bool EqualTrimmed(Text a, Text b) {
  if (a.n != b.n) {
    return false;
  }
  const size_t n = a.n;
  if (n < 8) {
    const uint64_t x = ShortWord(a.p, n);
    const uint64_t y = ShortWord(b.p, n);
    return x == y || UpperWord(x) == UpperWord(y);
  }
  auto same = [](const char* p, const char* q) {
    uint64_t x, y;
    std::memcpy(&x, p, 8);
    std::memcpy(&y, q, 8);
    return x == y || UpperWord(x) == UpperWord(y);
  };
  for (size_t i = 0; i + 8 < n; i += 8) {
    if (!same(a.p + i, b.p + i)) {
      return false;
    }
  }
  return same(a.p + n - 8, b.p + n - 8);
}

}  // namespace ini_engine
