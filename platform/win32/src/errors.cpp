// Last error, errno mapping and the system's message texts.

#include "internal.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace kowin32 {
namespace {
// Per thread, so a failure on one thread does not overwrite the code another thread is about to
// read.
thread_local DWORD t_last_error = 0;

struct Message {
  DWORD code;
  const char* text;
};

// The system's English texts for the codes this layer and its users report. "%1" stays in
// place: callers ask for FORMAT_MESSAGE_IGNORE_INSERTS.
const Message kMessages[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {11, "An attempt was made to load a program with an incorrect format."},
    {13, "The data is invalid."},
    {14, "Not enough memory resources are available to complete this operation."},
    {15, "The system cannot find the drive specified."},
    {16, "The directory cannot be removed."},
    {17, "The system cannot move the file to a different disk drive."},
    {18, "There are no more files."},
    {19, "The media is write protected."},
    {21, "The device is not ready."},
    {24, "The program issued a command but the command length is incorrect."},
    {25, "The drive cannot locate a specific area or track on the disk."},
    {29, "The system cannot write to the specified device."},
    {30, "The system cannot read from the specified device."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {33,
     "The process cannot access the file because another process has locked a portion of "
     "the file."},
    {38, "Reached the end of the file."},
    {39, "The disk is full."},
    {50, "The request is not supported."},
    {53, "The network path was not found."},
    {55, "The specified network resource or device is no longer available."},
    {80, "The file exists."},
    {82, "The directory or file cannot be created."},
    {87, "The parameter is incorrect."},
    {109, "The pipe has been ended."},
    {110, "The system cannot open the device or file specified."},
    {111, "The file name is too long."},
    {112, "There is not enough space on the disk."},
    {120, "This function is not supported on this system."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
    {131, "An attempt was made to move the file pointer before the beginning of the file."},
    {145, "The directory is not empty."},
    {161, "The specified path is invalid."},
    {170, "The requested resource is in use."},
    {183, "Cannot create a file when that file already exists."},
    {193, "%1 is not a valid Win32 application."},
    {203, "The system could not find the environment option that was entered."},
    {206, "The filename or extension is too long."},
    {234, "More data is available."},
    {259, "No more data is available."},
    {267, "The directory name is invalid."},
    {317,
     "The system cannot find message text for message number 0x%1 in the message file for "
     "%2."},
    {487, "Attempt to access invalid address."},
    {998, "Invalid access to memory location."},
    {1004, "Invalid flags."},
    {1009, "The configuration registry database is corrupt."},
    {1010, "The configuration registry key is invalid."},
    {1011, "The configuration registry key could not be opened."},
    {1012, "The configuration registry key could not be read."},
    {1013, "The configuration registry key could not be written."},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {1114, "A dynamic link library (DLL) initialization routine failed."},
    {1117, "The request could not be performed because of an I/O device error."},
    {1460, "This operation returned because the timeout period expired."},
    {1812, "The specified image file did not contain a resource section."},
    {1813, "The specified resource type cannot be found in the image file."},
    {1814, "The specified resource name cannot be found in the image file."},
    {1815, "The specified resource language ID cannot be found in the image file."},
    {0x80004001, "Not implemented"},
    {0x80004002, "No such interface supported"},
    {0x80004003, "Invalid pointer"},
    {0x80004004, "Operation aborted"},
    {0x80004005, "Unspecified error"},
    {0x8000FFFF, "Catastrophic failure"},
    {0x80040110, "Class does not support aggregation (or class object is remote)"},
    {0x80040111, "ClassFactory cannot supply requested class"},
};

// Looks for the full code first, so an HRESULT with its own entry, such as 0x80004005, is found
// directly. Returns null for an unknown code; otherwise the text is a static string that nobody
// frees.
const char* FindMessage(DWORD code) {
  for (const Message& m : kMessages) {
    if (m.code == code)
      return m.text;
  }
  // HRESULTs of Win32 errors share the errors' texts.
  if ((code & 0xFFFF0000u) == 0x80070000u) {
    DWORD win32 = code & 0xFFFF;
    for (const Message& m : kMessages) {
      if (m.code == win32 && win32 != 0)
        return m.text;
    }
  }
  return nullptr;
}

// Expands the inserts of a message text: %1..%99 (strings, or "!fmt!" with one printf
// conversion), %n, %%, %0 and the escapes of line width handling. False for an insert with
// no argument.
bool ExpandInserts(const std::string& text, DWORD flags, va_list* args, std::string* out) {
  // With the array flag, args does not point to a va_list at all but to the first of a row of
  // DWORD_PTR values, which is why it is cast below.
  const bool array = (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) != 0;
  const bool ignore = (flags & FORMAT_MESSAGE_IGNORE_INSERTS) != 0;
  // Arguments are fetched in order of first use with va_list; a repeated number needs the
  // array form, as on Windows.
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A lone percent sign at the very end has nothing to introduce and is kept as text.
    if (c != '%' || i + 1 >= text.size()) {
      result += c;
      continue;
    }
    char d = text[i + 1];
    // Only the percent sign is copied here. The digit and a following "!fmt!" then pass through as
    // ordinary characters, so "%1 is not a valid" comes out unchanged. Escapes such as %n and %0
    // are still handled in this mode.
    if (ignore && d >= '1' && d <= '9') {
      result += c;
      continue;
    }
    ++i;
    if (d == 'n') {
      result += "\r\n";
    } else if (d == '0') {
      // Ends the message at once; whatever follows %0 in the text is dropped.
      break;
    } else if (d >= '1' && d <= '9') {
      int number = d - '0';
      // At most two digits belong to the number, so "%12" is insert 12, while "%123" is insert 12
      // followed by a literal 3.
      if (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
        number = number * 10 + (text[++i] - '0');
      }
      // An insert without a format is a string, the same as "!s!".
      std::string directive = "s";
      if (i + 1 < text.size() && text[i + 1] == '!') {
        // In "%1!08X!" the index stands on the 1, so the search starts just past the opening mark
        // and the directive becomes "08X". Moving the index to the closing mark lets the loop's
        // increment step over it. A missing closing mark fails the whole expansion.
        size_t end = text.find('!', i + 2);
        if (end == std::string::npos)
          return false;
        directive = text.substr(i + 2, end - i - 2);
        i = end;
      }
      // Checked only when an insert needs a value, so a text without inserts works with null
      // arguments. On this and the other failures the output string is left untouched.
      if (args == nullptr)
        return false;
      DWORD_PTR value;
      if (array) {
        // Inserts count from 1 and the array from 0. The array carries no length, so the caller
        // must supply an element for each number the text uses.
        value = reinterpret_cast<DWORD_PTR*>(args)[number - 1];
      } else {
        value = va_arg(*args, DWORD_PTR);
      }
      // "%1!!" gives an empty directive, and back() on an empty string is undefined.
      if (directive.empty())
        return false;
      char conv = directive.back();
      std::string fmt = "%" + directive;
      char buffer[128];
      // Strings are appended straight to the result, so the size of the local buffer does not
      // limit them.
      if (conv == 's') {
        const char* s = reinterpret_cast<const char*>(value);
        result += s ? s : "(null)";
        continue;
      }
      // Only integer and character conversions may reach snprintf, because the value passed to it
      // is an unsigned integer. Floating point, %p and %n are refused here.
      if (strchr("diuxXoc", conv) == nullptr)
        return false;
      // For the value 255 and the directive "08X" the format is "%08X" and the output "000000FF".
      // Output beyond 127 characters is cut off by the buffer size.
      snprintf(buffer, sizeof buffer, fmt.c_str(), static_cast<unsigned>(value));
      result += buffer;
    } else {
      // %%, %. %! and any other character stand for themselves.
      result += d;
    }
  }
  *out = result;
  return true;
}
}  // namespace

void SetError(DWORD error) {
  t_last_error = error;
}

// Maps a saved errno value to the closest Win32 code without touching the last error; the caller
// stores the result itself. Several errno values share one code, so the mapping can't be reversed.
DWORD ErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    // Both mean that the path leading to the file could not be followed, which Win32 tells apart
    // from a file that is missing.
    case ENOTDIR:
    case ELOOP:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    // Win32 also reports access denied when a directory is opened as though it were a plain file.
    case EISDIR:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
      return ERROR_BUSY;
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case EAGAIN:
      return ERROR_LOCK_VIOLATION;
    case ESPIPE:
      return ERROR_SEEK;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    case ENODEV:
    case ENXIO:
      return ERROR_DEV_NOT_EXIST;
    case EIO:
      return 1117;  // ERROR_IO_DEVICE
    default:
      // Unlisted values still become a nonzero code, so an unknown failure can't be mistaken for
      // success.
      return ERROR_GEN_FAILURE;
  }
}

}  // namespace kowin32

using kowin32::SetError;

extern "C" {

DWORD GetLastError(void) {
  return kowin32::t_last_error;
}

void SetLastError(DWORD dwErrCode) {
  kowin32::t_last_error = dwErrCode;
}

// Returns ordinary heap memory, and LMEM_ZEROINIT is the only flag looked at. A size of zero still
// allocates one byte, so null means failure alone.
HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  KOWIN32_FAULT(LocalAlloc, nullptr);
  void* p = (uFlags & LMEM_ZEROINIT) ? calloc(1, uBytes ? uBytes : 1) : malloc(uBytes ? uBytes : 1);
  if (p == nullptr)
    SetError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

// Also frees the buffers FormatMessageA allocates, as both come from malloc. Null is accepted, and
// the null result is the Win32 sign of success.
HLOCAL LocalFree(HLOCAL hMem) {
  free(hMem);
  return nullptr;
}

// Picks the text, expands its inserts, adjusts line breaks and then delivers it in the caller's
// buffer or a new one. The result is the length without the terminator; 0 means failure with the
// reason in the last error. An empty source string also returns 0, but leaves the last error as it
// was.
DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPSTR lpBuffer, DWORD nSize, va_list* Arguments) {
  KOWIN32_FAULT(FormatMessageA, 0);
  (void)dwLanguageId;  // one language: English
  const DWORD source = dwFlags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_SYSTEM |
                                  FORMAT_MESSAGE_FROM_HMODULE);
  const bool allocate = (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0;
  // Needed in both modes: with FORMAT_MESSAGE_ALLOCATE_BUFFER this argument is really the address
  // of a pointer that receives the new buffer.
  if (lpBuffer == nullptr) {
    SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string text;
  // If several source flags are set, the caller's string wins over the system table, and the
  // message ID is then ignored.
  if (source & FORMAT_MESSAGE_FROM_STRING) {
    if (lpSource == nullptr) {
      SetError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    text = static_cast<const char*>(lpSource);
  } else if (source & FORMAT_MESSAGE_FROM_SYSTEM) {
    const char* found = kowin32::FindMessage(dwMessageId);
    if (found == nullptr) {
      SetError(ERROR_MR_MID_NOT_FOUND);
      return 0;
    }
    text = found;
  } else {
    // Message tables of modules are not supported.
    SetError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  std::string expanded;
  if (!kowin32::ExpandInserts(text, dwFlags, Arguments, &expanded)) {
    SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The system's texts end in a line break.
  if (source & FORMAT_MESSAGE_FROM_SYSTEM)
    expanded += "\r\n";
  const DWORD width = dwFlags & FORMAT_MESSAGE_MAX_WIDTH_MASK;
  // Runs after the system line break was added, so that break turns into a trailing space too:
  // "Access is denied." has 17 characters, 19 with the break and 18 once flattened.
  if (width == FORMAT_MESSAGE_MAX_WIDTH_MASK) {
    // Line breaks of the text become spaces.
    std::string flat;
    for (size_t i = 0; i < expanded.size(); ++i) {
      // Only the pair counts as a line break; a single carriage return or line feed is copied as
      // it is.
      if (expanded[i] == '\r' && i + 1 < expanded.size() && expanded[i + 1] == '\n') {
        flat += ' ';
        ++i;
      } else {
        flat += expanded[i];
      }
    }
    expanded = flat;
  }
  const DWORD length = static_cast<DWORD>(expanded.size());
  if (allocate) {
    // Here nSize is a minimum, not a limit. A text of 19 characters needs 20 bytes: nSize 0
    // allocates 20, nSize 64 allocates 64. The caller owns the buffer and frees it with LocalFree.
    size_t bytes = length + 1 > nSize ? length + 1 : nSize;
    char* buffer = static_cast<char*>(malloc(bytes));
    if (buffer == nullptr) {
      SetError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    memcpy(buffer, expanded.c_str(), length + 1);
    *reinterpret_cast<LPSTR*>(lpBuffer) = buffer;
  } else {
    // The terminator must fit as well, so 19 characters need an nSize of at least 20. A buffer
    // that is too small is left unwritten instead of receiving a shortened text.
    if (length + 1 > nSize) {
      SetError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    memcpy(lpBuffer, expanded.c_str(), length + 1);
  }
  return length;
}

}  // extern "C"
