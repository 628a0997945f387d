/*
 * Two stateless structs expose the same static calls over the narrow and the wide Win32 functions,
 * so a template that takes one of them as its parameter serves either path type through Char. What
 * Open returns can be given to a Handle, which then owns it and closes it once. Failures come back
 * as return values.
 */
#pragma once
// Inside the INI engine: the platform's file functions, narrow and wide, for the loader and
// the safe rewrite.
#include <cstddef>

#include "support/win32.h"

namespace ini_engine {

struct NarrowFiles {
  using Char = char;
  static HANDLE Open(const char* path, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  static DWORD Attributes(const char* path) { return GetFileAttributesA(path); }
  static BOOL Move(const char* from, const char* to) {
    // Without the replace flag the move would fail whenever the target already exists.
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING);
  }
  static BOOL Remove(const char* path) { return DeleteFileA(path); }
};

struct WideFiles {
  using Char = WCHAR;
  static HANDLE Open(const WCHAR* path, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  static DWORD Attributes(const WCHAR* path) { return GetFileAttributesW(path); }
  static BOOL Move(const WCHAR* from, const WCHAR* to) {
    return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING);
  }
  static BOOL Remove(const WCHAR* path) { return DeleteFileW(path); }
};

template <typename Char>
size_t Length(const Char* s) {
  // Counts characters, not bytes, so a WCHAR text occupies twice this number.
  size_t n = 0;
  while (s[n] != 0) {
    ++n;
  }
  return n;
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  bool Close() {
    if (h_ == INVALID_HANDLE_VALUE) {
      return true;
    }
    const BOOL ok = CloseHandle(h_);
    // Cleared even when CloseHandle fails, so the destructor does not close again after an
    // explicit Close.
    h_ = INVALID_HANDLE_VALUE;
    return ok != FALSE;
  }

 private:
  HANDLE h_;
};

}  // namespace ini_engine
