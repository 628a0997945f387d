/*
 * Defines seven Win32 file functions in the test executable itself, so that the calls a save makes
 * land here before they reach the platform's own definitions. A wrapper takes a number from Enter,
 * calls the next definition and hands the number to Leave; the process dies at the point where
 * number and position match what ArmStop set. The wrappers share one counter, so different
 * functions are numbered in a single sequence. On Windows nothing here is compiled.
 */
#include "save_steps.h"

#ifndef _WIN32
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "support/win32.h"

namespace reliability {
namespace {

std::atomic<uint32_t> gCalls{0};
// Call numbers start at 1, so 0 means that no stop is armed.
std::atomic<uint32_t> gStopAt{0};
std::atomic<int> gWhere{0};
std::mutex gNamesLock;
// The name of call n is at n - 1. Resetting the counter keeps the names: after runs of 12 and then
// 5 calls, entries 6 to 12 are still from the first run.
std::vector<std::string> gNames;

[[noreturn]] void Die() {
  // SIGKILL cannot be caught, so no destructor, exit handler or stream flush runs.
  kill(getpid(), SIGKILL);
  _exit(111);  // not reached
}

// The next call's number; kills the process when the stop is before it.
uint32_t Enter(const char* name) {
  // The result of the increment is kept, not read again, so that two threads never share a number.
  const uint32_t n = ++gCalls;
  {
    std::lock_guard<std::mutex> lock(gNamesLock);
    // Threads may take the lock out of order: call 5 can come before call 4, so the list grows to
    // n instead of by one.
    if (gNames.size() < n)
      gNames.resize(n);
    gNames[n - 1] = name;
  }
  if (n == gStopAt.load() && gWhere.load() == static_cast<int>(eStop::kBefore))
    Die();
  return n;
}

void Leave(uint32_t n) {
  if (n == gStopAt.load() && gWhere.load() == static_cast<int>(eStop::kAfter))
    Die();
}

template <typename F>
F Next(const char* name) {
  // RTLD_NEXT searches the objects after this one; an ordinary lookup could find the wrapper
  // itself and recurse.
  void* f = dlsym(RTLD_NEXT, name);
  if (f == nullptr)
    std::abort();
  return reinterpret_cast<F>(f);
}

}  // namespace

void ArmStop(uint32_t call, eStop where) {
  gCalls = 0;
  gWhere = static_cast<int>(where);
  // Stored last: coming from a disarmed state, no call can match before count and position are in
  // place.
  gStopAt = call;
}
void DisarmStop() {
  gStopAt = 0;
}
uint32_t WrappedCalls() {
  return gCalls.load();
}
void ResetCalls() {
  gCalls = 0;
}
std::string WrappedCallName(uint32_t n) {
  std::lock_guard<std::mutex> lock(gNamesLock);
  return n >= 1 && n <= gNames.size() ? gNames[n - 1] : "?";
}

}  // namespace reliability

using reliability::Enter;
using reliability::Leave;
using reliability::Next;

extern "C" {

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE templ) {
  static const auto next = Next<decltype(&CreateFileA)>("CreateFileA");
  const uint32_t n = Enter("CreateFileA");
  HANDLE h = next(name, access, share, security, disposition, flags, templ);
  Leave(n);
  return h;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  static const auto next = Next<decltype(&WriteFile)>("WriteFile");
  const uint32_t n = Enter("WriteFile");
  if (n == reliability::gStopAt.load() &&
      reliability::gWhere.load() == static_cast<int>(reliability::eStop::kMidWrite)) {
    DWORD half = 0;
    // With a size of 5, 2 bytes go out. The caller's `written` stays untouched, as the caller
    // never runs again.
    next(file, buffer, size / 2, &half, overlapped);
    reliability::Die();
  }
  const BOOL ok = next(file, buffer, size, written, overlapped);
  Leave(n);
  return ok;
}

BOOL FlushFileBuffers(HANDLE file) {
  static const auto next = Next<decltype(&FlushFileBuffers)>("FlushFileBuffers");
  const uint32_t n = Enter("FlushFileBuffers");
  const BOOL ok = next(file);
  Leave(n);
  return ok;
}

BOOL CloseHandle(HANDLE object) {
  static const auto next = Next<decltype(&CloseHandle)>("CloseHandle");
  const uint32_t n = Enter("CloseHandle");
  const BOOL ok = next(object);
  Leave(n);
  return ok;
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  static const auto next = Next<decltype(&MoveFileExA)>("MoveFileExA");
  const uint32_t n = Enter("MoveFileExA");
  const BOOL ok = next(from, to, flags);
  Leave(n);
  return ok;
}

BOOL DeleteFileA(LPCSTR name) {
  static const auto next = Next<decltype(&DeleteFileA)>("DeleteFileA");
  const uint32_t n = Enter("DeleteFileA");
  const BOOL ok = next(name);
  Leave(n);
  return ok;
}

DWORD GetFileAttributesA(LPCSTR name) {
  static const auto next = Next<decltype(&GetFileAttributesA)>("GetFileAttributesA");
  const uint32_t n = Enter("GetFileAttributesA");
  const DWORD attributes = next(name);
  Leave(n);
  return attributes;
}

}  // extern "C"

#endif  // !_WIN32
