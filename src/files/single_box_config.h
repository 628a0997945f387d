#pragma once
// sbconfig.ini in the PXI directory records whether the system is configured as a single-box
// system:
//   [SingleBoxSystem]
//   Configured = <signed 32-bit decimal>      not 0: a single-box system
// The file is read anew at every call and never written.
#include <cstdint>

constexpr int32_t kSingleBoxErrNoMemory = -50352;    // the INI object cannot be created
constexpr int32_t kSingleBoxErrUnreadable = -50207;  // the file exists but cannot be read
constexpr int32_t kSingleBoxErrNotNumber = -50209;   // "Configured" is not a number

// True exactly when the file says Configured is a non-zero number. Anything short of that
// answers false: a missing file, section or key is no failure; the failures above, and
// -146102 when the PXI directory is not in the registry, are written into result (a result
// already negative is kept). A result negative on entry: false, and nothing is read.
bool IsSingleBoxSystem(int32_t& result);
