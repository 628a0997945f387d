#include "root_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "common.h"

namespace pxiconf {

Failure LockedByAnotherCommand(const std::string& waited) {
  return Failure(kExitDatabase,
                 "the system root is locked by another command" +
                     (waited.empty() ? std::string() : " (" + waited + ")"),
                 "another pxiconf command is changing this root; wait for it to finish and\n"
                 "run this command again (nothing of this command was stored)");
}

bool RootLockedByAnother(const std::string& root) {
  int fd = open((root + "/" + kLockFile).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;  // no command has made the lock file yet
  // A shared lock is refused only while a command holds the lock; it is let go at once.
  bool locked = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return locked;
}

RootLock::~RootLock() {
  if (fd_ >= 0)
    close(fd_);
}

int RootLock::OpenLockFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0)
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);  // a read-only root still serialises
  return fd;
}

void RootLock::Acquire(const std::string& root) {
  if (fd_ >= 0)
    return;
  std::string path = root + "/" + kLockFile;
  int fd = OpenLockFile(path);
  if (fd < 0)
    throw Failure(kExitRoot, "cannot open the lock file " + path + ": " + std::strerror(errno),
                  "the system root must be writable for a command that changes it");
  Wait(fd, path);
}

bool RootLock::AcquireIfPossible(const std::string& root) {
  if (fd_ >= 0)
    return true;
  std::string path = root + "/" + kLockFile;
  int fd = OpenLockFile(path);
  if (fd < 0)
    return false;
  Wait(fd, path);
  return true;
}

void RootLock::Wait(int fd, const std::string& path) {
  // Polled rather than blocking, so that the wait has an end, measured on the monotonic clock.
  const int stepMs = 20;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
      break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      int error = errno;
      close(fd);
      throw Failure(kExitRoot, "cannot lock " + path + ": " + std::strerror(error));
    }
    if (std::chrono::steady_clock::now() - start >= std::chrono::seconds(kLockWaitSeconds)) {
      close(fd);
      throw LockedByAnotherCommand("waited " + std::to_string(kLockWaitSeconds) + " s");
    }
    usleep(stepMs * 1000);
  }
  fd_ = fd;
}

}  // namespace pxiconf
