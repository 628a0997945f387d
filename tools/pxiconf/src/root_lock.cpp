#include "root_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>

#include "common.h"

namespace pxiconf {

RootLock::~RootLock() {
  if (fd_ >= 0)
    close(fd_);
}

void RootLock::Acquire(const std::string& root) {
  if (fd_ >= 0)
    return;
  std::string path = root + "/" + kLockFile;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0)
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);  // a read-only root still serialises
  if (fd < 0)
    throw Failure(kExitRoot, "cannot open the lock file " + path + ": " + std::strerror(errno),
                  "the system root must be writable for a command that changes it");
  // Polled rather than blocking, so that the wait has an end.
  const int stepMs = 20;
  for (int waited = 0;; waited += stepMs) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
      break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      int error = errno;
      close(fd);
      throw Failure(kExitRoot, "cannot lock " + path + ": " + std::strerror(error));
    }
    if (waited >= kLockWaitSeconds * 1000) {
      close(fd);
      throw Failure(kExitDatabase,
                    "the system root is locked by another command (waited " +
                        std::to_string(kLockWaitSeconds) + " s)",
                    "another pxiconf command is changing this root; wait for it to finish and\n"
                    "run this command again (nothing of this command was stored)");
    }
    usleep(stepMs * 1000);
  }
  fd_ = fd;
}

}  // namespace pxiconf
