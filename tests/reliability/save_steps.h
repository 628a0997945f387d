#pragma once
// Natively, the test executable defines the file functions that a save calls (CreateFileA,
// WriteFile, FlushFileBuffers, CloseHandle, MoveFileExA, DeleteFileA, GetFileAttributesA) and
// passes each call on to the platform layer. While a stop is armed, the process kills itself
// with SIGKILL right before or right after one chosen call, or in the middle of a write (half
// of the bytes written), as a power cut or a killed host would: no cleanup, no handle closed.
#include <cstdint>
#include <string>

namespace reliability {

enum class eStop { kBefore, kAfter, kMidWrite };

// Arms a stop at call `call` (1 = the next wrapped call) of the wrapped functions.
void ArmStop(uint32_t call, eStop where);
void DisarmStop();
// Wrapped calls since the last ArmStop or ResetCalls.
uint32_t WrappedCalls();
void ResetCalls();
// The name of wrapped call n of the last recorded sequence (1-based), for messages.
std::string WrappedCallName(uint32_t n);

}  // namespace reliability
