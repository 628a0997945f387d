#pragma once
// Files for the fuzz targets that read through the INI engine: one private folder per process
// (host paths, so that no system root is needed), removed when the process ends.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

class tScratchFolder {
 public:
  tScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/kopxie-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = pattern;
  }
  ~tScratchFolder() {
    Empty();
    rmdir(path_.c_str());
  }

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  // Writes the bytes whole; aborts when it cannot (a full disk is no finding).
  void Put(const std::string& name, const uint8_t* data, size_t size) const {
    const std::string file = File(name);
    FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr || (size != 0 && std::fwrite(data, 1, size, f) != size) ||
        std::fclose(f) != 0) {
      std::perror(file.c_str());
      std::abort();
    }
  }

  // Removes every file in the folder.
  void Empty() const {
    DIR* dir = opendir(path_.c_str());
    if (dir == nullptr) {
      return;
    }
    while (const dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") {
        unlink(File(name).c_str());
      }
    }
    closedir(dir);
  }

 private:
  std::string path_;
};

// The process's folder. The platform layer must not map paths onto a system root.
inline const tScratchFolder& Scratch() {
  static const tScratchFolder* folder = [] {
    unsetenv("KOPXIE_SYSTEM_ROOT");
    return new tScratchFolder;  // left to the exit handler below
  }();
  static const int cleanup = std::atexit([] { delete folder; });
  (void)cleanup;
  return *folder;
}

}  // namespace fuzz
