// Files and folders: what succeeds, and the error each failure leaves, as Windows gives them.

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "win32_test_util.h"

namespace {

using kopxie_test::TestSystem;

// Pins down the results and last-error values of the file, folder and search functions. FilesTest
// makes the test folder and offers a short way to open files; the parameterized fixtures and
// FindTest derive from it, so every test here starts with that folder in place. A test usually
// puts files there through machine_, calls the system function itself, and then checks the outcome
// through machine_ or another call. Handles that would stand in the way of a later step are closed
// before it.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(machine_.MakeDirectory(TEST_DIR)); }

  // Leaves access, sharing and disposition to the test and fixes the rest. A share of 0 keeps
  // every other open of the file out until the handle is closed, which is up to the caller.
  HANDLE Open(const char* path, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  TestSystem machine_;
};

// One open that must fail. The description also becomes the test's name, so it has to stay unique
// among the cases once punctuation is replaced.
struct OpenCase {
  const char* what;
  const char* path;
  DWORD access;
  DWORD disposition;
  DWORD error;
};

class CreateFileErrorTest : public FilesTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(CreateFileErrorTest, FailsWithWindowsError) {
  // Present for every case, since several need it: as a file wrongly used as a folder, as the
  // target of an exclusive create, and for the bad disposition, where a missing file would offer a
  // second reason to fail.
  ASSERT_TRUE(machine_.PutFile(TEST_DIR "\\present.txt", "x"));
  const OpenCase& c = GetParam();
  // Cleared so that an error left by the set-up cannot pass for the expected one.
  SetLastError(0);
  HANDLE h = Open(c.path, c.access, 0, c.disposition);
  // CreateFileA signals failure with INVALID_HANDLE_VALUE, not with null, so that is the value to
  // compare with.
  EXPECT_EQ(c.error, ErrorOf(h, INVALID_HANDLE_VALUE)) << c.what;
  if (h != INVALID_HANDLE_VALUE)
    CloseHandle(h);
}

// A missing last element gives ERROR_FILE_NOT_FOUND, while a missing or unusable folder on the way
// gives ERROR_PATH_NOT_FOUND, also when creating. An existing folder blocks CREATE_NEW just as a
// file does. Disposition 0 lies below the smallest valid value, CREATE_NEW, which is 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateFileErrorTest,
    ::testing::Values(OpenCase{"missing file", TEST_DIR "\\absent.txt", GENERIC_READ, OPEN_EXISTING,
                               ERROR_FILE_NOT_FOUND},
                      OpenCase{"missing folder", TEST_DIR "\\absent\\x.txt", GENERIC_READ,
                               OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
                      OpenCase{"missing folder, create", TEST_DIR "\\absent\\x.txt", GENERIC_WRITE,
                               CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
                      OpenCase{"file used as folder", TEST_DIR "\\present.txt\\x", GENERIC_READ,
                               OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
                      OpenCase{"exclusive create of an existing file", TEST_DIR "\\present.txt",
                               GENERIC_WRITE, CREATE_NEW, ERROR_FILE_EXISTS},
                      OpenCase{"exclusive create of an existing folder", TEST_DIR, GENERIC_WRITE,
                               CREATE_NEW, ERROR_FILE_EXISTS},
                      OpenCase{"folder opened as a file", TEST_DIR, GENERIC_READ, OPEN_EXISTING,
                               ERROR_ACCESS_DENIED},
                      OpenCase{"wildcard in the name", TEST_DIR "\\a*b.txt", GENERIC_READ,
                               OPEN_EXISTING, ERROR_INVALID_NAME},
                      OpenCase{"empty name", "", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
                      OpenCase{"bad disposition", TEST_DIR "\\present.txt", GENERIC_READ, 0,
                               ERROR_INVALID_PARAMETER}),
    [](const ::testing::TestParamInfo<OpenCase>& info) {
      // GoogleTest accepts only letters, digits and underscores here, so "missing folder, create"
      // becomes "missing_folder__create".
      std::string name;
      for (const char* p = info.param.what; *p; ++p) {
        // The cast matters because isalnum is undefined for a negative char.
        name += (isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
      }
      return name;
    });

// Both dispositions succeed whether or not the file was there, so the last error is what tells the
// caller: 0 for a new file, ERROR_ALREADY_EXISTS for one that was found.
TEST_F(FilesTest, CreateAlwaysAndOpenAlwaysReportWhetherTheFileExisted) {
  for (DWORD disposition : {CREATE_ALWAYS, OPEN_ALWAYS}) {
    const char* path = TEST_DIR "\\new.txt";
    // The second pass would otherwise find the file left by the first.
    ASSERT_TRUE(machine_.RemoveFile(path));
    // A non-zero start value shows that the successful open sets the error to 0 rather than
    // leaving it alone.
    SetLastError(1234);
    HANDLE h = Open(path, GENERIC_WRITE, 0, disposition);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
    CloseHandle(h);
    h = Open(path, GENERIC_WRITE, 0, disposition);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    CloseHandle(h);
  }
}

TEST_F(FilesTest, WritesReadsSeeksAndTruncates) {
  const char* path = TEST_DIR "\\data.bin";
  HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
  EXPECT_EQ(11u, n);
  EXPECT_TRUE(FlushFileBuffers(h));
  // Starts at 99 to show that the call writes the high half even when it is 0.
  DWORD high = 99;
  EXPECT_EQ(11u, GetFileSize(h, &high));
  EXPECT_EQ(0u, high);
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(11, size.QuadPart);

  // Offset 6 is just past "hello ", so 5 of the 11 bytes remain; the read asks for 32 and reports
  // 5.
  EXPECT_EQ(6u, SetFilePointer(h, 6, nullptr, FILE_BEGIN));
  char buffer[32] = {};
  ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(std::string("world"), std::string(buffer, n));
  // At the end a read succeeds with nothing.
  ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(0u, n);

  // 20 back from the end at 11 would be -9, before the start of the file, so the seek is refused.
  EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(h, -20, nullptr, FILE_END));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NEGATIVE_SEEK), GetLastError());
  // 11 - 6 = 5. SetEndOfFile cuts at the current position, so this seek decides that "hello" is
  // what remains.
  EXPECT_EQ(5u, SetFilePointer(h, -6, nullptr, FILE_END));
  ASSERT_TRUE(SetEndOfFile(h));
  // The handle shares nothing, so it is closed before the content is read back.
  ASSERT_TRUE(CloseHandle(h));
  EXPECT_EQ(std::string("hello"), machine_.ReadFile(path).value_or("<none>"));
}

// A read gives the file as it is when it reads: another handle that appends or truncates
// between two reads, or between the open and the first read, is seen by the next read.
struct ChangeCase {
  const char* what;
  DWORD first_read;   // bytes asked for before the change; 0: no read
  DWORD truncate_to;  // the other handle cuts the file there first (unless ~0)
  // May be empty for a case that only cuts; the write is then one of 0 bytes.
  const char* append;
  const char* then;  // what a read of up to 64 bytes gives after the change
};

class FileChangeTest : public FilesTest, public ::testing::WithParamInterface<ChangeCase> {};

// The reader keeps its position while the writer changes the file, so its next read gives the
// bytes from that position to the new end, or nothing if the new end is not beyond it.
TEST_P(FileChangeTest, ReadsSeeTheFileAsItIsThen) {
  const ChangeCase& c = GetParam();
  const char* path = TEST_DIR "\\changing.txt";
  ASSERT_TRUE(machine_.PutFile(path, "abcdef"));
  // Both handles are open at once, so each must allow the other's kind of access or the second
  // open fails.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE reader = Open(path, GENERIC_READ, share, OPEN_EXISTING);
  ASSERT_NE(INVALID_HANDLE_VALUE, reader);
  char buffer[64];
  DWORD n = 0;
  if (c.first_read != 0) {
    ASSERT_TRUE(ReadFile(reader, buffer, c.first_read, &n, nullptr));
    // substr stops at the end of the string, so a first read of 64 is expected to give all 6
    // bytes.
    EXPECT_EQ(std::string("abcdef").substr(0, c.first_read), std::string(buffer, n));
  }
  HANDLE writer = Open(path, GENERIC_WRITE, share, OPEN_EXISTING);
  ASSERT_NE(INVALID_HANDLE_VALUE, writer);
  // Only ~0 means no cut; 0 is a real length and empties the file.
  if (c.truncate_to != ~DWORD{0}) {
    ASSERT_EQ(c.truncate_to,
              SetFilePointer(writer, static_cast<LONG>(c.truncate_to), nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(writer));
  }
  // Needed when nothing was cut: the new handle stands at 0, and the write would replace the start
  // of the file instead of growing it.
  ASSERT_NE(INVALID_SET_FILE_POINTER, SetFilePointer(writer, 0, nullptr, FILE_END));
  ASSERT_TRUE(WriteFile(writer, c.append, static_cast<DWORD>(strlen(c.append)), &n, nullptr));
  ASSERT_TRUE(CloseHandle(writer));
  ASSERT_TRUE(ReadFile(reader, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(std::string(c.then), std::string(buffer, n));
  // A second read shows that the first one took everything up to the end.
  ASSERT_TRUE(ReadFile(reader, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(0u, n);
  ASSERT_TRUE(CloseHandle(reader));
}

// In the last case the reader stands at 3, the cut leaves "a" and the append makes "a12345", so
// bytes 3 to 5 are "345". In the case of equal size the reader stands at 6 and the new file again
// has 6 bytes, so nothing is left to read although all the content is new.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileChangeTest,
    ::testing::Values(ChangeCase{"grown before the first read", 0, ~DWORD{0}, "XYZ", "abcdefXYZ"},
                      ChangeCase{"grown after a read to the end", 64, ~DWORD{0}, "XYZ", "XYZ"},
                      ChangeCase{"grown after a read short of the end", 4, ~DWORD{0}, "XY", "efXY"},
                      ChangeCase{"cut before the first read", 0, 3, "", "abc"},
                      ChangeCase{"cut and grown before the first read", 0, 2, "1234", "ab1234"},
                      ChangeCase{"cut and grown to the same size after a read", 64, 0, "123456",
                                 ""},
                      ChangeCase{"cut and grown past the position", 3, 1, "12345", "345"}),
    [](const auto& info) {
      std::string name;
      for (const char* p = info.param.what; *p != 0; ++p) {
        // Spaces are dropped rather than replaced, so the descriptions must still differ without
        // them.
        if (isalnum(static_cast<unsigned char>(*p))) {
          name += *p;
        }
      }
      return name;
    });

// FILE_APPEND_DATA without general write access sends each write to the end of the file. No seek
// is made, so with plain write access the second handle would start at 0 and "two" would overwrite
// "one".
TEST_F(FilesTest, AppendOnlyHandlesWriteAtTheEnd) {
  const char* path = TEST_DIR "\\journal.txt";
  for (const char* line : {"one\n", "two\n"}) {
    HANDLE h = Open(path, FILE_APPEND_DATA, FILE_SHARE_READ, OPEN_ALWAYS);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, line, 4, &n, nullptr));
    ASSERT_TRUE(CloseHandle(h));
  }
  EXPECT_EQ(std::string("one\ntwo\n"), machine_.ReadFile(path).value_or("<none>"));
}

TEST_F(FilesTest, AccessTheHandleLacksIsDenied) {
  ASSERT_TRUE(machine_.PutFile(TEST_DIR "\\a.txt", "abc"));
  HANDLE h = Open(TEST_DIR "\\a.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  DWORD n;
  // The file itself is writable; it is the access asked for at the open that decides, and the
  // write is where it shows.
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED),
            ErrorOf(WriteFile(h, "x", 1, &n, nullptr), FALSE));
  CloseHandle(h);
  // Nothing is opened in between, so the value has not been given out again and the second close
  // finds no handle.
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), ErrorOf(CloseHandle(h), FALSE));
}

// Sharing is checked both ways: the new access must be allowed by the handles already open, and
// the new share mode must allow the access those handles have.
TEST_F(FilesTest, SharingModesAreHonouredBetweenHandles) {
  ASSERT_TRUE(machine_.PutFile(TEST_DIR "\\held.txt", "held"));
  ASSERT_TRUE(machine_.PutFile(TEST_DIR "\\other.txt", "other"));
  HANDLE held = Open(TEST_DIR "\\held.txt", GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);

  // A reader that lets the writer be is allowed; one that does not is refused.
  HANDLE reader =
      Open(TEST_DIR "\\held.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  EXPECT_NE(INVALID_HANDLE_VALUE, reader);
  CloseHandle(reader);
  // The open handle allows readers, but it has write access itself, and a share mode of reading
  // alone does not tolerate that.
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION),
            ErrorOf(Open(TEST_DIR "\\held.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING),
                    INVALID_HANDLE_VALUE));
  // Here it is the open handle that objects, as it shares reading only. CREATE_ALWAYS would have
  // emptied the file; the content check at the end shows that the refusal came before that.
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION),
            ErrorOf(Open(TEST_DIR "\\held.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         CREATE_ALWAYS),
                    INVALID_HANDLE_VALUE));
  // Deleting and renaming both need FILE_SHARE_DELETE from every open handle, and this one does
  // not give it.
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION),
            ErrorOf(DeleteFileA(TEST_DIR "\\held.txt"), FALSE));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION),
            ErrorOf(MoveFileExA(TEST_DIR "\\held.txt", TEST_DIR "\\moved.txt", 0), FALSE));
  // Replacing a file that is open fails, whatever its sharing.
  EXPECT_EQ(
      static_cast<DWORD>(ERROR_ACCESS_DENIED),
      ErrorOf(MoveFileExA(TEST_DIR "\\other.txt", TEST_DIR "\\held.txt", MOVEFILE_REPLACE_EXISTING),
              FALSE));
  CloseHandle(held);
  // Neither file may have changed through the refused calls.
  EXPECT_EQ(std::string("held"), machine_.ReadFile(TEST_DIR "\\held.txt").value_or("<none>"));
  EXPECT_EQ(std::string("other"), machine_.ReadFile(TEST_DIR "\\other.txt").value_or("<none>"));
}

TEST_F(FilesTest, MoveReplacesTheTargetWhole) {
  // Much longer than its replacement, so any remainder of the old content would show up in the
  // comparison.
  ASSERT_TRUE(machine_.PutFile(TEST_DIR "\\target.ini", std::string(4096, 'o')));
  ASSERT_TRUE(machine_.PutFile(TEST_DIR "\\source.tmp", "[new]\r\nkey=value\r\n"));
  // Without the replace flag an existing target stops the move, and the source stays for the next
  // attempt.
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS),
            ErrorOf(MoveFileExA(TEST_DIR "\\source.tmp", TEST_DIR "\\target.ini", 0), FALSE));
  ASSERT_TRUE(
      MoveFileExA(TEST_DIR "\\source.tmp", TEST_DIR "\\target.ini", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(std::string("[new]\r\nkey=value\r\n"),
            machine_.ReadFile(TEST_DIR "\\target.ini").value_or("<none>"));
  EXPECT_FALSE(machine_.Exists(TEST_DIR "\\source.tmp"));
  // With the source gone the same move fails on the source, although the target exists.
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND),
            ErrorOf(MoveFileExA(TEST_DIR "\\source.tmp", TEST_DIR "\\target.ini",
                                MOVEFILE_REPLACE_EXISTING),
                    FALSE));
}

TEST_F(FilesTest, WideNamesReachTheSameFiles) {
  // In code page 1252 the byte E4 is the character U+00E4, and DC below is U+00DC. A file made
  // under the 8-bit name must therefore be found under the wide one, and the other way round after
  // the move.
  ASSERT_TRUE(machine_.PutFile(TEST_DIR "\\Ger\xE4t.txt", "1252"));
  // TEST_DIR is a narrow string, so the wide paths spell the folder out and have to change
  // together with it.
  HANDLE h = CreateFileW(W16("C:\\Windows\\kowin32-test\\Ger\u00E4t.txt"), GENERIC_READ,
                         FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  CloseHandle(h);
  ASSERT_TRUE(MoveFileExW(W16("C:\\Windows\\kowin32-test\\Ger\u00E4t.txt"),
                          W16("C:\\Windows\\kowin32-test\\\u00DCbung.txt"), 0));
  // The literal is split because a hex escape takes every hex digit that follows, and the "b" of
  // "bung" is one.
  EXPECT_EQ(std::string("1252"), machine_
                                     .ReadFile(TEST_DIR "\\\xDC"
                                                        "bung.txt")
                                     .value_or(""));
  EXPECT_NE(INVALID_FILE_ATTRIBUTES,
            GetFileAttributesW(W16("C:\\Windows\\kowin32-test\\\u00DCbung.txt")));
  EXPECT_TRUE(DeleteFileW(W16("C:\\Windows\\kowin32-test\\\u00DCbung.txt")));
}

TEST_F(FilesTest, FoldersAndAttributes) {
  EXPECT_TRUE(CreateDirectoryA(TEST_DIR "\\sub", nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS),
            ErrorOf(CreateDirectoryA(TEST_DIR "\\sub", nullptr), FALSE));
  // Only the last element is created; a missing parent is an error and is not made on the way.
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND),
            ErrorOf(CreateDirectoryA(TEST_DIR "\\absent\\sub", nullptr), FALSE));
  EXPECT_TRUE(GetFileAttributesA(TEST_DIR "\\sub") & FILE_ATTRIBUTE_DIRECTORY);
  // Files and folders are deleted by different functions, and the wrong one reports denied access,
  // not a missing file.
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), ErrorOf(DeleteFileA(TEST_DIR "\\sub"), FALSE));
  ASSERT_TRUE(machine_.PutFile(TEST_DIR "\\sub\\f.txt", "f"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_DIR_NOT_EMPTY),
            ErrorOf(RemoveDirectoryA(TEST_DIR "\\sub"), FALSE));
  // Only these two bits are compared, since others, such as the archive bit, may be set as well.
  EXPECT_EQ(0u, GetFileAttributesA(TEST_DIR "\\sub\\f.txt") &
                    (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
  // The failure value has all bits set, so it must be compared whole; testing it for the directory
  // bit alone would take a missing path for a folder.
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(TEST_DIR "\\absent.txt"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(TEST_DIR "\\absent\\x.txt"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND),
            ErrorOf(DeleteFileA(TEST_DIR "\\absent.txt"), FALSE));
  // The file goes first, since the folder can be removed only once it is empty.
  EXPECT_TRUE(DeleteFileA(TEST_DIR "\\sub\\f.txt"));
  EXPECT_TRUE(RemoveDirectoryA(TEST_DIR "\\sub"));
}

TEST_F(FilesTest, ReadOnlyFilesCannotBeWrittenReplacedOrDeleted) {
  const char* path = TEST_DIR "\\locked.ini";
  ASSERT_TRUE(machine_.PutFile(path, "locked"));
  ASSERT_TRUE(machine_.PutFile(TEST_DIR "\\new.tmp", "new"));
  ASSERT_TRUE(machine_.SetReadOnly(path, true));
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_READONLY),
            GetFileAttributesA(path) & FILE_ATTRIBUTE_READONLY);
#ifdef _WIN32
  // Wine keeps the attribute as the file's permission bits, which stop nobody when the
  // tests run as root.
  HANDLE probe = Open(path, GENERIC_WRITE, 0, OPEN_EXISTING);
  // Probes whether the attribute has any effect for this user, as the refusals below depend on it.
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    GTEST_SKIP() << "the read-only attribute does not stop this user here";
  }
#endif
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED),
            ErrorOf(Open(path, GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE));
  // The refusal has to come before CREATE_ALWAYS empties the file, which the content check further
  // down confirms.
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED),
            ErrorOf(Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE));
  // The attribute belongs to the target here; the source is an ordinary file.
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED),
            ErrorOf(MoveFileExA(TEST_DIR "\\new.tmp", path, MOVEFILE_REPLACE_EXISTING), FALSE));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), ErrorOf(DeleteFileA(path), FALSE));
  HANDLE reader = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_NE(INVALID_HANDLE_VALUE, reader);
  CloseHandle(reader);
  EXPECT_EQ(std::string("locked"), machine_.ReadFile(path).value_or("<none>"));
  // The move refused above now works, so the attribute was what stopped it. It also shows that the
  // refused move left new.tmp in place.
  ASSERT_TRUE(machine_.SetReadOnly(path, false));
  EXPECT_TRUE(MoveFileExA(TEST_DIR "\\new.tmp", path, MOVEFILE_REPLACE_EXISTING));
}

TEST_F(FilesTest, NamesMatchWhateverTheirCase) {
  ASSERT_TRUE(machine_.PutFile(TEST_DIR "\\MixedCase.Ini", "mixed"));
  EXPECT_EQ(std::string("mixed"),
            machine_.ReadFile("c:\\WINDOWS\\KOWIN32-TEST\\mixedcase.INI").value_or("<none>"));
  // Forward slashes separate folders just as backslashes do.
  EXPECT_EQ(std::string("mixed"),
            machine_.ReadFile("C:/windows/Kowin32-Test/MIXEDCASE.ini").value_or("<none>"));
  // Replacing through another spelling keeps one file.
  ASSERT_TRUE(machine_.PutFile(TEST_DIR "\\other.tmp", "replaced"));
  ASSERT_TRUE(
      MoveFileExA(TEST_DIR "\\other.tmp", TEST_DIR "\\MIXEDCASE.INI", MOVEFILE_REPLACE_EXISTING));
  // If the two spellings were taken for different files, the search would find both.
  std::vector<std::string> names = FindAll(TEST_DIR "\\mixed*");
  ASSERT_EQ(1u, names.size());
  EXPECT_EQ(std::string("replaced"), machine_.ReadFile(TEST_DIR "\\mixedcase.ini").value_or(""));
  // A new name is created as spelled.
  HANDLE h = Open(TEST_DIR "\\NewName.TXT", GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  CloseHandle(h);
  // The search pattern is lower case while the result keeps the spelling used at creation.
  EXPECT_EQ(std::vector<std::string>{"NewName.TXT"}, FindAll("c:\\windows\\kowin32-test\\new*"));
  // ... also in a folder spelled in another case, which it goes into.
  h = Open("c:\\WINDOWS\\kowin32-TEST\\Second.txt", GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  CloseHandle(h);
  EXPECT_EQ(std::vector<std::string>{"Second.txt"}, FindAll(TEST_DIR "\\second*"));
}

TEST_F(FilesTest, EightBitPathsStopBeforeMaxPath) {
  // The two names alone add up to 270 characters, more than MAX_PATH, which is 260. Each stays
  // below the 255 allowed for one name, and the folder by itself is short enough to be made, so it
  // is the whole path that is too long.
  const std::string folder = TEST_DIR "\\" + std::string(120, 'd');
  ASSERT_TRUE(machine_.MakeDirectory(folder));
  const std::string path = folder + "\\" + std::string(150, 'f');
  ASSERT_GE(path.size(), static_cast<size_t>(MAX_PATH));
  // Opening must report the length too, not that the file is missing.
  for (DWORD disposition : {CREATE_NEW, OPEN_EXISTING}) {
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE),
              ErrorOf(Open(path.c_str(), GENERIC_WRITE, 0, disposition), INVALID_HANDLE_VALUE));
  }
}

TEST_F(FilesTest, WindowsDirectory) {
  char buffer[MAX_PATH];
  UINT n = GetWindowsDirectoryA(buffer, sizeof buffer);
  // On success the count leaves out the terminator, 10 for "C:\Windows"; the size asked for when
  // the buffer is too small includes it, hence 11 below.
  ASSERT_EQ(10u, n);
  EXPECT_STRCASEEQ("C:\\Windows", buffer);
  // A buffer too small gets nothing and the size needed.
  EXPECT_EQ(11u, GetWindowsDirectoryA(buffer, 5));
}

// ---- Searching ----

class FindTest : public FilesTest {
 protected:
  // The base set-up has to run first, as it makes the folder these files go into.
  void SetUp() override {
    FilesTest::SetUp();
    for (const char* name : {"pxisys.ini", "PXIeSys.INI", "b.txt", "a.txt", "readme", "ab.txt"}) {
      // Each file holds its own name, so its size is the length of that name; the size check on
      // pxisys.ini relies on this.
      ASSERT_TRUE(machine_.PutFile(std::string(TEST_DIR "\\") + name, name));
    }
    // A folder that ends like a file shows that patterns select by name alone and return folders
    // too.
    ASSERT_TRUE(machine_.MakeDirectory(TEST_DIR "\\Folder.ini"));
  }

  // Sorts a copy byte by byte, which puts upper case before lower case. The expected lists are
  // written in that order, so the tests using it do not depend on the order in which the system
  // lists names.
  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST_F(FindTest, PatternsMatchLikeWindows) {
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"*.ini", {"Folder.ini", "PXIeSys.INI", "pxisys.ini"}},
      {"PXI*.ini", {"PXIeSys.INI", "pxisys.ini"}},
      {"?.txt", {"a.txt", "b.txt"}},
      {"??.txt", {"ab.txt"}},
      {"a*", {"a.txt", "ab.txt"}},
      {"readme", {"readme"}},
      {"README.*", {"readme"}},
      {"*.*",
       {".", "..", "Folder.ini", "PXIeSys.INI", "a.txt", "ab.txt", "b.txt", "pxisys.ini",
        "readme"}},
      {"*",
       {".", "..", "Folder.ini", "PXIeSys.INI", "a.txt", "ab.txt", "b.txt", "pxisys.ini",
        "readme"}},
      {"*.txt", {"a.txt", "ab.txt", "b.txt"}},
      {"pxisys.ini", {"pxisys.ini"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.names, Sorted(FindAll(std::string(TEST_DIR "\\") + c.pattern))) << c.pattern;
  }
}

TEST_F(FindTest, ReportsFoldersSizesAndFailures) {
  WIN32_FIND_DATAA data;
  // A pattern without wildcards looks up one name, and the result gives it as stored, not as asked
  // for.
  HANDLE find = FindFirstFileA(TEST_DIR "\\folder.INI", &data);
  ASSERT_NE(INVALID_HANDLE_VALUE, find);
  EXPECT_STREQ("Folder.ini", data.cFileName);
  EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  // There was a single match, so the search ends here. The handle stays open after that and needs
  // FindClose, not CloseHandle.
  EXPECT_FALSE(FindNextFileA(find, &data));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), GetLastError());
  EXPECT_TRUE(FindClose(find));

  find = FindFirstFileA(TEST_DIR "\\pxisys.ini", &data);
  ASSERT_NE(INVALID_HANDLE_VALUE, find);
  // The file holds the 10 characters of its own name.
  EXPECT_EQ(10u, data.nFileSizeLow);
  EXPECT_FALSE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  FindClose(find);

  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND),
            ErrorOf(FindFirstFileA(TEST_DIR "\\*.none", &data), INVALID_HANDLE_VALUE));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND),
            ErrorOf(FindFirstFileA(TEST_DIR "\\absent\\*", &data), INVALID_HANDLE_VALUE));
  // A trailing backslash does not mean "everything in this folder"; a caller who wants that has to
  // add the "*".
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND),
            ErrorOf(FindFirstFileA(TEST_DIR "\\", &data), INVALID_HANDLE_VALUE));
}

#ifndef _WIN32
// The emulated file system lists in NTFS order: "." and "..", then by upper-case name.
TEST_F(FindTest, ListsInTheOrderOfNtfs) {
  // "Folder.ini" stands after "b.txt", where a byte order would put it first. "PXIeSys.INI" comes
  // before "pxisys.ini" because, in upper case, E sorts before S at the fourth letter.
  EXPECT_EQ((std::vector<std::string>{".", "..", "a.txt", "ab.txt", "b.txt", "Folder.ini",
                                      "PXIeSys.INI", "pxisys.ini", "readme"}),
            FindAll(TEST_DIR "\\*"));
  // A drive's root has no "." and "..".
  std::vector<std::string> root = FindAll("C:\\*");
  EXPECT_EQ(std::vector<std::string>{"Windows"}, root);
}
#endif

}  // namespace
