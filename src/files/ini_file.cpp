#include "files/ini_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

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
    // the last bytes, by loads of fixed size (a copy of n bytes into a word would stall)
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
    h = (h ^ UpperWord(w)) * 0x9E3779B97F4A7C15ull;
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
// are, and UpperWord folds a-z only, as Upper does.
inline bool EqualTrimmed(Text a, Text b) {
  if (a.n != b.n) {
    return false;
  }
  size_t n = a.n;
  const char* p = a.p;
  const char* q = b.p;
  for (; n >= 8; p += 8, q += 8, n -= 8) {
    uint64_t x, y;
    std::memcpy(&x, p, 8);
    std::memcpy(&y, q, 8);
    if (x != y && UpperWord(x) != UpperWord(y)) {
      return false;
    }
  }
  for (; n > 0; ++p, ++q, --n) {
    if (*p != *q &&
        Upper(static_cast<unsigned char>(*p)) != Upper(static_cast<unsigned char>(*q))) {
      return false;
    }
  }
  return true;
}

// Bump allocator for the object's texts and entries. Blocks double from 4 KB up to 1 MB; a
// request of more than a quarter block gets a block of its own. Reset keeps the regular blocks
// for reuse, so that loading a file again into an object touches no fresh memory.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    Free(full_);
    Free(spare_);
    Free(large_);
  }

  // Throws std::bad_alloc.
  void* Allocate(size_t size) {
    size = (size + kAlign - 1) & ~(kAlign - 1);
    if (static_cast<size_t>(limit_ - cursor_) >= size) {
      void* p = cursor_;
      cursor_ += size;
      return p;
    }
    if (size > next_ / 4) {
      Block* b = NewBlock(size);
      b->next = large_;
      large_ = b;
      return b->Data();
    }
    Block* b = spare_;
    if (b != nullptr && b->size >= next_) {
      spare_ = b->next;
    } else {
      b = NewBlock(next_);
    }
    b->next = full_;
    full_ = b;
    cursor_ = b->Data() + size;
    limit_ = b->Data() + b->size;
    if (next_ < kLargestBlock) {
      next_ *= 2;
    }
    return b->Data();
  }

  // Forgets every allocation; keeps the regular blocks, largest first, for the next ones.
  void Reset() {
    Free(large_);
    large_ = nullptr;
    while (full_ != nullptr) {  // full_ runs from the largest block down
      Block* b = full_;
      full_ = b->next;
      b->next = spare_;
      spare_ = b;
    }
    // spare_ now runs from the smallest up, the order in which Allocate asks for them
    cursor_ = limit_ = nullptr;
    next_ = kFirstBlock;
  }

 private:
  static constexpr size_t kAlign = alignof(void*) > 8 ? alignof(void*) : 8;
  static constexpr size_t kFirstBlock = 4096;
  static constexpr size_t kLargestBlock = 1u << 20;
  struct alignas(kAlign) Block {
    Block* next;
    size_t size;
    char* Data() { return reinterpret_cast<char*>(this + 1); }
  };
  static Block* NewBlock(size_t bytes) {
    Block* b = static_cast<Block*>(::operator new(sizeof(Block) + bytes));
    b->next = nullptr;
    b->size = bytes;
    return b;
  }
  static void Free(Block* b) {
    while (b != nullptr) {
      Block* next = b->next;
      ::operator delete(b);
      b = next;
    }
  }

  Block* full_ = nullptr;   // blocks in use, the current one first
  Block* spare_ = nullptr;  // blocks kept by Reset
  Block* large_ = nullptr;  // blocks of single large requests
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  size_t next_ = kFirstBlock;
};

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

  // Requires room (Reserve). An item whose name is already present is not inserted.
  void InsertIfAbsent(T* item) {
    if (Find(item->hash, NameOf(item)) == nullptr) {
      Place(slots_, Slot{item, item->hash});
    }
  }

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

}  // namespace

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
  static IniSection* Create(Arena& arena, Text name, size_t capacity) {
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
    s->hash = HashTrimmed(name);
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

namespace {

Text NameOf(const IniEntry* e) {
  return e->keyHasTrailingSpace ? Trim(e->key(), e->keyLength) : Text{e->key(), e->keyLength};
}
Text NameOf(const IniSection* s) {
  return {s->name, s->nameLength};
}

void EntryList::push_back(IniEntry* e) {
  entries_[size_] = e;
  hashes_[size_] = e->hash;
  ++size_;
}

void EntryList::insert(IniEntry** at, IniEntry* e) {
  const size_t i = static_cast<size_t>(at - entries_);
  std::memmove(entries_ + i + 1, entries_ + i, (size_ - i) * sizeof(IniEntry*));
  std::memmove(hashes_ + i + 1, hashes_ + i, (size_ - i) * sizeof(uint32_t));
  entries_[i] = e;
  hashes_[i] = e->hash;
  ++size_;
}

void EntryList::RehashAll() {
  for (size_t i = 0; i < size_; ++i) {
    hashes_[i] = entries_[i]->hash;
  }
}

IniEntry* KeyIndex::Find(uint32_t hash, Text name) const {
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

void KeyIndex::Reserve(Arena& arena, size_t count, const EntryList& entries) {
  if (slots_ != nullptr && count * 2 <= mask_ + 1) {
    return;
  }
  size_t size = 64;
  while (size < count * 2) {
    size *= 2;
  }
  Slot* grown = static_cast<Slot*>(arena.Allocate(size * sizeof(Slot)));
  std::memset(static_cast<void*>(grown), 0, size * sizeof(Slot));
  const size_t mask = size - 1;
  if (slots_ != nullptr) {
    for (size_t i = 0; i <= mask_; ++i) {
      if (slots_[i].entry != nullptr) {
        Place(grown, mask, slots_[i]);
      }
    }
  } else {
    // One pass over the entries; the first of each name stays.
    slots_ = grown;
    mask_ = mask;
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

// Part number of a part key: the rest of the name after the first " Line" is one or more
// decimal digits of at most 2147483647. -1 for any other key.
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

// A new entry with room for a value of `valueLength` bytes, terminated; the caller fills the
// value. Throws std::bad_alloc.
IniEntry* NewEntry(Arena& arena, Text key, uint32_t hash, size_t valueLength, char quote) {
  if (key.n > kLongestText || valueLength > kLongestText) {
    throw std::bad_alloc();
  }
  char* block = static_cast<char*>(arena.Allocate(sizeof(IniEntry) + key.n + valueLength + 2));
  IniEntry* e = reinterpret_cast<IniEntry*>(block);
  std::memcpy(e->key(), key.p, key.n);
  e->key()[key.n] = '\0';
  e->value = e->key() + key.n + 1;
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
IniEntry* NewEntryWithValue(Arena& arena, Text key, uint32_t hash, char* value, size_t valueLength,
                            char quote) {
  if (key.n > kLongestText || valueLength > kLongestText) {
    throw std::bad_alloc();
  }
  IniEntry* e = static_cast<IniEntry*>(arena.Allocate(sizeof(IniEntry) + key.n + 1));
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

// Where the value's new text goes: in place when it fits, else new arena space. Throws
// std::bad_alloc and then leaves the entry as it was.
char* ValueRoom(Arena& arena, IniEntry* e, size_t n) {
  if (n > kLongestText) {
    throw std::bad_alloc();
  }
  return n <= e->valueLength ? e->value : static_cast<char*>(arena.Allocate(n + 1));
}

void CommitValue(IniEntry* e, char* room, size_t n, char quote) {
  e->value = room;
  e->value[n] = '\0';
  e->valueLength = static_cast<uint32_t>(n);
  e->quote = quote;
}

IniEntry* FindEntry(const IniSection* s, Text key, uint32_t hash) {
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
void ReserveEntry(Arena& arena, IniSection* s) {
  const size_t count = s->entries.size() + 1;
  s->entries.Reserve(arena, count);
  if (!s->sorted && count > kSmallSection) {
    s->index.Reserve(arena, count, s->entries);
  }
}

// Requires ReserveEntry, and that the section holds no entry of e's name.
void AddEntry(IniSection* s, IniEntry* e) {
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

// Rebuilds a section's key index after its entries changed other than by appending. Without
// memory for it the lookups search linearly until the next ReserveEntry builds it.
void RebuildIndex(Arena& arena, IniSection* s) {
  s->index.Clear();
  if (s->sorted || s->entries.size() <= kSmallSection) {
    return;
  }
  try {
    s->index.Reserve(arena, s->entries.size(), s->entries);
  } catch (const std::bad_alloc&) {
  }
}

IniSection* FindSectionByName(const IniFile* ini, Text name) {
  return ini->sectionIndex.Find(HashTrimmed(name), name);
}

// A new, unlinked section named by the trimmed `name`, with room for `capacity` entries.
// Throws std::bad_alloc.
IniSection* NewSection(IniFile* ini, Text name, size_t capacity = 0) {
  return IniSection::Create(ini->arena, name, capacity);
}

void ReserveSection(IniFile* ini) {
  const size_t count = ini->sections.size() + 1;
  if (ini->sections.capacity() < count) {
    ini->sections.reserve(std::max<size_t>(count, ini->sections.capacity() * 2));
  }
  ini->sectionIndex.Reserve(count);
}

void AddSection(IniFile* ini, IniSection* s) {
  ini->sections.push_back(s);
  ini->sectionIndex.InsertIfAbsent(s);
}

// ---- Reading ----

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

// ---- Platform file functions, narrow and wide ----

struct NarrowFiles {
  using Char = char;
  static HANDLE Open(const char* path, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  static DWORD Attributes(const char* path) { return GetFileAttributesA(path); }
  static BOOL Move(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING);
  }
  static BOOL Remove(const char* path) { return DeleteFileA(path); }
};

struct WideFiles {
  using Char = WCHAR;
  static HANDLE Open(const WCHAR* path, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  static DWORD Attributes(const WCHAR* path) { return GetFileAttributesW(path); }
  static BOOL Move(const WCHAR* from, const WCHAR* to) {
    return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING);
  }
  static BOOL Remove(const WCHAR* path) { return DeleteFileW(path); }
};

template <typename Char>
size_t Length(const Char* s) {
  size_t n = 0;
  while (s[n] != 0) {
    ++n;
  }
  return n;
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  bool Close() {
    if (h_ == INVALID_HANDLE_VALUE) {
      return true;
    }
    const BOOL ok = CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return ok != FALSE;
  }

 private:
  HANDLE h_;
};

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

// ---- Writing ----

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

// Whether `name` is, but for letter case, the name of one of the first `parts` part keys of
// `key`: the key, " Line" and a part number of 1 to `parts` written with at least four digits.
bool NamesPartOf(Text name, Text key, size_t parts) {
  static constexpr char kUpperMarker[] = " LINE";
  if (name.n < key.n + kPartMarkerLength + 4) {
    return false;
  }
  for (size_t i = 0; i < key.n; ++i) {
    if (Upper(static_cast<unsigned char>(name.p[i])) !=
        Upper(static_cast<unsigned char>(key.p[i]))) {
      return false;
    }
  }
  for (size_t i = 0; i < kPartMarkerLength; ++i) {
    if (Upper(static_cast<unsigned char>(name.p[key.n + i])) != kUpperMarker[i]) {
      return false;
    }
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
  if (e->quote != 0) {
    return e->quote == '"';  // the reader takes off double quotes only
  }
  for (size_t at = 0; at < e->valueLength; at += room) {
    const size_t take = std::min(room, e->valueLength - at);
    const unsigned char first = static_cast<unsigned char>(e->value[at]);
    const unsigned char last = static_cast<unsigned char>(e->value[at + take - 1]);
    if (IsSpace(first) || IsSpace(last) || (take >= 2 && first == '"' && last == '"')) {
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
  const size_t quotes = e->quote != 0 ? 2 : 0;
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
  const size_t quotes = e->quote != 0 ? 2 : 0;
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

// room = PartRoom(s, i), not kNoRoom.
char* PutEntry(char* out, const IniSection* s, size_t i, size_t room) {
  const IniEntry* e = s->entries[i];
  if (room == 0) {
    out = Put(out, e->key(), e->keyLength);
    out = Put(out, " = ", 3);
    if (e->quote != 0) {
      *out++ = e->quote;
    }
    out = Put(out, e->value, e->valueLength);
    if (e->quote != 0) {
      *out++ = e->quote;
    }
    return Put(out, "\r\n", 2);
  }
  // "%s%s%04d%s%c%.*s%c": key, " Line", part number, " = ", quote, the next part, quote
  uint64_t number = 1;
  for (size_t at = 0; at < e->valueLength; at += room, ++number) {
    const size_t take = std::min(room, e->valueLength - at);
    out = Put(out, e->key(), e->keyLength);
    out = Put(out, kPartMarker, kPartMarkerLength);
    out = PutDecimal(out, number, 4);
    out = Put(out, " = ", 3);
    if (e->quote != 0) {
      *out++ = e->quote;
    }
    out = Put(out, e->value + at, take);
    if (e->quote != 0) {
      *out++ = e->quote;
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

// Checks that every entry can be written, notes each entry's PartRoom in `rooms` (all
// sections in order) and sizes the buffer the text is composed in: the whole text, at most
// kWriteChunk bytes unless a section header or entry alone takes more. -2 when a value cannot
// be continued. Throws std::bad_alloc.
int32_t SizeText(const IniFile* ini, std::vector<uint8_t>& rooms, size_t& bufferSize) {
  size_t total = 0;
  size_t largest = 0;
  size_t entries = 0;
  for (const IniSection* s : ini->sections) {
    entries += s->entries.size();
  }
  rooms.resize(entries);
  size_t at = 0;
  for (const IniSection* s : ini->sections) {
    const size_t header = HeaderTextSize(s);
    total += header + kSectionEndSize;
    largest = std::max(largest, header);
    for (size_t i = 0; i < s->entries.size(); ++i) {
      const size_t room = PartRoom(s, i);
      const size_t n = EntryTextSize(s, i, room);
      if (n == 0) {
        return kIniErrNoRoomForPart;
      }
      rooms[at++] = static_cast<uint8_t>(room);  // below kLongestLine
      total += n;
      largest = std::max(largest, n);
    }
  }
  bufferSize = std::max<size_t>(std::min<size_t>(total, kWriteChunk), largest);
  return 0;
}

// Composes the text of the object into `buffer` (of SizeText's size) and writes it out in
// pieces of at most the buffer; rooms as SizeText noted them. False when a write failed.
bool WriteText(const IniFile* ini, const std::vector<uint8_t>& rooms, HANDLE out, char* buffer,
               size_t bufferSize) {
  char* at = buffer;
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
  auto room = [&](size_t n) {
    return static_cast<size_t>(buffer + bufferSize - at) >= n || flush();
  };
  size_t entry = 0;
  for (const IniSection* s : ini->sections) {
    if (!room(HeaderTextSize(s))) {
      return false;
    }
    *at++ = '[';
    at = Put(at, s->name, s->nameLength);
    at = Put(at, "]\r\n", 3);
    for (size_t i = 0; i < s->entries.size(); ++i) {
      const size_t partRoom = rooms[entry++];
      if (!room(EntryTextSize(s, i, partRoom))) {
        return false;
      }
      at = PutEntry(at, s, i, partRoom);
    }
    if (!room(kSectionEndSize)) {
      return false;
    }
    at = Put(at, "\r\n", 2);
  }
  return flush();
}

template <typename Char>
void AppendAscii(std::basic_string<Char>& s, const char* text) {
  for (; *text != 0; ++text) {
    s.push_back(static_cast<Char>(*text));
  }
}

template <typename Files>
int32_t SaveFile(const IniFile* ini, const typename Files::Char* path) {
  using Char = typename Files::Char;
  if (ini == nullptr || path == nullptr || path[0] == 0) {
    return kIniErrNoFile;
  }
  // The temporary file goes into the target's folder: drive and directory of the path.
  const size_t length = Length(path);
  size_t folder = 0;
  for (size_t i = 0; i < length; ++i) {
    if (path[i] == '\\' || path[i] == '/') {
      folder = i + 1;
    }
  }
  if (folder == 0 && length >= 2 && path[1] == ':') {
    folder = 2;
  }
  if (length > kMaxPathChars || folder + kLongestTempName > kMaxPathChars) {
    return kIniErrNoFile;
  }

  const DWORD attributes = Files::Attributes(path);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // A read-only file never opens for writing on Windows; the attribute is checked as well,
    // so that a process with the rights to ignore it still leaves such a file alone.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      return kIniErrNotWritable;
    }
    Handle probe(Files::Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             OPEN_EXISTING));
    if (!probe.Valid()) {
      return kIniErrNotWritable;
    }
  }
  // A missing target is not created to probe it: a save killed before removing it again would
  // leave an empty file, and removing it could delete what another program saved there in the
  // meantime. Creating the temporary file in the same folder is the probe instead.
  const bool targetMissing = attributes == INVALID_FILE_ATTRIBUTES;

  std::unique_ptr<char[]> buffer;
  size_t bufferSize = 0;
  std::vector<uint8_t> rooms;
  std::basic_string<Char> temp;
  try {
    const int32_t sized = SizeText(ini, rooms, bufferSize);
    if (sized != 0) {
      return sized;
    }
    buffer.reset(new char[bufferSize != 0 ? bufferSize : 1]);
    temp.assign(path, folder);
    AppendAscii(temp, kTempStem);
    temp.reserve(folder + kLongestTempName);
  } catch (const std::bad_alloc&) {
    return kIniErrNoMemory;
  }
  const size_t stem = temp.size();
  bool created = false;
  for (unsigned n = 0; n < kTempNames && !created; ++n) {
    temp.resize(stem);
    char digits[4];
    *PutDecimal(digits, n, 1) = '\0';
    AppendAscii(temp, digits);
    AppendAscii(temp, kTempExtension);
    Handle candidate(Files::Open(temp.c_str(), GENERIC_WRITE, 0, CREATE_NEW));
    if (candidate.Valid()) {
      created = true;
    } else {
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
        return targetMissing ? kIniErrNotWritable : kIniErrTempCreate;
      }
    }
  }
  if (!created) {
    return kIniErrTempNamesTaken;
  }

  // Deletion is shared so that the cleanup below never depends on the close succeeding.
  Handle out(Files::Open(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, OPEN_EXISTING));
  int32_t result = 0;
  if (!out.Valid()) {
    result = kIniErrOpenOutput;
  }
  if (result == 0 && !WriteText(ini, rooms, out.get(), buffer.get(), bufferSize)) {
    result = kIniErrWrite;
  }
  // The new contents reach the disk before the rename makes them the target's.
  if (result == 0 && !FlushFileBuffers(out.get())) {
    result = kIniErrWrite;
  }
  if (!out.Close() && result == 0) {
    result = kIniErrWrite;
  }
  if (result == 0 && !Files::Move(temp.c_str(), path)) {
    result = kIniErrNotWritable;
  }
  if (result != 0) {
    Files::Remove(temp.c_str());
  }
  return result;
}

// Stores value text into a section, creating section and entry as needed. Every allocation
// happens before anything is linked, so a failure (std::bad_alloc) adds nothing.
int32_t SetValue(IniFile* ini, const char* section, const char* key, const char* value,
                 size_t valueLength, char quote) {
  const Text sectionName = Trim(section, std::strlen(section));
  const Text keyName = Trim(key, std::strlen(key));
  if (sectionName.n == 0 || keyName.n == 0) {
    return kIniErrEmptyName;
  }
  // CR, LF and NUL would end the line in the file and let the rest of the value read as
  // lines of their own; they become blanks, then the value is trimmed.
  auto blankOrSpace = [](char c) { return c == '\0' || IsSpace(static_cast<unsigned char>(c)); };
  const char* v = value;
  size_t vn = valueLength;
  while (vn > 0 && blankOrSpace(*v)) {
    ++v;
    --vn;
  }
  while (vn > 0 && blankOrSpace(v[vn - 1])) {
    --vn;
  }

  IniSection* s = IniFindSection(ini, section);
  IniSection* created = nullptr;  // linked only once nothing can fail any more
  if (s == nullptr) {
    created = NewSection(ini, sectionName);
    s = created;
    ReserveSection(ini);
  }
  auto copy = [](char* out, const char* in, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const char c = in[i];
      out[i] = (c == '\r' || c == '\n' || c == '\0') ? ' ' : c;
    }
  };
  const uint32_t hash = HashTrimmed(keyName);
  IniEntry* e = FindEntry(s, keyName, hash);
  if (e != nullptr) {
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

int32_t IniLoad(IniFile* ini, const char* path) {
  return LoadFile<NarrowFiles>(ini, path);
}
int32_t IniLoadW(IniFile* ini, const WCHAR* path) {
  return LoadFile<WideFiles>(ini, path);
}
int32_t IniSave(const IniFile* ini, const char* path) {
  return SaveFile<NarrowFiles>(ini, path);
}
int32_t IniSaveW(const IniFile* ini, const WCHAR* path) {
  return SaveFile<WideFiles>(ini, path);
}

IniSection* IniFindSection(IniFile* ini, const char* name) {
  if (ini == nullptr || name == nullptr) {
    return nullptr;
  }
  const Text wanted = Trim(name, std::strlen(name));
  const uint32_t hash = HashTrimmed(wanted);
  IniSection* last = ini->lastSection;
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
IniEntry* Lookup(IniFile* ini, const char* section, const char* key) {
  return IniFindKey(IniFindSection(ini, section), key);
}
}  // namespace

int32_t IniKeyExists(IniFile* ini, const char* section, const char* key) {
  return Lookup(ini, section, key) != nullptr ? 1 : 0;
}

int32_t IniGetValue(IniFile* ini, const char* section, const char* key, const char** value) {
  const IniEntry* e = Lookup(ini, section, key);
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

int32_t IniGetUnescapedValue(IniFile* ini, const char* section, const char* key,
                             const char** value) {
  if (value != nullptr) {
    *value = nullptr;
  }
  const IniEntry* e = Lookup(ini, section, key);
  if (e == nullptr) {
    return 0;
  }
  const size_t needed = Unescape(e->value, e->valueLength, nullptr) + 1;
  const size_t wanted = std::max(needed, kScratchMinimum);
  if (ini->scratchSize < needed || ini->scratchSize > needed + kScratchSlack) {
    char* resized = new (std::nothrow) char[wanted];
    if (resized != nullptr) {
      ini->scratch.reset(resized);
      ini->scratchSize = wanted;
    } else if (ini->scratchSize < needed) {
      return kIniErrNoMemory;
    }  // a failed shrink keeps the larger buffer
  }
  ini->scratch[Unescape(e->value, e->valueLength, ini->scratch.get())] = '\0';
  if (value != nullptr) {
    *value = ini->scratch.get();
  }
  return 1;
}

size_t IniScratchSize(const IniFile* ini) {
  return ini != nullptr ? ini->scratchSize : 0;
}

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
  if (e == nullptr || Trim(e->value, e->valueLength).n == 0) {
    return 0;
  }
  uint32_t magnitude = 0;
  bool negative = false;
  if (!IniParseDecimal(e->value, &magnitude, &negative) ||
      magnitude > (negative ? 2147483648u : 2147483647u)) {
    return kIniErrNotInt32;
  }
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
  ini->lastSection = ini->sections[position - 1];
  if (name != nullptr) {
    *name = ini->lastSection->name;
  }
  return 1;
}

uint32_t IniKeyCount(const IniSection* section) {
  return section != nullptr ? static_cast<uint32_t>(section->entries.size()) : 0;
}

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
  std::sort(s->entries.begin(), s->entries.end(), [](const IniEntry* a, const IniEntry* b) {
    return CompareTrimmed(NameOf(a), NameOf(b)) < 0;
  });
  s->entries.RehashAll();
  s->sorted = true;
  s->index.Clear();
  return 1;
}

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
