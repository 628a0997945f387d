// Reading a file into the object: the lines of the whole text in one pass, then the joining of
// continued keys.
#include <algorithm>
#include <cstring>
#include <vector>

#include "files/ini_files.h"
#include "files/ini_model.h"

namespace ini_engine {
namespace {

// The first CR, LF or NUL in [p, end), or end. Sixteen bytes at a time where SSE2 is there,
// then eight: a word holds one of the three when one of its bytes XORed with it is zero.
inline const char* FindLineEnd(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i lf16 = _mm_set1_epi8('\n');
  const __m128i cr16 = _mm_set1_epi8('\r');
  const __m128i nul16 = _mm_setzero_si128();
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf16), _mm_cmpeq_epi8(v, cr16)),
                                     _mm_cmpeq_epi8(v, nul16));
    const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (bits != 0) {
      return p + __builtin_ctz(bits);
    }
    p += 16;
  }
#endif
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    const uint64_t lf = w ^ (kOnes * '\n');
    const uint64_t cr = w ^ (kOnes * '\r');
    const uint64_t hit = ((w - kOnes) & ~w) | ((lf - kOnes) & ~lf) | ((cr - kOnes) & ~cr);
    if ((hit & kHighs) != 0) {
      break;
    }
    p += 8;
  }
  for (; p < end; ++p) {
    const char c = *p;
    if (c == '\n' || c == '\r' || c == '\0') {
      return p;
    }
  }
  return end;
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
      char* eol = const_cast<char*>(FindLineEnd(p, end));
      if (eol == end && !complete) {
        return;
      }
      if (eol != p) {  // an empty line, as between the CR and LF of a line end, says nothing
        Line(p, static_cast<size_t>(eol - p));
      }
      p = eol + 1;
    }
  }

 private:
  void Line(char* s, size_t n) {
    char* e = s + n;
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
    if (current_ == nullptr) {
      return;
    }
    char* eq = static_cast<char*>(std::memchr(s, '=', static_cast<size_t>(e - s)));
    if (eq == nullptr) {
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
    IniSection* found = FindSectionByName(ini_, name);
    if (found == nullptr) {
      // Sections of a file tend to repeat their shape: room for as many entries as the one
      // made before had.
      size_t capacity = kSectionRoomFirst;
      if (made_ != nullptr) {
        capacity = std::min(std::max(made_->entries.size(), kSectionRoomLeast), kSectionRoomMost);
      }
      found = NewSection(ini_, name, capacity);
      ReserveSection(ini_);
      AddSection(ini_, found);
      made_ = found;
    }
    current_ = found;
  }

  void Key(Text key, char* value, size_t n) {
    char quote = 0;
    if (n >= 2 && value[0] == '"' && value[n - 1] == '"') {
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
      if (got == 0) {
        break;
      }
      length += got;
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
