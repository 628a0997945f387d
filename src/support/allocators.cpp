/*
 * Provides memory blocks and a growing string whose failures go into a status record. Append works
 * out the new length, lets Reserve replace the block if needed, and only then copies and updates
 * the length, so a failure on the way leaves the string as it was.
 */
#include "support/allocators.h"

#include <cstring>
#include <functional>

std::unique_ptr<unsigned char[]> AllocateWithStatus(size_t size, sStatus& status) {
  if (StatusHasError(status))
    return nullptr;
  try {
    return std::unique_ptr<unsigned char[]>(new unsigned char[size]);
  } catch (const std::bad_alloc&) {
    KOPXIE_SET_STATUS(status, kStatusErrNoMemory);
    return nullptr;
  }
}

std::unique_ptr<char[]> cAllocator::Allocate(size_t size, sStatus& status) {
  if (StatusHasError(status))
    return nullptr;
  // A request for 0 bytes still yields a block, so null can only mean failure.
  std::unique_ptr<char[]> block(new (std::nothrow) char[size > 0 ? size : 1]);
  if (!block)
    KOPXIE_SET_STATUS(status, kStatusErrNoMemory);
  return block;
}

cStatusString::cStatusString(std::string_view text, sStatus& status) {
  Append(text, status);
}

bool cStatusString::Reserve(uint32_t n, sStatus& status) {
  // A string that never grew has no block, so even n = 0 must allocate: Append writes the
  // terminator into data_ afterwards.
  if (capacity_ != 0 && capacity_ >= n)
    return true;
  // The block holds capacity + 1 bytes, so the capacity stays below the 32-bit limit.
  constexpr uint64_t kMaxCapacity = UINT32_MAX - 1;
  // Computed in 64 bits so that adding half cannot wrap. A capacity of 127 asked for 128 grows to
  // 190, in a block of 191 bytes.
  uint64_t grown = uint64_t{capacity_} + capacity_ / 2;
  uint64_t capacity = n;
  if (capacity < 127)
    capacity = 127;
  if (capacity < grown)
    capacity = grown;
  if (capacity > kMaxCapacity)
    capacity = kMaxCapacity;
  // After the clamp, capacity is below n only for n = UINT32_MAX, which has no room left for the
  // terminator.
  if (capacity < n || capacity + 1 > SIZE_MAX) {
    KOPXIE_SET_STATUS(status, kStatusErrNoMemory);
    return false;
  }
  std::unique_ptr<char[]> block = cAllocator::Allocate(static_cast<size_t>(capacity + 1), status);
  if (!block)
    return false;
  // Copies the terminator too; for a string without a block this is the single zero byte of "".
  std::memcpy(block.get(), data(), length_ + 1);
  data_ = std::move(block);
  capacity_ = static_cast<uint32_t>(capacity);
  return true;
}

void cStatusString::Append(std::string_view text, sStatus& status) {
  if (StatusHasError(status))
    return;
  if (text.size() > UINT32_MAX - length_) {
    KOPXIE_SET_STATUS(status, kStatusErrNoMemory);
    return;
  }
  const uint32_t n = length_ + static_cast<uint32_t>(text.size());
  // A range inside this string's own text moves with it when the block is replaced.
  const char* base = data();
  // std::less gives a total order even for pointers into unrelated blocks, where the plain
  // operator promises none.
  const std::less<const char*> before;
  const bool own =
      !text.empty() && !before(text.data(), base) && before(text.data(), base + length_);
  const size_t offset = own ? static_cast<size_t>(text.data() - base) : 0;
  if (!Reserve(n, status))
    return;
  if (own)
    text = std::string_view(data_.get() + offset, text.size());
  if (!text.empty())
    std::memcpy(data_.get() + length_, text.data(), text.size());
  length_ = n;
  data_[length_] = '\0';
}
