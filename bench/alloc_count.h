#pragma once
// Counts the heap allocations of the whole process (malloc, calloc, realloc, and operator new,
// which reaches malloc), for benchmarks that report allocations per iteration.
#include <cstdint>

namespace bench {

uint64_t Allocations();

}  // namespace bench
