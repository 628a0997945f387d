#pragma once
// A library loaded at run time and the functions looked up in it. Failures are thrown as
// CDllWrapperException; the library is freed when the wrapper goes.
#include <cstdint>
#include <string>

#include "support/win32.h"

// Thrown by value when a library or one of its functions cannot be had.
struct CDllWrapperException {
  enum eKind : uint32_t {
    kLoadFailed = 0,    // the library could not be loaded
    kSymbolMissing = 1  // a function could not be found
  };
  uint32_t kind;
  uint32_t error;    // GetLastError of the failed call
  std::string name;  // the library's file name, or the function's lookup name
};

class CDllWrapper {
 public:
  CDllWrapper() = default;
  CDllWrapper(const CDllWrapper&) = delete;
  CDllWrapper& operator=(const CDllWrapper&) = delete;
  // Frees the library when one is loaded.
  virtual ~CDllWrapper();

  // LoadLibraryA(name); a library loaded before is freed first. Throws kLoadFailed.
  void Load(const char* name);
  // GetProcAddress on the loaded library; never cached. Throws kSymbolMissing (with error 6,
  // ERROR_INVALID_HANDLE, when no library is loaded).
  FARPROC GetSymbol(const char* name);

  HMODULE module() const { return module_; }

 protected:
  HMODULE module_ = nullptr;  // null while no library is loaded
};
