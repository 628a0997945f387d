// zvsutils: the host's allocator library.
#define ZVSUTILS_BUILD
#include "host/zvs_alloc.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<uint32_t> gLiveBlocks{0};
}

extern "C" {

void* zvsAlloc(uint32_t size) {
  // Size 0 asks for one byte, so null always means failure.
  void* p = std::malloc(size ? size : 1);
  if (p)
    ++gLiveBlocks;
  return p;
}

void zvsFree(void* block) {
  // Null was never counted, so it must not lower the counter.
  if (!block)
    return;
  --gLiveBlocks;
  std::free(block);
}

uint32_t zvsLiveBlocks(void) {
  return gLiveBlocks.load();
}
}
