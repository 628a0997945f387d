// Searching folders with wildcards.

#include "internal.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kowin32 {
namespace {

// Lists a folder against a wildcard pattern and hands the hits out one at a time. FindFirstFileA
// does the work up front: it reads the whole folder, filters the names with Matches, sorts them,
// turns each into a find record with FillEntry and stores the records here behind a handle.
// FindNextFileA only copies the next stored record, so entries created or deleted after the first
// call do not change a running search. FindClose drops the handle.
struct FindObject : Object {
  std::vector<WIN32_FIND_DATAA> entries;
  size_t next = 0;
};

bool IsFind(const Object* o) {
  return dynamic_cast<const FindObject*>(o) != nullptr;
}

// Windows' matching of a name against a pattern, case-insensitive: '*' matches any run, '?'
// one character, "*.*" everything, and a pattern ending in ".*" also matches the name
// without an extension ("readme.*" finds "readme").
bool Matches(const std::string& pattern_in, const std::string& name_in) {
  std::string pattern = FoldName(pattern_in);
  const std::string name = FoldName(name_in);
  if (pattern == "*.*")
    pattern = "*";
  // The shortened pattern is tried only for a name without a dot; if it fails, the full pattern
  // still gets its turn below. Each recursion drops two characters, so it ends.
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
      name.find('.') == std::string::npos &&
      Matches(pattern.substr(0, pattern.size() - 2), name_in)) {
    return true;
  }
  // Characters of UTF-8 sequences match one by one; '?' takes one whole character.
  auto char_len = [](const std::string& s, size_t i) -> size_t {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length, so 0xC3 means two bytes. The cap keeps a sequence cut off at
    // the end of the text from moving an index past it.
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    return std::min(len, s.size() - i);
  };
  // Classic iterative matching with backtracking to the last '*'.
  size_t p = 0, n = 0, star = std::string::npos, star_n = 0;
  // A mismatch after a '*' goes back and lets that star take one more character. "*AB" on "AAB":
  // 'A' matches, 'B' fails against the second 'A', the star takes the first 'A', and then "AB"
  // matches to the end. Only the last star needs remembering, because an earlier one taking more
  // could not help.
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += char_len(name, n);
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (star != std::string::npos) {
      p = star + 1;
      star_n += char_len(name, star_n);
      n = star_n;
    } else {
      return false;
    }
  }
  // The name is used up, so what is left of the pattern must match nothing: "AB*" accepts "AB",
  // "AB?" does not.
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

// Builds the record of one entry, or returns false to have the caller leave it out. `dir` must not
// be empty, since its last character is read.
bool FillEntry(const std::string& dir, const std::string& name, WIN32_FIND_DATAA* out) {
  memset(out, 0, sizeof *out);
  bool lossy = false;
  std::string ansi = Utf8ToAnsi(name, &lossy);
  // cFileName holds MAX_PATH bytes including the terminator, and the limit applies to the
  // converted text, not to the UTF-8 name.
  if (ansi.size() >= MAX_PATH)
    return false;
  struct stat st;
  std::string full = dir + (dir.back() == '/' ? "" : "/") + name;
  // stat follows symbolic links, so a link shows the attributes of its target, and one that points
  // nowhere is left out.
  if (stat(full.c_str(), &st) != 0)
    return false;
  // Read-only means that no write bit is set for owner, group or others; a folder is never
  // reported as read-only.
  out->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY
                          : (st.st_mode & 0222) == 0
                              ? FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY
                              : FILE_ATTRIBUTE_ARCHIVE;
  out->ftCreationTime = FileTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  out->ftLastAccessTime = FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  out->ftLastWriteTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  // The size is split into two 32-bit halves: 5 GiB gives high 1 and low 0x40000000. Folders keep
  // the zeros from the memset.
  if (!S_ISDIR(st.st_mode)) {
    out->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
    out->nFileSizeLow = static_cast<DWORD>(st.st_size);
  }
  memcpy(out->cFileName, ansi.c_str(), ansi.size() + 1);
  return true;
}

}  // namespace
}  // namespace kowin32

using kowin32::SetError;

extern "C" {

HANDLE FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
  KOWIN32_FAULT(FindFirstFileA, INVALID_HANDLE_VALUE);
  if (lpFindFileData == nullptr) {
    SetError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  kowin32::HostPath folder;
  // For a pattern, `folder.path` is the folder to list and `folder.name` the last component with
  // its wildcards.
  DWORD error = kowin32::ResolvePathA(lpFileName, kowin32::kPathPattern, &folder);
  // A pattern ending in a separator names no entry.
  if (error == ERROR_SUCCESS && (folder.name.empty() || folder.trailing_separator)) {
    error = ERROR_FILE_NOT_FOUND;
  }
  if (error != ERROR_SUCCESS) {
    SetError(error);
    return INVALID_HANDLE_VALUE;
  }
  DIR* d = opendir(folder.path.c_str());
  if (d == nullptr) {
    SetError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                 : kowin32::ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  std::vector<std::string> names;
  while (struct dirent* e = readdir(d))
    names.push_back(e->d_name);
  closedir(d);
  // A drive's root lists no "." and "..".
  const std::string root = kowin32::SystemRoot();
  // The drive folders sit directly below the system root: with the root "/r", "/r/c" is a drive
  // root and "/r/c/windows" is not.
  const bool drive_root =
      !root.empty() && kowin32::HostDirName(folder.path) == root && folder.path != root;
  // The order of the file system: NTFS keeps names sorted by their upper-case form, with
  // "." and ".." first.
  std::vector<std::pair<std::string, std::string>> keyed;
  for (const std::string& name : names) {
    if ((name == "." || name == "..") && drive_root)
      continue;
    if (!kowin32::Matches(folder.name, name))
      continue;
    // Host names cannot contain a zero byte, so these keys sort before every real name, and the
    // shorter one puts "." ahead of "..".
    const std::string key = name == "."    ? std::string(1, '\0')
                            : name == ".." ? std::string(2, '\0')
                                           : kowin32::FoldName(name);
    keyed.emplace_back(key, name);
  }
  // Names that differ only in case share a key; the pair then compares the real names, which keeps
  // the order stable between calls.
  std::sort(keyed.begin(), keyed.end());
  auto find = std::make_shared<kowin32::FindObject>();
  for (auto& entry : keyed) {
    WIN32_FIND_DATAA data;
    if (kowin32::FillEntry(folder.path, entry.second, &data))
      find->entries.push_back(data);
  }
  // This also covers a folder where names matched but FillEntry turned all of them down.
  if (find->entries.empty()) {
    SetError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *lpFindFileData = find->entries[0];
  // Entry 0 has just been handed out, so FindNextFileA goes on with entry 1.
  find->next = 1;
  SetError(ERROR_SUCCESS);
  return kowin32::AddObject(find);
}

BOOL FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
  KOWIN32_FAULT(FindNextFileA, FALSE);
  auto find = kowin32::Lookup<kowin32::FindObject>(hFindFile);
  if (!find) {
    SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lpFindFileData == nullptr) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // `next` stays at the end, so further calls keep reporting ERROR_NO_MORE_FILES until the handle
  // is closed.
  if (find->next >= find->entries.size()) {
    SetError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *lpFindFileData = find->entries[find->next++];
  return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
  KOWIN32_FAULT(FindClose, FALSE);
  // IsFind makes the removal refuse handles of other kinds, such as open files, and leaves them
  // registered.
  if (!kowin32::RemoveObjectIf(hFindFile, kowin32::IsFind)) {
    SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
