#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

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

// Memory exhausted: recorded by every support operation that cannot get memory.
constexpr int32_t kStatusErrNoMemory = -52000;

// The component that this module records in every status it reports.
constexpr const char kStatusComponent[] = "koPXIe";

// The source unit recorded for a report: the file name of `path` without its folders, so that
// no build machine's path ends up in a status.
constexpr const char* StatusSourceUnit(const char* path) {
  const char* unit = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\')
      unit = p + 1;
  }
  return unit;
}

// Records `code` in `status` with this module's component and the place of the macro's use.
// Every error this module produces is born through it, so that the record tells where it came
// from. Evaluates to the result of SetStatus.
#define KOPXIE_SET_STATUS(status, code) \
  ::SetStatus((status), (code), ::kStatusComponent, ::StatusSourceUnit(__FILE__), __LINE__)

// A fresh record: size 164, code 0, texts empty, line 0, details empty.
void InitStatus(sStatus& status);

// True when the record holds an error (a negative code).
inline bool StatusHasError(const sStatus& status) {
  return status.code < 0;
}

// Whether a record holding `current` takes `next`: a record at 0 takes any other code, a
// record holding a warning takes only an error, a record holding an error keeps it.
constexpr bool StatusCodeTakes(int32_t current, int32_t next) {
  return current == 0 ? next != 0 : current > 0 ? next < 0 : false;
}

// Records `code` unless an earlier outcome outranks it: a record at 0 takes any other code, a
// record holding a warning takes only an error, a record holding an error keeps it. Returns
// whether the record changed. When it takes the code and its size word is at least 164, it
// also stores the first 9 characters of `component`, `file` (one of more than 100 characters
// as its first 49, "..", and its last 49) and `line`, and empties the details.
bool SetStatus(sStatus& status, int32_t code, std::string_view component, std::string_view file,
               uint32_t line);

// SetStatus with the code, component, file and line of `source`; when that changed `status`
// and both records are full (size >= 164), the details words of `source` up to and including
// the first zero word are copied too. The texts of `source` are read within their fields, so
// a record filled by another library without terminators is safe to merge.
bool MergeStatus(sStatus& status, const sStatus& source);

// The texts of a full record as stored, read within their fields (never past them, even when
// the record lacks its terminators). Empty for a record whose size word is below 164.
std::string_view StatusComponent(const sStatus& status);
std::string_view StatusFile(const sStatus& status);
