#pragma once
// Inside the INI engine: the arena that holds everything of one object.
#include <cstddef>
#include <new>

namespace ini_engine {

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

}  // namespace ini_engine
