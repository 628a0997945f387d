/*
 * Stores outcomes in status records by one precedence rule, which merging obeys too because it
 * passes the source's fields through the same store operation. The size word is checked before
 * anything past the code is touched, so a shorter record can still carry a bare code. It must
 * therefore be set before a record is used.
 */
#include "support/status.h"

#include <cstring>

namespace {

constexpr size_t kComponentChars = sizeof(sStatus::component) - 1;  // 9
constexpr size_t kFileChars = sizeof(sStatus::file) - 1;            // 100
// 49 + 2 dots + 49 fills exactly the 100 characters of the field, so these lengths must change
// together.
constexpr size_t kFileKeep = 49;  // characters kept at each end of a file text that is too long

bool IsFull(const sStatus& status) {
  return status.size >= kStatusRecordSize;
}

// Copies `text` into a text field, zero-filling the rest (the field stays terminated).
template <size_t N>
void StoreField(char (&field)[N], std::string_view text) {
  std::memset(field, 0, N);
  if (!text.empty())
    std::memcpy(field, text.data(), text.size() < N - 1 ? text.size() : N - 1);
}

std::string_view ReadField(const char* field, size_t capacity) {
  // The search ends at the field's capacity: a 10-byte component without a zero comes back as 10
  // characters, and SetStatus then cuts it to 9.
  const void* end = std::memchr(field, '\0', capacity);
  return std::string_view(field, end ? static_cast<const char*>(end) - field : capacity);
}

}  // namespace

void InitStatus(sStatus& status) {
  std::memset(&status, 0, sizeof status);
  status.size = kStatusRecordSize;
}

bool SetStatus(sStatus& status, int32_t code, std::string_view component, std::string_view file,
               uint32_t line) {
  if (!StatusCodeTakes(status.code, code))
    return false;
  status.code = code;
  if (!IsFull(status))
    return true;
  StoreField(status.component, component.substr(0, kComponentChars));
  if (file.size() > kFileChars) {
    char shortened[kFileChars];
    std::memcpy(shortened, file.data(), kFileKeep);
    std::memcpy(shortened + kFileKeep, "..", 2);
    std::memcpy(shortened + kFileKeep + 2, file.data() + file.size() - kFileKeep, kFileKeep);
    StoreField(status.file, std::string_view(shortened, sizeof shortened));
  } else {
    StoreField(status.file, file);
  }
  status.line = line;
  std::memset(status.details, 0, sizeof status.details);
  return true;
}

bool MergeStatus(sStatus& status, const sStatus& source) {
  const bool sourceFull = IsFull(source);
  const bool changed = SetStatus(status, source.code, StatusComponent(source), StatusFile(source),
                                 sourceFull ? source.line : 0);
  // SetStatus has just zeroed the details, so nothing after the first zero needs copying: a source
  // starting 5, 7, 0, 9 arrives as 5, 7, 0, 0.
  if (changed && sourceFull && IsFull(status)) {
    for (size_t i = 0; i < 10; ++i) {
      status.details[i] = source.details[i];
      if (source.details[i] == 0)
        break;
    }
  }
  return changed;
}

std::string_view StatusComponent(const sStatus& status) {
  if (!IsFull(status))
    return {};
  return ReadField(status.component, sizeof status.component);
}

std::string_view StatusFile(const sStatus& status) {
  if (!IsFull(status))
    return {};
  return ReadField(status.file, sizeof status.file);
}
