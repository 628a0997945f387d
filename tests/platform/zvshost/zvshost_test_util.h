#pragma once
#include <string>

#include "host/call_wrappers.h"
#include "zvshost/host.h"

// ASCII text at the host boundary.
inline tWideString W(const char* text) {
  tWideString r;
  for (; *text; ++text)
    r.push_back(static_cast<WCHAR>(*text));
  return r;
}

// The thread's error information as (description, source), or ("<none>", "") when there is none.
inline std::pair<std::string, std::string> TakeErrorInfo() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != 0 || !info)
    return {"<none>", ""};
  BSTR d = nullptr, s = nullptr;
  info->GetDescription(&d);
  info->GetSource(&s);
  auto text = [](BSTR b) {
    zvshost::Text t;
    for (UINT i = 0; b && i < SysStringLen(b); ++i)
      t.push_back(static_cast<char16_t>(b[i]));
    return zvshost::Utf8FromUtf16(t);
  };
  std::pair<std::string, std::string> r{text(d), text(s)};
  SysFreeString(d);
  SysFreeString(s);
  info->Release();
  return r;
}
