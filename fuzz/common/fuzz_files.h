#pragma once
// Files for the fuzz targets that read through the INI engine: one private folder per process
// (host paths, so that no system root is needed), removed when the process ends.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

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

// An input that stands for several files: its parts between separator lines ("\n#file\n"),
// at most `most`, the last part taking the rest.
inline std::vector<std::string_view> SplitParts(const uint8_t* data, size_t size, size_t most) {
  constexpr std::string_view kSeparator = "\n#file\n";
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  while (parts.size() < most) {
    const size_t cut = parts.size() + 1 < most ? rest.find(kSeparator) : rest.npos;
    parts.push_back(rest.substr(0, cut));
    if (cut == rest.npos)
      break;
    rest.remove_prefix(cut + kSeparator.size());
  }
  return parts;
}

}  // namespace fuzz
