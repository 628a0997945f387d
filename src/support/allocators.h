#pragma once
// Allocation that reports through a status record instead of throwing. With an error in the
// status on entry nothing is allocated; running out of memory records -52000.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "support/status.h"

// A block of `size` bytes from the standard allocator, or null (status -52000).
std::unique_ptr<unsigned char[]> AllocateWithStatus(size_t size, sStatus& status);

// v resized to `count` elements; false (status -52000) when memory runs out or the count is
// beyond what a vector of T can hold, with v unchanged.
template <class T>
bool ResizeWithStatus(std::vector<T>& v, size_t count, sStatus& status) {
  if (StatusHasError(status))
    return false;
  try {
    v.resize(count);
    return true;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  KOPXIE_SET_STATUS(status, kStatusErrNoMemory);
  return false;
}

class cAllocator {
 public:
  // max(size, 1) bytes without raising, or null (status -52000).
  static std::unique_ptr<char[]> Allocate(size_t size, sStatus& status);
};

// A growable 8-bit text that reports through a status record. Invariants: data() is always
// zero-terminated; capacity() counts characters without the terminator; a string that never
// grew has capacity 0 and reads as "".
class cStatusString {
 public:
  cStatusString() = default;
  // A string holding `text`; with an error in the status (or on failure) the empty string.
  cStatusString(std::string_view text, sStatus& status);

  // Copies `text` after the current contents. A length beyond 32 bits or a failed allocation
  // records -52000 and leaves the string as it was.
  void Append(std::string_view text, sStatus& status);

  const char* data() const { return data_ ? data_.get() : ""; }
  std::string_view view() const { return std::string_view(data(), length_); }
  uint32_t capacity() const { return capacity_; }
  uint32_t length() const { return length_; }

 private:
  // Room for n characters: the capacity stays when it suffices and is not 0; otherwise it
  // becomes the largest of n, 127 and one and a half times the old capacity.
  bool Reserve(uint32_t n, sStatus& status);

  std::unique_ptr<char[]> data_;
  uint32_t capacity_ = 0;
  uint32_t length_ = 0;
};
