#pragma once
// The hardware profile as the stand-ins read it: a small INI reader of their own (they are peers
// of the module and share none of its code). Lines are "[Section]", "Key = Value" or comments
// starting with ";" or "#"; names compare case-insensitively; a value in double quotes keeps its
// blanks. A profile that cannot be read is an empty one: every library then answers with its
// defaults.
//
// Sections and keys are found through hash indexes of their folded names, so that reading a
// profile and every lookup cost the same per line whatever the size of the system described.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kopxistack {

class Profile {
 public:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;  // in file order
    std::unordered_map<std::string, size_t> index;          // folded key -> position in keys
  };
  // Reads the text of a numbered section name's tail ("5" of "Component 5"); false when it is
  // not a number.
  using NumberParser = bool (*)(const std::string& text, uint64_t* number);

  // Reads the profile from kProfilePath; missing or unreadable gives an empty profile.
  static Profile Load();
  static Profile Parse(const std::string& text);
  // The profile as kProfilePath holds it now. The file is read on every call, and parsed again
  // only when its text differs from the last call's in this library (the stand-ins read the
  // profile at every call, and the tests rewrite it between calls).
  static const Profile& Current();

  const Section* Find(const std::string& section) const;
  // The first section in file order named `prefix` (letter case ignored) followed by a text that
  // `parse` reads as `number`, or null.
  const Section* FindNumbered(const std::string& prefix, uint64_t number, NumberParser parse) const;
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
  Section* FindMutable(const std::string& section);

  std::vector<Section> sections_;
  std::unordered_map<std::string, size_t> index_;  // folded section name -> position
  // Per prefix and parser, built on first use: the number -> the first section's position.
  mutable std::map<std::pair<std::string, NumberParser>, std::unordered_map<uint64_t, size_t>>
      numbered_;
};

bool SameName(const std::string& a, const std::string& b);
// The name as names compare: A-Z in lower case.
std::string FoldName(const std::string& name);
bool ParseNumber(const std::string& text, int64_t* value);
// A section number for FindNumbered: the profile's number, compared as a 32-bit number.
bool ParseNumber32(const std::string& text, uint64_t* number);
std::vector<std::string> SplitWords(const std::string& text);

// The whole file at a Windows path, through the Win32 file functions; false when it cannot be
// opened or read.
bool ReadWholeFile(const char* path, std::string* text);

}  // namespace kopxistack
