#pragma once
// The host's allocator library zvsutils (zvsutils.dll on Windows, libzvsutils.so elsewhere).
// Every text or buffer that a host method hands out, and the component record that the module
// hands to the host, is allocated with zvsAlloc and freed with zvsFree. C calling convention,
// undecorated names.
#include <cstdint>

#if defined(_WIN32)
#if defined(ZVSUTILS_BUILD)
#define ZVSUTILS_API __declspec(dllexport)
#else
#define ZVSUTILS_API __declspec(dllimport)
#endif
#else
#define ZVSUTILS_API __attribute__((visibility("default")))
#endif

extern "C" {
// A block of at least size bytes (a zero size gives a distinct block), or null when memory is
// exhausted.
ZVSUTILS_API void* zvsAlloc(uint32_t size);
// Frees a block of zvsAlloc; null does nothing.
ZVSUTILS_API void zvsFree(void* block);
// Blocks allocated and not yet freed in this process: lets tests find leaks across the
// boundary. Not part of the host contract.
ZVSUTILS_API uint32_t zvsLiveBlocks(void);
}
