// INI engine: load a file, save it, load the saved file. The second model must equal the first,
// and lookups must find what the model lists.
//
// The differences that the reading rules allow: joining continued keys can leave two keys of
// one name in a section ("X = a" followed by "X Line0001 = b"); the save writes both and the
// second reading keeps one. For such a model the save of the second reading must reproduce it.
// Values must read back exactly; the quote they are written with may differ, so it is not
// compared (sEntry).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/fuzz_files.h"
#include "files/ini_file.h"

namespace {

std::string Trimmed(const std::string& name);

// Keys compare trimmed: a joined key keeps the blanks before its " Line" ("K  Line1" gives
// "K "), which the engine ignores in every comparison and the reader drops.
// Values compare exactly, as a reader gets them. Their quote may change: joining parts keeps the
// first part's quote, and an unquoted joined value that the reader would change (blanks at an
// end, double quotes around it) is saved in double quotes, so that it reads back as it was.
struct sEntry {
  std::string key, value;
  bool operator==(const sEntry& o) const {
    return Trimmed(key) == Trimmed(o.key) && value == o.value;
  }
};
struct sSection {
  std::string name;
  std::vector<sEntry> entries;
  bool operator==(const sSection& o) const { return name == o.name && entries == o.entries; }
};
using tModel = std::vector<sSection>;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "ini: %s\n", what);
    std::abort();
  }
}

tModel ModelOf(IniFile* ini) {
  tModel model;
  const uint32_t count = IniSectionCount(ini);
  for (uint32_t i = 1; i <= count; ++i) {
    const char* name = nullptr;
    Check(IniSectionName(ini, i, &name) == 1 && name != nullptr, "section position in range");
    IniSection* section = IniFindSection(ini, name);
    Check(section != nullptr, "a listed section is found by its name");
    Check(std::strcmp(IniSectionNameOf(section), name) == 0, "found section has the listed name");
    sSection s{name, {}};
    const uint32_t keys = IniKeyCount(section);
    for (uint32_t k = 1; k <= keys; ++k) {
      const IniEntry* e = IniKeyAt(section, k);
      Check(e != nullptr, "key position in range");
      s.entries.push_back({IniEntryKey(e), IniEntryValue(e)});
    }
    Check(IniKeyAt(section, keys + 1) == nullptr, "key position past the end");
    model.push_back(std::move(s));
  }
  const char* none = nullptr;
  Check(IniSectionName(ini, count + 1, &none) == 0, "section position past the end");
  return model;
}

std::string Trimmed(const std::string& name) {
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  size_t b = 0, e = name.size();
  while (b < e && space(name[b]))
    ++b;
  while (e > b && space(name[e - 1]))
    --e;
  return name.substr(b, e - b);
}

// Names compare as the engine compares them: a-z upper-cased, white space around ignored.
std::string Folded(const std::string& name) {
  size_t b = 0, e = name.size();
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (b < e && space(name[b]))
    ++b;
  while (e > b && space(name[e - 1]))
    --e;
  std::string out = name.substr(b, e - b);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool HasEqualKeys(const tModel& model) {
  for (const sSection& s : model) {
    for (size_t i = 0; i < s.entries.size(); ++i) {
      for (size_t j = i + 1; j < s.entries.size(); ++j) {
        if (Folded(s.entries[i].key) == Folded(s.entries[j].key))
          return true;
      }
    }
  }
  return false;
}

// Every key is found; a lookup gives the first entry of that name in its section.
void CheckLookups(IniFile* ini, const tModel& model) {
  for (const sSection& s : model) {
    for (size_t i = 0; i < s.entries.size(); ++i) {
      const sEntry& e = s.entries[i];
      size_t first = i;
      for (size_t j = 0; j < i; ++j) {
        if (Folded(s.entries[j].key) == Folded(e.key)) {
          first = j;
          break;
        }
      }
      const char* value = nullptr;
      Check(IniGetValue(ini, s.name.c_str(), e.key.c_str(), &value) == 1, "key found");
      Check(value == s.entries[first].value, "lookup gives the first key of that name");
      Check(IniKeyExists(ini, s.name.c_str(), e.key.c_str()) == 1, "key exists");
      const char* unescaped = nullptr;
      Check(IniGetUnescapedValue(ini, s.name.c_str(), e.key.c_str(), &unescaped) == 1 &&
                unescaped != nullptr && std::strlen(unescaped) <= std::strlen(value),
            "unescaped value no longer than the value");
      int32_t number = 0;
      const int32_t r = IniGetInt32(ini, s.name.c_str(), e.key.c_str(), &number);
      Check(r == 1 || r == 0 || r == kIniErrNotInt32, "IniGetInt32 result");
    }
  }
}

int32_t Load(const std::string& path, IniFile* ini) {
  return IniLoad(ini, path.c_str());
}

struct tIni {
  IniFile* p = IniCreate();
  ~tIni() { IniDestroy(p); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::tScratchFolder& scratch = fuzz::Scratch();
  scratch.Put("in.ini", data, size);
  const std::string first = scratch.File("in.ini");
  const std::string second = scratch.File("out.ini");

  tIni a;
  Check(a.p != nullptr, "IniCreate");
  const int32_t loaded = Load(first, a.p);
  if (loaded == kIniErrByteOrderMark) {
    Check(IniSectionCount(a.p) == 0, "a refused file leaves the object empty");
    return 0;
  }
  Check(loaded == 0, "load of a readable file");
  const tModel model = ModelOf(a.p);
  CheckLookups(a.p, model);

  const int32_t saved = IniSave(a.p, second.c_str());
  if (saved == kIniErrNoRoomForPart) {
    return 0;  // a key too long to continue its value: nothing written
  }
  Check(saved == 0, "save");
  Check(ModelOf(a.p) == model, "the save leaves the object unchanged");

  tIni b;
  Check(Load(second, b.p) == 0, "load of the saved file");
  const tModel again = ModelOf(b.p);
  CheckLookups(b.p, again);
  if (!HasEqualKeys(model)) {
    Check(again == model, "load, save, load gives the same model");
  } else {
    Check(IniSave(b.p, second.c_str()) == 0, "second save");
    tIni c;
    Check(Load(second, c.p) == 0, "third load");
    Check(ModelOf(c.p) == again, "a merged model survives save and load");
  }
  scratch.Empty();
  return 0;
}
