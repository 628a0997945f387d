/*
 * Loads a library by name, looks up functions in it and turns failures into a CDllWrapperException
 * that carries the Windows error code and the name asked for.
 */
#include "files/dll_wrapper.h"

CDllWrapper::~CDllWrapper() {
  if (module_)
    FreeLibrary(module_);
}

void CDllWrapper::Load(const char* name) {
  // The old library goes first and module_ is cleared, so a failed load leaves the wrapper empty
  // instead of on the old library.
  if (module_) {
    FreeLibrary(module_);
    module_ = nullptr;
  }
  HMODULE module = LoadLibraryA(name);
  if (!module) {
    const uint32_t error = GetLastError();
    throw CDllWrapperException{CDllWrapperException::kLoadFailed, error, name ? name : ""};
  }
  module_ = module;
}

FARPROC CDllWrapper::GetSymbol(const char* name) {
  if (!module_)
    throw CDllWrapperException{CDllWrapperException::kSymbolMissing, ERROR_INVALID_HANDLE,
                               name ? name : ""};
  FARPROC function = GetProcAddress(module_, name);
  if (!function) {
    const uint32_t error = GetLastError();
    throw CDllWrapperException{CDllWrapperException::kSymbolMissing, error, name ? name : ""};
  }
  return function;
}
