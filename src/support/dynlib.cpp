/*
 * Loads libraries and looks up functions, turning a Win32 failure into a JSON description in the
 * payload. kodynlib_load first widens the name with DecodeUtf8Lenient; both entry points then hand
 * the error code to RecordWin32Failure, which starts the record through RecordPlace and adds the
 * nested debug and system details. Each step passes on an insertion point, so the order of the
 * calls fixes the order of the members.
 */
#include "support/dynlib.h"

#include <memory>
#include <new>
#include <string>

namespace {

// Length of the valid UTF-8 sequence at the start of `s` with its code point, or 0.
size_t DecodeSequence(std::string_view s, uint32_t& cp) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  // Needs a non-empty text; the loop in DecodeUtf8Lenient guarantees it.
  const unsigned char lead = byte(0);
  size_t n;
  uint32_t min;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    // min is the smallest code point that needs n bytes. The bytes C0 80 decode to 0, which is
    // below 0x80, so this overlong form is refused at the end.
    n = 2, min = 0x80, cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 3, min = 0x800, cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 4, min = 0x10000, cp = lead & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n)
    return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80)
      return 0;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))
    return 0;
  return n;
}

// FormatMessageA with FORMAT_MESSAGE_ALLOCATE_BUFFER hands out a buffer that must be released with
// LocalFree, not delete.
struct LocalFreeDeleter {
  void operator()(char* p) const { LocalFree(p); }
};

// The system's message for a Win32 error, or the empty text when it has none.
std::string SystemMessage(DWORD error) {
  char* raw = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&raw), 0,
      nullptr);
  // Takes ownership before the result is examined, so the buffer is freed on every way out,
  // including a failed copy.
  const std::unique_ptr<char, LocalFreeDeleter> message(raw);
  if (n == 0 || !message)
    return std::string();
  try {
    return std::string(message.get(), n);
  } catch (const std::bad_alloc&) {
    return std::string();
  }
}

// The members every failure starts with; gives the insertion point after "component".
tPayloadInsertion RecordPlace(sErrorPayload& payload, int32_t code, const char* errorConstant,
                              const char* file, uint32_t line) {
  tPayloadInsertion at = PayloadSetError(payload, code);
  at = PayloadAddText(at, "error_constant", errorConstant, payload);
  at = PayloadAddText(at, "file", file, payload);
  at = PayloadAddUnsigned(at, "line", line, payload);
  return PayloadAddText(at, "component", kStatusComponent, payload);
}

void RecordWin32Failure(sErrorPayload& payload, DWORD error, const char* debugKey,
                        std::string_view debugValue, const char* file, uint32_t line) {
  tPayloadInsertion at =
      RecordPlace(payload, kDynlibErrInvalidParameter, "koplexerr_invalidParameter", file, line);
  if (!at)
    return;
  const std::string message = SystemMessage(error);
  tPayloadInsertion debug = PayloadAddObject(at, "kodynlib_debug", payload);
  debug = PayloadAddText(debug, "debug", "failed to kodynlib_load library", payload);
  debug = PayloadAddText(debug, debugKey, debugValue, payload);
  // PayloadAfterObject steps out of "kodynlib_debug", making "internal_error" its sibling instead
  // of a member nested in it.
  tPayloadInsertion internal =
      PayloadAddObject(PayloadAfterObject(debug), "internal_error", payload);
  internal = PayloadAddText(internal, "api", "win32", payload);
  internal = PayloadAddUnsigned(internal, "code", error, payload);
  if (!message.empty())
    PayloadAddText(internal, "string", message, payload);
}

// Expands to two arguments, file and line. Used at the call site, it records the line in
// kodynlib_load or kodynlib_symbol and not one inside the helpers.
#define KOPXIE_HERE_UNIT ::StatusSourceUnit(__FILE__), __LINE__

}  // namespace

bool DecodeUtf8Lenient(std::string_view text, tWideString& out) {
  try {
    out.clear();
    while (!text.empty()) {
      uint32_t cp = 0;
      size_t n = DecodeSequence(text, cp);
      if (n == 0) {
        // A stray byte E9 becomes the unit 0x00E9, and decoding resumes with the very next byte,
        // so one bad byte does not swallow what follows it.
        cp = static_cast<unsigned char>(text[0]);
        n = 1;
      }
      if (cp > 0xFFFF) {
        // The 20 bits above 0x10000 are split in two halves of 10: 0x1F600 becomes D83D and DE00.
        out += static_cast<WCHAR>(0xD800 + ((cp - 0x10000) >> 10));
        out += static_cast<WCHAR>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        out += static_cast<WCHAR>(cp);
      }
      text.remove_prefix(n);
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

HMODULE kodynlib_load(const char* utf8Name, sErrorPayload& payload) {
  if (PayloadHasError(payload))
    return nullptr;
  const std::string_view name = utf8Name ? utf8Name : "";
  tWideString wide;
  if (!DecodeUtf8Lenient(name, wide)) {
    RecordPlace(payload, kStatusErrNoMemory, "koplexerr_memoryFull", KOPXIE_HERE_UNIT);
    return nullptr;
  }
  HMODULE library = LoadLibraryExW(wide.c_str(), nullptr, 0);
  if (library)
    return library;
  // Read directly after the failed call, because later system calls may overwrite the thread's
  // last error.
  const DWORD error = GetLastError();
  if (PayloadHasError(payload))
    return nullptr;
  RecordWin32Failure(payload, error, "path", name, KOPXIE_HERE_UNIT);
  return nullptr;
}

FARPROC kodynlib_symbol(HMODULE library, const char* name, sErrorPayload& payload) {
  if (PayloadHasError(payload))
    return nullptr;
  FARPROC function = GetProcAddress(library, name);
  if (function)
    return function;
  const DWORD error = GetLastError();
  // A null name is replaced by "", since a string_view must not be built from a null pointer.
  RecordWin32Failure(payload, error, "kodynlib_symbol", name ? name : "", KOPXIE_HERE_UNIT);
  return nullptr;
}
