#pragma once
// Files and INI models shared by the crash and concurrency tests. Paths are the platform's
// own: a host folder natively, a folder under the Windows temporary folder under Wine.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/ini_file.h"

namespace reliability {

// A fresh empty folder, removed with its files at the end.
class tFolder {
 public:
  tFolder();
  ~tFolder();
  tFolder(const tFolder&) = delete;
  tFolder& operator=(const tFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const;
  // Names of the files in the folder, sorted.
  std::vector<std::string> Names() const;
  void RemoveAll() const;

 private:
  std::string path_;
};

// Whole file through the Win32 functions (shared for reading, writing and deletion so that it
// never stands in the way of a save); nothing when it cannot be opened.
std::optional<std::string> ReadBytes(const std::string& path);
bool WriteBytes(const std::string& path, const std::string& bytes);

// A model of `sections` sections whose values carry `tag`; values of `width` characters.
IniFile* MakeModel(const std::string& tag, uint32_t sections, uint32_t width);
// The bytes that IniSave writes for the model (saved once into a folder of its own).
std::string SavedText(IniFile* model);

// The temporary files that saves into the folder use ("ini$$<n>.TMP").
std::vector<std::string> TemporaryNames(const tFolder& folder);

}  // namespace reliability
