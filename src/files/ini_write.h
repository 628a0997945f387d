#pragma once
// Inside the INI engine: the text of an object as a save writes it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "files/ini_model.h"

namespace ini_engine {

inline size_t DecimalDigits(uint64_t n) {
  size_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

// Writes n in decimal with at least `width` digits; returns the end.
inline char* PutDecimal(char* out, uint64_t n, size_t width) {
  const size_t digits = std::max(DecimalDigits(n), width);
  for (size_t i = digits; i > 0; --i) {
    out[i - 1] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  return out + digits;
}

inline char* Put(char* out, const char* p, size_t n) {
  std::memcpy(out, p, n);
  return out + n;
}

// Checks that every entry can be written, notes the part room of each entry whose line can
// pass kLongestLine in `rooms` (all sections in order) and sizes the buffer the text is
// composed in: about the whole text, at most kWriteChunk bytes unless a section header or entry
// alone takes more. -2 when a value cannot be continued. Throws std::bad_alloc.
int32_t SizeText(const IniFile* ini, std::vector<uint8_t>& rooms, size_t& bufferSize);
// Composes the text of the object into `buffer` (of SizeText's size) and writes it out in
// pieces of at most the buffer; rooms as SizeText noted them. False when a write failed.
bool WriteText(const IniFile* ini, const std::vector<uint8_t>& rooms, HANDLE out, char* buffer,
               size_t bufferSize);

}  // namespace ini_engine
