/*
 * Counts a file's line ends, replaces a file through a flushed temporary one, and reads a file
 * into a string. The functions share no state and report failure through their return values.
 */
#include "durable.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace bench {

long long CountLines(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  constexpr size_t kBlock = 1u << 20;
  std::unique_ptr<char[]> block(new char[kBlock]);
  long long lines = 0;
  while (true) {
    const ssize_t got = read(fd, block.get(), kBlock);
    if (got < 0) {
      close(fd);
      return -1;
    }
    if (got == 0) {
      break;
    }
    // A last line without a line end is not counted: "a\nb" gives 1.
    lines += std::count(block.get(), block.get() + got, '\n');
  }
  close(fd);
  return lines;
}

bool WriteDurably(const std::string& path, const char* data, size_t size) {
  const std::string temp = path + ".tmp";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    return false;
  }
  bool ok = true;
  // write may take fewer bytes than asked, so the loop resumes at the first unwritten one.
  for (size_t at = 0; ok && at < size;) {
    const ssize_t put = write(fd, data + at, size - at);
    ok = put > 0;
    at += ok ? static_cast<size_t>(put) : 0;
  }
  // Flushed before the rename, so that a crash cannot leave `path` naming incomplete data. Testing
  // ok last makes close run even after a failure.
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  // The rename reaches the disk with the folder's own flush.
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // From here on false means only that the flush is unconfirmed: `path` already holds the new
  // bytes.
  if (dir < 0) {
    return false;
  }
  ok = fsync(dir) == 0;
  return close(dir) == 0 && ok;
}

bool ReadWhole(const std::string& path, std::string* text) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    return false;
  }
  text->clear();
  char block[1 << 16];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, f)) > 0) {
    text->append(block, got);
  }
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

}  // namespace bench
