/*
 * Splits the bytes of an INI file into lines and classifies each one, so that other code can find
 * where a key or section stands. ScanRawIni works in two passes: it first cuts the text into
 * editor lines, then cuts each of those at NUL bytes and sorts the pieces into kinds. The current
 * section is carried from piece to piece and stamped on the keys below it. FindKey and FindSection
 * then search that flat list, comparing names through SameIniName, and return pointers into the
 * list that last as long as it is unchanged.
 */
#include "raw_ini.h"

namespace pxiconf {

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && IsSpace(s[a]))
    ++a;
  while (b > a && IsSpace(s[b - 1]))
    --b;
  return s.substr(a, b - a);
}

}  // namespace

// Trims copies of both names and folds only a to z by subtracting 32, so the result doesn't depend
// on the locale and bytes above 127 must match exactly.
bool SameIniName(const std::string& a, const std::string& b) {
  std::string x = Trim(a), y = Trim(b);
  if (x.size() != y.size())
    return false;
  for (size_t i = 0; i < x.size(); ++i) {
    char p = x[i], q = y[i];
    if (p >= 'a' && p <= 'z')
      p = static_cast<char>(p - 32);
    if (q >= 'a' && q <= 'z')
      q = static_cast<char>(q - 32);
    if (p != q)
      return false;
  }
  return true;
}

const sRawLine* sRawIni::FindKey(const std::string& section, const std::string& key) const {
  const sRawLine* found = nullptr;
  // The loop doesn't stop at a match, so the last one wins. Lines with an empty value are passed
  // over: with "A=1" and a later "A=", the first line is returned.
  for (const sRawLine& l : lines)
    if (l.kind == sRawLine::kKey && !l.emptyValue && l.sectionLine &&
        SameIniName(l.sectionName, section) && SameIniName(l.name, key))
      found = &l;
  // The split form counts only when no plain key was found. It matches the key name without case,
  // but " Line" must be spelled exactly so.
  if (found)
    return found;
  // A long value written in parts: the first part's line.
  for (const sRawLine& l : lines)
    if (l.kind == sRawLine::kKey && l.sectionLine && SameIniName(l.sectionName, section) &&
        SameIniName(l.name.substr(0, key.size()), key) &&
        l.name.compare(key.size(), 5, " Line") == 0)
      return &l;
  return nullptr;
}

const sRawLine* sRawIni::FindSection(const std::string& section) const {
  for (const sRawLine& l : lines)
    if (l.kind == sRawLine::kSection && SameIniName(l.name, section))
      return &l;
  return nullptr;
}

sRawIni ScanRawIni(const std::string& bytes) {
  sRawIni ini;
  size_t start = 0;
  if (bytes.size() >= 2 &&
      ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
    ini.byteOrderMarkUtf16 = true;
    return ini;
  }
  // The length 4 is given explicitly because the literal starts with NUL bytes. Little-endian
  // UTF-32 also begins with FF FE, so the test above has already caught it.
  if (bytes.size() >= 4 && bytes.compare(0, 4, std::string("\0\0\xFE\xFF", 4)) == 0) {
    ini.byteOrderMarkUtf16 = true;
    return ini;
  }
  // Skipping the UTF-8 mark here keeps it out of the first line's text and columns.
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
    start = 3;
  // Editor lines first, then the engine's lines inside them (split again at NUL bytes).
  int lineNo = 1;
  std::string current;
  std::vector<std::pair<int, std::string>> editorLines;
  for (size_t i = start; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\r' || c == '\n') {
      editorLines.push_back({lineNo++, current});
      current.clear();
      // CR LF is one line end, while CR CR is two and gives an empty line between them.
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
        ++i;
    } else {
      current += c;
    }
  }
  if (!current.empty())
    editorLines.push_back({lineNo, current});
  // Only a good header changes these two, so keys after a bad one such as "[]" still belong to the
  // section before it.
  int sectionLine = 0;
  std::string sectionName;
  for (const auto& [number, text] : editorLines) {
    size_t pos = 0;
    bool hadNul = false;
    while (true) {
      // Columns are counted in the whole editor line, hence the added pos: in "a=1", NUL, "b=2"
      // the second piece starts at 4, with its name at column 4 and its value at 6.
      size_t nul = text.find('\0', pos);
      std::string part = text.substr(pos, nul == std::string::npos ? std::string::npos : nul - pos);
      sRawLine l;
      l.line = number;
      l.offset = pos;
      l.text = text;
      size_t lead = 0;
      while (lead < part.size() && IsSpace(part[lead]))
        ++lead;
      std::string body = part.substr(lead);
      if (body.empty()) {
        l.kind = sRawLine::kBlank;
      } else if (body[0] == ';') {
        l.kind = sRawLine::kComment;
      } else if (body[0] == '[') {
        size_t close = body.find(']');
        std::string name =
            close == std::string::npos ? std::string() : Trim(body.substr(1, close - 1));
        if (name.empty()) {
          l.kind = sRawLine::kBadSection;
        } else {
          l.kind = sRawLine::kSection;
          l.name = name;
          l.nameColumn = pos + lead + body.find_first_not_of(" \t", 1);
          sectionLine = number;
          sectionName = name;
        }
      } else {
        size_t eq = body.find('=');
        if (eq == std::string::npos) {
          l.kind = sRawLine::kNoEquals;
        } else {
          std::string key = Trim(body.substr(0, eq));
          if (key.empty()) {
            l.kind = sRawLine::kEmptyKey;
          } else {
            l.kind = sRawLine::kKey;
            l.name = key;
            l.nameColumn = pos + lead;
            std::string rest = body.substr(eq + 1);
            size_t vlead = 0;
            while (vlead < rest.size() && IsSpace(rest[vlead]))
              ++vlead;
            l.valueColumn = pos + lead + eq + 1 + vlead;
            std::string value = Trim(rest);
            // Tested before the quotes come off, so A="" isn't an empty value and FindKey can
            // return it, although the stored value has no characters.
            l.emptyValue = value.empty();
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
              value = value.substr(1, value.size() - 2);
              l.quoted = true;
            }
            l.value = value;
          }
        }
        l.sectionLine = sectionLine;
        l.sectionName = sectionName;
      }
      ini.lines.push_back(l);
      if (nul == std::string::npos)
        break;
      hadNul = true;
      pos = nul + 1;
    }
    if (hadNul)
      ini.nulLines.push_back(number);
  }
  return ini;
}

}  // namespace pxiconf
