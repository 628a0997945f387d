#include "journal.h"

#include <cstdio>

#include "kopxistack/stand_in.h"
#include "stand_in_win32.h"

namespace kopxistack {

void Record(const std::string& line) {
  // Opened for each line and closed again: the library may be unloaded at any time, and the test
  // reads, empties or removes the file between calls. Append-only access puts every line at the
  // end of the file as it is then, also when two libraries write to it.
  HANDLE file = CreateFileA(kJournalPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return;
  std::string text;
  text.reserve(line.size() + 2);
  text.append(line).append("\r\n");
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

std::string Quote(const char* text) {
  if (!text)
    return "null";
  return std::string("\"") + text + "\"";
}

std::string Dec(int64_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
  return buffer;
}

std::string Hex(uint64_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(value));
  return buffer;
}

}  // namespace kopxistack
