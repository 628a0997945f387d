/*
 * Replaces the global operator new and delete to count the allocations made on behalf of one
 * module, make a chosen one fail and find blocks that were not freed. Arm maps the loaded code and
 * starts a run; from then on Decide classifies the caller of each allocation, Allocate fails or
 * tracks it, and Release forgets freed blocks. Disarm ends counting and failing but leaves
 * tracking on, so later frees still register until Finish returns the number of live blocks. On
 * Windows the functions are stubs and Available returns false.
 */
#include "sweeps/alloc_hook.h"

#ifdef _WIN32

namespace kopxie_sweep {
namespace alloc_hook {
bool Available() {
  return false;
}
void Arm(uint64_t) {}
void Disarm() {}
uint64_t Counted() {
  return 0;
}
bool Failed() {
  return false;
}
size_t Finish() {
  return 0;
}
}  // namespace alloc_hook
}  // namespace kopxie_sweep

#else

#include <execinfo.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

namespace kopxie_sweep {
namespace alloc_hook {
namespace {

// kRuntime marks library code that allocates for someone else, so the search goes on to its
// callers.
enum eKind { kOther, kRuntime, kModule };

struct sRange {
  uintptr_t begin;
  uintptr_t end;
  eKind kind;
};

// Set while the hook runs (its own containers allocate too) and while nothing is armed.
thread_local bool tInside = false;
bool gCounting = false;
bool gTracking = false;
uint64_t gCount = 0;
uint64_t gFailAt = 0;
bool gFailed = false;
// Plain pointers need no constructor, and operator new can run before the objects of this file are
// initialised.
std::vector<sRange>* gRanges = nullptr;
std::unordered_set<void*>* gLive = nullptr;

eKind KindOfObject(const char* path) {
  const char* base = std::strrchr(path, '/');
  // Only the file name is compared, so a folder with a similar name does not count.
  base = base ? base + 1 : path;
  if (std::strstr(base, "koPXIe.zve"))
    return kModule;
  static const char* const kRuntimes[] = {"libstdc++", "libc.so",  "libgcc_s", "libm.so",
                                          "libasan",   "libubsan", "liblsan",  "ld-linux"};
  for (const char* runtime : kRuntimes) {
    if (std::strncmp(base, runtime, std::strlen(runtime)) == 0)
      return kRuntime;
  }
  return kOther;
}

int AddObject(struct dl_phdr_info* info, size_t, void*) {
  const eKind kind = KindOfObject(info->dlpi_name ? info->dlpi_name : "");
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    // Return addresses lie in code, so only executable segments are kept.
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0)
      continue;
    const uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
    gRanges->push_back({begin, begin + ph.p_memsz, kind});
  }
  return 0;
}

eKind KindOf(const void* address) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(address);
  for (const sRange& r : *gRanges) {
    if (a >= r.begin && a < r.end)
      return r.kind;
  }
  return kOther;
}

// Who made the allocation whose operator new returns to `caller`.
eKind Allocator(void* caller) {
  eKind kind = KindOf(caller);
  // An allocation straight from the module or from other code is settled here, without the cost of
  // a backtrace.
  if (kind != kRuntime)
    return kind;
  void* frames[32];
  const int n = backtrace(frames, 32);
  int i = 0;
  // Skips the frames of the hook itself, up to the one that called operator new.
  while (i < n && frames[i] != caller)
    ++i;
  for (++i; i < n; ++i) {
    // A return address points behind the call; one byte back is inside it, even where the call
    // ends a range.
    kind = KindOf(static_cast<char*>(frames[i]) - 1);
    if (kind != kRuntime)
      return kind;
  }
  return kOther;
}

struct sDecision {
  bool fail = false;
  bool track = false;
};

sDecision Decide(void* caller) {
  sDecision d;
  if (!gTracking || tInside)
    return d;
  // Work done while deciding may allocate; those calls return early above instead of recursing.
  tInside = true;
  if (Allocator(caller) == kModule) {
    d.track = true;
    if (gCounting) {
      ++gCount;
      // Counts start at 1, so a run armed with 0 never fails and only counts.
      if (gCount == gFailAt) {
        if (std::getenv("KOPXIE_SWEEP_STACKS")) {
          // Where the failing allocation was made, for the one who reads a finding.
          void* frames[48];
          // Writes straight to standard error without calling malloc, unlike backtrace_symbols.
          backtrace_symbols_fd(frames, backtrace(frames, 48), 2);
        }
        d.fail = true;
        d.track = false;
        gFailed = true;
        // Only one allocation fails per run. What the module allocates while it recovers succeeds
        // and is tracked, but no longer counted.
        gCounting = false;
      }
    }
  }
  tInside = false;
  return d;
}

void Track(void* block) {
  tInside = true;
  gLive->insert(block);
  tInside = false;
}

void Untrack(void* block) {
  if (!gTracking || tInside || !block)
    return;
  tInside = true;
  gLive->erase(block);
  tInside = false;
}

void* Allocate(std::size_t size, void* caller, bool nothrow) {
  const sDecision d = Decide(caller);
  // malloc(0) may return null, which would look like a failure, so at least one byte is asked for.
  void* block = d.fail ? nullptr : std::malloc(size ? size : 1);
  if (!block) {
    if (nothrow)
      return nullptr;
    throw std::bad_alloc();
  }
  if (d.track)
    Track(block);
  return block;
}

void Release(void* block) {
  // Before free: afterwards another thread could get the same address, and its entry would be
  // erased.
  Untrack(block);
  std::free(block);
}

// backtrace() loads the unwinder on its first use, which allocates: done once before any hook.
const bool gWarm = [] {
  void* frames[2];
  backtrace(frames, 2);
  return true;
}();

}  // namespace

bool Available() {
  return gWarm;
}

void Arm(uint64_t failAt) {
  // A run may still be tracking, and the containers below must not record their own memory.
  tInside = true;
  if (!gRanges)
    gRanges = new std::vector<sRange>();
  if (!gLive)
    gLive = new std::unordered_set<void*>();
  // Rebuilt for each run, as the module may have been loaded at another address since.
  gRanges->clear();
  dl_iterate_phdr(AddObject, nullptr);
  gLive->clear();
  gLive->reserve(1 << 14);
  tInside = false;
  gCount = 0;
  gFailAt = failAt;
  gFailed = false;
  gCounting = true;
  gTracking = true;
}

void Disarm() {
  gCounting = false;
}

uint64_t Counted() {
  return gCount;
}

bool Failed() {
  return gFailed;
}

// Example: after Arm(3) two allocations succeed and the third fails; if one of the two is freed,
// the result is 1.
size_t Finish() {
  gCounting = false;
  gTracking = false;
  return gLive ? gLive->size() : 0;
}

}  // namespace alloc_hook
}  // namespace kopxie_sweep

using kopxie_sweep::alloc_hook::Allocate;
using kopxie_sweep::alloc_hook::Release;

void* operator new(std::size_t size) {
  // The return address is taken here because inside Allocate it could point into this operator
  // instead of its caller.
  return Allocate(size, __builtin_return_address(0), false);
}
void* operator new[](std::size_t size) {
  return Allocate(size, __builtin_return_address(0), false);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, __builtin_return_address(0), true);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, __builtin_return_address(0), true);
}
void operator delete(void* block) noexcept {
  Release(block);
}
void operator delete[](void* block) noexcept {
  Release(block);
}
void operator delete(void* block, std::size_t) noexcept {
  Release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  Release(block);
}
// The language calls this form when a constructor throws in a nothrow new expression.
void operator delete(void* block, const std::nothrow_t&) noexcept {
  Release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  Release(block);
}

#endif
