// The INI engine's public operations: the object, lookups and changes (loading: ini_read.cpp,
// the text written: ini_write.cpp, the safe rewrite: ini_save.cpp).
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "files/ini_model.h"

using namespace ini_engine;

namespace {

// Stores value text into a section, creating section and entry as needed. Every allocation
// happens before anything is linked, so a failure (std::bad_alloc) adds nothing.
int32_t SetValue(IniFile* ini, const char* section, const char* key, const char* value,
                 size_t valueLength, char quote) {
  const Text sectionName = Trim(section, std::strlen(section));
  const Text keyName = Trim(key, std::strlen(key));
  // Names made only of blanks count as empty here and are refused before the object is touched.
  if (sectionName.n == 0 || keyName.n == 0) {
    return kIniErrEmptyName;
  }
  // CR, LF and NUL would end the line in the file and let the rest of the value read as
  // lines of their own; they become blanks, then the value is trimmed.
  auto blankOrSpace = [](char c) { return c == '\0' || IsSpace(static_cast<unsigned char>(c)); };
  // Blanks and zero bytes are cut from both ends by moving v and shrinking vn; the caller's text
  // is not changed.
  const char* v = value;
  size_t vn = valueLength;
  while (vn > 0 && blankOrSpace(*v)) {
    ++v;
    --vn;
  }
  while (vn > 0 && blankOrSpace(v[vn - 1])) {
    --vn;
  }

  const uint32_t sectionHash = HashTrimmed(sectionName);
  IniSection* s = FindSectionByName(ini, sectionName, sectionHash);
  IniSection* created = nullptr;  // linked only once nothing can fail any more
  if (s == nullptr) {
    // The new section stays unlinked while its first entry is built. ReserveSection makes the room
    // now, so that AddSection at the end has nothing left to allocate.
    created = NewSection(ini, sectionName, sectionHash);
    s = created;
    ReserveSection(ini);
  }
  // Replaces characters one for one, so the length stays vn: "a", CR, LF, "b" is stored as "a",
  // two blanks, "b".
  auto copy = [](char* out, const char* in, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const char c = in[i];
      out[i] = (c == '\r' || c == '\n' || c == '\0') ? ' ' : c;
    }
  };
  const uint32_t hash = HashTrimmed(keyName);
  IniEntry* e = FindEntry(s, keyName, hash);
  if (e != nullptr) {
    // The room is obtained before the text is copied, and CommitValue comes last, once the new
    // text is complete.
    char* room = ValueRoom(ini->arena, e, vn);
    copy(room, v, vn);
    CommitValue(e, room, vn, quote);
  } else {
    ReserveEntry(ini->arena, s);
    e = NewEntry(ini->arena, keyName, hash, vn, quote);
    copy(e->value, v, vn);
    AddEntry(s, e);
  }
  if (created != nullptr) {
    AddSection(ini, created);
    // Makes the new section the cached one, so that IniFindSection finds it without the index when
    // the same name is asked for next.
    ini->lastSection = s;
  }
  return 1;
}

}  // namespace

// ---- Public operations ----

IniFile* IniCreate() {
  IniFile* ini = new (std::nothrow) IniFile;
  if (ini == nullptr) {
    return nullptr;
  }
  // The scratch buffer exists from creation on and scratchSize states its real size;
  // IniGetUnescapedValue relies on both and replaces them together.
  ini->scratch.reset(new (std::nothrow) char[kScratchMinimum]);
  if (ini->scratch == nullptr) {
    delete ini;
    return nullptr;
  }
  ini->scratchSize = kScratchMinimum;
  return ini;
}

void IniDestroy(IniFile* ini) {
  delete ini;
}

IniSection* IniFindSection(IniFile* ini, const char* name) {
  if (ini == nullptr || name == nullptr) {
    return nullptr;
  }
  const Text wanted = Trim(name, std::strlen(name));
  const uint32_t hash = HashTrimmed(wanted);
  IniSection* last = ini->lastSection;
  // The hash is compared first because it is cheap, but the names decide, since different names
  // can share a hash. A lookup that finds nothing leaves the cached section as it was.
  if (last != nullptr && last->hash == hash && EqualTrimmed(NameOf(last), wanted)) {
    return last;
  }
  IniSection* s = ini->sectionIndex.Find(hash, wanted);
  if (s != nullptr) {
    ini->lastSection = s;
  }
  return s;
}

IniEntry* IniFindKey(IniSection* section, const char* key) {
  if (section == nullptr || key == nullptr) {
    return nullptr;
  }
  const Text wanted = Trim(key, std::strlen(key));
  return FindEntry(section, wanted, HashTrimmed(wanted));
}

namespace {
// The common path of the read operations. A null object or a missing section becomes a null
// section, which IniFindKey passes on as "not found", so callers test one pointer.
IniEntry* Lookup(IniFile* ini, const char* section, const char* key) {
  return IniFindKey(IniFindSection(ini, section), key);
}
}  // namespace

int32_t IniKeyExists(IniFile* ini, const char* section, const char* key) {
  return Lookup(ini, section, key) != nullptr ? 1 : 0;
}

int32_t IniGetValue(IniFile* ini, const char* section, const char* key, const char** value) {
  const IniEntry* e = Lookup(ini, section, key);
  // The caller gets the entry's own text, not a copy, so it must not be used after the object is
  // destroyed or relied on after the key is set again.
  if (value != nullptr) {
    *value = e != nullptr ? e->value : nullptr;
  }
  return e != nullptr ? 1 : 0;
}

namespace {
inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Resolves the escapes of [p, p + n) into out (null: only counts); returns the length.
// "\x" without two hexadecimal digits after it is an ordinary escaped character: "x".
size_t Unescape(const char* p, size_t n, char* out) {
  // The result is never longer than the input, since an escape shrinks to one character. The seven
  // characters a\x41\n give three: "a", "A" and a line feed.
  size_t length = 0;
  for (size_t i = 0; i < n;) {
    char c = p[i];
    if (c != '\\') {
      ++i;
    } else if (i + 1 == n) {
      break;  // a trailing backslash is dropped
    } else {
      c = p[i + 1];
      i += 2;
      if (c == 'n') {
        c = '\n';
      } else if (c == 't') {
        // At this point i stands on the first character after the "x", so i + 1 < n demands two
        // more characters. In \x4 the text ends after one digit: the result is "x", and the "4"
        // follows as an ordinary character.
        c = '\t';
      } else if (c == 'x' && i + 1 < n && HexDigit(p[i]) >= 0 && HexDigit(p[i + 1]) >= 0) {
        c = static_cast<char>(HexDigit(p[i]) * 16 + HexDigit(p[i + 1]));
        i += 2;
      }
    }
    if (out != nullptr) {
      out[length] = c;
    }
    ++length;
  }
  return length;
}
}  // namespace

// The result lives in the object's single scratch buffer, so the next call on the same object may
// overwrite or free it. Callers who need the text longer must copy it.
int32_t IniGetUnescapedValue(IniFile* ini, const char* section, const char* key,
                             const char** value) {
  if (value != nullptr) {
    *value = nullptr;
  }
  const IniEntry* e = Lookup(ini, section, key);
  if (e == nullptr) {
    return 0;
  }
  // The first pass only counts; the added one is for the terminating zero.
  const size_t needed = Unescape(e->value, e->valueLength, nullptr) + 1;
  const size_t wanted = std::max(needed, kScratchMinimum);
  // The buffer is replaced when it is too small or more than kScratchSlack bytes larger than
  // needed, so one huge value does not hold its memory for good and small differences cause no
  // reallocation.
  if (ini->scratchSize < needed || ini->scratchSize > needed + kScratchSlack) {
    char* resized = new (std::nothrow) char[wanted];
    if (resized != nullptr) {
      ini->scratch.reset(resized);
      ini->scratchSize = wanted;
    } else if (ini->scratchSize < needed) {
      return kIniErrNoMemory;
    }  // a failed shrink keeps the larger buffer
  }
  // The second pass writes the text and returns the same length the first one counted, which is
  // where the terminating zero goes.
  ini->scratch[Unescape(e->value, e->valueLength, ini->scratch.get())] = '\0';
  if (value != nullptr) {
    *value = ini->scratch.get();
  }
  return 1;
}

size_t IniScratchSize(const IniFile* ini) {
  return ini != nullptr ? ini->scratchSize : 0;
}

// Accepts optional blanks, one optional sign, at least one digit and optional blanks, and nothing
// else. The sign is reported apart from the magnitude, so the caller applies its own range. The
// out values are written only on success.
bool IniParseDecimal(const char* text, uint32_t* magnitude, bool* negative) {
  if (text == nullptr) {
    return false;
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (IsSpace(*p)) {
    ++p;
  }
  bool minus = false;
  if (*p == '+' || *p == '-') {
    minus = *p == '-';
    ++p;
  }
  if (*p < '0' || *p > '9') {
    return false;
  }
  uint32_t n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const uint32_t d = *p - '0';
    // Tests for overflow before it can happen. With n = 429496729, the digit 5 gives a limit of
    // 429496729 and passes, making 4294967295; the digit 6 gives a limit of 429496728 and is
    // refused.
    if (n > (4294967295u - d) / 10) {
      return false;
    }
    n = n * 10 + d;
  }
  while (IsSpace(*p)) {
    ++p;
  }
  if (*p != '\0') {
    return false;
  }
  if (magnitude != nullptr) {
    *magnitude = n;
  }
  if (negative != nullptr) {
    *negative = minus;
  }
  return true;
}

int32_t IniGetInt32(IniFile* ini, const char* section, const char* key, int32_t* value) {
  const IniEntry* e = Lookup(ini, section, key);
  // A missing key and a blank value both answer 0, which keeps them apart from kIniErrNotInt32 for
  // text that is no number in range.
  if (e == nullptr || Trim(e->value, e->valueLength).n == 0) {
    return 0;
  }
  uint32_t magnitude = 0;
  bool negative = false;
  // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not.
  if (!IniParseDecimal(e->value, &magnitude, &negative) ||
      magnitude > (negative ? 2147483648u : 2147483647u)) {
    return kIniErrNotInt32;
  }
  // The negation is done in 64 bits because the magnitude 2147483648 does not fit in an int32_t
  // before its sign is applied.
  if (value != nullptr) {
    *value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                      : static_cast<int32_t>(magnitude);
  }
  return 1;
}

int32_t IniSetValue(IniFile* ini, const char* section, const char* key, const char* value,
                    char quote) {
  return IniSetValueN(ini, section, key, value, value != nullptr ? std::strlen(value) : 0, quote);
}

int32_t IniSetValueN(IniFile* ini, const char* section, const char* key, const char* value,
                     size_t length, char quote) {
  if (ini == nullptr || section == nullptr || key == nullptr) {
    return kIniErrEmptyName;
  }
  try {
    // A null value is stored as the empty text, whatever length came with it. SetValue reports
    // lack of memory by throwing, and the handler below turns that into a result code.
    return SetValue(ini, section, key, value != nullptr ? value : "", value != nullptr ? length : 0,
                    quote);
  } catch (const std::bad_alloc&) {
    return kIniErrNoMemory;
  }
}

int32_t IniDeleteSection(IniFile* ini, const char* section) {
  if (ini == nullptr || section == nullptr) {
    return 0;
  }
  IniSection* s = FindSectionByName(ini, Trim(section, std::strlen(section)));
  if (s == nullptr) {
    return 0;
  }
  // The section has to leave the index, the ordered list and the cache alike. A cached pointer
  // left behind would let IniFindSection go on finding the deleted section.
  ini->sectionIndex.Erase(s);
  ini->sections.erase(std::find(ini->sections.begin(), ini->sections.end(), s));
  if (ini->lastSection == s) {
    ini->lastSection = nullptr;
  }
  return 1;  // its memory comes back with the arena
}

uint32_t IniSectionCount(const IniFile* ini) {
  return ini != nullptr ? static_cast<uint32_t>(ini->sections.size()) : 0;
}

int32_t IniSectionName(IniFile* ini, uint32_t position, const char** name) {
  if (ini == nullptr || position < 1 || position > ini->sections.size()) {
    if (name != nullptr) {
      *name = nullptr;
    }
    return 0;
  }
  // Positions count from 1. The section also becomes the cached one, so a caller who walks the
  // sections and then looks up keys by the returned name skips the index.
  ini->lastSection = ini->sections[position - 1];
  if (name != nullptr) {
    *name = ini->lastSection->name;
  }
  return 1;
}

uint32_t IniKeyCount(const IniSection* section) {
  return section != nullptr ? static_cast<uint32_t>(section->entries.size()) : 0;
}

// Positions count from 1 in the present order of the entries, so IniSortKeys changes which entry a
// position means.
const IniEntry* IniKeyAt(const IniSection* section, uint32_t position) {
  if (section == nullptr || position < 1 || position > section->entries.size()) {
    return nullptr;
  }
  return section->entries[position - 1];
}

int32_t IniSortKeys(IniFile* ini, const char* section) {
  IniSection* s = IniFindSection(ini, section);
  if (s == nullptr) {
    return 0;
  }
  // Keys that compare equal may end up in either order, because std::sort is not stable.
  std::sort(s->entries.begin(), s->entries.end(), [](const IniEntry* a, const IniEntry* b) {
    return CompareTrimmed(NameOf(a), NameOf(b)) < 0;
  });
  // The sort moves only the entry pointers, so the section's other lookup data is brought in line
  // here, before the next key lookup.
  s->entries.RehashAll();
  s->sorted = true;
  s->index.Clear();
  return 1;
}

// This and the following accessors accept null, so the result of IniKeyAt or IniFindKey can be
// passed on unchecked. The texts returned belong to the entry or section.
const char* IniEntryKey(const IniEntry* entry) {
  return entry != nullptr ? entry->key() : nullptr;
}
const char* IniEntryValue(const IniEntry* entry) {
  return entry != nullptr ? entry->value : nullptr;
}
char IniEntryQuote(const IniEntry* entry) {
  return entry != nullptr ? entry->quote : 0;
}
const char* IniSectionNameOf(const IniSection* section) {
  return section != nullptr ? section->name : nullptr;
}
