// The system root and the mapping of Windows paths onto the host.

#include "internal.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace kowin32 {
namespace {

constexpr DWORD kErrorBadNetPath = 53;

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : s) {
    if (IsSeparator(c)) {
      if (!part.empty())
        parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty())
    parts.push_back(part);
  return parts;
}

// Characters Windows refuses in a name; wildcards only where a pattern is allowed.
DWORD CheckName(const std::string& name, bool pattern) {
  for (unsigned char c : name) {
    if (c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|') {
      return ERROR_INVALID_NAME;
    }
    if ((c == '?' || c == '*') && !pattern)
      return ERROR_INVALID_NAME;
  }
  return name.size() > 255 ? ERROR_FILENAME_EXCED_RANGE : ERROR_SUCCESS;
}

// Windows drops trailing dots and spaces of a name.
std::string StripTrailingDotsAndSpaces(const std::string& name) {
  if (name == "." || name == "..")
    return name;
  size_t end = name.size();
  while (end > 0 && (name[end - 1] == '.' || name[end - 1] == ' '))
    --end;
  return name.substr(0, end);
}

// The entry of folder `dir` whose name equals `name` case-insensitively. When several do
// (the host is case-sensitive), the lowest in byte order wins, so that the choice is stable.
// `listed`, when given, tells whether `dir` could be read: then it is a folder.
bool FindEntry(const std::string& dir, const std::string& name, std::string* found,
               bool* listed = nullptr) {
  DIR* d = opendir(dir.c_str());
  if (listed != nullptr)
    *listed = d != nullptr;
  if (d == nullptr)
    return false;
  const std::string key = FoldName(name);
  bool any = false;
  while (struct dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (entry == "." || entry == "..")
      continue;
    if (FoldName(entry) != key)
      continue;
    if (!any || entry < *found)
      *found = entry;
    any = true;
  }
  closedir(d);
  return any;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/')
    return dir + name;
  return dir + "/" + name;
}

}  // namespace

std::string SystemRoot() {
  const char* root = getenv("KOPXIE_SYSTEM_ROOT");
  if (root == nullptr)
    return std::string();
  std::string s = root;
  while (s.size() > 1 && s.back() == '/')
    s.pop_back();
  return s;
}

DWORD ResolvePath(const std::string& utf8, PathKind kind, HostPath* out) {
  *out = HostPath();
  std::string s = utf8;
  if (s.empty())
    return ERROR_PATH_NOT_FOUND;
  // "\\?\C:\..." is the long form of "C:\...".
  if (s.size() >= 6 && s.compare(0, 4, "\\\\?\\") == 0 && s[5] == ':')
    s = s.substr(4);
  out->trailing_separator = IsSeparator(s.back());

  std::string base;
  std::vector<std::string> parts;
  bool windows_names = true;
  bool windows_form = false;
  const bool drive = s.size() >= 2 && s[1] == ':' &&
                     ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
  if (drive || s[0] == '\\') {
    if (!drive && s.size() >= 2 && IsSeparator(s[1]))
      return kErrorBadNetPath;
    windows_form = true;
    base = SystemRoot();
    if (base.empty())
      return ERROR_PATH_NOT_FOUND;
    char letter = drive ? static_cast<char>(s[0] | 0x20) : 'c';
    // "." and ".." are resolved by name, never above the drive's root.
    std::vector<std::string> given = Split(drive ? s.substr(2) : s);
    for (size_t i = 0; i < given.size(); ++i) {
      const bool last = i + 1 == given.size();
      std::string part =
          (last && kind == kPathPattern) ? given[i] : StripTrailingDotsAndSpaces(given[i]);
      if (part.empty() || part == ".")
        continue;
      if (part == "..") {
        if (!parts.empty())
          parts.pop_back();
        continue;
      }
      parts.push_back(part);
    }
    parts.insert(parts.begin(), std::string(1, letter));
  } else {
    if (s[0] == '/') {
      base = "/";
      windows_names = false;
    } else {
      char cwd[4096];
      if (getcwd(cwd, sizeof cwd) == nullptr)
        return ErrorFromErrno(errno);
      base = cwd;
    }
    parts = Split(s);
  }

  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const bool pattern = last && kind == kPathPattern;
    if (windows_names || pattern) {
      DWORD error = CheckName(parts[i], pattern);
      if (error != ERROR_SUCCESS)
        return error;
    }
    if (pattern) {
      out->name = parts[i];
      break;
    }
  }

  // The drive folder is the first part of a Windows path; it cannot be created.
  std::string current = base;
  const size_t resolve = kind == kPathPattern && !parts.empty() ? parts.size() - 1 : parts.size();
  struct stat st;
  if (resolve == 0) {
    if (stat(current.c_str(), &st) != 0)
      return ErrorFromErrno(errno) == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND
                                                           : ErrorFromErrno(errno);
    out->path = current;
    out->exists = true;
    out->is_dir = S_ISDIR(st.st_mode);
    if (kind == kPathEntry) {
      out->has_stat = true;
      out->st = st;
    }
    if (kind == kPathPattern && !out->is_dir)
      return ERROR_PATH_NOT_FOUND;
    return ERROR_SUCCESS;
  }

  // Most paths are spelled as the host spells them. When the whole path exists as spelled,
  // every folder on the way does too (the host walked them), which is all the walk below would
  // find, one stat per name; when only its last name is missing, the walk starts at that name
  // with the stat that missed and the search of its folder, whose listing shows that the folder
  // is there. Any other failure takes the whole walk, which finds each name whatever its case
  // and reports the first that fails.
  size_t start = 0;
  bool start_missing = false;   // the stat of parts[start] below `current` found nothing
  bool start_searched = false;  // ... and FindEntry gave start_any and start_found
  bool start_any = false;
  std::string start_found;
  {
    std::string whole = base;
    for (size_t i = 0; i + 1 < resolve; ++i)
      whole = Join(whole, parts[i]);
    const std::string folder = whole;
    whole = Join(whole, parts[resolve - 1]);
    if (stat(whole.c_str(), &st) == 0) {
      if (kind == kPathEntry) {
        out->path = whole;
        out->name = parts[resolve - 1];
        out->exists = true;
        out->is_dir = S_ISDIR(st.st_mode);
        out->has_stat = true;
        out->st = st;
        return ERROR_SUCCESS;
      }
      if (S_ISDIR(st.st_mode)) {
        out->path = whole;
        out->exists = true;
        out->is_dir = true;
        return ERROR_SUCCESS;
      }
    } else if (errno == ENOENT) {
      if (resolve == 1) {
        start_missing = true;
      } else {
        start_any = FindEntry(folder, parts[resolve - 1], &start_found, &start_searched);
        if (start_searched) {
          start = resolve - 1;
          start_missing = true;
          current = folder;
        }
      }
    }
  }
  for (size_t i = start; i < resolve; ++i) {
    const bool last = i + 1 == resolve && kind == kPathEntry;
    const bool is_drive = windows_form && i == 0;
    std::string candidate = Join(current, parts[i]);
    int rc;
    if (i == start && start_missing) {
      rc = -1;
      errno = ENOENT;
    } else {
      rc = stat(candidate.c_str(), &st);
    }
    if (rc != 0 && errno == ENOENT) {
      std::string found;
      const bool searched = i == start && start_searched;
      if (searched ? start_any : FindEntry(current, parts[i], &found)) {
        if (searched)
          found = start_found;
        candidate = Join(current, found);
        rc = stat(candidate.c_str(), &st);
      } else {
        errno = ENOENT;
      }
    }
    if (rc != 0) {
      int e = errno;
      if (e == ENOENT && last && !is_drive) {
        out->path = candidate;
        out->name = parts[i];
        return ERROR_SUCCESS;
      }
      if (e == ENOENT || e == ENOTDIR)
        return ERROR_PATH_NOT_FOUND;
      return ErrorFromErrno(e);
    }
    if (!last && !S_ISDIR(st.st_mode))
      return ERROR_PATH_NOT_FOUND;
    current = candidate;
    if (last) {
      out->path = current;
      out->name = parts[i];
      out->exists = true;
      out->is_dir = S_ISDIR(st.st_mode);
      out->has_stat = true;
      out->st = st;
    }
  }
  if (kind == kPathPattern) {
    out->path = current;
    out->exists = true;
    out->is_dir = true;
  }
  return ERROR_SUCCESS;
}

DWORD ResolvePathA(LPCSTR path, PathKind kind, HostPath* out) {
  if (path == nullptr)
    return ERROR_PATH_NOT_FOUND;
  // The 8-bit functions take at most MAX_PATH - 1 characters; the wide ones have no limit.
  if (strlen(path) >= MAX_PATH)
    return ERROR_FILENAME_EXCED_RANGE;
  return ResolvePath(AnsiToUtf8(path), kind, out);
}

DWORD ResolvePathW(LPCWSTR path, PathKind kind, HostPath* out) {
  if (path == nullptr)
    return ERROR_PATH_NOT_FOUND;
  std::string utf8;
  Utf16ToUtf8(path, WideLength(path), &utf8, false);
  return ResolvePath(utf8, kind, out);
}

std::string HostDirName(const std::string& host_path) {
  size_t slash = host_path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return host_path.substr(0, slash);
}

DWORD SyncFolder(const std::string& host_dir) {
  int fd = open(host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return ErrorFromErrno(errno);
  DWORD result = fsync(fd) == 0 ? ERROR_SUCCESS : ErrorFromErrno(errno);
  close(fd);
  return result;
}

FILETIME FileTimeFromUnix(long long seconds, long nanoseconds) {
  const unsigned long long ticks =
      (static_cast<unsigned long long>(seconds + 11644473600LL)) * 10000000ULL +
      static_cast<unsigned long long>(nanoseconds / 100);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

}  // namespace kowin32

extern "C" {

UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
  KOWIN32_FAULT(GetWindowsDirectoryA, 0);
  std::string windows = kowin32::RegistryWindowsDirectory();
  if (windows.empty())
    windows = "C:\\Windows";
  const UINT length = static_cast<UINT>(windows.size());
  // Too small a buffer: the size needed, terminator included, and nothing copied.
  if (lpBuffer == nullptr || uSize < length + 1)
    return length + 1;
  memcpy(lpBuffer, windows.c_str(), length + 1);
  return length;
}

DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  KOWIN32_FAULT(GetCurrentDirectoryA, 0);
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) {
    kowin32::SetError(kowin32::ErrorFromErrno(errno));
    return 0;
  }
  std::string s = kowin32::Utf8ToAnsi(cwd, nullptr);
  if (lpBuffer == nullptr || nBufferLength < s.size() + 1)
    return static_cast<DWORD>(s.size() + 1);
  memcpy(lpBuffer, s.c_str(), s.size() + 1);
  return static_cast<DWORD>(s.size());
}

}  // extern "C"
