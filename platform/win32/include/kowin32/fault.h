#pragma once
// Fault injection for tests: make calls of a named platform function fail with a chosen Win32
// error, as if the system had refused them. Process-wide, safe across threads, and a single
// relaxed atomic load per call while nothing is armed.
//
// Function names are those of <kowin32/windows.h> ("MoveFileExA", "CreateFileW",
// "LoadLibraryExW", "RegOpenKeyExA", ...). A failing call returns what the real function
// returns on failure (FALSE, INVALID_HANDLE_VALUE, null, 0, INVALID_FILE_ATTRIBUTES, or the
// error itself for the registry functions, an HRESULT made from it for the COM ones) and sets
// the last error to the chosen code.

#include <stdint.h>

#if defined(__GNUC__)
#define KOWIN32_FAULT_API __attribute__((visibility("default")))
#else
#define KOWIN32_FAULT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Arms `function`: its call number `call` (1 = the next call) fails with `error`; when
// `every_call_from_then` is non-zero, so does every later call until cleared. Returns 0 for
// a function name the layer does not know, 1 otherwise. Arming again replaces the earlier
// arming of that function.
KOWIN32_FAULT_API int kowin32_fault_arm(const char* function, uint32_t call, uint32_t error,
                                        int every_call_from_then);
// Disarms `function` (null: every function) and leaves the call counters alone.
KOWIN32_FAULT_API void kowin32_fault_disarm(const char* function);
// Disarms everything and resets every call counter.
KOWIN32_FAULT_API void kowin32_fault_clear(void);
// Calls of `function` since the process started or the last kowin32_fault_clear, failed
// ones included; 0 for an unknown name.
KOWIN32_FAULT_API uint32_t kowin32_fault_calls(const char* function);
// Calls of `function` that the injector made fail since the last kowin32_fault_clear.
KOWIN32_FAULT_API uint32_t kowin32_fault_failures(const char* function);
// The access mask that the last RegOpenKeyExA call asked for, so that a test can tell which
// registry view a caller chose (KEY_WOW64_32KEY); 0 before the first call.
KOWIN32_FAULT_API uint32_t kowin32_registry_last_open_access(void);

#ifdef __cplusplus
}
#endif
