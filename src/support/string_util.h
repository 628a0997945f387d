#pragma once
// Text conversions between the system code page, UTF-8 and UTF-16, and bounded formatting and
// scanning. The conversions report through a status record: with an error in it on entry they
// do nothing; failures record -52000 (memory), -313325 (a character the target encoding cannot
// represent, or an invalid sequence) or -313328 (any other failure) and leave `out` unchanged.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "support/status.h"
#include "support/win32.h"

#if defined(__MINGW_PRINTF_FORMAT)
#define KOPXIE_PRINTF_FORMAT(f, a) __attribute__((format(__MINGW_PRINTF_FORMAT, f, a)))
#define KOPXIE_SCANF_FORMAT(f, a) __attribute__((format(__MINGW_SCANF_FORMAT, f, a)))
#else
#define KOPXIE_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#define KOPXIE_SCANF_FORMAT(f, a) __attribute__((format(scanf, f, a)))
#endif

// UTF-16 text as the platform's wide functions take it (WCHAR: wchar_t on Windows, char16_t
// elsewhere).
using tWideString = std::basic_string<WCHAR>;
using tWideView = std::basic_string_view<WCHAR>;

constexpr int32_t kConvertErrNoTranslation = -313325;
constexpr int32_t kConvertErrFailed = -313328;

// Code page selectors of MultiByteToWide.
constexpr int kCodePageAnsi = 0;  // the system's ANSI code page
constexpr int kCodePageUtf8 = 1;

// out := `text` converted from the selected code page to UTF-16. Invalid input is an error
// (-313325), never replaced. An unknown selector gives -313328.
void MultiByteToWide(std::string_view text, tWideString& out, int codePage, sStatus& status);

// out := `text` converted from UTF-16 to UTF-8.
void WideToUtf8(tWideView text, std::string& out, sStatus& status);

// out := `text` converted from the system code page to UTF-8.
void AnsiToUtf8(std::string_view text, std::string& out, sStatus& status);

// Formats like snprintf into `buffer` of `size` bytes, always terminated when size > 0, and
// gives the number of characters written (a longer result is truncated to size - 1).
int FormatBounded(char* buffer, size_t size, const char* format, ...) KOPXIE_PRINTF_FORMAT(3, 4);
int FormatBoundedV(char* buffer, size_t size, const char* format, va_list args);

// The standard formatted scan of `text` (sscanf): the number of values assigned, or EOF when
// the text ends before the first conversion.
int ScanText(const char* text, const char* format, ...) KOPXIE_SCANF_FORMAT(2, 3);
