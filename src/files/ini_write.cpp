// The text of an object: sections, entries on one line or in parts, CR LF line ends.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "files/ini_write.h"

namespace ini_engine {
namespace {

// Whether `name` is, but for letter case, the name of one of the first `parts` part keys of
// `key`: the key, " Line" and a part number of 1 to `parts` written with at least four digits.
bool NamesPartOf(Text name, Text key, size_t parts) {
  if (name.n < key.n + kPartMarkerLength + 4 || !EqualTrimmed(Text{name.p, key.n}, key) ||
      !EqualTrimmed(Text{name.p + key.n, kPartMarkerLength},
                    Text{kPartMarker, kPartMarkerLength})) {
    return false;
  }
  const char* digits = name.p + key.n + kPartMarkerLength;
  const size_t count = name.n - key.n - kPartMarkerLength;
  if (count > 10 || (count > 4 && digits[0] == '0')) {
    return false;  // not how a part number is written, or past any part count
  }
  uint64_t number = 0;
  for (size_t i = 0; i < count; ++i) {
    const unsigned d = static_cast<unsigned char>(digits[i]) - '0';
    if (d > 9) {
      return false;
    }
    number = number * 10 + d;
  }
  return number >= 1 && number <= parts;
}

// The quote an entry is written with: its own, or double quotes for an unquoted value that the
// reader would change (white space at either end, which it trims, or a value wrapped in double
// quotes, which it takes off). Only joining parts makes such a value ("K Line0001 = a" and
// "K Line0002 = "b  "" read as "ab  "), and it must read back as it was read.
char WrittenQuote(const IniEntry* e) {
  if (e->quote != 0 || e->valueLength == 0) {
    return e->quote;
  }
  return ReaderChanges(e->value, e->valueLength) ? '"' : 0;
}

// Whether the parts of entry i of the section read back as its value: the part keys must read
// as part keys (the key holds no " Line" before the marker); no other key of the section may
// take the place of a part, which the reader would merge with it because names compare without
// letter case ("X line0002" beside the parts "X Line0001", "X Line0002"), nor be a part key of
// the same base; a key that is in the section twice stays on one line, so that the later value
// replaces the earlier on reading rather than mixing parts of both; the entry after it must not
// read as one more part; and an unquoted part must keep its bytes through the reader, which
// trims white space and takes off a pair of double quotes.
bool PartsReadBack(const IniSection* s, size_t i, size_t room) {
  const IniEntry* e = s->entries[i];
  const std::string_view key(e->key(), e->keyLength);
  if (key.find(kPartMarker) != std::string_view::npos) {
    return false;
  }
  const Text name = NameOf(e);
  const size_t parts = (e->valueLength + room - 1) / room;
  for (size_t j = 0; j < s->entries.size(); ++j) {
    if (j == i) {
      continue;
    }
    const IniEntry* other = s->entries[j];
    const Text otherName = NameOf(other);
    if (EqualTrimmed(otherName, name) ||
        NamesPartOf(otherName, Text{e->key(), e->keyLength}, parts)) {
      return false;
    }
    const int32_t part = PartNumber(other->key(), other->keyLength);
    if (part < 0) {
      continue;
    }
    if (j == i + 1 && part != 1) {
      return false;
    }
    const char* marker = std::strstr(other->key(), kPartMarker);
    if (EqualTrimmed(Text{other->key(), static_cast<size_t>(marker - other->key())}, name)) {
      return false;
    }
  }
  const char quote = WrittenQuote(e);
  if (quote != 0) {
    return quote == '"';  // the reader takes off double quotes only
  }
  for (size_t at = 0; at < e->valueLength; at += room) {
    if (ReaderChanges(e->value + at, std::min(room, e->valueLength - at))) {
      return false;
    }
  }
  return true;
}

// 0 when the line fits, the part length when the value is continued, or kNoRoom (-2 for the
// save) when it must be continued and the key leaves no room for a part. A value whose parts
// would not read back as the value is written on one line, however long.
constexpr size_t kNoRoom = static_cast<size_t>(-1);
size_t PartRoom(const IniSection* s, size_t i) {
  const IniEntry* e = s->entries[i];
  const size_t quotes = WrittenQuote(e) != 0 ? 2 : 0;
  if (e->keyLength + 3 + e->valueLength + quotes <= kLongestLine) {
    return 0;
  }
  if (e->keyLength + 12 + quotes >= kLongestLine) {
    return kNoRoom;
  }
  const size_t room = kLongestLine - e->keyLength - 12 - quotes;
  return PartsReadBack(s, i, room) ? room : 0;
}

// Bytes of the text of one entry, or 0 when its value must be continued and the key leaves no
// room for a part; room = PartRoom(s, i).
size_t EntryTextSize(const IniSection* s, size_t i, size_t room) {
  const IniEntry* e = s->entries[i];
  const size_t quotes = WrittenQuote(e) != 0 ? 2 : 0;
  if (room == 0) {
    return e->keyLength + 3 + e->valueLength + quotes + 2;
  }
  if (room == kNoRoom) {
    return 0;
  }
  const size_t parts = (e->valueLength + room - 1) / room;
  size_t size = 0;
  for (size_t n = 1; n <= parts; n *= 10) {
    // parts n .. min(10n - 1, parts) have DecimalDigits(n) digits, at least four
    const size_t last = std::min(parts, n * 10 - 1);
    size += (last - n + 1) * (e->keyLength + kPartMarkerLength +
                              std::max<size_t>(4, DecimalDigits(n)) + 3 + quotes + 2);
  }
  return size + e->valueLength;
}

template <size_t N>
inline void CopyFixed(char* to, const char* from) {
  char word[N];
  std::memcpy(word, from, N);
  std::memcpy(to, word, N);
}

// Copies the n <= kLongestLine bytes at `from` by copies of a fixed size, the last of which may
// overlap the one before it: the texts of a short line are too short for a library call per
// piece to pay. Reads and writes only the n bytes.
inline char* CopyShort(char* to, const char* from, size_t n) {
  if (n >= 16) {
    for (size_t at = 0; at + 16 < n; at += 16) {
      CopyFixed<16>(to + at, from + at);
    }
    CopyFixed<16>(to + n - 16, from + n - 16);
  } else if (n >= 8) {
    CopyFixed<8>(to, from);
    CopyFixed<8>(to + n - 8, from + n - 8);
  } else if (n >= 4) {
    CopyFixed<4>(to, from);
    CopyFixed<4>(to + n - 4, from + n - 4);
  } else if (n != 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
  return to + n;
}

// room = PartRoom(s, i), not kNoRoom.
char* PutEntry(char* out, const IniSection* s, size_t i, size_t room) {
  const IniEntry* e = s->entries[i];
  const char quote = WrittenQuote(e);
  if (room == 0) {
    out = Put(out, e->key(), e->keyLength);
    out = Put(out, " = ", 3);
    if (quote != 0) {
      *out++ = quote;
    }
    out = Put(out, e->value, e->valueLength);
    if (quote != 0) {
      *out++ = quote;
    }
    return Put(out, "\r\n", 2);
  }
  // "%s%s%04d%s%c%.*s%c": key, " Line", part number, " = ", quote, the next part, quote
  uint64_t number = 1;
  for (size_t at = 0; at < e->valueLength; at += room, ++number) {
    const size_t take = std::min(room, e->valueLength - at);
    // a key and a part that leave room for the rest of a line are shorter than one
    out = CopyShort(out, e->key(), e->keyLength);
    out = Put(out, kPartMarker, kPartMarkerLength);
    out = PutDecimal(out, number, 4);
    out = Put(out, " = ", 3);
    if (quote != 0) {
      *out++ = quote;
    }
    out = CopyShort(out, e->value + at, take);
    if (quote != 0) {
      *out++ = quote;
    }
    out = Put(out, "\r\n", 2);
  }
  return out;
}

// Bytes of a section's header line and of the empty line after it.
inline size_t HeaderTextSize(const IniSection* s) {
  return s->nameLength + 3 + 2;
}
constexpr size_t kSectionEndSize = 2;

// Whether the line of an entry can pass kLongestLine: only then does it need PartRoom. Key,
// " = ", value and two quotes at most; the others fit whatever their quote.
inline bool MayNotFit(size_t keyLength, size_t valueLength) {
  return keyLength + 3 + valueLength + 2 > kLongestLine;
}
// Room PutShortEntry needs for an entry that cannot pass kLongestLine: its line with two quotes
// and the byte after it that it stores into.
inline size_t ShortEntryRoom(size_t keyLength, size_t valueLength) {
  return keyLength + 3 + valueLength + 2 + 2 + 1;
}

// The line of an entry that cannot pass kLongestLine: key, " = ", the value in its written
// quote, CR LF. Stores up to two bytes past the line, within ShortEntryRoom.
inline char* PutShortEntry(char* out, const IniEntry* e) {
  const char quote = WrittenQuote(e);
  const size_t quoted = quote != 0 ? 1 : 0;
  out = CopyShort(out, e->key(), e->keyLength);
  const char separator[4] = {' ', '=', ' ', quote};
  std::memcpy(out, separator, 4);
  out = CopyShort(out + 3 + quoted, e->value, e->valueLength);
  const char end[4] = {quote != 0 ? quote : '\r', quote != 0 ? '\r' : '\n', '\n', 0};
  std::memcpy(out, end, 4);
  return out + 2 + quoted;
}

}  // namespace

int32_t SizeText(const IniFile* ini, std::vector<uint8_t>& rooms, size_t& bufferSize) {
  size_t total = 0;
  size_t largest = 0;
  rooms.clear();
  for (const IniSection* s : ini->sections) {
    const size_t header = HeaderTextSize(s);
    total += header + kSectionEndSize;
    largest = std::max(largest, header);
    const size_t count = s->entries.size();
    IniEntry* const* entries = s->entries.data();
    for (size_t i = 0; i < count; ++i) {
      const IniEntry* e = entries[i];
      if (!MayNotFit(e->keyLength, e->valueLength)) {
        total += ShortEntryRoom(e->keyLength, e->valueLength);
        continue;
      }
      const size_t room = PartRoom(s, i);
      const size_t n = EntryTextSize(s, i, room);
      if (n == 0) {
        return kIniErrNoRoomForPart;
      }
      rooms.push_back(static_cast<uint8_t>(room));  // below kLongestLine
      total += n;
      largest = std::max(largest, n);
    }
    if (count != 0) {
      largest = std::max(largest, ShortEntryRoom(kLongestLine - 5, 0));
    }
  }
  bufferSize = std::max<size_t>(std::min<size_t>(total, kWriteChunk), largest);
  return 0;
}

bool WriteText(const IniFile* ini, const std::vector<uint8_t>& rooms, HANDLE out, char* buffer,
               size_t bufferSize) {
  char* at = buffer;
  char* const end = buffer + bufferSize;
  auto flush = [&]() {
    const size_t size = static_cast<size_t>(at - buffer);
    at = buffer;
    for (size_t done = 0; done < size;) {
      const DWORD want = static_cast<DWORD>(std::min<size_t>(kWriteChunk, size - done));
      DWORD written = 0;
      if (!WriteFile(out, buffer + done, want, &written, nullptr) || written != want) {
        return false;
      }
      done += want;
    }
    return true;
  };
  auto room = [&](size_t n) { return static_cast<size_t>(end - at) >= n || flush(); };
  const uint8_t* partRoom = rooms.data();
  for (const IniSection* s : ini->sections) {
    if (!room(HeaderTextSize(s))) {
      return false;
    }
    *at++ = '[';
    at = Put(at, s->name, s->nameLength);
    at = Put(at, "]\r\n", 3);
    const size_t count = s->entries.size();
    IniEntry* const* entries = s->entries.data();
    for (size_t i = 0; i < count; ++i) {
      const IniEntry* e = entries[i];
      if (!MayNotFit(e->keyLength, e->valueLength)) {
        if (!room(ShortEntryRoom(e->keyLength, e->valueLength))) {
          return false;
        }
        at = PutShortEntry(at, e);
        continue;
      }
      const size_t r = *partRoom++;
      if (!room(EntryTextSize(s, i, r))) {
        return false;
      }
      at = PutEntry(at, s, i, r);
    }
    if (!room(kSectionEndSize)) {
      return false;
    }
    at = Put(at, "\r\n", 2);
  }
  return flush();
}

}  // namespace ini_engine
