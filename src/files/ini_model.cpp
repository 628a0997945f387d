/*
 * Grows the indexes, creates entries and recognises part keys. Steps that need memory come first
 * and may throw std::bad_alloc; linking a section afterwards uses only room already reserved. Key
 * tables and entries come from the object's arena, so a replaced table is left there, not freed.
 */
#include "files/ini_model.h"

namespace ini_engine {

void KeyIndex::Reserve(Arena& arena, size_t count, const EntryList& entries) {
  if (slots_ != nullptr && count * 2 <= mask_ + 1) {
    return;
  }
  // Sizes stay powers of two for the mask, and half the slots stay empty so that probes end: 33
  // entries need 66 slots, so 64 doubles to 128.
  size_t size = 64;
  while (size < count * 2) {
    size *= 2;
  }
  Slot* grown = static_cast<Slot*>(arena.Allocate(size * sizeof(Slot)));
  std::memset(static_cast<void*>(grown), 0, size * sizeof(Slot));
  const size_t mask = size - 1;
  if (slots_ != nullptr) {
    // Names in the old table are already distinct, so slots move without comparing.
    for (size_t i = 0; i <= mask_; ++i) {
      if (slots_[i].entry != nullptr) {
        Place(grown, mask, slots_[i]);
      }
    }
  } else {
    // One pass over the entries; the first of each name stays.
    slots_ = grown;
    mask_ = mask;
    // Find reads the members, so both are set before this loop.
    for (size_t i = 0; i < entries.size(); ++i) {
      IniEntry* e = entries[i];
      if (Find(e->hash, NameOf(e)) == nullptr) {
        Place(grown, mask, Slot{e->hash, e});
      }
    }
    return;
  }
  slots_ = grown;
  mask_ = mask;
}

// Only the first marker counts: "Path Line0002" gives 2, but "A Line Line2" gives -1 because a
// blank follows the first marker.
int32_t PartNumber(const char* key, size_t n) {
  const char* end = key + n;
  const char* p = key;
  while (true) {
    p = static_cast<const char*>(std::memchr(p, ' ', static_cast<size_t>(end - p)));
    if (p == nullptr || static_cast<size_t>(end - p) < kPartMarkerLength) {
      return -1;
    }
    if (std::memcmp(p, kPartMarker, kPartMarkerLength) == 0) {
      break;
    }
    ++p;
  }
  p += kPartMarkerLength;
  if (p == end) {
    return -1;
  }
  uint32_t number = 0;
  for (; p < end; ++p) {
    // Characters below '0' wrap to large unsigned values, so one test rejects every non-digit.
    const unsigned d = static_cast<unsigned char>(*p) - '0';
    if (d > 9) {
      return -1;
    }
    number = number * 10 + d;
    if (number > 2147483647u) {
      return -1;
    }
  }
  return static_cast<int32_t>(number);
}

IniEntry* NewEntry(Arena& arena, Text key, uint32_t hash, size_t valueLength, char quote) {
  if (key.n > kLongestText || valueLength > kLongestText) {
    throw std::bad_alloc();
  }
  // The 2 covers both terminators.
  char* block = static_cast<char*>(arena.Allocate(sizeof(IniEntry) + key.n + valueLength + 2));
  // The value follows the key's terminator in the same block.
  char* value = block + sizeof(IniEntry) + key.n + 1;
  return InitEntry(block, key, hash, value, valueLength, quote);
}

void RebuildIndex(Arena& arena, IniSection* s) {
  // Must come first, since Reserve returns early when the old table is large enough and would keep
  // stale slots.
  s->index.Clear();
  if (s->sorted || s->entries.size() <= kSmallSection) {
    return;
  }
  try {
    s->index.Reserve(arena, s->entries.size(), s->entries);
  } catch (const std::bad_alloc&) {
  }
}

IniSection* NewSection(IniFile* ini, Text name, uint32_t hash, size_t capacity) {
  return IniSection::Create(ini->arena, name, hash, capacity);
}

void ReserveSections(IniFile* ini, size_t count) {
  ini->sections.reserve(count);
  ini->sectionIndex.Reserve(count);
}

void ReserveSection(IniFile* ini) {
  const size_t count = ini->sections.size() + 1;
  if (ini->sections.capacity() < count) {
    // Doubling keeps repeated single additions from reallocating each time.
    ini->sections.reserve(std::max<size_t>(count, ini->sections.capacity() * 2));
  }
  ini->sectionIndex.Reserve(count);
}

void AddSection(IniFile* ini, IniSection* s) {
  ini->sections.push_back(s);
  ini->sectionIndex.InsertNew(s);
}

}  // namespace ini_engine
