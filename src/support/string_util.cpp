/*
 * Converts text between narrow encodings and UTF-16, and wraps the C formatting and scanning
 * calls. Each conversion returns at once on a status that holds an error, builds its result in a
 * local string and swaps it into the output only on success. The path from the system code page to
 * UTF-8 chains the other two conversions, with the status carrying a failure of either step to the
 * caller.
 */
#include "support/string_util.h"

#include <new>

namespace {

void RecordConversionFailure(DWORD error, sStatus& status) {
  KOPXIE_SET_STATUS(
      status, error == ERROR_NO_UNICODE_TRANSLATION ? kConvertErrNoTranslation : kConvertErrFailed);
}

// Lengths handed to the Win32 conversions are ints; longer texts are refused.
bool FitsInt(size_t n) {
  // Leaves room for the largest buffer made below: 268435454 units plus a terminator, times 8
  // bytes, is 2147483640, which still fits an int.
  return n < static_cast<size_t>(INT32_MAX) / 8;
}

}  // namespace

void MultiByteToWide(std::string_view text, tWideString& out, int codePage, sStatus& status) {
  if (StatusHasError(status))
    return;
  // The choice made at the conversion call treats every value but UTF-8 as ANSI, so an unknown
  // selector has to be stopped here.
  if (codePage != kCodePageAnsi && codePage != kCodePageUtf8) {
    KOPXIE_SET_STATUS(status, kConvertErrFailed);
    return;
  }
  if (!FitsInt(text.size())) {
    KOPXIE_SET_STATUS(status, kConvertErrFailed);
    return;
  }
  // The text converts with a terminator of its own, so that the empty text is a valid input
  // and every character of the source gives at most one unit of the result.
  std::string source;
  tWideString result;
  try {
    source.assign(text);
    result.resize(text.size() + 1);
  } catch (const std::bad_alloc&) {
    KOPXIE_SET_STATUS(status, kStatusErrNoMemory);
    return;
  }
  const int units = MultiByteToWideChar(
      codePage == kCodePageUtf8 ? CP_UTF8 : CP_ACP, MB_ERR_INVALID_CHARS, source.c_str(),
      static_cast<int>(source.size() + 1), result.data(), static_cast<int>(result.size()));
  if (units <= 0) {
    RecordConversionFailure(GetLastError(), status);
    return;
  }
  // The count includes the terminator: a two-byte UTF-8 letter plus its zero gives 2 units, cut to
  // 1 here.
  result.resize(static_cast<size_t>(units) - 1);
  out.swap(result);
}

void WideToUtf8(tWideView text, std::string& out, sStatus& status) {
  if (StatusHasError(status))
    return;
  if (!FitsInt(text.size())) {
    KOPXIE_SET_STATUS(status, kConvertErrFailed);
    return;
  }
  tWideString source;
  try {
    source.assign(text);
  } catch (const std::bad_alloc&) {
    KOPXIE_SET_STATUS(status, kStatusErrNoMemory);
    return;
  }
  DWORD error = 0;
  // One UTF-16 unit can need 3 bytes, so the first size may be too small: two euro signs need 7
  // bytes with the zero, fail with 6 and fit in 12.
  for (size_t bytesPerUnit : {2, 4, 8}) {
    std::string result;
    try {
      result.resize(bytesPerUnit * (source.size() + 1));
    } catch (const std::bad_alloc&) {
      KOPXIE_SET_STATUS(status, kStatusErrNoMemory);
      return;
    }
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, source.c_str(), static_cast<int>(source.size() + 1),
                            result.data(), static_cast<int>(result.size()), nullptr, nullptr);
    if (bytes > 0) {
      result.resize(static_cast<size_t>(bytes) - 1);
      out.swap(result);
      return;
    }
    error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER)
      break;
  }
  RecordConversionFailure(error, status);
}

void AnsiToUtf8(std::string_view text, std::string& out, sStatus& status) {
  if (StatusHasError(status))
    return;
  tWideString wide;
  MultiByteToWide(text, wide, kCodePageAnsi, status);
  if (StatusHasError(status))
    return;
  WideToUtf8(wide, out, status);
}

int FormatBoundedV(char* buffer, size_t size, const char* format, va_list args) {
  if (buffer == nullptr || size == 0)
    return 0;
  const int n = std::vsnprintf(buffer, size, format, args);
  buffer[size - 1] = '\0';  // some runtimes leave a truncated result unterminated
  if (n < 0) {
    buffer[0] = '\0';
    return 0;
  }
  // vsnprintf reports the untruncated length, so a 12-character result in a buffer of 8 is
  // returned as 7, the number stored.
  return static_cast<size_t>(n) < size ? n : static_cast<int>(size - 1);
}

int FormatBounded(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = FormatBoundedV(buffer, size, format, args);
  va_end(args);
  return n;
}

int ScanText(const char* text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vsscanf(text, format, args);
  va_end(args);
  return n;
}
