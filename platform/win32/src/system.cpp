// Time and thread identity.

#include "internal.h"

#include <errno.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

extern "C" {

void Sleep(DWORD dwMilliseconds) {
  struct timespec left;
  left.tv_sec = dwMilliseconds / 1000;
  left.tv_nsec = static_cast<long>(dwMilliseconds % 1000) * 1000000L;
  // When a signal interrupts nanosleep, it writes the time still to sleep back into left, so the
  // loop waits out the remainder and not the full delay again.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

ULONGLONG GetTickCount64(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<ULONGLONG>(now.tv_sec) * 1000ULL +
         static_cast<ULONGLONG>(now.tv_nsec / 1000000L);
}

DWORD GetTickCount(void) {
  // Keeps the low 32 bits, so the count wraps to 0 after 4294967295 ms, about 49.7 days.
  return static_cast<DWORD>(GetTickCount64());
}

DWORD GetCurrentProcessId(void) {
  return static_cast<DWORD>(getpid());
}

DWORD GetCurrentThreadId(void) {
  return static_cast<DWORD>(syscall(SYS_gettid));
}

}  // extern "C"
