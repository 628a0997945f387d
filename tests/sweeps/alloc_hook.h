#pragma once
// The memory exhaustion hook of the sweeps (native builds): this test executable replaces the
// global operator new and delete, and every allocation that the loaded module makes itself
// (directly, or through the standard library on the module's behalf) is counted; the one armed
// fails as if memory had run out (std::bad_alloc, or null from the nothrow forms). Allocations
// of the host, the platform layer and the PXI stand-ins are neither counted nor failed: a real
// host answers for its own memory with result codes, never by throwing into the module.
//
// Who allocates is read from the call stack: the innermost frame that is neither the standard
// C or C++ library nor a sanitizer runtime decides. The module's blocks are also tracked from
// Arm to Finish, so that blocks it never gave back can be found once it is unloaded. With
// KOPXIE_SWEEP_STACKS set, the stack of the failing allocation goes to the standard error.
#include <cstddef>
#include <cstdint>

namespace kopxie_sweep {
namespace alloc_hook {

// False where there is no hook (the Windows build).
bool Available();
// Starts counting and tracking the module's allocations (call it with the module loaded: its
// place in memory is read here). failAt > 0: the module's allocation with that number fails.
void Arm(uint64_t failAt);
// Stops counting and failing; tracking goes on until Finish.
void Disarm();
// The module's allocations counted since Arm (up to the failed one, when one failed).
uint64_t Counted();
// True when the armed allocation was reached and failed.
bool Failed();
// Stops tracking; the number of blocks the module allocated since Arm that are still live.
size_t Finish();

}  // namespace alloc_hook
}  // namespace kopxie_sweep
