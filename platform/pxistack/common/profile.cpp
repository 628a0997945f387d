/*
 * Turns INI text into sections held in file order, with hash indexes from folded names to
 * positions, and answers lookups from them. Text comes in through ReadWholeFile, Parse builds the
 * sections, and the typed readers all go through Get, which folds the section and key names before
 * it looks them up. The indexes hold positions, not pointers, so they stay right when the vectors
 * grow or a Profile is copied. Current keeps one parsed profile per library between calls;
 * whatever points into it lasts only until a later call finds a changed file.
 */
#include "profile.h"

#include <cerrno>
#include <cstdlib>

#include "kopxistack/stand_in.h"
#include "stand_in_win32.h"

namespace kopxistack {
namespace {

// Blanks and tabs go at both ends, a carriage return only at the end, which is what a CRLF line
// leaves once it is split at the line feed. A text of blanks alone comes back empty.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t'))
    ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
    --e;
  return s.substr(b, e - b);
}

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// Must fold as FoldName does: FindNumbered compares prefixes here but keys its cache by the folded
// prefix.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i]))
      return false;
  }
  return true;
}

std::string FoldName(const std::string& name) {
  std::string folded = name;
  for (char& c : folded)
    c = Lower(c);
  return folded;
}

// Takes off the sign, then "0x", and leaves the digits to strtoull: "-0x10" is negative with base
// 16 and gives -16. The base is never guessed from a leading zero, so "010" is ten. On failure
// *value stays untouched.
bool ParseNumber(const std::string& text, int64_t* value) {
  std::string t = Trim(text);
  if (t.empty())
    return false;
  bool negative = false;
  size_t i = 0;
  if (t[0] == '-' || t[0] == '+') {
    negative = t[0] == '-';
    i = 1;
  }
  int base = 10;
  if (t.size() > i + 1 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Catches a sign or "0x" with nothing after it.
  if (i >= t.size())
    return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long magnitude = std::strtoull(t.c_str() + i, &end, base);
  // strtoull would take a second sign itself, so "--5" is refused here; errno catches numbers
  // beyond 64 bits and *end any trailing text.
  if (errno != 0 || *end != '\0' || t[i] == '-' || t[i] == '+')
    return false;
  *value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// Cutting to 32 bits makes "-1" and "0xFFFFFFFF" the same number, 4294967295.
bool ParseNumber32(const std::string& text, uint64_t* number) {
  int64_t value = 0;
  if (!ParseNumber(text, &value))
    return false;
  *number = static_cast<uint32_t>(value);
  return true;
}

// Runs of separators give no empty words: "a, b" is two words.
std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == ',') {
      if (!word.empty())
        words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty())
    words.push_back(word);
  return words;
}

// When the open fails, *text keeps its old content; when a read fails, it holds what was read
// before. Callers must therefore go by the result.
bool ReadWholeFile(const char* path, std::string* text) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  text->clear();
  // The first read asks for the whole file and one byte more; the file may still grow or
  // shrink meanwhile, so reading goes on until a read finds nothing.
  constexpr DWORD kNextRead = 1u << 16;
  constexpr DWORD kLargestFirstRead = 1u << 26;
  const DWORD size = GetFileSize(file, nullptr);
  // INVALID_FILE_SIZE is the largest DWORD, so it fails the comparison and the addition cannot
  // wrap to 0.
  DWORD room = size < kLargestFirstRead ? size + 1 : kNextRead;  // also for INVALID_FILE_SIZE
  bool ok = true;
  for (;;) {
    const size_t at = text->size();
    text->resize(at + room);
    DWORD got = 0;
    if (!ReadFile(file, &(*text)[at], room, &got, nullptr)) {
      text->resize(at);
      ok = false;
      break;
    }
    text->resize(at + got);
    if (got == 0)
      break;
    room = kNextRead;
  }
  CloseHandle(file);
  return ok;
}

Profile Profile::Load() {
  std::string text;
  if (!ReadWholeFile(kProfilePath, &text))
    return Profile();
  return Parse(text);
}

const Profile& Profile::Current() {
  static std::string lastText;
  static bool read = false;
  static Profile current;
  std::string text;
  const bool ok = ReadWholeFile(kProfilePath, &text);
  // An unreadable file counts as empty text. Both give an empty profile, so going from one to the
  // other needs no new parse.
  if (!ok)
    text.clear();
  if (!read || text != lastText) {
    current = ok ? Parse(text) : Profile();
    lastText.swap(text);
    read = true;
  }
  return current;
}

// Lines before the first section and lines without "=" are dropped. A section named twice goes on
// filling the first one; a key given twice keeps its first place and takes the last value.
Profile Profile::Parse(const std::string& text) {
  Profile profile;
  Section* current = nullptr;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos)
      end = text.size();
    std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#')
      continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      // For "[Pci]" the bracket closes at 4, so 3 characters are taken from position 1. Without a
      // "]" the name runs to the end of the line.
      std::string name =
          Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      current = profile.FindMutable(name);
      if (!current) {
        // The size before push_back is the position the new section is about to get; the two lines
        // must keep this order.
        profile.index_.emplace(FoldName(name), profile.sections_.size());
        profile.sections_.push_back(Section{name, {}, {}});
        current = &profile.sections_.back();
      }
      continue;
    }
    size_t eq = line.find('=');
    if (!current || eq == std::string::npos)
      continue;
    std::string key = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    // Trimming came first, so blanks inside the quotes survive. The length test leaves a lone
    // quote as it is.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    auto added = current->index.emplace(FoldName(key), current->keys.size());
    if (added.second)
      current->keys.emplace_back(std::move(key), std::move(value));
    else
      current->keys[added.first->second].second = std::move(value);
  }
  return profile;
}

// The pointer holds only until a section is added, since sections_ may then move.
Profile::Section* Profile::FindMutable(const std::string& section) {
  const auto it = index_.find(FoldName(section));
  return it == index_.end() ? nullptr : &sections_[it->second];
}

const Profile::Section* Profile::Find(const std::string& section) const {
  return const_cast<Profile*>(this)->FindMutable(section);
}

const Profile::Section* Profile::FindNumbered(const std::string& prefix, uint64_t number,
                                              NumberParser parse) const {
  auto built = numbered_.emplace(std::make_pair(FoldName(prefix), parse),
                                 std::unordered_map<uint64_t, size_t>());
  std::unordered_map<uint64_t, size_t>& byNumber = built.first->second;
  // Only the first call for a prefix and parser scans the sections. With the prefix "Component " a
  // section "component 0x5" leaves the tail "0x5" and is filed under 5.
  if (built.second) {
    for (size_t i = 0; i < sections_.size(); ++i) {
      const std::string& name = sections_[i].name;
      uint64_t n = 0;
      if (name.size() >= prefix.size() && SameName(name.substr(0, prefix.size()), prefix) &&
          parse(name.substr(prefix.size()), &n)) {
        byNumber.emplace(n, i);  // the first of each number stays
      }
    }
  }
  const auto it = byNumber.find(number);
  return it == byNumber.end() ? nullptr : &sections_[it->second];
}

const std::string* Profile::Get(const std::string& section, const std::string& key) const {
  const Section* s = Find(section);
  if (!s)
    return nullptr;
  const auto it = s->index.find(FoldName(key));
  return it == s->index.end() ? nullptr : &s->keys[it->second].second;
}

std::string Profile::Text(const std::string& section, const std::string& key,
                          const std::string& fallback) const {
  const std::string* value = Get(section, key);
  return value ? *value : fallback;
}

int64_t Profile::Number(const std::string& section, const std::string& key,
                        int64_t fallback) const {
  const std::string* text = Get(section, key);
  int64_t value = 0;
  return (text && ParseNumber(*text, &value)) ? value : fallback;
}

// Negative items wrap to unsigned: -1 becomes the largest 64-bit number.
std::vector<uint64_t> Profile::Numbers(const std::string& section, const std::string& key) const {
  std::vector<uint64_t> numbers;
  for (const std::string& word : Words(section, key)) {
    int64_t value = 0;
    if (ParseNumber(word, &value))
      numbers.push_back(static_cast<uint64_t>(value));
  }
  return numbers;
}

std::vector<std::string> Profile::Words(const std::string& section, const std::string& key) const {
  const std::string* text = Get(section, key);
  return text ? SplitWords(*text) : std::vector<std::string>();
}

void Profile::Set(const std::string& section, const std::string& key, const std::string& value) {
  Section* target = FindMutable(section);
  if (!target) {
    index_.emplace(FoldName(section), sections_.size());
    sections_.push_back(Section{section, {}, {}});
    target = &sections_.back();
    // A new section may match a prefix already scanned, so the number caches are built anew. A new
    // key alone changes no section name and leaves them valid.
    numbered_.clear();
  }
  auto added = target->index.emplace(FoldName(key), target->keys.size());
  if (added.second)
    target->keys.emplace_back(key, value);
  else
    target->keys[added.first->second].second = value;
}

}  // namespace kopxistack
