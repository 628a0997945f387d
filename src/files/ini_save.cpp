// The safe rewrite: the text goes to an exclusive temporary file in the target's folder, is
// flushed and moved onto the target in one rename.
#include <memory>
#include <string>
#include <vector>

#include "files/ini_files.h"
#include "files/ini_write.h"

namespace ini_engine {
namespace {

template <typename Char>
void AppendAscii(std::basic_string<Char>& s, const char* text) {
  for (; *text != 0; ++text) {
    s.push_back(static_cast<Char>(*text));
  }
}

template <typename Files>
int32_t SaveFile(const IniFile* ini, const typename Files::Char* path) {
  using Char = typename Files::Char;
  if (ini == nullptr || path == nullptr || path[0] == 0) {
    return kIniErrNoFile;
  }
  // The temporary file goes into the target's folder: drive and directory of the path.
  const size_t length = Length(path);
  size_t folder = 0;
  for (size_t i = 0; i < length; ++i) {
    if (path[i] == '\\' || path[i] == '/') {
      folder = i + 1;
    }
  }
  if (folder == 0 && length >= 2 && path[1] == ':') {
    folder = 2;
  }
  if (length > kMaxPathChars || folder + kLongestTempName > kMaxPathChars) {
    return kIniErrNoFile;
  }

  const DWORD attributes = Files::Attributes(path);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // A read-only file never opens for writing on Windows; the attribute is checked as well,
    // so that a process with the rights to ignore it still leaves such a file alone.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      return kIniErrNotWritable;
    }
    Handle probe(Files::Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             OPEN_EXISTING));
    if (!probe.Valid()) {
      return kIniErrNotWritable;
    }
  }
  // A missing target is not created to probe it: a save killed before removing it again would
  // leave an empty file, and removing it could delete what another program saved there in the
  // meantime. Creating the temporary file in the same folder is the probe instead.
  const bool targetMissing = attributes == INVALID_FILE_ATTRIBUTES;

  std::unique_ptr<char[]> buffer;
  size_t bufferSize = 0;
  std::vector<uint8_t> rooms;
  std::basic_string<Char> temp;
  try {
    const int32_t sized = SizeText(ini, rooms, bufferSize);
    if (sized != 0) {
      return sized;
    }
    buffer.reset(new char[bufferSize != 0 ? bufferSize : 1]);
    temp.assign(path, folder);
    AppendAscii(temp, kTempStem);
    temp.reserve(folder + kLongestTempName);
  } catch (const std::bad_alloc&) {
    return kIniErrNoMemory;
  }
  const size_t stem = temp.size();
  bool created = false;
  for (unsigned n = 0; n < kTempNames && !created; ++n) {
    temp.resize(stem);
    char digits[4];
    *PutDecimal(digits, n, 1) = '\0';
    AppendAscii(temp, digits);
    AppendAscii(temp, kTempExtension);
    Handle candidate(Files::Open(temp.c_str(), GENERIC_WRITE, 0, CREATE_NEW));
    if (candidate.Valid()) {
      created = true;
    } else {
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
        return targetMissing ? kIniErrNotWritable : kIniErrTempCreate;
      }
    }
  }
  if (!created) {
    return kIniErrTempNamesTaken;
  }

  // Deletion is shared so that the cleanup below never depends on the close succeeding.
  Handle out(Files::Open(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, OPEN_EXISTING));
  int32_t result = 0;
  if (!out.Valid()) {
    result = kIniErrOpenOutput;
  }
  if (result == 0 && !WriteText(ini, rooms, out.get(), buffer.get(), bufferSize)) {
    result = kIniErrWrite;
  }
  // The new contents reach the disk before the rename makes them the target's.
  if (result == 0 && !FlushFileBuffers(out.get())) {
    result = kIniErrWrite;
  }
  if (!out.Close() && result == 0) {
    result = kIniErrWrite;
  }
  if (result == 0 && !Files::Move(temp.c_str(), path)) {
    result = kIniErrNotWritable;
  }
  if (result != 0) {
    Files::Remove(temp.c_str());
  }
  return result;
}

}  // namespace
}  // namespace ini_engine

int32_t IniSave(const IniFile* ini, const char* path) {
  return ini_engine::SaveFile<ini_engine::NarrowFiles>(ini, path);
}
int32_t IniSaveW(const IniFile* ini, const WCHAR* path) {
  return ini_engine::SaveFile<ini_engine::WideFiles>(ini, path);
}
