#pragma once
// What the parts of the platform layer share. Nothing here is exported.

#include <kowin32/windows.h>
#include <sys/stat.h>

#include <memory>
#include <string>

namespace kowin32 {

// ---- Errors ----

// Sets the calling thread's last error.
void SetError(DWORD error);
// The Win32 error for an errno value, as the equivalent failure on Windows reports it. The
// one place where errno values become Win32 codes; EEXIST gives ERROR_FILE_EXISTS (callers
// for which Windows reports ERROR_ALREADY_EXISTS check for an existing target first).
DWORD ErrorFromErrno(int error);

// ---- Fault injection ----

// The functions the injector knows, by the names callers arm them with.
// clang-format off
#define KOWIN32_FAULT_FUNCTIONS(X) \
  X(FormatMessageA) \
  X(LocalAlloc) \
  X(RegOpenKeyExA) \
  X(RegCreateKeyExA) \
  X(RegQueryValueExA) \
  X(RegSetValueExA) \
  X(RegDeleteValueA) \
  X(RegDeleteKeyA) \
  X(RegCloseKey) \
  X(GetWindowsDirectoryA) \
  X(GetCurrentDirectoryA) \
  X(CreateFileA) \
  X(CreateFileW) \
  X(ReadFile) \
  X(WriteFile) \
  X(FlushFileBuffers) \
  X(GetFileSize) \
  X(GetFileSizeEx) \
  X(SetFilePointer) \
  X(SetEndOfFile) \
  X(CloseHandle) \
  X(GetFileAttributesA) \
  X(GetFileAttributesW) \
  X(SetFileAttributesA) \
  X(SetFileAttributesW) \
  X(MoveFileExA) \
  X(MoveFileExW) \
  X(CopyFileA) \
  X(DeleteFileA) \
  X(DeleteFileW) \
  X(CreateDirectoryA) \
  X(CreateDirectoryW) \
  X(RemoveDirectoryA) \
  X(FindFirstFileA) \
  X(FindNextFileA) \
  X(FindClose) \
  X(LoadLibraryA) \
  X(LoadLibraryW) \
  X(LoadLibraryExA) \
  X(LoadLibraryExW) \
  X(GetProcAddress) \
  X(FreeLibrary) \
  X(GetModuleHandleA) \
  X(GetModuleFileNameA) \
  X(FindResourceA) \
  X(FindResourceExA) \
  X(LoadResource) \
  X(SizeofResource) \
  X(MultiByteToWideChar) \
  X(WideCharToMultiByte) \
  X(SysAllocString) \
  X(SysAllocStringLen) \
  X(SysAllocStringByteLen) \
  X(CoTaskMemAlloc) \
  X(GetErrorInfo) \
  X(SetErrorInfo) \
  X(CreateErrorInfo)
// clang-format on

enum class Fn : int {
#define KOWIN32_FN_ENUM(name) name,
  KOWIN32_FAULT_FUNCTIONS(KOWIN32_FN_ENUM)
#undef KOWIN32_FN_ENUM
      kCount
};

// Counts a call of `fn`; true when the injector makes it fail, with the error to report.
bool FaultHit(Fn fn, DWORD* error);

// At the top of a public function: fail as the injector says, setting the last error.
#define KOWIN32_FAULT(fn, failed)                                        \
  do {                                                                   \
    DWORD kowin32_fault_error_;                                          \
    if (::kowin32::FaultHit(::kowin32::Fn::fn, &kowin32_fault_error_)) { \
      ::kowin32::SetError(kowin32_fault_error_);                         \
      return failed;                                                     \
    }                                                                    \
  } while (0)
// The same for functions that return the error (the registry).
#define KOWIN32_FAULT_RETURN(fn)                                       \
  do {                                                                 \
    DWORD kowin32_fault_error_;                                        \
    if (::kowin32::FaultHit(::kowin32::Fn::fn, &kowin32_fault_error_)) \
      return (LSTATUS)kowin32_fault_error_;                            \
  } while (0)
// The same for functions that return an HRESULT.
#define KOWIN32_FAULT_HRESULT(fn)                                      \
  do {                                                                 \
    DWORD kowin32_fault_error_;                                        \
    if (::kowin32::FaultHit(::kowin32::Fn::fn, &kowin32_fault_error_)) \
      return HRESULT_FROM_WIN32(kowin32_fault_error_);                 \
  } while (0)

// ---- Text ----

// UTF-8 to UTF-16. Invalid input (bad or overlong sequences, encoded surrogates, values past
// U+10FFFF, a truncated sequence) fails when `strict`, else becomes U+FFFD per bad byte.
bool Utf8ToUtf16(const char* s, size_t n, std::u16string* out, bool strict);
// UTF-16 to UTF-8. A lone surrogate fails when `strict`, else becomes U+FFFD.
bool Utf16ToUtf8(const char16_t* s, size_t n, std::string* out, bool strict);
// The system code page (GetACP): 1252 or 65001.
UINT SystemCodePage();
// The Windows directory that the system root's registry names (the text "SystemRoot" under
// HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion, in the system code page), or empty
// when it names none. Read without the fault injector and the call counters.
std::string RegistryWindowsDirectory();
// 8-bit text in the system code page to UTF-8 (every byte maps to something).
std::string AnsiToUtf8(const char* s, size_t n);
std::string AnsiToUtf8(const char* s);
// UTF-8 to the system code page; characters it lacks become '?', reported in *lossy.
std::string Utf8ToAnsi(const std::string& s, bool* lossy);
// Case-insensitive comparison of names as the Windows file system and registry do it.
bool NamesEqual(const std::string& a, const std::string& b);
// The case-folded (upper case) form of a UTF-8 name, for maps keyed by name.
std::string FoldName(const std::string& s);

// ---- System root and paths ----

// The system root from KOPXIE_SYSTEM_ROOT, without trailing '/'; empty when unset.
std::string SystemRoot();

struct HostPath {
  std::string path;                 // host path of the named entry
  bool exists = false;              // the entry exists (then `path` has its real case)
  bool is_dir = false;              // it exists and is a folder
  bool trailing_separator = false;  // the name ended in '\' or '/'
  std::string name;                 // the last component as given (UTF-8); empty for a drive root
  // What the resolution's stat of an existing entry found, so that the caller need not stat it
  // again (kPathEntry only; otherwise the caller stats `path` itself).
  bool has_stat = false;
  struct stat st {};
};

// How ResolvePath treats the last component.
enum PathKind { kPathEntry, kPathPattern };

// Maps a path (UTF-8; Windows form or host form, see windows.h) to the host. Fails with
// ERROR_PATH_NOT_FOUND when a folder on the way is missing (or is a file), ERROR_INVALID_NAME
// for characters Windows does not allow in names (wildcards are allowed in the last component
// of a kPathPattern) and ERROR_PATH_NOT_FOUND for an empty path. A missing last component is
// not an error: `exists` is false and `path` carries the name as given.
DWORD ResolvePath(const std::string& utf8, PathKind kind, HostPath* out);
// ResolvePath of an 8-bit path in the system code page / of a UTF-16 path; a null path fails
// with ERROR_PATH_NOT_FOUND, an 8-bit one of MAX_PATH characters or more with
// ERROR_FILENAME_EXCED_RANGE.
DWORD ResolvePathA(LPCSTR path, PathKind kind, HostPath* out);
DWORD ResolvePathW(LPCWSTR path, PathKind kind, HostPath* out);
// Length of a null-terminated UTF-16 text.
size_t WideLength(const WCHAR* s);

// Forces the data and the entry of a folder to disk; 0 or the Win32 error.
DWORD SyncFolder(const std::string& host_dir);
// The folder part of a host path ("." when there is none).
std::string HostDirName(const std::string& host_path);

// ---- Handles ----

// What a HANDLE of this layer stands for (open files, searches).
struct Object {
  virtual ~Object() = default;
};
// Registers an object; its handle is a small multiple of 4, never null or
// INVALID_HANDLE_VALUE.
HANDLE AddObject(std::shared_ptr<Object> object);
// The object of a handle if it is a T, else null.
std::shared_ptr<Object> LookupObject(HANDLE handle);
template <class T>
std::shared_ptr<T> Lookup(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupObject(handle));
}
// Unregisters the handle if its object is a T; null when it was not one.
std::shared_ptr<Object> RemoveObjectIf(HANDLE handle, bool (*is_kind)(const Object*));

// Milliseconds since 1601 to FILETIME and POSIX time conversion.
FILETIME FileTimeFromUnix(long long seconds, long nanoseconds);

}  // namespace kowin32
