#include "kopxistack/testkit.h"

#include "common/profile.h"
#include "common/stand_in_win32.h"

namespace kopxistack {

bool WriteProfile(const std::string& text) {
  // Results are ignored because the folders may already exist; a real failure surfaces when the
  // file is opened.
  CreateDirectoryA("C:\\ko-rt", nullptr);
  CreateDirectoryA(kFolder, nullptr);
  HANDLE file = CreateFileA(kProfilePath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  DWORD written = 0;
  bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
            written == text.size();
  CloseHandle(file);
  ClearJournal();
  return ok;
}

void RemoveProfile() {
  DeleteFileA(kProfilePath);
  ClearJournal();
}

std::vector<std::string> ReadJournal() {
  std::string text;
  std::vector<std::string> lines;
  if (!ReadWholeFile(kJournalPath, &text))
    return lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a newline is still kept; pos then passes the end and stops the loop.
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

std::vector<std::string> JournalCalls(const std::string& function) {
  std::vector<std::string> calls;
  for (const std::string& line : ReadJournal()) {
    // Including the parenthesis keeps a name from matching longer ones that begin with it.
    if (line.compare(0, function.size() + 1, function + "(") == 0)
      calls.push_back(line);
  }
  return calls;
}

void ClearJournal() {
  DeleteFileA(kJournalPath);
}

}  // namespace kopxistack
