#pragma once
// Inside the INI engine: the object in memory, its indexes, and the operations on them that
// loading, lookups and changes share.
//
// Layout of the object in memory:
// - Everything lives in an arena owned by the object: the file's text as read (loaded values
//   stay in it, terminated in place), sections with their names and entry lists, key indexes,
//   and entries with their keys (values set later next to them). Loading a file costs no
//   allocation per line or section, and releasing the object a few blocks. A value replaced
//   by a longer one moves to new arena space; old space comes back when IniLoad empties the
//   object (the arena keeps its blocks for the next load) or when the object is destroyed.
// - Sections are found through a hash index over their names; the keys of a section with more
//   than kSmallSection entries through a hash index of their own, those of a smaller one by
//   the key hashes kept next to its entry pointers. All hash the name trimmed and in upper
//   case, so names that compare equal share a hash. An index keeps the first item in order
//   for each name, which is what the lookups promise.
// - A sorted section drops its key index and is searched by binary search.

#include <algorithm>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "files/ini_arena.h"
#include "files/ini_file.h"
#include "files/ini_text.h"

namespace ini_engine {

Text NameOf(const IniEntry* e);
Text NameOf(const IniSection* s);

// Open-addressing hash index (linear probing, at most half full) of items that carry `hash`
// and a trimmed name through NameOf(). Keeps the first item inserted for each name. Slots hold
// the hash next to the item, so that a probe touches an item only when the hashes match.
template <typename T>
class NameIndex {
 public:
  bool Built() const { return !slots_.empty(); }

  T* Find(uint32_t hash, Text name) const {
    if (slots_.empty()) {
      return nullptr;
    }
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.item == nullptr) {
        return nullptr;
      }
      if (slot.hash == hash && EqualTrimmed(NameOf(slot.item), name)) {
        return slot.item;
      }
    }
  }

  // Makes room for `count` items in all, so that inserting up to that many cannot fail.
  // Throws std::bad_alloc and then leaves the index as it was.
  void Reserve(size_t count) {
    if (count * 2 <= slots_.size()) {
      return;
    }
    size_t size = 16;
    while (size < count * 2) {
      size *= 2;
    }
    std::vector<Slot> grown(size);
    for (const Slot& slot : slots_) {
      if (slot.item != nullptr) {
        Place(grown, slot);
      }
    }
    slots_.swap(grown);
  }

  // Requires room (Reserve), and that no item of that name is present.
  void InsertNew(T* item) { Place(slots_, Slot{item, item->hash}); }

  void Erase(const T* item) {
    if (slots_.empty()) {
      return;
    }
    const size_t mask = slots_.size() - 1;
    size_t i = item->hash & mask;
    while (slots_[i].item != item) {
      if (slots_[i].item == nullptr) {
        return;
      }
      i = (i + 1) & mask;
    }
    // Backward-shift deletion: move later members of the probe run into the hole.
    size_t hole = i;
    for (size_t j = (hole + 1) & mask; slots_[j].item != nullptr; j = (j + 1) & mask) {
      const size_t home = slots_[j].hash & mask;
      const bool movable = hole <= j ? (home <= hole || home > j) : (home <= hole && home > j);
      if (movable) {
        slots_[hole] = slots_[j];
        hole = j;
      }
    }
    slots_[hole] = Slot{};
  }

  void Clear() { std::vector<Slot>().swap(slots_); }

 private:
  struct Slot {
    T* item = nullptr;
    uint32_t hash = 0;
  };
  static void Place(std::vector<Slot>& slots, Slot slot) {
    const size_t mask = slots.size() - 1;
    size_t i = slot.hash & mask;
    while (slots[i].item != nullptr) {
      i = (i + 1) & mask;
    }
    slots[i] = slot;
  }

  std::vector<Slot> slots_;
};

// The entries of one section in order, in arena memory: their pointers, and next to them
// their key hashes, so that a section searched linearly touches a few cache lines and no entry
// but the one it finds. Growing moves both to new arena space (the old comes back with the
// arena). Positions are indexes; iterators are pointers.
class EntryList {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_; }
  IniEntry* const* data() const { return entries_; }
  IniEntry** begin() { return entries_; }
  IniEntry** end() { return entries_ + size_; }
  IniEntry* const* begin() const { return entries_; }
  IniEntry* const* end() const { return entries_ + size_; }
  IniEntry* operator[](size_t i) const { return entries_[i]; }
  const uint32_t* hashes() const { return hashes_; }

  // Makes room for `count` entries in all. Throws std::bad_alloc and then leaves the list as
  // it was.
  void Reserve(Arena& arena, size_t count) {
    if (count <= capacity_) {
      return;
    }
    size_t capacity = capacity_ < 4 ? 4 : capacity_ * 2;
    while (capacity < count) {
      capacity *= 2;
    }
    Move(arena, capacity);
  }
  // Requires room.
  void push_back(IniEntry* e);
  void insert(IniEntry** at, IniEntry* e);
  // Replaces the entries by [from, from + n). Throws std::bad_alloc and then leaves the list
  // as it was.
  void Assign(Arena& arena, IniEntry* const* from, size_t n) {
    if (n > capacity_) {
      Move(arena, n);
    }
    std::memcpy(entries_, from, n * sizeof(IniEntry*));
    size_ = n;
    RehashAll();
  }
  // After the pointers were reordered in place.
  void RehashAll();

  // Bytes of room for `capacity` entries (a multiple of 8).
  static size_t RoomSize(size_t capacity) {
    return ((capacity * sizeof(uint32_t) + 7) & ~size_t{7}) + capacity * sizeof(IniEntry*);
  }
  // Moves the list to `block` of RoomSize(capacity) bytes, 8-aligned; capacity >= size().
  void MoveTo(char* block, size_t capacity) {
    uint32_t* hashes = reinterpret_cast<uint32_t*>(block);
    IniEntry** entries =
        reinterpret_cast<IniEntry**>(block + ((capacity * sizeof(uint32_t) + 7) & ~size_t{7}));
    if (size_ != 0) {
      std::memcpy(entries, entries_, size_ * sizeof(IniEntry*));
      std::memcpy(hashes, hashes_, size_ * sizeof(uint32_t));
    }
    entries_ = entries;
    hashes_ = hashes;
    capacity_ = capacity;
  }

 private:
  void Move(Arena& arena, size_t capacity) {
    MoveTo(static_cast<char*>(arena.Allocate(RoomSize(capacity))), capacity);
  }

  IniEntry** entries_ = nullptr;
  uint32_t* hashes_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Key index of a section with more than kSmallSection entries: open addressing (linear
// probing, at most half full) in arena memory, each slot the hash and the entry, so that a
// lookup goes from its slot straight to the entry. Keeps the first entry in order for each
// name; entries are only ever appended while the index is in use.
class KeyIndex {
 public:
  bool Built() const { return slots_ != nullptr; }

  IniEntry* Find(uint32_t hash, Text name) const;

  // Makes room for `count` entries in all, building the index over `entries` when it is not
  // built. Throws std::bad_alloc and then leaves the index as it was.
  void Reserve(Arena& arena, size_t count, const EntryList& entries);
  // Requires room, and that no entry of that name is present.
  void InsertNew(IniEntry* e, uint32_t hash) { Place(slots_, mask_, Slot{hash, e}); }

  void Clear() {
    slots_ = nullptr;
    mask_ = 0;
  }

 private:
  struct Slot {
    uint32_t hash;
    IniEntry* entry;  // null for an empty slot
  };
  static void Place(Slot* slots, size_t mask, Slot slot) {
    size_t i = slot.hash & mask;
    while (slots[i].entry != nullptr) {
      i = (i + 1) & mask;
    }
    slots[i] = slot;
  }

  Slot* slots_ = nullptr;
  size_t mask_ = 0;  // slots - 1
};

}  // namespace ini_engine

using ini_engine::Arena;
using ini_engine::EntryList;
using ini_engine::KeyIndex;
using ini_engine::NameIndex;
using ini_engine::Text;

struct IniEntry {
  char* value;  // in the arena, terminated; the key follows the entry, terminated
  uint32_t keyLength;
  uint32_t valueLength;  // also the room for a new value in place
  uint32_t hash;         // HashTrimmed(key)
  char quote;
  // The key ends in white space (a joined key keeps what stood before its " Line"); names
  // compare without it. Other keys are stored trimmed.
  bool keyHasTrailingSpace;  // or leading: then Trim as well

  char* key() { return reinterpret_cast<char*>(this + 1); }
  const char* key() const { return reinterpret_cast<const char*>(this + 1); }
};

struct IniSection {
  // Made only by Create, in the object's arena (nothing to release): the name and room for
  // `capacity` entries follow the section in the same allocation, so that finding a section
  // and searching its keys touches one place in memory. Throws std::bad_alloc.
  static IniSection* Create(Arena& arena, Text name, uint32_t hash, size_t capacity) {
    const size_t nameRoom = (name.n + 1 + 7) & ~size_t{7};
    char* block = static_cast<char*>(
        arena.Allocate(sizeof(IniSection) + nameRoom + EntryList::RoomSize(capacity)));
    IniSection* s = new (block) IniSection;
    s->name = reinterpret_cast<char*>(s + 1);
    std::memcpy(s->name, name.p, name.n);
    s->name[name.n] = '\0';
    if (capacity != 0) {
      s->entries.MoveTo(s->name + nameRoom, capacity);
    }
    s->nameLength = name.n;
    s->hash = hash;
    return s;
  }
  char* name;  // terminated, trimmed
  size_t nameLength;
  uint32_t hash;
  bool sorted = false;
  bool hasPartKeys = false;  // while loading: a key that may start a continued value
  // Key index, built once the section has more than kSmallSection entries (without memory
  // for it, at the next entry added); when built it holds every entry. Dropped when the
  // section is sorted.
  KeyIndex index;
  EntryList entries;

 private:
  IniSection() = default;
};

struct IniFile {
  std::vector<IniSection*> sections;
  IniSection* lastSection = nullptr;
  std::unique_ptr<char[]> scratch;
  size_t scratchSize = 0;
  Arena arena;
  NameIndex<IniSection> sectionIndex;

  // Sections, their entry lists and indexes live in the arena: nothing to release one by one.
  void Clear() {
    sections.clear();
    sectionIndex.Clear();
    lastSection = nullptr;
    arena.Reset();
  }
};

namespace ini_engine {

inline Text NameOf(const IniEntry* e) {
  return e->keyHasTrailingSpace ? Trim(e->key(), e->keyLength) : Text{e->key(), e->keyLength};
}

inline Text NameOf(const IniSection* s) {
  return {s->name, s->nameLength};
}

inline void EntryList::push_back(IniEntry* e) {
  entries_[size_] = e;
  hashes_[size_] = e->hash;
  ++size_;
}

inline void EntryList::insert(IniEntry** at, IniEntry* e) {
  const size_t i = static_cast<size_t>(at - entries_);
  std::memmove(entries_ + i + 1, entries_ + i, (size_ - i) * sizeof(IniEntry*));
  std::memmove(hashes_ + i + 1, hashes_ + i, (size_ - i) * sizeof(uint32_t));
  entries_[i] = e;
  hashes_[i] = e->hash;
  ++size_;
}

inline void EntryList::RehashAll() {
  for (size_t i = 0; i < size_; ++i) {
    hashes_[i] = entries_[i]->hash;
  }
}

inline IniEntry* KeyIndex::Find(uint32_t hash, Text name) const {
  if (slots_ == nullptr) {
    return nullptr;
  }
  for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
    const Slot& slot = slots_[i];
    if (slot.entry == nullptr) {
      return nullptr;
    }
    if (slot.hash == hash && EqualTrimmed(NameOf(slot.entry), name)) {
      return slot.entry;
    }
  }
}

// Fills a new entry of `key` (copied into the memory right after it) whose value is the
// `valueLength` bytes at `value`, writable memory with room for the terminator, which is written.
inline IniEntry* InitEntry(void* memory, Text key, uint32_t hash, char* value, size_t valueLength,
                           char quote) {
  IniEntry* e = static_cast<IniEntry*>(memory);
  std::memcpy(e->key(), key.p, key.n);
  e->key()[key.n] = '\0';
  e->value = value;
  e->value[valueLength] = '\0';
  e->keyLength = static_cast<uint32_t>(key.n);
  e->keyHasTrailingSpace = key.n != 0 && (IsSpace(static_cast<unsigned char>(key.p[0])) ||
                                          IsSpace(static_cast<unsigned char>(key.p[key.n - 1])));
  e->valueLength = static_cast<uint32_t>(valueLength);
  e->hash = hash;
  e->quote = quote;
  return e;
}

// A new entry whose value is the `valueLength` bytes at `value`, writable memory of the object
// with room for the terminator, which is written. Throws std::bad_alloc.
inline IniEntry* NewEntryWithValue(Arena& arena, Text key, uint32_t hash, char* value,
                                   size_t valueLength, char quote) {
  if (key.n > kLongestText || valueLength > kLongestText) {
    throw std::bad_alloc();
  }
  return InitEntry(arena.Allocate(sizeof(IniEntry) + key.n + 1), key, hash, value, valueLength,
                   quote);
}

// Where the value's new text goes: in place when it fits, else new arena space. Throws
// std::bad_alloc and then leaves the entry as it was.
inline char* ValueRoom(Arena& arena, IniEntry* e, size_t n) {
  if (n > kLongestText) {
    throw std::bad_alloc();
  }
  return n <= e->valueLength ? e->value : static_cast<char*>(arena.Allocate(n + 1));
}

inline void CommitValue(IniEntry* e, char* room, size_t n, char quote) {
  e->value = room;
  e->value[n] = '\0';
  e->valueLength = static_cast<uint32_t>(n);
  e->quote = quote;
}

inline IniEntry* FindEntry(const IniSection* s, Text key, uint32_t hash) {
  if (s->sorted) {
    auto it = std::lower_bound(
        s->entries.begin(), s->entries.end(), key,
        [](const IniEntry* e, Text k) { return CompareTrimmed(NameOf(e), k) < 0; });
    return (it != s->entries.end() && EqualTrimmed(NameOf(*it), key)) ? *it : nullptr;
  }
  if (s->index.Built()) {
    return s->index.Find(hash, key);
  }
  const uint32_t* hashes = s->entries.hashes();
  const size_t n = s->entries.size();
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi32(static_cast<int>(hash));
  for (; i + 4 <= n; i += 4) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hashes + i));
    unsigned bits =
        static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(four, wanted))));
    for (; bits != 0; bits &= bits - 1) {
      IniEntry* e = s->entries[i + static_cast<size_t>(__builtin_ctz(bits))];
      if (EqualTrimmed(NameOf(e), key)) {
        return e;
      }
    }
  }
#endif
  for (; i < n; ++i) {
    if (hashes[i] == hash && EqualTrimmed(NameOf(s->entries[i]), key)) {
      return s->entries[i];
    }
  }
  return nullptr;
}

// Makes room to add one entry to the section so that AddEntry cannot fail. Throws
// std::bad_alloc and then leaves the section as it was.
inline void ReserveEntry(Arena& arena, IniSection* s) {
  const size_t count = s->entries.size() + 1;
  s->entries.Reserve(arena, count);
  if (!s->sorted && count > kSmallSection) {
    s->index.Reserve(arena, count, s->entries);
  }
}

// Requires ReserveEntry, and that the section holds no entry of e's name.
inline void AddEntry(IniSection* s, IniEntry* e) {
  if (s->sorted) {
    auto it = std::upper_bound(
        s->entries.begin(), s->entries.end(), NameOf(e),
        [](Text k, const IniEntry* x) { return CompareTrimmed(k, NameOf(x)) < 0; });
    s->entries.insert(it, e);
    return;
  }
  s->entries.push_back(e);
  if (s->index.Built()) {
    s->index.InsertNew(e, e->hash);
  }
}

inline IniSection* FindSectionByName(const IniFile* ini, Text name, uint32_t hash) {
  return ini->sectionIndex.Find(hash, name);
}
inline IniSection* FindSectionByName(const IniFile* ini, Text name) {
  return FindSectionByName(ini, name, HashTrimmed(name));
}

// Part number of a part key: the rest of the name after the first " Line" is one or more
// decimal digits of at most 2147483647. -1 for any other key.
int32_t PartNumber(const char* key, size_t n);

// A new entry with room for a value of `valueLength` bytes, terminated; the caller fills the
// value. Throws std::bad_alloc.
IniEntry* NewEntry(Arena& arena, Text key, uint32_t hash, size_t valueLength, char quote);

// Rebuilds a section's key index after its entries changed other than by appending. Without
// memory for it the lookups search linearly until the next ReserveEntry builds it.
void RebuildIndex(Arena& arena, IniSection* s);

// A new, unlinked section named by the trimmed `name` of that hash, with room for `capacity`
// entries. Throws std::bad_alloc.
IniSection* NewSection(IniFile* ini, Text name, uint32_t hash, size_t capacity = 0);

void ReserveSection(IniFile* ini);
// Room for `count` sections in all. Throws std::bad_alloc.
void ReserveSections(IniFile* ini, size_t count);

// Requires ReserveSection, and that there is no section of that name.
void AddSection(IniFile* ini, IniSection* s);

}  // namespace ini_engine
