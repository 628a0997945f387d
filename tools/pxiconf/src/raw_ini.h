#pragma once
// Where things are in an INI file: its lines as the module's INI engine splits and reads them,
// with the editor's line numbers, so that findings can name file:line and show a caret. The
// engine itself (files/ini_file.h) decides what the values are; this index only locates them.
#include <cstdint>
#include <string>
#include <vector>

namespace pxiconf {

struct sRawLine {
  enum eKind { kBlank, kComment, kSection, kKey, kBadSection, kNoEquals, kEmptyKey };
  eKind kind = kBlank;
  int line = 0;           // 1-based, counting LF, CR LF and lone CR
  size_t offset = 0;      // column (0-based) where this engine line starts in the editor line
  std::string text;       // the whole editor line, for display
  std::string name;       // section name or key, trimmed
  std::string value;      // the value as the engine stores it (trimmed, outer quotes removed)
  size_t nameColumn = 0;  // columns in `text`
  size_t valueColumn = 0;
  bool emptyValue = false;
  bool quoted = false;
  int sectionLine = 0;      // the header line of the section a key belongs to (0: before any)
  std::string sectionName;  // that section's name
};

struct sRawIni {
  bool byteOrderMarkUtf16 = false;  // UTF-16 or UTF-32: the engine refuses the file
  std::vector<sRawLine> lines;
  std::vector<int> nulLines;  // editor lines holding a NUL byte (the engine ends a line there)

  // The key line whose value the engine keeps for (section, key): the last definition of the
  // key in any header of that section (a later value replaces an earlier one). Null when none.
  const sRawLine* FindKey(const std::string& section, const std::string& key) const;
  // The first header line of the section; null when none.
  const sRawLine* FindSection(const std::string& section) const;
};

// Names compared as the engine compares them: case-insensitive (a-z), white space trimmed.
bool SameIniName(const std::string& a, const std::string& b);

sRawIni ScanRawIni(const std::string& bytes);

}  // namespace pxiconf
