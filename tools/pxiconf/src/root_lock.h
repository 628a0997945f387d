#pragma once
// The lock of a system root: every command that changes the root (its host database, the
// module's files, the hardware profile) holds it from before it reads what it will change until
// its work is stored, so that two commands on one root follow each other instead of one losing
// the other's work. It is an advisory lock (flock) on the file .pxiconf.lock in the root; the
// kernel releases it when the process ends, however it ends.
#include <string>

#include "common.h"

namespace pxiconf {

constexpr const char kLockFile[] = ".pxiconf.lock";
// How long a command waits for another one to finish before it gives up.
constexpr int kLockWaitSeconds = 10;

// The failure of a command that finds the root locked by another command; `waited` says how long
// it waited ("waited 10 s"), or is empty when it did not wait.
Failure LockedByAnotherCommand(const std::string& waited);
// Whether another command holds the lock of `root` now (without taking it).
bool RootLockedByAnother(const std::string& root);

class RootLock {
 public:
  RootLock() = default;
  ~RootLock();
  RootLock(const RootLock&) = delete;
  RootLock& operator=(const RootLock&) = delete;

  // Takes the lock of `root`, waiting up to kLockWaitSeconds for another command to release it.
  // Throws Failure: kExitDatabase "locked by another command" when the wait ran out (with the
  // advice to wait and retry), kExitRoot when the lock file cannot be made.
  void Acquire(const std::string& root);
  // The same for a command that only reads: false, without waiting, when the lock file cannot
  // be opened at all (a root that nobody may write, where no writer can be at work either).
  bool AcquireIfPossible(const std::string& root);
  bool held() const { return fd_ >= 0; }

 private:
  // Opens the lock file: its descriptor, or -1 with errno set.
  static int OpenLockFile(const std::string& path);
  void Wait(int fd, const std::string& path);

  int fd_ = -1;
};

}  // namespace pxiconf
