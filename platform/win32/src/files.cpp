// Files and folders: open handles with Windows' sharing rules, the read-only attribute,
// moves that reach the disk.

#include "internal.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kowin32 {
namespace {

// Bytes a handle writes before WriteFile starts the device write-back of them. Started for
// less, the write-back mostly splits the work of the flush that follows soon after.
constexpr uint64_t kWriteBackStart = 2 * 1024 * 1024;

// One open file or folder: the descriptor, the access and sharing its opener asked for, and the
// dev/ino pair by which later opens, moves and deletes find it in g_handles. CreateFileCommon
// fills it in. Calls that use a handle hold their own shared_ptr, so the descriptor closes when
// the last of them lets go, which can be after CloseHandle has returned.
struct FileObject : Object {
  int fd = -1;
  bool read = false;
  bool write = false;
  bool del = false;
  DWORD share = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  bool delete_on_close = false;
  bool regular = false;  // a regular file: a read of it ends short only at its end
  bool append = false;   // every write goes to the end
  // The descriptor's position and the file's size as this handle last learned them (-1: not
  // known), so that a read that ends short just at the end needs no second read to find it.
  std::atomic<int64_t> position{0};
  std::atomic<int64_t> size{-1};
  // Bytes written since the device write-back was last started.
  std::atomic<uint64_t> unsent{0};
  std::string path;
  ~FileObject() override {
    if (delete_on_close)
      unlink(path.c_str());
    if (fd >= 0)
      close(fd);
  }
};

// CloseHandle passes this to RemoveObjectIf, so that an object of another kind stays in the table.
bool IsFile(const Object* o) {
  return dynamic_cast<const FileObject*>(o) != nullptr;
}

std::mutex g_handles_mutex;
std::unordered_map<uintptr_t, std::shared_ptr<Object>> g_handles;
uintptr_t g_next_handle = 0x100;

// Serializes the opening, moving and deleting of files, so that sharing checks and the
// operations they allow cannot interleave. Their paths are resolved under it too: what the
// resolution learned of an entry still holds for the checks.
std::recursive_mutex g_files_mutex;

// A handle of this process on the file with dev/ino, filtered by `match`.
template <class Match>
bool AnyOpen(dev_t dev, ino_t ino, Match match) {
  // `match` runs with this mutex held, and the mutex is not recursive: a predicate must not call
  // AddObject, LookupObject or RemoveObjectIf.
  std::lock_guard<std::mutex> lock(g_handles_mutex);
  for (auto& entry : g_handles) {
    auto* file = dynamic_cast<FileObject*>(entry.second.get());
    if (file && file->dev == dev && file->ino == ino && match(*file))
      return true;
  }
  return false;
}

// Handles opened without read, write or delete access, for instance to query attributes, do not
// stand in the way of a move or delete.
bool HeldWithoutShareDelete(const struct stat& st) {
  return AnyOpen(st.st_dev, st.st_ino, [](const FileObject& f) {
    return (f.read || f.write || f.del) && !(f.share & FILE_SHARE_DELETE);
  });
}

// Stricter than HeldWithoutShareDelete: a handle counts whatever access or sharing it was opened
// with. It guards targets that are about to be replaced.
bool HeldAtAll(const struct stat& st) {
  return AnyOpen(st.st_dev, st.st_ino, [](const FileObject&) { return true; });
}

// Windows' one read-only attribute is the absence of every write permission bit.
bool IsReadOnly(const struct stat& st) {
  return !S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0;
}

// A file with mode 0644 gives ARCHIVE alone, one with 0444 gives ARCHIVE and READONLY. A folder
// gives DIRECTORY whatever its permission bits.
DWORD AttributesOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode))
    return FILE_ATTRIBUTE_DIRECTORY;
  return FILE_ATTRIBUTE_ARCHIVE | (IsReadOnly(st) ? FILE_ATTRIBUTE_READONLY : 0);
}

// The state of an existing entry: what its resolution found, else a stat of its own.
bool StatOf(const HostPath& path, struct stat* st) {
  if (!path.exists)
    return false;
  if (path.has_stat) {
    *st = path.st;
    return true;
  }
  return stat(path.path.c_str(), st) == 0;
}

HANDLE Fail(DWORD error) {
  SetError(error);
  return INVALID_HANDLE_VALUE;
}

BOOL FailBool(DWORD error) {
  SetError(error);
  return FALSE;
}

// Checks the arguments, tests sharing against the handles already open, opens the descriptor and
// registers it. The callers resolve the path under g_files_mutex and still hold it here; locking
// it again below works because it is recursive. Success sets the last error too, so a caller can
// tell an opened file from a created one.
HANDLE CreateFileCommon(DWORD resolve_error, const HostPath& path, DWORD access, DWORD share,
                        DWORD disposition, DWORD flags) {
  // The dispositions are consecutive numbers, so two comparisons cover them. This comes before the
  // path's error: a bad disposition is reported even when the path is bad as well.
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (resolve_error != ERROR_SUCCESS)
    return Fail(resolve_error);
  // GENERIC_ALL counts as reading, writing and deleting, so such an open meets the sharing test on
  // all three grounds.
  const bool want_read = (access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) != 0;
  const bool want_write =
      (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
  const bool want_delete = (access & (DELETE | GENERIC_ALL)) != 0;
  if (disposition == TRUNCATE_EXISTING && !want_write)
    return Fail(ERROR_INVALID_PARAMETER);

  std::lock_guard<std::recursive_mutex> lock(g_files_mutex);
  struct stat st;
  const bool exists = StatOf(path, &st);
  // A name ending in a separator can only mean a folder. For an existing file it is an invalid
  // name, and for a missing entry the path is not found, so no disposition creates a file from it.
  if (path.trailing_separator && !(exists && S_ISDIR(st.st_mode))) {
    return Fail(exists ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND);
  }
  // The descriptor must not leak into programs this process starts, where it would keep the file
  // open after CloseHandle.
  int oflags = O_CLOEXEC;
  if (want_read && want_write) {
    oflags |= O_RDWR;
  } else if (want_write) {
    oflags |= O_WRONLY;
  } else {
    oflags |= O_RDONLY;
  }
  // With O_DSYNC a write returns only once its data has been handed to the device, so there is no
  // need for a flush after it.
  if (flags & FILE_FLAG_WRITE_THROUGH)
    oflags |= O_DSYNC;
  // Append-only access (FILE_APPEND_DATA without write-data access): every write goes to the
  // end of the file, as on Windows.
  const bool append =
      (access & FILE_APPEND_DATA) && !(access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA));
  if (append)
    oflags |= O_APPEND;

  bool existed = false;
  int fd = -1;
  if (exists) {
    existed = true;
    if (disposition == CREATE_NEW)
      return Fail(ERROR_FILE_EXISTS);
    if (S_ISDIR(st.st_mode)) {
      // As on Windows, a folder opens only when the caller asks for it with this flag.
      if (!(flags & FILE_FLAG_BACKUP_SEMANTICS))
        return Fail(ERROR_ACCESS_DENIED);
      // Replaces the flags gathered so far, because the host refuses to open a folder for writing.
      oflags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    } else {
      const bool truncate = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
      // Tested here and not left to open(), which would let a privileged process write to a file
      // without write bits. Truncation counts as writing even if no write access was asked for.
      if ((want_write || truncate) && IsReadOnly(st))
        return Fail(ERROR_ACCESS_DENIED);
      if (truncate)
        oflags |= O_TRUNC;
    }
    // Each side's sharing must allow the other's access.
    const bool conflict = AnyOpen(st.st_dev, st.st_ino, [&](const FileObject& f) {
      // Say a handle reads the file and shares only reading. A new open for writing conflicts,
      // since f.share lacks FILE_SHARE_WRITE. A new reader that shares nothing conflicts too,
      // since f.read needs FILE_SHARE_READ on the new side. A new reader that shares reading
      // passes.
      if (want_read && !(f.share & FILE_SHARE_READ))
        return true;
      if (want_write && !(f.share & FILE_SHARE_WRITE))
        return true;
      if (want_delete && !(f.share & FILE_SHARE_DELETE))
        return true;
      if (f.read && !(share & FILE_SHARE_READ))
        return true;
      if (f.write && !(share & FILE_SHARE_WRITE))
        return true;
      if (f.del && !(share & FILE_SHARE_DELETE))
        return true;
      return false;
    });
    // An open that asks for no data or delete access may coexist with a conflicting handle, unless
    // it would cut the file to nothing under that handle.
    const bool any_access = want_read || want_write || want_delete;
    if (conflict && (any_access || (oflags & O_TRUNC)))
      return Fail(ERROR_SHARING_VIOLATION);
    fd = open(path.path.c_str(), oflags);
    // Such an open needs no right to read the file. O_PATH gives a descriptor that fstat accepts
    // but read and write refuse.
    if (fd < 0 && !any_access && errno == EACCES)
      fd = open(path.path.c_str(), O_PATH | O_CLOEXEC);
  } else {
    if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
      return Fail(ERROR_FILE_NOT_FOUND);
    }
    // The flags argument carries attributes as well. With 0444 the new file is read-only for later
    // opens, while the descriptor that creates it can still write. The process's umask may take
    // further bits away.
    const mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    // O_EXCL catches an entry that another process made after the path was resolved. Without it
    // that file would be opened with no sharing or read-only test.
    fd = open(path.path.c_str(), oflags | O_CREAT | O_EXCL, mode);
    if (fd < 0 && errno == EEXIST)
      return Fail(ERROR_FILE_EXISTS);
  }
  if (fd < 0)
    return Fail(ErrorFromErrno(errno));
  // Asks the descriptor, not the path: dev, ino and size then belong to what was really opened,
  // also for a file created just now, for which `st` held nothing yet.
  if (fstat(fd, &st) != 0) {
    // errno is translated before close() can change it. No FileObject owns the descriptor yet, so
    // it must be closed by hand.
    DWORD error = ErrorFromErrno(errno);
    close(fd);
    return Fail(error);
  }
  // From here the FileObject owns the descriptor and its destructor closes it.
  auto file = std::make_shared<FileObject>();
  file->fd = fd;
  file->read = want_read;
  file->write = want_write;
  file->del = want_delete;
  file->share = share;
  file->dev = st.st_dev;
  file->ino = st.st_ino;
  file->path = path.path;
  file->delete_on_close = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
  file->regular = S_ISREG(st.st_mode);
  file->append = append;
  // Taken after the open, so a truncated file starts with size 0 and not with its former length.
  file->size = st.st_size;
  // Registered while g_files_mutex is still held, so the next open in this process already sees
  // this handle in its sharing test.
  HANDLE handle = AddObject(file);
  const bool reports_existing = disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
  // CREATE_ALWAYS and OPEN_ALWAYS succeed on an existing file but leave ERROR_ALREADY_EXISTS
  // behind. The handle, not the last error, tells whether the call worked.
  SetError(existed && reports_existing ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

// Success leaves the last error untouched. A stat that fails is reported as a missing file,
// whatever its cause.
DWORD GetAttributesCommon(DWORD resolve_error, const HostPath& path) {
  if (resolve_error != ERROR_SUCCESS) {
    SetError(resolve_error);
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat st;
  if (!StatOf(path, &st)) {
    SetError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  // A file named with a trailing separator is refused, while a folder may be named either way.
  if (path.trailing_separator && !S_ISDIR(st.st_mode)) {
    SetError(ERROR_INVALID_NAME);
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(st);
}

BOOL SetAttributesCommon(DWORD resolve_error, const HostPath& path, DWORD attributes) {
  if (resolve_error != ERROR_SUCCESS)
    return FailBool(resolve_error);
  struct stat st;
  if (!StatOf(path, &st))
    return FailBool(ERROR_FILE_NOT_FOUND);
  // Folders keep no read-only state; the other attributes have no meaning here.
  if (S_ISDIR(st.st_mode))
    return TRUE;
  mode_t mode = st.st_mode & 07777;
  // Setting the attribute turns 0664 into 0444. Clearing it gives only the owner's bit back, so
  // 0444 becomes 0644 and not 0664. A file that is already writable keeps its mode.
  mode_t wanted = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222)
                  : IsReadOnly(st)                       ? (mode | S_IWUSR)
                                                         : mode;
  // Skipping chmod when nothing changes spares a caller who does not own the file a needless
  // permission error.
  if (wanted != mode && chmod(path.path.c_str(), wanted) != 0) {
    return FailBool(ErrorFromErrno(errno));
  }
  return TRUE;
}

// Copies the bytes, syncs them, then sets the permissions. Once the target has been opened, a
// failure at a later step removes it, so the caller finds either a full copy or none. An existing
// target is emptied first.
DWORD CopyData(const std::string& from, const std::string& to, mode_t mode) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return ErrorFromErrno(errno);
  // A newly created copy is private to the owner while it fills. The source's mode, which may lack
  // write bits or be open to others, comes at the end.
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    DWORD error = ErrorFromErrno(errno);
    close(in);
    return error;
  }
  DWORD error = ERROR_SUCCESS;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      error = ErrorFromErrno(errno);
      break;
    }
    if (n == 0)
      break;
    // write() may take less than it is given: of 65536 bytes it may take 40000, and the next round
    // offers the 25536 left, from offset 40000.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR)
        continue;
      if (w < 0) {
        error = ErrorFromErrno(errno);
        break;
      }
      done += w;
    }
    // The break after a failed write leaves just the inner loop; this one stops the copying.
    if (error != ERROR_SUCCESS)
      break;
  }
  // The data must be on disk before the callers act on the copy: MoveFileCommon then deletes the
  // source, and CopyFileA renames the copy over the target.
  if (error == ERROR_SUCCESS && fsync(out) != 0)
    error = ErrorFromErrno(errno);
  close(in);
  // Closing can still report a failed write. The first error is kept, as it is nearest to the
  // cause.
  if (close(out) != 0 && error == ERROR_SUCCESS)
    error = ErrorFromErrno(errno);
  if (error == ERROR_SUCCESS && fchmodat(AT_FDCWD, to.c_str(), mode & 07777, 0) != 0) {
    error = ErrorFromErrno(errno);
  }
  if (error != ERROR_SUCCESS)
    unlink(to.c_str());
  return error;
}

// Tries a rename and copies only when the two paths lie on different file systems. Both paths must
// have been resolved under g_files_mutex, so that what they say about existing entries still holds
// for this process's own operations.
BOOL MoveFileCommon(DWORD from_error, const HostPath& from, DWORD to_error, const HostPath& to,
                    DWORD flags) {
  const DWORD known = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;
  // Unknown flags are refused, not ignored. MOVEFILE_WRITE_THROUGH is accepted but selects
  // nothing, since the folders are synced with or without it.
  if (flags & ~known)
    return FailBool(ERROR_INVALID_PARAMETER);
  if (from_error != ERROR_SUCCESS)
    return FailBool(from_error);
  if (to_error != ERROR_SUCCESS)
    return FailBool(to_error);
  std::lock_guard<std::recursive_mutex> lock(g_files_mutex);
  struct stat src;
  if (!StatOf(from, &src))
    return FailBool(ERROR_FILE_NOT_FOUND);
  if (HeldWithoutShareDelete(src))
    return FailBool(ERROR_SHARING_VIOLATION);

  std::string target = to.path;
  struct stat dst;
  if (StatOf(to, &dst)) {
    // Equal dev and ino mean that the target's name already leads to the source. It must not count
    // as something to replace, or a mere change of case would need MOVEFILE_REPLACE_EXISTING and
    // would fail while the file is open.
    if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
      // The same entry under another spelling: a change of case, or nothing.
      target = HostDirName(to.path) + "/" + to.name;
      if (target == from.path)
        return TRUE;
    } else {
      if (!(flags & MOVEFILE_REPLACE_EXISTING))
        return FailBool(ERROR_ALREADY_EXISTS);
      // Folders are neither replaced nor put in a file's place, even with the replace flag.
      if (S_ISDIR(dst.st_mode) || S_ISDIR(src.st_mode))
        return FailBool(ERROR_ACCESS_DENIED);
      // An open handle on the target blocks the replacement even if it shares deletion; for the
      // source, sharing deletion is enough.
      if (IsReadOnly(dst) || HeldAtAll(dst))
        return FailBool(ERROR_ACCESS_DENIED);
    }
  }
  // The rename replaces the target in one step: other processes see the old file or the new one
  // under that name, not a gap between them.
  if (rename(from.path.c_str(), target.c_str()) != 0) {
    if (errno != EXDEV)
      return FailBool(ErrorFromErrno(errno));
    // Only single files can be carried over by copying. A folder would need its whole tree copied,
    // so the move fails instead.
    if (!(flags & MOVEFILE_COPY_ALLOWED) || S_ISDIR(src.st_mode)) {
      return FailBool(ERROR_NOT_SAME_DEVICE);
    }
    DWORD error = CopyData(from.path, target, src.st_mode);
    if (error != ERROR_SUCCESS)
      return FailBool(error);
    // The source goes only after CopyData has written and synced the copy; a failed copy returns
    // above and leaves it in place.
    unlink(from.path.c_str());
  }
  // The rename lives in the folders' entries: force them to disk too.
  const std::string to_dir = HostDirName(target);
  const std::string from_dir = HostDirName(from.path);
  SyncFolder(to_dir);
  // A rename within one folder changes that folder alone, so a second sync would add nothing.
  if (from_dir != to_dir)
    SyncFolder(from_dir);
  return TRUE;
}

BOOL DeleteFileCommon(DWORD resolve_error, const HostPath& path) {
  if (resolve_error != ERROR_SUCCESS)
    return FailBool(resolve_error);
  std::lock_guard<std::recursive_mutex> lock(g_files_mutex);
  struct stat st;
  if (!StatOf(path, &st))
    return FailBool(ERROR_FILE_NOT_FOUND);
  // The host's unlink looks at the folder's permissions, not the file's, and would delete a
  // read-only file. The Windows rule has to be applied here.
  if (S_ISDIR(st.st_mode) || IsReadOnly(st))
    return FailBool(ERROR_ACCESS_DENIED);
  if (HeldWithoutShareDelete(st))
    return FailBool(ERROR_SHARING_VIOLATION);
  // The name disappears at once. Handles that share deletion keep their descriptors and can use
  // the data until they close.
  if (unlink(path.path.c_str()) != 0)
    return FailBool(ErrorFromErrno(errno));
  return TRUE;
}

// Runs without g_files_mutex, so the folder may appear between the resolution and mkdir. Both the
// early test and EEXIST from mkdir therefore give ERROR_ALREADY_EXISTS.
BOOL CreateDirectoryCommon(DWORD resolve_error, const HostPath& path) {
  if (resolve_error != ERROR_SUCCESS)
    return FailBool(resolve_error);
  if (path.exists)
    return FailBool(ERROR_ALREADY_EXISTS);
  if (mkdir(path.path.c_str(), 0777) != 0) {
    return FailBool(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(errno));
  }
  return TRUE;
}

// Sets the last error itself, so callers just return their failure value on null. The shared_ptr
// keeps the descriptor open for the whole call, even if another thread closes the handle
// meanwhile.
std::shared_ptr<FileObject> FileOf(HANDLE handle) {
  auto file = Lookup<FileObject>(handle);
  if (!file)
    SetError(ERROR_INVALID_HANDLE);
  return file;
}

}  // namespace

HANDLE AddObject(std::shared_ptr<Object> object) {
  std::lock_guard<std::mutex> lock(g_handles_mutex);
  uintptr_t value = g_next_handle;
  // Values run 0x100, 0x104, 0x108 and are not handed out again after a close, so a stale handle
  // finds nothing instead of somebody else's file.
  g_next_handle += 4;
  g_handles[value] = std::move(object);
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<Object> LookupObject(HANDLE handle) {
  std::lock_guard<std::mutex> lock(g_handles_mutex);
  auto it = g_handles.find(reinterpret_cast<uintptr_t>(handle));
  return it == g_handles.end() ? nullptr : it->second;
}

// The kind test and the removal share one lock, so two threads closing the same handle cannot both
// succeed. An unknown handle and one of the wrong kind both give null.
std::shared_ptr<Object> RemoveObjectIf(HANDLE handle, bool (*is_kind)(const Object*)) {
  std::lock_guard<std::mutex> lock(g_handles_mutex);
  auto it = g_handles.find(reinterpret_cast<uintptr_t>(handle));
  if (it == g_handles.end() || !is_kind(it->second.get()))
    return nullptr;
  // Moved out and returned, so the object is destroyed in the caller, after the lock is released.
  // A destructor that unlinks and closes files then does not hold up other handle lookups.
  std::shared_ptr<Object> object = std::move(it->second);
  g_handles.erase(it);
  return object;
}

}  // namespace kowin32

using kowin32::FailBool;
using kowin32::HostPath;
using kowin32::kPathEntry;
using kowin32::ResolvePathA;
using kowin32::ResolvePathW;
using kowin32::SetError;

extern "C" {

// The security attributes and the template handle are ignored. The lock is taken before the path
// is resolved and held until the handle is registered.
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                   HANDLE) {
  KOWIN32_FAULT(CreateFileA, INVALID_HANDLE_VALUE);
  std::lock_guard<std::recursive_mutex> lock(kowin32::g_files_mutex);
  HostPath path;
  DWORD error = ResolvePathA(lpFileName, kPathEntry, &path);
  return kowin32::CreateFileCommon(error, path, dwDesiredAccess, dwShareMode, dwCreationDisposition,
                                   dwFlagsAndAttributes);
}

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                   HANDLE) {
  KOWIN32_FAULT(CreateFileW, INVALID_HANDLE_VALUE);
  std::lock_guard<std::recursive_mutex> lock(kowin32::g_files_mutex);
  HostPath path;
  DWORD error = ResolvePathW(lpFileName, kPathEntry, &path);
  return kowin32::CreateFileCommon(error, path, dwDesiredAccess, dwShareMode, dwCreationDisposition,
                                   dwFlagsAndAttributes);
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
  KOWIN32_FAULT(ReadFile, FALSE);
  // Cleared first, so that the failures below report no bytes.
  if (lpNumberOfBytesRead)
    *lpNumberOfBytesRead = 0;
  auto file = kowin32::FileOf(hFile);
  if (!file)
    return FALSE;
  // Only synchronous reads are supported. A null buffer is accepted when nothing is to be read.
  if (lpOverlapped != nullptr || (lpBuffer == nullptr && nNumberOfBytesToRead != 0)) {
    return FailBool(ERROR_INVALID_PARAMETER);
  }
  if (!file->read)
    return FailBool(ERROR_ACCESS_DENIED);
  // A read fills the request unless the file ends first: the host may hand out less and more
  // on asking again, so a short read is followed by another until one gives nothing. A regular
  // file's read that ends just where this handle last saw the file end is taken as that end,
  // without the read that would give nothing; should the file grow meanwhile, the next ReadFile
  // reads on, as it would after a read that found the end.
  const int64_t start = file->position.load(std::memory_order_relaxed);
  const int64_t end = file->size.load(std::memory_order_relaxed);
  const bool end_known = file->regular && start >= 0 && end >= 0;
  DWORD done = 0;
  // Records how far the descriptor has moved, also after an error that follows a partial read. An
  // unknown position stays unknown.
  auto moved = [&]() {
    if (start >= 0)
      file->position.store(start + done, std::memory_order_relaxed);
  };
  while (done < nNumberOfBytesToRead) {
    ssize_t n = read(file->fd, static_cast<char*>(lpBuffer) + done, nNumberOfBytesToRead - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      const int error = errno;
      moved();
      if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = done;
      // The host reports EISDIR for a read on a folder's handle; callers get
      // ERROR_INVALID_FUNCTION for it.
      return FailBool(error == EISDIR ? ERROR_INVALID_FUNCTION : kowin32::ErrorFromErrno(error));
    }
    if (n == 0) {
      if (file->regular && start >= 0)
        file->size.store(start + done, std::memory_order_relaxed);
      break;
    }
    done += static_cast<DWORD>(n);
    // With position 0, a known size of 100 and a request for 4096, the first read gives 100 bytes,
    // 0 + 100 equals the size, and the loop ends without a second read.
    if (end_known && start + done == end)
      break;
  }
  moved();
  if (lpNumberOfBytesRead)
    *lpNumberOfBytesRead = done;
  return TRUE;
}

// Writes until the whole request is taken or an error occurs, then updates the position and size
// that ReadFile relies on. A request for zero bytes succeeds without touching the file.
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  KOWIN32_FAULT(WriteFile, FALSE);
  if (lpNumberOfBytesWritten)
    *lpNumberOfBytesWritten = 0;
  auto file = kowin32::FileOf(hFile);
  if (!file)
    return FALSE;
  if (lpOverlapped != nullptr || (lpBuffer == nullptr && nNumberOfBytesToWrite != 0)) {
    return FailBool(ERROR_INVALID_PARAMETER);
  }
  if (!file->write)
    return FailBool(ERROR_ACCESS_DENIED);
  // For an append handle the host chooses the offset at the moment of each write, so a remembered
  // position would be wrong. A negative start makes `moved` forget both position and size.
  const int64_t start = file->append ? -1 : file->position.load(std::memory_order_relaxed);
  DWORD done = 0;
  auto moved = [&]() {
    if (start < 0) {
      // at the end, wherever that is now
      file->position.store(-1, std::memory_order_relaxed);
      file->size.store(-1, std::memory_order_relaxed);
      return;
    }
    const int64_t now = start + done;
    file->position.store(now, std::memory_order_relaxed);
    const int64_t size = file->size.load(std::memory_order_relaxed);
    // The remembered size can only grow here: 10 bytes written at 95 of a 100-byte file make it
    // 105, while 10 bytes written at 0 leave it at 100.
    if (size >= 0 && now > size)
      file->size.store(now, std::memory_order_relaxed);
  };
  while (done < nNumberOfBytesToWrite) {
    ssize_t n =
        write(file->fd, static_cast<const char*>(lpBuffer) + done, nNumberOfBytesToWrite - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      const int error = errno;
      moved();
      // A failed write may still have put bytes into the file; the count tells the caller how
      // many.
      if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = done;
      return FailBool(kowin32::ErrorFromErrno(error));
    }
    done += static_cast<DWORD>(n);
  }
  moved();
  // Large writes start the device write-back of what they left in the host's cache, a hint
  // that lets the disk work while the writer goes on, so that FlushFileBuffers, which still
  // waits for all of it, has less left to wait for. It changes no data and no order.
  if (file->regular && done != 0) {
    // fetch_add returns the old value, hence the second `done`. With writes of 1 MiB, the second
    // reaches the 2 MiB limit and starts the write-back, and the third counts from zero again.
    const uint64_t unsent = file->unsent.fetch_add(done, std::memory_order_relaxed) + done;
    if (unsent >= kowin32::kWriteBackStart) {
      file->unsent.store(0, std::memory_order_relaxed);
      // Offset 0 and length 0 stand for the whole file. This flag starts the writing without
      // waiting for it to finish, and a failure is ignored because it is a mere hint.
      sync_file_range(file->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
  }
  if (lpNumberOfBytesWritten)
    *lpNumberOfBytesWritten = done;
  return TRUE;
}

// Needs write access, as on Windows. It waits for the file's own data and metadata; the entry in
// its folder is synced by the functions that move and copy.
BOOL FlushFileBuffers(HANDLE hFile) {
  KOWIN32_FAULT(FlushFileBuffers, FALSE);
  auto file = kowin32::FileOf(hFile);
  if (!file)
    return FALSE;
  if (!file->write)
    return FailBool(ERROR_ACCESS_DENIED);
  if (fsync(file->fd) != 0)
    return FailBool(kowin32::ErrorFromErrno(errno));
  return TRUE;
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  KOWIN32_FAULT(GetFileSize, INVALID_FILE_SIZE);
  auto file = kowin32::FileOf(hFile);
  if (!file)
    return INVALID_FILE_SIZE;
  struct stat st;
  if (fstat(file->fd, &st) != 0) {
    SetError(kowin32::ErrorFromErrno(errno));
    return INVALID_FILE_SIZE;
  }
  // Also refreshes what ReadFile takes for the file's end, so growth through another handle is
  // noticed here.
  file->size.store(st.st_size, std::memory_order_relaxed);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // A size of 5 GiB is 0x140000000: the high part is 1 and the returned low part 0x40000000.
  if (lpFileSizeHigh)
    *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  // A size whose low part looks like the failure value says so by a clear last error.
  if (static_cast<DWORD>(size) == INVALID_FILE_SIZE)
    SetError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  KOWIN32_FAULT(GetFileSizeEx, FALSE);
  auto file = kowin32::FileOf(hFile);
  if (!file)
    return FALSE;
  if (lpFileSize == nullptr)
    return FailBool(ERROR_INVALID_PARAMETER);
  struct stat st;
  if (fstat(file->fd, &st) != 0)
    return FailBool(kowin32::ErrorFromErrno(errno));
  file->size.store(st.st_size, std::memory_order_relaxed);
  lpFileSize->QuadPart = st.st_size;
  return TRUE;
}

// Works out the target from an origin and a signed distance, checks it, and only then moves the
// descriptor, so a refused call leaves the position where it was.
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                     DWORD dwMoveMethod) {
  KOWIN32_FAULT(SetFilePointer, INVALID_SET_FILE_POINTER);
  auto file = kowin32::FileOf(hFile);
  if (!file)
    return INVALID_SET_FILE_POINTER;
  int64_t distance = lDistanceToMove;
  if (lpDistanceToMoveHigh) {
    // The low half must lose its sign before the halves are joined, or its sign bits would
    // overwrite the high half. High -1 with low -10 gives 0xFFFFFFFFFFFFFFF6, which is -10.
    // Without a high half the distance is a plain signed 32-bit number.
    distance = static_cast<int64_t>(
        (static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
        static_cast<uint32_t>(lDistanceToMove));
  }
  int64_t origin;
  struct stat st;
  switch (dwMoveMethod) {
    case FILE_BEGIN:
      origin = 0;
      break;
    case FILE_CURRENT:
      // Asks the host, because the remembered position may be -1 after an append or an earlier
      // unknown offset.
      origin = lseek(file->fd, 0, SEEK_CUR);
      break;
    case FILE_END:
      // Uses fstat and not a seek to the end, which would move the descriptor before the target
      // has been checked.
      origin = fstat(file->fd, &st) == 0 ? st.st_size : -1;
      if (origin >= 0)
        file->size.store(origin, std::memory_order_relaxed);
      break;
    default:
      SetError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
  }
  if (origin < 0) {
    SetError(kowin32::ErrorFromErrno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  const int64_t position = origin + distance;
  if (position < 0) {
    SetError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  // Without a place for the high half, the position must fit the return value, and 0xFFFFFFFF is
  // taken as the failure mark. 0xFFFFFFFE is thus the last one allowed.
  if (lpDistanceToMoveHigh == nullptr && position > 0xFFFFFFFELL) {
    SetError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (lseek(file->fd, position, SEEK_SET) < 0) {
    SetError(kowin32::ErrorFromErrno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  // Makes an unknown position known again, so that ReadFile can use its shortcut at the end of the
  // file.
  file->position.store(position, std::memory_order_relaxed);
  if (lpDistanceToMoveHigh)
    *lpDistanceToMoveHigh = static_cast<LONG>(position >> 32);
  // A position such as 0x1FFFFFFFF has the failure mark as its low half. The cleared last error
  // tells the caller that the seek worked.
  if (static_cast<DWORD>(position) == INVALID_SET_FILE_POINTER)
    SetError(ERROR_SUCCESS);
  return static_cast<DWORD>(position);
}

BOOL SetEndOfFile(HANDLE hFile) {
  KOWIN32_FAULT(SetEndOfFile, FALSE);
  auto file = kowin32::FileOf(hFile);
  if (!file)
    return FALSE;
  if (!file->write)
    return FailBool(ERROR_ACCESS_DENIED);
  // Takes the host's offset, since the remembered one may be unknown. The file is cut there, or
  // extended with zeros if the offset lies beyond its end, and both remembered values then become
  // exact.
  off_t position = lseek(file->fd, 0, SEEK_CUR);
  if (position < 0 || ftruncate(file->fd, position) != 0) {
    return FailBool(kowin32::ErrorFromErrno(errno));
  }
  file->position.store(position, std::memory_order_relaxed);
  file->size.store(position, std::memory_order_relaxed);
  return TRUE;
}

BOOL CloseHandle(HANDLE hObject) {
  KOWIN32_FAULT(CloseHandle, FALSE);
  // The returned reference is dropped at the end of this condition. If no other call is using the
  // file, its descriptor closes right here, before the function returns.
  if (!kowin32::RemoveObjectIf(hObject, kowin32::IsFile))
    return FailBool(ERROR_INVALID_HANDLE);
  return TRUE;
}

// Takes no g_files_mutex: the answer describes one moment and may be out of date by the time the
// caller acts on it.
DWORD GetFileAttributesA(LPCSTR lpFileName) {
  KOWIN32_FAULT(GetFileAttributesA, INVALID_FILE_ATTRIBUTES);
  HostPath path;
  DWORD error = ResolvePathA(lpFileName, kPathEntry, &path);
  return kowin32::GetAttributesCommon(error, path);
}

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
  KOWIN32_FAULT(GetFileAttributesW, INVALID_FILE_ATTRIBUTES);
  HostPath path;
  DWORD error = ResolvePathW(lpFileName, kPathEntry, &path);
  return kowin32::GetAttributesCommon(error, path);
}

BOOL SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes) {
  KOWIN32_FAULT(SetFileAttributesA, FALSE);
  HostPath path;
  DWORD error = ResolvePathA(lpFileName, kPathEntry, &path);
  return kowin32::SetAttributesCommon(error, path, dwFileAttributes);
}

BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
  KOWIN32_FAULT(SetFileAttributesW, FALSE);
  HostPath path;
  DWORD error = ResolvePathW(lpFileName, kPathEntry, &path);
  return kowin32::SetAttributesCommon(error, path, dwFileAttributes);
}

// Both paths are resolved under the same hold of the lock that covers the rename. If both fail,
// MoveFileCommon reports the source's error first.
BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
  KOWIN32_FAULT(MoveFileExA, FALSE);
  std::lock_guard<std::recursive_mutex> lock(kowin32::g_files_mutex);
  HostPath from, to;
  DWORD from_error = ResolvePathA(lpExistingFileName, kPathEntry, &from);
  DWORD to_error = ResolvePathA(lpNewFileName, kPathEntry, &to);
  return kowin32::MoveFileCommon(from_error, from, to_error, to, dwFlags);
}

BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
  KOWIN32_FAULT(MoveFileExW, FALSE);
  std::lock_guard<std::recursive_mutex> lock(kowin32::g_files_mutex);
  HostPath from, to;
  DWORD from_error = ResolvePathW(lpExistingFileName, kPathEntry, &from);
  DWORD to_error = ResolvePathW(lpNewFileName, kPathEntry, &to);
  return kowin32::MoveFileCommon(from_error, from, to_error, to, dwFlags);
}

// Sharing and read-only tests, the copying and the rename run under one hold of g_files_mutex, so
// a long copy keeps other opens, moves and deletes in this process waiting.
BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
  KOWIN32_FAULT(CopyFileA, FALSE);
  std::lock_guard<std::recursive_mutex> lock(kowin32::g_files_mutex);
  HostPath from, to;
  DWORD error = ResolvePathA(lpExistingFileName, kPathEntry, &from);
  if (error != ERROR_SUCCESS)
    return FailBool(error);
  error = ResolvePathA(lpNewFileName, kPathEntry, &to);
  if (error != ERROR_SUCCESS)
    return FailBool(error);
  struct stat src, dst;
  if (!kowin32::StatOf(from, &src))
    return FailBool(ERROR_FILE_NOT_FOUND);
  if (S_ISDIR(src.st_mode))
    return FailBool(ERROR_ACCESS_DENIED);
  // The copy reads the source without a registered handle, so the sharing test that
  // CreateFileCommon would make is done here for reading.
  if (kowin32::AnyOpen(src.st_dev, src.st_ino,
                       [](const kowin32::FileObject& f) { return !(f.share & FILE_SHARE_READ); })) {
    return FailBool(ERROR_SHARING_VIOLATION);
  }
  if (kowin32::StatOf(to, &dst)) {
    if (bFailIfExists)
      return FailBool(ERROR_FILE_EXISTS);
    // The final rename would replace a read-only or open target without complaint, so those cases
    // must be refused before it.
    if (S_ISDIR(dst.st_mode) || kowin32::IsReadOnly(dst) || kowin32::HeldAtAll(dst)) {
      return FailBool(ERROR_ACCESS_DENIED);
    }
  }
  // Copy beside the target, then move it in place: the target is whole or untouched.
  const std::string temporary = to.path + ".kowin32-copy";
  // The temporary name lies in the target's own folder, so the rename stays within one file system
  // and cannot fail as a cross-device move.
  error = kowin32::CopyData(from.path, temporary, src.st_mode);
  if (error != ERROR_SUCCESS)
    return FailBool(error);
  if (rename(temporary.c_str(), to.path.c_str()) != 0) {
    // Translated before unlink can change errno. The leftover copy is removed and the old target
    // remains.
    error = kowin32::ErrorFromErrno(errno);
    unlink(temporary.c_str());
    return FailBool(error);
  }
  kowin32::SyncFolder(kowin32::HostDirName(to.path));
  return TRUE;
}

BOOL DeleteFileA(LPCSTR lpFileName) {
  KOWIN32_FAULT(DeleteFileA, FALSE);
  std::lock_guard<std::recursive_mutex> lock(kowin32::g_files_mutex);
  HostPath path;
  DWORD error = ResolvePathA(lpFileName, kPathEntry, &path);
  return kowin32::DeleteFileCommon(error, path);
}

BOOL DeleteFileW(LPCWSTR lpFileName) {
  KOWIN32_FAULT(DeleteFileW, FALSE);
  std::lock_guard<std::recursive_mutex> lock(kowin32::g_files_mutex);
  HostPath path;
  DWORD error = ResolvePathW(lpFileName, kPathEntry, &path);
  return kowin32::DeleteFileCommon(error, path);
}

// The security attributes are ignored; the new folder's permissions come from mkdir's mode and the
// process's umask.
BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  KOWIN32_FAULT(CreateDirectoryA, FALSE);
  HostPath path;
  DWORD error = ResolvePathA(lpPathName, kPathEntry, &path);
  return kowin32::CreateDirectoryCommon(error, path);
}

BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  KOWIN32_FAULT(CreateDirectoryW, FALSE);
  HostPath path;
  DWORD error = ResolvePathW(lpPathName, kPathEntry, &path);
  return kowin32::CreateDirectoryCommon(error, path);
}

BOOL RemoveDirectoryA(LPCSTR lpPathName) {
  KOWIN32_FAULT(RemoveDirectoryA, FALSE);
  HostPath path;
  DWORD error = ResolvePathA(lpPathName, kPathEntry, &path);
  if (error != ERROR_SUCCESS)
    return FailBool(error);
  if (!path.exists)
    return FailBool(ERROR_FILE_NOT_FOUND);
  // Tested before rmdir so that naming a file gives ERROR_DIRECTORY and not a translated host
  // error.
  if (!path.is_dir)
    return FailBool(ERROR_DIRECTORY);
  // rmdir removes only an empty folder, so contents are not lost: the call fails and the folder
  // stays.
  if (rmdir(path.path.c_str()) != 0)
    return FailBool(kowin32::ErrorFromErrno(errno));
  return TRUE;
}

}  // extern "C"
