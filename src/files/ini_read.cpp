// Reading a file into the object: the lines of the whole text in one pass, then the joining of
// continued keys.
#include <algorithm>
#include <cstring>
#include <vector>

#include "files/ini_files.h"
#include "files/ini_model.h"

namespace ini_engine {
namespace {

// The first CR, LF or NUL in [p, end), or end; *equals := the first '=' before it, or null.
// Sixteen bytes at a time where SSE2 is there, then one at a time.
inline char* FindLineEnd(char* p, char* end, char** equals) {
  char* eq = nullptr;
#if defined(__SSE2__)
  const __m128i lf16 = _mm_set1_epi8('\n');
  const __m128i cr16 = _mm_set1_epi8('\r');
  const __m128i nul16 = _mm_setzero_si128();
  const __m128i eq16 = _mm_set1_epi8('=');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf16), _mm_cmpeq_epi8(v, cr16)),
                                     _mm_cmpeq_epi8(v, nul16));
    const unsigned ends = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (eq == nullptr) {
      // '=' bits below the first end, if any
      unsigned eqs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, eq16)));
      if (ends != 0) {
        eqs &= (ends & (0u - ends)) - 1;
      }
      if (eqs != 0) {
        eq = p + __builtin_ctz(eqs);
      }
    }
    if (ends != 0) {
      *equals = eq;
      return p + __builtin_ctz(ends);
    }
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    const char c = *p;
    if (c == '\n' || c == '\r' || c == '\0') {
      break;
    }
    if (c == '=' && eq == nullptr) {
      eq = p;
    }
  }
  *equals = eq;
  return p;
}

class Loader {
 public:
  explicit Loader(IniFile* ini) : ini_(ini) {}

  // Reads the lines of [p, p + n), the file's text in a writable buffer of the object that
  // outlives the entries: values stay where they are, terminated in place (the byte after a
  // value is its closing quote, white space or the line end; the buffer has one byte of room
  // after the text). The last line counts without its end only when `complete`.
  void Parse(char* p, size_t n, bool complete) {
    char* const end = p + n;
    while (p < end) {
      char* eq = nullptr;
      char* eol = FindLineEnd(p, end, &eq);
      if (eol == end && !complete) {
        return;
      }
      // The line may terminate its value in place of its end: the end is read first.
      const bool crlf = eol + 1 < end && eol[0] == '\r' && eol[1] == '\n';
      if (eol != p) {  // an empty line, as between the CR and LF of a line end, says nothing
        Line(p, eol, eq);
      }
      p = eol + (crlf ? 2 : 1);
    }
  }

 private:
  // [s, e) is a line without its end; eq its first '=', or null.
  void Line(char* s, char* e, char* eq) {
    while (s < e && IsSpace(static_cast<unsigned char>(*s))) {
      ++s;
    }
    if (s == e || *s == ';') {
      return;
    }
    if (*s == '[') {
      Header(s + 1, e);
      return;
    }
    if (current_ == nullptr || eq == nullptr) {
      return;
    }
    const char* keyEnd = eq;
    while (keyEnd > s && IsSpace(static_cast<unsigned char>(keyEnd[-1]))) {
      --keyEnd;
    }
    if (keyEnd == s) {
      return;
    }
    const Text value = Trim(eq + 1, static_cast<size_t>(e - eq - 1));
    if (value.n == 0) {
      return;
    }
    // the value lies in the writable line: eq + 1 + offset
    Key({s, static_cast<size_t>(keyEnd - s)}, eq + 1 + (value.p - (eq + 1)), value.n);
  }

  void Header(const char* s, const char* e) {
    while (s < e && IsSpace(static_cast<unsigned char>(*s))) {
      ++s;
    }
    const char* close = static_cast<const char*>(std::memchr(s, ']', static_cast<size_t>(e - s)));
    if (close == nullptr) {
      return;
    }
    while (close > s && IsSpace(static_cast<unsigned char>(close[-1]))) {
      --close;
    }
    if (close == s) {
      return;
    }
    const Text name{s, static_cast<size_t>(close - s)};
    const uint32_t hash = HashTrimmed(name);
    IniSection* found = FindSectionByName(ini_, name, hash);
    if (found == nullptr) {
      // Sections of a file tend to repeat their shape: room for as many entries as the one
      // made before had.
      size_t capacity = kSectionRoomFirst;
      if (made_ != nullptr) {
        capacity = std::min(std::max(made_->entries.size(), kSectionRoomLeast), kSectionRoomMost);
      }
      found = NewSection(ini_, name, hash, capacity);
      ReserveSection(ini_);
      AddSection(ini_, found);
      made_ = found;
    }
    current_ = found;
  }

  void Key(Text key, char* value, size_t n) {
    char quote = 0;
    if (IsQuoted(value, n)) {
      ++value;
      n -= 2;
      quote = '"';
    }
    const uint32_t hash = HashTrimmed(key);
    IniEntry* e = FindEntry(current_, key, hash);
    if (e != nullptr) {
      CommitValue(e, value, n, quote);
      return;
    }
    ReserveEntry(ini_->arena, current_);
    e = NewEntryWithValue(ini_->arena, key, hash, value, n, quote);
    if (!current_->hasPartKeys && static_cast<unsigned char>(key.p[key.n - 1] - '0') <= 9 &&
        PartNumber(key.p, key.n) >= 0) {
      current_->hasPartKeys = true;
    }
    AddEntry(current_, e);
  }

  IniFile* ini_;
  IniSection* current_ = nullptr;
  IniSection* made_ = nullptr;  // the section made last
};

// Replaces each run of part keys (part 1, then parts other than 1) by one entry holding the
// values in order, under the first key's text before " Line" and with its quote.
// Throws std::bad_alloc and then leaves the section as it was.
void JoinContinuedKeys(IniFile* ini, IniSection* s) {
  const EntryList& entries = s->entries;
  std::vector<int32_t> part(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    part[i] = PartNumber(entries[i]->key(), entries[i]->keyLength);
  }
  std::vector<IniEntry*> joined;
  joined.reserve(entries.size());
  for (size_t i = 0; i < entries.size();) {
    const IniEntry* first = entries[i];
    if (part[i] != 1) {
      joined.push_back(entries[i++]);
      continue;
    }
    size_t j = i + 1;
    size_t total = first->valueLength;
    while (j < entries.size() && part[j] >= 0 && part[j] != 1) {
      total += entries[j]->valueLength;
      ++j;
    }
    const char* marker = std::strstr(first->key(), kPartMarker);
    const Text base{first->key(), static_cast<size_t>(marker - first->key())};
    IniEntry* e =
        NewEntry(ini->arena, base, HashTrimmed(Trim(base.p, base.n)), total, first->quote);
    char* out = e->value;
    for (size_t k = i; k < j; ++k) {
      out = static_cast<char*>(std::memcpy(out, entries[k]->value, entries[k]->valueLength)) +
            entries[k]->valueLength;
    }
    joined.push_back(e);
    i = j;
  }
  s->hasPartKeys = false;
  if (joined.size() != entries.size() ||
      !std::equal(joined.begin(), joined.end(), entries.begin())) {
    s->entries.Assign(ini->arena, joined.data(), joined.size());
    RebuildIndex(ini->arena, s);
  }
}

template <typename Files>
int32_t LoadFile(IniFile* ini, const typename Files::Char* path) {
  if (ini == nullptr || path == nullptr || path[0] == 0) {
    return kIniErrNoFile;
  }
  // Others may read, rewrite or replace the file while it is read.
  Handle file(Files::Open(path, GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING));
  if (!file.Valid()) {
    return Files::Attributes(path) == INVALID_FILE_ATTRIBUTES ? kIniErrNoFile : kIniErrOpenRead;
  }
  char chunk[kReadChunk];
  DWORD got = 0;
  if (!ReadFile(file.get(), chunk, kReadChunk, &got, nullptr)) {
    return kIniErrRead;
  }
  const unsigned char* b = reinterpret_cast<const unsigned char*>(chunk);
  size_t start = 0;
  if (got >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    return kIniErrByteOrderMark;  // UTF-16, or UTF-32 little-endian
  }
  if (got >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) {
    return kIniErrByteOrderMark;  // UTF-32 big-endian
  }
  if (got >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    start = 3;
  }
  ini->Clear();
  // After the first chunk the file goes into one buffer of the object, as large as the file
  // (grown should it grow meanwhile), which is then read in one pass; the values stay in it.
  DWORD sizeHigh = 0;
  const DWORD sizeLow = GetFileSize(file.get(), &sizeHigh);
  const size_t expected =
      (sizeLow == INVALID_FILE_SIZE || sizeHigh != 0 || sizeLow > kLongestText) ? 0 : sizeLow;
  try {
    // Room for as many sections as the first chunk promises for the whole file, so that the
    // section index rarely grows while reading (a guess: the index grows as needed).
    if (expected > got) {
      const size_t headers = static_cast<size_t>(std::count(chunk + start, chunk + got, '['));
      ReserveSections(ini,
                      std::min<size_t>(headers * (expected / got + 1) + 16, expected / 32 + 16));
    }
    Loader loader(ini);
    char* text = nullptr;
    size_t length = got - start;
    size_t capacity = 0;  // bytes of text, without the byte of room after it
    try {
      capacity = std::max(expected, length) + kReadChunk;
      text = static_cast<char*>(ini->arena.Allocate(capacity + 1));
    } catch (const std::bad_alloc&) {
      // as much as a chunk's lines, as when reading chunk by chunk
      capacity = length;
      text = static_cast<char*>(ini->arena.Allocate(capacity + 1));
    }
    std::memcpy(text, chunk + start, length);
    while (true) {
      if (capacity - length < kReadChunk) {
        char* grown = nullptr;
        try {
          const size_t wanted = capacity * 2 + kReadChunk;
          grown = static_cast<char*>(ini->arena.Allocate(wanted + 1));
          std::memcpy(grown, text, length);
          text = grown;
          capacity = wanted;
        } catch (const std::bad_alloc&) {
          loader.Parse(text, length, false);
          return kIniErrNoMemory;
        }
      }
      // The rest goes in as few reads as the buffer allows: one for a file whose size held.
      const DWORD want = static_cast<DWORD>(std::min(capacity - length, kLargestRead));
      if (!ReadFile(file.get(), text + length, want, &got, nullptr)) {
        loader.Parse(text, length, false);
        return kIniErrRead;
      }
      length += got;
      if (got < want) {
        break;  // a file's read ends short only at its end
      }
    }
    loader.Parse(text, length, true);
    for (IniSection* s : ini->sections) {
      if (s->hasPartKeys) {
        JoinContinuedKeys(ini, s);
      }
    }
  } catch (const std::bad_alloc&) {
    return kIniErrNoMemory;
  }
  return 0;
}

}  // namespace
}  // namespace ini_engine

int32_t IniLoad(IniFile* ini, const char* path) {
  return ini_engine::LoadFile<ini_engine::NarrowFiles>(ini, path);
}
int32_t IniLoadW(IniFile* ini, const WCHAR* path) {
  return ini_engine::LoadFile<ini_engine::WideFiles>(ini, path);
}
