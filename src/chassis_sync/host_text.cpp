/*
 * Converts text between UTF-16 and the system code page, calling the Windows function twice: once
 * for the size, once to fill a string of that size. A failed size query yields empty text.
 */
#include "chassis_sync/host_text.h"

#include <vector>

std::string NarrowFromHost(const tWideString& text) {
  if (text.empty()) {
    return std::string();
  }
  // With an explicit length, no terminating null is counted or written.
  const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  if (size <= 0) {
    return std::string();
  }
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], size, nullptr,
                      nullptr);
  return out;
}

tWideString WideForHost(const std::string& text) {
  if (text.empty()) {
    return tWideString();
  }
  // A length of zero would be an error here, hence the early return.
  const int size =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) {
    return tWideString();
  }
  tWideString out(static_cast<size_t>(size), 0);
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], size);
  return out;
}
