#include "profile.h"

#include <cerrno>
#include <cstdlib>

#include "kopxistack/stand_in.h"
#include "stand_in_win32.h"

namespace kopxistack {
namespace {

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

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i]))
      return false;
  }
  return true;
}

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
  if (i >= t.size())
    return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long magnitude = std::strtoull(t.c_str() + i, &end, base);
  if (errno != 0 || *end != '\0' || t[i] == '-' || t[i] == '+')
    return false;
  *value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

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

bool ReadWholeFile(const char* path, std::string* text) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  text->clear();
  char buffer[4096];
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0)
      break;
    text->append(buffer, got);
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
      std::string name =
          Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      current = nullptr;
      for (Section& s : profile.sections_) {
        if (SameName(s.name, name))
          current = &s;
      }
      if (!current) {
        profile.sections_.push_back(Section{name, {}});
        current = &profile.sections_.back();
      }
      continue;
    }
    size_t eq = line.find('=');
    if (!current || eq == std::string::npos)
      continue;
    std::string key = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    profile.Set(current->name, key, value);
  }
  return profile;
}

const Profile::Section* Profile::Find(const std::string& section) const {
  for (const Section& s : sections_) {
    if (SameName(s.name, section))
      return &s;
  }
  return nullptr;
}

const std::string* Profile::Get(const std::string& section, const std::string& key) const {
  const Section* s = Find(section);
  if (!s)
    return nullptr;
  for (const auto& entry : s->keys) {
    if (SameName(entry.first, key))
      return &entry.second;
  }
  return nullptr;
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
  Section* target = nullptr;
  for (Section& s : sections_) {
    if (SameName(s.name, section))
      target = &s;
  }
  if (!target) {
    sections_.push_back(Section{section, {}});
    target = &sections_.back();
  }
  for (auto& entry : target->keys) {
    if (SameName(entry.first, key)) {
      entry.second = value;
      return;
    }
  }
  target->keys.emplace_back(key, value);
}

}  // namespace kopxistack
