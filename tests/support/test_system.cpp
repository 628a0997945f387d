/*
 * Sets up files, folders and registry values for a test through the Win32 functions and keeps an
 * undo record of what it placed. Natively the constructor points KOPXIE_SYSTEM_ROOT at a new
 * temporary folder, and the destructor deletes that folder and restores the variable. On Windows
 * the destructor replays the record backwards: values, then keys, then files, then folders. The
 * record therefore has to be written in order of creation, and a value's old state has to be noted
 * before it is changed. The fault functions at the end forward to the platform layer, or do
 * nothing on Windows.
 */
#include "support/test_system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <kowin32/fault.h>

#include <filesystem>
#include <unistd.h>
#endif

namespace kopxie_test {

// The undo record that the destructor works through on Windows. Natively it is filled as well, but
// removing the system root takes care of the cleanup.
struct TestSystem::Placed {
  std::vector<std::string> files;
  std::vector<std::string> folders;  // in the order created
  struct OldValue {
    std::string key;
    std::string name;
    bool view32 = false;
    // False when there was no such value before; the destructor then deletes the value instead of
    // writing one back.
    bool existed = false;
    DWORD type = 0;
    std::string bytes;
  };
  std::vector<OldValue> values;
  std::vector<std::pair<std::string, bool>> keys;  // created keys, parents first
};

namespace {

REGSAM View(bool view32) {
  return view32 ? KEY_WOW64_32KEY : 0;
}

// Cuts at the last separator of either kind: "C:\Windows\a.ini" gives "C:\Windows". Also used for
// registry paths. A name without a separator gives an empty string, which ends the walks up the
// path.
std::string Parent(const std::string& path) {
  size_t at = path.find_last_of("\\/");
  return at == std::string::npos ? std::string() : path.substr(0, at);
}

// True for "C:" and "C:\", which cannot be created and so end the recursion in MakeDirectory.
bool IsDriveRoot(const std::string& path) {
  return path.size() <= 3 && path.size() >= 2 && path[1] == ':';
}

}  // namespace

TestSystem::TestSystem() : placed_(new Placed) {
#ifndef _WIN32
  // A fault left armed by an earlier test would otherwise hit the setup of this one.
  kowin32_fault_clear();
  if (const char* old = getenv("KOPXIE_SYSTEM_ROOT")) {
    had_previous_root_ = true;
    previous_root_ = old;
  }
  std::string tmp = getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
  std::string pattern = tmp + "/kopxie-root-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable buffer with its own
  // terminator.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a system root under " << tmp;
    // root_ stays empty here, which tells the destructor that there is no folder to remove.
    return;
  }
  root_ = buffer.data();
  std::error_code error;
  // Made by host path, since the variable that names the new root is not set yet.
  std::filesystem::create_directories(root_ + "/c/Windows", error);
  if (error)
    ADD_FAILURE() << "cannot make C:\\Windows in " << root_;
  setenv("KOPXIE_SYSTEM_ROOT", root_.c_str(), 1);
#endif
}

TestSystem::~TestSystem() {
#ifndef _WIN32
  kowin32_fault_clear();
  std::error_code error;
  // Read-only files go with their folder; nothing to clear first.
  if (!root_.empty())
    std::filesystem::remove_all(root_, error);
  if (had_previous_root_) {
    setenv("KOPXIE_SYSTEM_ROOT", previous_root_.c_str(), 1);
  } else {
    unsetenv("KOPXIE_SYSTEM_ROOT");
  }
#else
  // Values back as they were, newest change undone first.
  for (auto it = placed_->values.rbegin(); it != placed_->values.rend(); ++it) {
    HKEY key;
    // When the key cannot be opened, for example because the code under test deleted it, the value
    // is skipped and the rest is still restored.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, it->key.c_str(), 0, KEY_WRITE | View(it->view32), &key) !=
        ERROR_SUCCESS) {
      continue;
    }
    if (it->existed) {
      RegSetValueExA(key, it->name.c_str(), 0, it->type,
                     reinterpret_cast<const BYTE*>(it->bytes.data()),
                     static_cast<DWORD>(it->bytes.size()));
    } else {
      RegDeleteValueA(key, it->name.c_str());
    }
    RegCloseKey(key);
  }
  // Parents were recorded first, so going backwards deletes subkeys first; RegDeleteKeyA refuses a
  // key that still has subkeys.
  for (auto it = placed_->keys.rbegin(); it != placed_->keys.rend(); ++it) {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, it->first.c_str());
  }
  for (const std::string& file : placed_->files) {
    // DeleteFileA fails on a read-only file, so the attribute goes first.
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(file.c_str());
  }
  // Folders this test made, with what the code under test left in them, deepest first.
  // Wide names with the long-path prefix: what the code under test left may be deeper than
  // the 8-bit functions reach.
  struct Remover {
    static std::wstring Wide(const std::string& path) {
      // The length includes the terminator, hence n - 1 below: "C:\a" gives 5 and a string of 4
      // characters. A failed conversion gives 0 and an empty string.
      int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
      std::wstring w(n > 0 ? n - 1 : 0, L'\0');
      if (n > 1)
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &w[0], n);
      // The prefix lifts the MAX_PATH limit, but it also turns off path normalisation, so the path
      // must be absolute and use backslashes.
      return L"\\\\?\\" + w;
    }
    static void Tree(const std::wstring& folder) {
      WIN32_FIND_DATAW data;
      HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
      if (find != INVALID_HANDLE_VALUE) {
        do {
          std::wstring name = data.cFileName;
          // These two entries stand for the folder itself and its parent; following them would
          // leave the tree or never end.
          if (name == L"." || name == L"..")
            continue;
          std::wstring path = folder + L"\\" + name;
          if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            Tree(path);
          } else {
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path.c_str());
          }
        } while (FindNextFileW(find, &data));
        // Closed before the folder is removed, because an open search handle keeps the folder in
        // use.
        FindClose(find);
      }
      RemoveDirectoryW(folder.c_str());
    }
  };
  for (auto it = placed_->folders.rbegin(); it != placed_->folders.rend(); ++it) {
    Remover::Tree(Remover::Wide(*it));
  }
#endif
}

// Works upwards by recursion until it meets a folder that exists, then creates the missing ones on
// the way back. For "C:\a\b" with neither present, "C:\a" is created and recorded before "C:\a\b".
bool TestSystem::MakeDirectory(const std::string& windows_path) {
  if (windows_path.empty() || IsDriveRoot(windows_path))
    return true;
  DWORD attributes = GetFileAttributesA(windows_path.c_str());
  // Something already has this name: good if it is a folder, a failure if it is a file. Neither is
  // recorded, so the destructor leaves it alone.
  if (attributes != INVALID_FILE_ATTRIBUTES)
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!MakeDirectory(Parent(windows_path)))
    return false;
  if (!CreateDirectoryA(windows_path.c_str(), nullptr)) {
    // Someone else made the folder between the check and this call. It counts as success but is
    // not recorded as ours.
    return GetLastError() == ERROR_ALREADY_EXISTS;
  }
  placed_->folders.push_back(windows_path);
  return true;
}

bool TestSystem::PutFile(const std::string& windows_path, const std::string& bytes) {
  if (!MakeDirectory(Parent(windows_path))) {
    ADD_FAILURE() << "cannot make the folder of " << windows_path;
    return false;
  }
  // CREATE_ALWAYS is refused on an existing read-only file. The result is ignored, since the file
  // usually does not exist yet.
  SetFileAttributesA(windows_path.c_str(), FILE_ATTRIBUTE_NORMAL);
  HANDLE file = CreateFileA(windows_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot create " << windows_path << ": error " << GetLastError();
    return false;
  }
  DWORD written = 0;
  // An empty file needs no write, as CREATE_ALWAYS has already cut it to length 0. Otherwise a
  // short write counts as a failure too.
  const bool ok = bytes.empty() || (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                                              &written, nullptr) &&
                                    written == bytes.size());
  CloseHandle(file);
  if (!ok) {
    ADD_FAILURE() << "cannot write " << windows_path;
    return false;
  }
  RemoveAtEnd(windows_path);
  return true;
}

std::optional<std::string> TestSystem::ReadFile(const std::string& windows_path) const {
  // Full sharing lets the file be read while other code holds it open for writing or deletion.
  HANDLE file = CreateFileA(windows_path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return std::nullopt;
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  bool ok = true;
  // A successful read of 0 bytes is the end of the file, while FALSE is an error; `ok` keeps the
  // two apart after the loop. The leading :: selects the Win32 function over this member.
  while ((ok = ::ReadFile(file, buffer, sizeof buffer, &got, nullptr) != FALSE) && got > 0) {
    bytes.append(buffer, got);
  }
  CloseHandle(file);
  if (!ok)
    return std::nullopt;
  return bytes;
}

bool TestSystem::Exists(const std::string& windows_path) const {
  return GetFileAttributesA(windows_path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool TestSystem::RemoveFile(const std::string& windows_path) {
  SetFileAttributesA(windows_path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (DeleteFileA(windows_path.c_str()))
    return true;
  // A missing file or folder is as good as a deletion.
  return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
}

bool TestSystem::SetReadOnly(const std::string& windows_path, bool read_only) {
  // This replaces the whole attribute set, so other attributes such as hidden are lost in both
  // directions.
  return SetFileAttributesA(windows_path.c_str(),
                            read_only ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL) != FALSE;
}

// A path is recorded once, however often the file is put; the comparison is by exact spelling.
void TestSystem::RemoveAtEnd(const std::string& windows_path) {
  for (const std::string& file : placed_->files) {
    if (file == windows_path)
      return;
  }
  placed_->files.push_back(windows_path);
}

// Records the state of a value before its first change. Later calls for the same key, name and
// view return at once: if a test sets a value to 1 and then to 2, the destructor brings back what
// was there before the 1.
bool TestSystem::RememberValue(const std::string& key_path, const std::string& name, bool view32) {
  for (const Placed::OldValue& old : placed_->values) {
    if (old.key == key_path && old.name == name && old.view32 == view32)
      return true;
  }
  Placed::OldValue old;
  old.key = key_path;
  old.name = name;
  old.view32 = view32;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, KEY_READ | View(view32), &key) ==
      ERROR_SUCCESS) {
    DWORD size = 0;
    // The first query, without a buffer, gives the size; the second fetches the data.
    if (RegQueryValueExA(key, name.c_str(), nullptr, &old.type, nullptr, &size) == ERROR_SUCCESS) {
      old.bytes.resize(size);
      old.existed =
          RegQueryValueExA(key, name.c_str(), nullptr, &old.type,
                           reinterpret_cast<BYTE*>(&old.bytes[0]), &size) == ERROR_SUCCESS;
      // The second query reports how much it really stored, so the string is fitted to that.
      old.bytes.resize(size);
    }
    RegCloseKey(key);
  } else {
    // Note the keys that are about to be created, parents first, to delete them at the end.
    std::vector<std::string> missing;
    // With only "SOFTWARE" present, "SOFTWARE\A\B" collects "SOFTWARE\A\B" and then "SOFTWARE\A",
    // and stops at "SOFTWARE". The loop below turns the order round.
    for (std::string k = key_path; !k.empty(); k = Parent(k)) {
      HKEY probe;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, k.c_str(), 0, KEY_READ | View(view32), &probe) ==
          ERROR_SUCCESS) {
        RegCloseKey(probe);
        break;
      }
      missing.push_back(k);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      placed_->keys.emplace_back(*it, view32);
    }
  }
  placed_->values.push_back(old);
  return true;
}

bool TestSystem::SetRegistryValue(const std::string& key_path, const std::string& name, DWORD type,
                                  const std::string& bytes, bool view32) {
  // Has to come before RegCreateKeyExA, which creates the missing keys: afterwards they would look
  // as if they had always been there.
  RememberValue(key_path, name, view32);
  HKEY key;
  LSTATUS status =
      RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_WRITE | View(view32), nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) {
    ADD_FAILURE() << "cannot create HKLM\\" << key_path << ": error " << status;
    return false;
  }
  status = RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                          static_cast<DWORD>(bytes.size()));
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) {
    ADD_FAILURE() << "cannot set HKLM\\" << key_path << "\\" << name << ": error " << status;
    return false;
  }
  return true;
}

bool TestSystem::SetRegistryString(const std::string& key, const std::string& name,
                                   const std::string& value, DWORD type, bool view32) {
  std::string bytes = value;
  // Registry strings are stored with their terminator. A REG_MULTI_SZ list gets a second one:
  // "a\0b" becomes a, 0, b, 0, 0.
  bytes.push_back('\0');
  if (type == REG_MULTI_SZ)
    bytes.push_back('\0');
  return SetRegistryValue(key, name, type, bytes, view32);
}

bool TestSystem::SetRegistryDword(const std::string& key, const std::string& name, DWORD value,
                                  bool view32) {
  std::string bytes(4, '\0');
  // Low byte first, as REG_DWORD data is stored: 0x12345678 becomes 78 56 34 12.
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return SetRegistryValue(key, name, REG_DWORD, bytes, view32);
}

bool TestSystem::DeleteRegistryValue(const std::string& key_path, const std::string& name,
                                     bool view32) {
  RememberValue(key_path, name, view32);
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, KEY_WRITE | View(view32), &key) !=
      ERROR_SUCCESS) {
    return true;
  }
  LSTATUS status = RegDeleteValueA(key, name.c_str());
  RegCloseKey(key);
  // The aim is that the value is absent, so finding none is a success.
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

#ifndef _WIN32
bool FaultsAvailable() {
  return true;
}
bool ArmFault(const char* function, uint32_t call, DWORD error, bool every_call_from_then) {
  return kowin32_fault_arm(function, call, error, every_call_from_then ? 1 : 0) != 0;
}
void DisarmFault(const char* function) {
  kowin32_fault_disarm(function);
}
void ClearFaults() {
  kowin32_fault_clear();
}
uint32_t FaultCalls(const char* function) {
  return kowin32_fault_calls(function);
}
uint32_t FaultFailures(const char* function) {
  return kowin32_fault_failures(function);
}
uint32_t LastRegistryOpenAccess() {
  return kowin32_registry_last_open_access();
}
#else
bool FaultsAvailable() {
  return false;
}
// Reports that nothing was armed, so a caller that checks the result does not wait for a failure
// that cannot come.
bool ArmFault(const char*, uint32_t, DWORD, bool) {
  return false;
}
void DisarmFault(const char*) {}
void ClearFaults() {}
uint32_t FaultCalls(const char*) {
  return 0;
}
uint32_t FaultFailures(const char*) {
  return 0;
}
uint32_t LastRegistryOpenAccess() {
  return 0;
}
#endif

}  // namespace kopxie_test
