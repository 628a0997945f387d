#pragma once
// Loading a library and resolving its functions at run time without throwing: failures are
// reported into an error payload whose text describes them, with the system's own message for
// the Win32 error. A failed load gives
//   {"error_constant":"koplexerr_invalidParameter","file":"dynlib.cpp","line":N,
//    "component":"koPXIe","kodynlib_debug":{"debug":"failed to kodynlib_load library",
//    "path":"<name>"},"internal_error":{"api":"win32","code":126,"string":"<message>"}}
// and a missing function the same with "kodynlib_symbol":"<name>" in place of "path".
#include <string_view>

#include "support/error_payload.h"
#include "support/string_util.h"
#include "support/win32.h"

constexpr int32_t kDynlibErrInvalidParameter = -52005;  // library or function not found

// The library `utf8Name` loaded with LoadLibraryExW (no flags), or null: nothing happens when
// the payload holds an error on entry; a failed load records -52005 (an error already in the
// payload by then is kept); running out of memory for the name records -52000.
HMODULE kodynlib_load(const char* utf8Name, sErrorPayload& payload);

// The address of `name` in `library`, or null: nothing happens when the payload holds an error
// on entry; a missing function records -52005.
FARPROC kodynlib_symbol(HMODULE library, const char* name, sErrorPayload& payload);

// `text` decoded from UTF-8 into out: one- to four-byte sequences, code points above 0xFFFF as
// surrogate pairs, and a byte that starts no valid sequence (overlong forms, surrogates and
// values above 0x10FFFF are not valid) taken as the unit of its own value. False only when
// memory runs out, with out unspecified.
bool DecodeUtf8Lenient(std::string_view text, tWideString& out);
