#pragma once
#include <string>

#include "host/call_wrappers.h"

inline tWideString W(const char* text) {
  tWideString r;
  for (; *text; ++text)
    r.push_back(static_cast<WCHAR>(*text));
  return r;
}

inline std::string Narrow(const tWideString& text) {
  std::string r;
  for (WCHAR c : text)
    r.push_back(static_cast<char>(c));
  return r;
}

// The reference count of a COM object, read by an AddRef/Release pair.
inline ULONG RefCount(IUnknown* object) {
  object->AddRef();
  return object->Release();
}
