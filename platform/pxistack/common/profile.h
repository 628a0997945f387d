#pragma once
// The hardware profile as the stand-ins read it: a small INI reader of their own (they are peers
// of the module and share none of its code). Lines are "[Section]", "Key = Value" or comments
// starting with ";" or "#"; names compare case-insensitively; a value in double quotes keeps its
// blanks. A profile that cannot be read is an empty one: every library then answers with its
// defaults.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kopxistack {

class Profile {
 public:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;  // in file order
  };

  // Reads the profile from kProfilePath; missing or unreadable gives an empty profile.
  static Profile Load();
  static Profile Parse(const std::string& text);

  const Section* Find(const std::string& section) const;
  // The value, or null when the section or key is missing.
  const std::string* Get(const std::string& section, const std::string& key) const;
  std::string Text(const std::string& section, const std::string& key,
                   const std::string& fallback) const;
  // Decimal, or hexadecimal with "0x"; a sign is allowed. A missing or unreadable value gives
  // the fallback.
  int64_t Number(const std::string& section, const std::string& key, int64_t fallback) const;
  // A blank-separated list of numbers; unreadable items are skipped.
  std::vector<uint64_t> Numbers(const std::string& section, const std::string& key) const;
  // A blank-separated list of words.
  std::vector<std::string> Words(const std::string& section, const std::string& key) const;

  // Sets a key, adding the section or key when missing.
  void Set(const std::string& section, const std::string& key, const std::string& value);

  const std::vector<Section>& sections() const { return sections_; }

 private:
  std::vector<Section> sections_;
};

bool SameName(const std::string& a, const std::string& b);
bool ParseNumber(const std::string& text, int64_t* value);
std::vector<std::string> SplitWords(const std::string& text);

// The whole file at a Windows path, through the Win32 file functions; false when it cannot be
// opened or read.
bool ReadWholeFile(const char* path, std::string* text);

}  // namespace kopxistack
