#pragma once
#include <cstddef>
#include <cstdint>

// sStatus: the status record that travels down a chain of calls below the host-facing code.
// It is also the status argument of the PXI service library, so its layout is a binary
// interface (164 bytes, little-endian):
//
//   offset size field
//   0      4    size       164 for a full record; fields from offset 8 on are used only when
//                          size >= 164
//   4      4    code       0 success, > 0 warning, < 0 error
//   8      10   component  zero-terminated, at most 9 characters ("koPXIe" for this module)
//   18     101  file       zero-terminated, at most 100 characters: the reporting source unit
//   119    1    (padding)
//   120    4    line       line in that source unit
//   124    40   details    ten words, a list ended by the first zero word
//
// The first error recorded wins: an operation that receives a record holding an error does
// nothing, and later errors, warnings and successes never overwrite it.
struct sStatus {
  uint32_t size;
  int32_t code;
  char component[10];
  char file[101];
  char padding;
  uint32_t line;
  uint32_t details[10];
};

static_assert(sizeof(sStatus) == 164, "sStatus is a 164-byte binary record");
static_assert(offsetof(sStatus, size) == 0, "sStatus layout");
static_assert(offsetof(sStatus, code) == 4, "sStatus layout");
static_assert(offsetof(sStatus, component) == 8, "sStatus layout");
static_assert(offsetof(sStatus, file) == 18, "sStatus layout");
static_assert(offsetof(sStatus, line) == 120, "sStatus layout");
static_assert(offsetof(sStatus, details) == 124, "sStatus layout");

constexpr uint32_t kStatusRecordSize = 164;
