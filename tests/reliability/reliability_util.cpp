/*
 * Gives the reliability tests a temporary folder that removes itself, whole-file reads and writes,
 * and models with predictable content. The folder's other operations build on its path, so a test
 * checks that the path is not empty before using it. Expected bytes come from saving a model in a
 * folder of its own and reading the file back, which lets tests compare complete files instead of
 * parsing them.
 */
#include "reliability_util.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "support/win32.h"

namespace reliability {

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
uint32_t gFolderCount = 0;

// GetTempPathA gives 0 on failure and the needed size when the buffer is too small; both fall back
// to the current folder.
std::string TemporaryRoot() {
  char buffer[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathA(sizeof buffer, buffer);
  std::string root = n != 0 && n < sizeof buffer ? std::string(buffer, n) : std::string(".\\");
  if (root.back() != '\\' && root.back() != '/')
    root += '\\';
  return root;
}
#else
constexpr char kSeparator = '/';
#endif

}  // namespace

tFolder::tFolder() {
#ifdef _WIN32
  // CreateDirectoryA fails on an existing name, so the folder is always new; the counter gives
  // each attempt another name.
  for (uint32_t attempt = 0; attempt < 1000 && path_.empty(); ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "kopxie-reliability-%lu-%u",
                  static_cast<unsigned long>(GetCurrentProcessId()), gFolderCount++);
    const std::string candidate = TemporaryRoot() + name;
    if (CreateDirectoryA(candidate.c_str(), nullptr))
      path_ = candidate;
  }
#else
  // A host folder: the platform layer takes host paths as they are.
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != 0 ? tmp : P_tmpdir) + "/kopxie-reliability-XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr)
    path_ = pattern;
#endif
}

// An empty path must stop here, or RemoveAll would list and delete files in the root folder.
tFolder::~tFolder() {
  if (path_.empty())
    return;
  RemoveAll();
  RemoveDirectoryA(path_.c_str());
}

std::string tFolder::File(const std::string& name) const {
  return path_ + kSeparator + name;
}

std::vector<std::string> tFolder::Names() const {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(File("*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE)
    return names;
  do {
    const std::string name = data.cFileName;
    if (name != "." && name != "..")
      names.push_back(name);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  // Sorted, so that two listings can be compared directly.
  std::sort(names.begin(), names.end());
  return names;
}

void tFolder::RemoveAll() const {
  for (const std::string& name : Names())
    DeleteFileA(File(name).c_str());
}

std::optional<std::string> ReadBytes(const std::string& path) {
  // Sharing everything, deletion included, lets a writer replace the file while it is being read.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return std::nullopt;
  std::string bytes;
  char chunk[65536];
  DWORD got = 0;
  bool ok = true;
  // A successful read of 0 bytes is the end of the file. An empty file gives an empty string, a
  // failure nullopt.
  while ((ok = ReadFile(file, chunk, sizeof chunk, &got, nullptr) != FALSE) && got != 0) {
    bytes.append(chunk, got);
  }
  CloseHandle(file);
  if (!ok)
    return std::nullopt;
  return bytes;
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  DWORD written = 0;
  const bool ok = bytes.empty() || (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                                              &written, nullptr) &&
                                    written == bytes.size());
  // CloseHandle stands first so that the handle is closed even after a failed write.
  return CloseHandle(file) && ok;
}

IniFile* MakeModel(const std::string& tag, uint32_t sections, uint32_t width) {
  IniFile* ini = IniCreate();
  for (uint32_t s = 0; s < sections; ++s) {
    const std::string section = tag + "Chassis" + std::to_string(s);
    std::string value = tag + "-" + std::to_string(s) + "-";
    // Fills up to width with letters set by position and section: "Old-0-" has 6 characters, so
    // "g" follows. Equal arguments give equal text.
    while (value.size() < width)
      value += static_cast<char>('a' + (value.size() + s) % 26);
    IniSetValue(ini, section.c_str(), "Model", value.c_str(), '"');
    IniSetValue(ini, section.c_str(), "Vendor", "Tarnwick Systems", 0);
    IniSetValue(ini, section.c_str(), "SerialNumber", std::to_string(s * 7919u).c_str(), 0);
  }
  return ini;
}

std::string SavedText(IniFile* model) {
  tFolder folder;
  const std::string path = folder.File("model.ini");
  if (IniSave(model, path.c_str()) != 0)
    return std::string();
  return ReadBytes(path).value_or(std::string());
}

std::vector<std::string> TemporaryNames(const tFolder& folder) {
  std::vector<std::string> names;
  for (const std::string& name : folder.Names()) {
    // Prefix and suffix take 9 characters, so at least one must stand between them: "ini$$1.TMP"
    // counts, "ini$$.TMP" does not.
    if (name.size() > 9 && name.compare(0, 5, "ini$$") == 0 &&
        name.compare(name.size() - 4, 4, ".TMP") == 0) {
      names.push_back(name);
    }
  }
  return names;
}

}  // namespace reliability
