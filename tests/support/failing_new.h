#pragma once
// Memory that runs out on request, for the suites that check what the module does then.
// Include this header in exactly one source file of a test executable: it replaces that
// executable's global operator new and delete. Allocations are plain malloc until
// failing_new::Arm(n); then the n-th allocation from there fails (std::bad_alloc, or null from
// the nothrow forms) and the hook disarms itself.
#include <cstdlib>
#include <new>

namespace failing_new {

inline bool gArmed = false;
inline unsigned gCountdown = 0;

inline void Arm(unsigned n) {
  gCountdown = n;
  gArmed = n != 0;
}
inline void Disarm() {
  gArmed = false;
}
// True while the armed allocation has not been reached.
inline bool Armed() {
  return gArmed;
}

inline void* Allocate(std::size_t size) {
  if (gArmed && --gCountdown == 0) {
    gArmed = false;
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(size ? size : 1))
    return block;
  throw std::bad_alloc();
}

inline void* AllocateOrNull(std::size_t size) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace failing_new

void* operator new(std::size_t size) {
  return failing_new::Allocate(size);
}
void* operator new[](std::size_t size) {
  return failing_new::Allocate(size);
}
// The nothrow forms too, so that every block the replaced deletes free came from malloc.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return failing_new::AllocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return failing_new::AllocateOrNull(size);
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}
