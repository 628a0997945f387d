// The fault injector.

#include <kowin32/fault.h>

#include "internal.h"

#include <atomic>
#include <mutex>
#include <string.h>
#include <strings.h>

namespace kowin32 {
namespace {

// Counts calls by function and makes chosen ones fail with a preset error. FaultHit reaches its
// slot in g_slots through an Fn value, while the C functions reach the same slot by searching
// kNames, so the names must stand in the order of Fn's values. Arming writes a slot and raises
// g_armed under g_mutex, and FaultHit looks into the slot only while g_armed is nonzero.
const char* const kNames[] = {
#define KOWIN32_FN_NAME(name) #name,
    KOWIN32_FAULT_FUNCTIONS(KOWIN32_FN_NAME)
#undef KOWIN32_FN_NAME
};
constexpr int kFunctions = static_cast<int>(Fn::kCount);

struct Slot {
  std::atomic<uint32_t> calls{0};
  std::atomic<uint32_t> failures{0};
  // Guarded by g_mutex.
  bool armed = false;
  uint32_t armed_at = 0;  // value of `calls` when armed
  uint32_t call = 0;
  uint32_t error = 0;
  bool every_call_from_then = false;
};

Slot g_slots[kFunctions];
// Number of armed functions: the only thing an unarmed call reads besides its counter.
std::atomic<int> g_armed{0};
std::mutex g_mutex;

int IndexOf(const char* function) {
  if (function == nullptr)
    return -1;
  for (int i = 0; i < kFunctions; ++i) {
    if (strcmp(kNames[i], function) == 0)
      return i;
  }
  return -1;
}
}  // namespace

bool FaultHit(Fn fn, DWORD* error) {
  Slot& slot = g_slots[static_cast<int>(fn)];
  uint32_t n = slot.calls.fetch_add(1, std::memory_order_relaxed) + 1;
  if (g_armed.load(std::memory_order_relaxed) == 0)
    return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  // g_armed may count another function, or another thread may just have used up this slot's single
  // failure, so the slot itself decides, under the lock.
  if (!slot.armed)
    return false;
  // Calls are numbered from the arming: armed after 5 calls with `call` 2, the call that brings
  // the counter to 7 gets nth 2 and fails.
  uint32_t nth = n - slot.armed_at;
  if (nth == slot.call || (slot.every_call_from_then && nth > slot.call)) {
    *error = slot.error;
    slot.failures.fetch_add(1, std::memory_order_relaxed);
    // A single failure disarms its slot and lowers g_armed with it, so that later calls can again
    // return before the lock.
    if (!slot.every_call_from_then) {
      slot.armed = false;
      g_armed.fetch_sub(1, std::memory_order_relaxed);
    }
    return true;
  }
  return false;
}

}  // namespace kowin32

using kowin32::g_armed;
using kowin32::g_mutex;
using kowin32::g_slots;

extern "C" {

int kowin32_fault_arm(const char* function, uint32_t call, uint32_t error,
                      int every_call_from_then) {
  int i = kowin32::IndexOf(function);
  if (i < 0)
    return 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  kowin32::Slot& slot = g_slots[i];
  // Arming an armed slot again replaces its settings and must not count it twice.
  if (!slot.armed)
    g_armed.fetch_add(1, std::memory_order_relaxed);
  slot.armed = true;
  slot.armed_at = slot.calls.load(std::memory_order_relaxed);
  slot.call = call == 0 ? 1 : call;
  slot.error = error;
  slot.every_call_from_then = every_call_from_then != 0;
  return 1;
}

// A null name disarms the whole table. The counters stay as they are, unlike in
// kowin32_fault_clear.
void kowin32_fault_disarm(const char* function) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (int i = 0; i < kowin32::kFunctions; ++i) {
    if (function != nullptr && strcmp(kowin32::kNames[i], function) != 0)
      continue;
    if (g_slots[i].armed)
      g_armed.fetch_sub(1, std::memory_order_relaxed);
    g_slots[i].armed = false;
  }
}

void kowin32_fault_clear(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (kowin32::Slot& slot : g_slots) {
    slot.armed = false;
    slot.calls.store(0, std::memory_order_relaxed);
    slot.failures.store(0, std::memory_order_relaxed);
  }
  g_armed.store(0, std::memory_order_relaxed);
}

// An unknown name gives 0, the same as a function not called yet.
uint32_t kowin32_fault_calls(const char* function) {
  int i = kowin32::IndexOf(function);
  return i < 0 ? 0 : g_slots[i].calls.load(std::memory_order_relaxed);
}

uint32_t kowin32_fault_failures(const char* function) {
  int i = kowin32::IndexOf(function);
  return i < 0 ? 0 : g_slots[i].failures.load(std::memory_order_relaxed);
}

}  // extern "C"
