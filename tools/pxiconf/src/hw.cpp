// hw: the simulated hardware of the system root, the hardware profile of the PXI stand-in
// libraries (docs/hardware-profile.md). Shown as the stand-ins read it; changed line by line so
// that comments and the order of the file stay as the user wrote them.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "kopxistack/stand_in.h"
#include "bridges/slot_path.h"
#include "args.h"
#include "commands.h"
#include "hw_sysfs.h"
#include "common.h"
#include "common/profile.h"
#include "common/sysfs_pci.h"
#include "ident/identification_exchange.h"
#include "json_out.h"
#include "model.h"
#include "profile_file.h"
#include "raw_ini.h"
#include "root.h"
#include "root_lock.h"

namespace pxiconf {

namespace {

std::string TrimText(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos)
    return std::string();
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// The profile's lines, edited in place. A line ends where the stand-ins end it, at LF; each line
// keeps its own ending (CR LF, LF, or none for a last line without one), so that every line an
// edit does not need stays as it was, byte for byte, whatever system wrote the file.
class ProfileDoc {
 public:
  explicit ProfileDoc(const std::string& text) {
    size_t pos = 0;
    while (pos < text.size()) {
      sLine l;
      size_t lf = text.find('\n', pos);
      if (lf == std::string::npos) {
        l.body = text.substr(pos);
        pos = text.size();
      } else {
        l.body = text.substr(pos, lf - pos);
        l.end = "\n";
        pos = lf + 1;
        if (!l.body.empty() && l.body.back() == '\r') {
          l.body.pop_back();
          l.end = "\r\n";
        }
      }
      lines_.push_back(l);
    }
  }
  std::string Text() const {
    std::string out;
    for (const sLine& l : lines_)
      out += l.body + l.end;
    return out;
  }

  // Sets the key. The line the stand-ins read it from (its last definition in any header of the
  // section) gets the new value after its "=" and blanks, the rest of the line as written; a
  // value that reads the same leaves the line alone. A key that is missing goes after the last
  // entry of the section's first header, a section that is missing to the end of the file.
  void Set(const std::string& section, const std::string& key, const std::string& value) {
    std::vector<size_t> defined = KeyLines(section, key);
    if (!defined.empty()) {
      sLine& l = lines_[defined.back()];
      size_t at = l.body.find('=') + 1;
      if (StandInTrim(l.body.substr(at)) == value)
        return;
      while (at < l.body.size() && (l.body[at] == ' ' || l.body[at] == '\t'))
        ++at;
      l.body = l.body.substr(0, at) + value;
      return;
    }
    std::vector<std::pair<size_t, size_t>> ranges = Ranges(section);
    if (ranges.empty()) {
      if (!lines_.empty() && !TrimText(lines_.back().body).empty())
        Insert(lines_.size(), "");
      Insert(lines_.size(), "[" + section + "]");
      Insert(lines_.size(), key + " = " + value);
      return;
    }
    // After the section's last entry: blank lines and comments after it stay with what
    // follows (often they introduce the next section).
    size_t header = ranges[0].first, at = header + 1;
    for (size_t i = header + 1; i < ranges[0].second; ++i) {
      std::string t = TrimText(lines_[i].body);
      if (!t.empty() && t[0] != ';' && t[0] != '#')
        at = i + 1;
    }
    Insert(at, key + " = " + value);
  }
  // Removes every definition of the key in the section; false when there was none.
  bool Remove(const std::string& section, const std::string& key) {
    std::vector<size_t> defined = KeyLines(section, key);
    for (size_t i = defined.size(); i-- > 0;)
      lines_.erase(lines_.begin() + static_cast<long>(defined[i]));
    return !defined.empty();
  }
  // Removes every header of the section with its lines and the blank lines after them.
  void RemoveSection(const std::string& section) {
    std::vector<std::pair<size_t, size_t>> ranges = Ranges(section);
    for (size_t r = ranges.size(); r-- > 0;) {
      size_t end = ranges[r].second;
      while (end < lines_.size() && TrimText(lines_[end].body).empty())
        ++end;
      lines_.erase(lines_.begin() + static_cast<long>(ranges[r].first),
                   lines_.begin() + static_cast<long>(end));
    }
  }

 private:
  struct sLine {
    std::string body, end;
  };

  // What the stand-ins take as a value: blanks, tabs and CR trimmed.
  static std::string StandInTrim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
      return std::string();
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
  }
  static bool SectionOf(const std::string& line, std::string* name) {
    std::string t = TrimText(line);
    if (t.empty() || t[0] != '[')
      return false;
    size_t close = t.find(']');
    *name = TrimText(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return true;
  }
  static bool KeyOf(const std::string& line, std::string* key) {
    std::string t = TrimText(line);
    if (t.empty() || t[0] == ';' || t[0] == '#' || t[0] == '[')
      return false;
    size_t eq = t.find('=');
    if (eq == std::string::npos)
      return false;
    *key = TrimText(t.substr(0, eq));
    return true;
  }
  // Each header of the section with the end of its lines: [header, end).
  std::vector<std::pair<size_t, size_t>> Ranges(const std::string& section) const {
    std::vector<std::pair<size_t, size_t>> out;
    for (size_t i = 0; i < lines_.size(); ++i) {
      std::string name;
      if (!SectionOf(lines_[i].body, &name) || !SameIniName(name, section))
        continue;
      size_t j = i + 1;
      std::string other;
      while (j < lines_.size() && !SectionOf(lines_[j].body, &other))
        ++j;
      out.emplace_back(i, j);
    }
    return out;
  }
  std::vector<size_t> KeyLines(const std::string& section, const std::string& key) const {
    std::vector<size_t> out;
    for (const auto& [header, end] : Ranges(section))
      for (size_t i = header + 1; i < end; ++i) {
        std::string k;
        if (KeyOf(lines_[i].body, &k) && SameIniName(k, key))
          out.push_back(i);
      }
    return out;
  }
  // A new line before line `at` ends as the line before it does (the first ending of the file
  // when there is none before, LF in a file without one). A new last line after a last line
  // without an ending gives that line the ending and stays without one itself.
  void Insert(size_t at, const std::string& body) {
    std::string end = "\n";
    bool found = false;
    for (size_t i = at; i-- > 0 && !found;)
      if (!lines_[i].end.empty()) {
        end = lines_[i].end;
        found = true;
      }
    for (size_t i = at; i < lines_.size() && !found; ++i)
      if (!lines_[i].end.empty()) {
        end = lines_[i].end;
        found = true;
      }
    if (at == lines_.size() && at > 0 && lines_[at - 1].end.empty()) {
      lines_[at - 1].end = end;
      lines_.push_back({body, ""});
      return;
    }
    lines_.insert(lines_.begin() + static_cast<long>(at), {body, end});
  }

  std::vector<sLine> lines_;
};

struct sPciEntry {
  uint32_t bus = 0, device = 0, function = 0;
  std::string ids;
  bool bridge = false;
  uint32_t secondary = 0;
  std::string key;  // the slot path key of this function
  int depth = 0;
};

uint32_t Hex(const std::string& s, bool* ok) {
  char* end = nullptr;
  unsigned long v = std::strtoul(s.c_str(), &end, 16);
  *ok = !s.empty() && end && *end == '\0';
  return static_cast<uint32_t>(v);
}

// The PCI tree of the profile, depth first from the root bus, with each function's key.
std::vector<sPciEntry> PciTree(const kopxistack::Profile& p) {
  std::vector<sPciEntry> out;
  bool ok = true;
  uint32_t root = Hex(p.Text("Pci", "RootBus", "0"), &ok);
  std::set<uint32_t> seen;
  std::function<void(uint32_t, const std::string&, int)> walk =
      [&](uint32_t bus, const std::string& key, int depth) {
        if (!seen.insert(bus).second)
          return;
        char name[32];
        std::snprintf(name, sizeof name, "Pci Bus %X", bus);
        const kopxistack::Profile::Section* section = p.Find(name);
        if (!section)
          return;
        std::vector<sPciEntry> entries;
        for (const auto& [k, v] : section->keys) {
          size_t dot = k.find('.');
          bool okD = false, okF = false;
          if (dot == std::string::npos)
            continue;
          sPciEntry e;
          e.bus = bus;
          e.device = Hex(k.substr(0, dot), &okD);
          e.function = Hex(k.substr(dot + 1), &okF);
          if (!okD || !okF || e.device > 31 || e.function > 7)
            continue;
          std::vector<std::string> words = kopxistack::SplitWords(v);
          if (words.empty())
            continue;
          e.ids = words[0];
          if (words.size() >= 3 && SameNoCase(words[1], "bus")) {
            bool okB = false;
            e.secondary = Hex(words[2], &okB);
            e.bridge = okB;
          }
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "%02X,", (e.device << 3) | e.function);
          e.key = buffer + key;
          e.depth = depth;
          entries.push_back(e);
        }
        std::sort(entries.begin(), entries.end(), [](const sPciEntry& a, const sPciEntry& b) {
          return a.device != b.device ? a.device < b.device : a.function < b.function;
        });
        for (const sPciEntry& e : entries) {
          out.push_back(e);
          if (e.bridge)
            walk(e.secondary, e.key, depth + 1);
        }
      };
  walk(root, "null", 0);
  return out;
}

std::string Key(std::string key) {
  // "08,F0" and "08,F0,null" are one path; the full key is used throughout.
  if (key.size() < 4 || key.compare(key.size() - 4, 4, "null") != 0)
    key += key.empty() ? "null" : ",null";
  for (char& c : key)
    if (c >= 'a' && c <= 'f' && key.find("null") > static_cast<size_t>(&c - key.data()))
      c = static_cast<char>(c - 32);
  return key;
}

std::vector<uint64_t> List(const kopxistack::Profile& p, const std::string& type) {
  return p.Numbers("Components " + type, "List");
}

std::string Components(const std::vector<uint64_t>& list) {
  std::vector<std::string> parts;
  for (uint64_t n : list)
    parts.push_back(std::to_string(n));
  return Join(parts, " ");
}

struct sProfile {
  std::string hostPath, display, text;
  kopxistack::Profile parsed;
};

sProfile LoadProfile(const std::string& root) {
  sProfile p;
  p.hostPath = HostPathOf(root, kopxistack::kProfilePath);
  p.display = RootRelative(root, p.hostPath);
  ReadFileText(p.hostPath, &p.text);
  p.parsed = kopxistack::Profile::Parse(p.text);
  return p;
}

void Show(const sProfile& p) {
  const kopxistack::Profile& h = p.parsed;
  Print("hardware profile %s%s\n", p.display.c_str(),
        p.text.empty() ? " (none: every library answers its defaults)" : "");
  if (const std::string* s = h.Get("ResourceManager", "DescriptionString"))
    Print("PCI tree: the description string is given verbatim: %s\n", s->c_str());
  std::string sysfs;
  if (kopxistack::SysfsSource(h, &sysfs)) {
    // The tree is the machine's, read now as the stand-ins will read it at the next refresh.
    kopxistack::SysfsPci pci = kopxistack::ReadSysfsPci(sysfs);
    Print("PCI tree from sysfs (%s, root bus %X):\n", sysfs.c_str(), pci.rootBus);
    std::string text = SysfsTreeText(pci, "  ");
    PrintText(text.empty() ? std::string("  one empty bus\n") : text);
    for (const std::string& m : pci.messages)
      Print("  sysfs: %s\n", m.c_str());
  }
  std::vector<sPciEntry> tree = sysfs.empty() ? PciTree(h) : std::vector<sPciEntry>();
  if (sysfs.empty())
    Print("PCI tree (root bus %s):\n", h.Text("Pci", "RootBus", "0").c_str());
  if (tree.empty() && sysfs.empty())
    Print("  one empty bus\n");
  for (const sPciEntry& e : tree) {
    std::string line = std::string(2 + 2 * static_cast<size_t>(e.depth), ' ');
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%X.%X on bus %X  ", e.device, e.function, e.bus);
    line += buffer + e.key + "  " + e.ids;
    if (e.bridge) {
      std::snprintf(buffer, sizeof buffer, "  bridge to bus %X", e.secondary);
      line += buffer;
    }
    Print("%s\n", line.c_str());
  }
  auto component = [&](uint64_t n, const char* attr) {
    return h.Text("Component " + std::to_string(n), attr, "");
  };
  std::vector<uint64_t> controllers = List(h, "4");
  Print("controllers (configuration API components of type 4):%s\n",
        controllers.empty() ? " none" : "");
  // A controller's place is given without the slot path terminator; shown as the key the
  // expert makes of it.
  for (uint64_t n : controllers) {
    std::string place = component(n, "261");
    Print("  %llu  %s (%s)  at %s (261 = %s)  266 = %s\n", static_cast<unsigned long long>(n),
          Quote(component(n, "257")).c_str(), component(n, "256").c_str(),
          (place.empty() ? std::string("null") : place + ",null").c_str(), Quote(place).c_str(),
          component(n, "266").c_str());
  }
  std::vector<uint64_t> bridges = List(h, "8");
  Print("PXI bridges (components of type 8):%s\n", bridges.empty() ? " none" : "");
  for (uint64_t n : bridges) {
    std::string chassis = component(n, "Chassis");
    std::string at = chassis.empty() ? std::string("(no containing chassis)")
                                     : "chassis component " + chassis + " at " +
                                           h.Text("Component " + chassis, "261", "(no slot path)");
    Print("  %llu  %s  %s  264 = %s%s\n", static_cast<unsigned long long>(n),
          Quote(component(n, "257")).c_str(), at.c_str(), component(n, "264").c_str(),
          component(n, "264") == "0" || component(n, "264").empty() ? "" : " (excluded)");
  }
  Print("chassis of the PXI service library:\n");
  bool any = false;
  for (const auto& s : h.sections()) {
    if (s.name.size() > 8 && SameNoCase(s.name.substr(0, 8), "Chassis ")) {
      int64_t a0 = h.Number(s.name, "0", 0), a3 = h.Number(s.name, "3", 0);
      Print("  %s: %s (0 = %lld, 3 = 0x%llX)\n", s.name.substr(8).c_str(),
            a0 == 1 && (a3 & 0xFF) == 0xFF ? "routes all eight trigger lines" : "does not route",
            static_cast<long long>(a0), static_cast<unsigned long long>(a3));
      any = true;
    }
  }
  if (!any)
    Print("  none: no chassis routes trigger lines\n");
  std::vector<std::string> missing = h.Words("Faults", "MissingLibraries");
  std::vector<std::string> functions = h.Words("Faults", "MissingFunctions");
  if (!missing.empty() || !functions.empty())
    Print("faults: missing libraries %s; missing functions %s\n", Join(missing, " ").c_str(),
          Join(functions, " ").c_str());
}

// The profile as the stand-ins read it, for scripts (tools/pxiconf/hw.schema.json).
Json ShowJson(const sProfile& p) {
  const kopxistack::Profile& h = p.parsed;
  Json doc;
  doc["format"] = "pxiconf.hw/1";
  doc["profile"] = p.display;
  doc["exists"] = !p.text.empty();
  const std::string* verbatim = h.Get("ResourceManager", "DescriptionString");
  doc["descriptionString"] = verbatim ? Json(*verbatim) : Json();
  bool ok = true;
  doc["rootBus"] = Hex(h.Text("Pci", "RootBus", "0"), &ok);
  Json pci = Json::array();
  std::string sysfs;
  doc["sysfs"] = kopxistack::SysfsSource(h, &sysfs) ? Json(sysfs) : Json();
  if (!sysfs.empty()) {
    // The machine's tree, read now as the stand-ins will read it at the next refresh.
    kopxistack::SysfsPci machine = kopxistack::ReadSysfsPci(sysfs);
    doc["rootBus"] = machine.rootBus;
    for (const kopxistack::SysfsFunction& f : machine.functions) {
      Json ids = Json::array();
      std::string text = f.Ids();
      for (size_t start = 0;;) {
        size_t end = text.find(';', start);
        ids.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
          break;
        start = end + 1;
      }
      pci.push_back({{"key", f.slotPathKey},
                     {"bus", f.bus},
                     {"device", f.device},
                     {"function", f.function},
                     {"ids", std::move(ids)},
                     {"secondaryBus", f.bridge ? Json(f.secondary) : Json()},
                     {"depth", f.depth}});
    }
  }
  for (const sPciEntry& e : sysfs.empty() ? PciTree(h) : std::vector<sPciEntry>()) {
    Json ids = Json::array();
    size_t start = 0;
    for (;;) {
      size_t end = e.ids.find(';', start);
      ids.push_back(e.ids.substr(start, end == std::string::npos ? end : end - start));
      if (end == std::string::npos)
        break;
      start = end + 1;
    }
    pci.push_back({{"key", e.key},
                   {"bus", e.bus},
                   {"device", e.device},
                   {"function", e.function},
                   {"ids", std::move(ids)},
                   {"secondaryBus", e.bridge ? Json(e.secondary) : Json()},
                   {"depth", e.depth}});
  }
  doc["pci"] = std::move(pci);
  auto component = [&](uint64_t n, const char* attr) {
    return h.Text("Component " + std::to_string(n), attr, "");
  };
  Json controllers = Json::array();
  for (uint64_t n : List(h, "4")) {
    std::string place = component(n, "261");
    controllers.push_back({{"component", n},
                           {"model", component(n, "257")},
                           {"vendor", component(n, "256")},
                           {"place", place},
                           {"slotPathKey", place.empty() ? std::string("null") : place + ",null"},
                           {"kind", h.Number("Component " + std::to_string(n), "266", 0)}});
  }
  doc["controllers"] = std::move(controllers);
  Json bridges = Json::array();
  for (uint64_t n : List(h, "8")) {
    std::string chassis = component(n, "Chassis");
    std::string excluded = component(n, "264");
    bridges.push_back({{"component", n},
                       {"name", component(n, "257")},
                       {"chassisComponent", chassis.empty() ? Json() : Json(std::stoull(chassis))},
                       {"slotPathKey",
                        chassis.empty() ? Json() : Json(h.Text("Component " + chassis, "261", ""))},
                       {"excluded", !(excluded == "0" || excluded.empty())}});
  }
  doc["pxiBridges"] = std::move(bridges);
  Json chassis = Json::array();
  for (const auto& s : h.sections()) {
    if (s.name.size() > 8 && SameNoCase(s.name.substr(0, 8), "Chassis ")) {
      int64_t a0 = h.Number(s.name, "0", 0), a3 = h.Number(s.name, "3", 0);
      chassis.push_back({{"number", s.name.substr(8)},
                         {"attribute0", a0},
                         {"attribute3", a3},
                         {"routes", a0 == 1 && (a3 & 0xFF) == 0xFF}});
    }
  }
  doc["serviceChassis"] = std::move(chassis);
  Json faults;
  faults["missingLibraries"] = h.Words("Faults", "MissingLibraries");
  faults["missingFunctions"] = h.Words("Faults", "MissingFunctions");
  doc["faults"] = std::move(faults);
  return doc;
}

// A text value as the stand-ins read it back: in double quotes, which they take off (quotes
// inside stay as they are). A line break would end the line.
std::string ProfileText(const std::string& text) {
  if (text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    throw Failure(kExitUsage, "the text " + Quote(text) + " holds a line break",
                  "a value of the hardware profile is one line");
  return "\"" + text + "\"";
}

uint64_t NextComponent(const kopxistack::Profile& h, uint64_t from) {
  uint64_t n = from;
  for (const auto& s : h.sections())
    if (s.name.size() > 10 && SameNoCase(s.name.substr(0, 10), "Component ")) {
      uint64_t v = std::strtoull(s.name.c_str() + 10, nullptr, 10);
      n = std::max(n, v + 1);
    }
  return n;
}

// Removes the temporary files of writes that were cut short (a kill, a power cut). Only a
// command that holds the root's lock writes one, so while this one holds it none is in use.
void RemoveLeftovers(const sProfile& p) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::path(p.hostPath).parent_path();
  size_t removed = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    std::string name = e.path().filename().string();
    if (name.size() == std::strlen(kTemporaryPrefix) + 6 &&
        name.compare(0, std::strlen(kTemporaryPrefix), kTemporaryPrefix) == 0 &&
        std::filesystem::remove(e.path(), ec))
      ++removed;
  }
  if (removed)
    Print("removed %zu temporary file%s of an earlier write of the profile that was cut short\n",
          removed, removed == 1 ? "" : "s");
}

// Writes the edited profile; an edit that changes no byte leaves the file alone.
void Write(const sProfile& p, const ProfileDoc& doc) {
  RemoveLeftovers(p);
  std::string text = doc.Text();
  if (text == p.text) {
    Print("%s already says so; left unchanged\n", p.display.c_str());
    return;
  }
  std::string error;
  if (!ReplaceFile(p.hostPath, text, &error))
    throw Failure(kExitRoot, "cannot write the hardware profile " + p.display + ": " + error,
                  "the profile is unchanged; make room on the disk or make the system root\n"
                  "writable, then run the command again");
  Print("wrote %s; pxiconf refresh shows how the expert reacts\n", p.display.c_str());
}

// When the expert takes up the controller of the profile, told after a move: it asks the
// configuration API for the controller only at a refresh that finds the host's controller
// unidentified (model "Unidentified", as a new database has it, or "External PC"), and takes it
// only when the API lists exactly one controller whose attribute 266 is 0.
void ReportControllerUptake(const std::string& root, const kopxistack::Profile& profile,
                            const std::string& key) {
  std::vector<uint64_t> controllers = List(profile, "4");
  if (controllers.size() != 1) {
    Print(
        "the profile lists %zu controllers: the expert takes one up only when there is exactly\n"
        "one, so no refresh moves the host's controller\n",
        controllers.size());
    return;
  }
  int64_t kind = profile.Number("Component " + std::to_string(controllers[0]), "266", 0);
  if (kind != 0) {
    Print(
        "its attribute 266 is %lld: the expert takes a controller up only when 266 is 0, so no\n"
        "refresh moves the host's controller\n",
        static_cast<long long>(kind));
    return;
  }
  sSystemView view;
  try {
    Session session(root, false);
    view = BuildSystemView(session.db());
  } catch (const Failure& f) {
    Print(
        "pxiconf.db cannot be read (%s): the expert takes the controller up at the first refresh\n"
        "that finds the host's controller unidentified\n",
        f.what());
    return;
  }
  if (!view.present) {
    Print("pxiconf.db has no PXI system yet: the next refresh takes the controller up at %s\n",
          key.c_str());
  } else if (view.controllerModel == kUnidentifiedModel ||
             view.controllerModel == kExternalPcModel) {
    Print("the host's controller is %s: the next refresh takes the controller up at %s\n",
          Quote(view.controllerModel).c_str(), key.c_str());
  } else if (SameSlotPath(view.controllerSlotPathKey, key)) {
    Print("the host's controller %s is at %s already\n", Quote(view.controllerModel).c_str(),
          key.c_str());
  } else {
    Print(
        "pxiconf.db holds the controller %s at %s, and the expert asks the configuration API\n"
        "for the controller only while the host's controller is unidentified: refreshes of\n"
        "this database keep %s. The move takes effect at the first refresh of a new database\n"
        "(move pxiconf.db away, then pxiconf refresh; the edits stored in the database are "
        "lost)\n",
        Quote(view.controllerModel).c_str(), view.controllerSlotPathKey.c_str(),
        view.controllerSlotPathKey.c_str());
  }
}

}  // namespace

bool ReplaceFile(const std::string& path, const std::string& text, std::string* error) {
  std::string folder = path.substr(0, path.rfind('/'));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::string name = folder + "/" + kTemporaryPrefix + "XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  int fd = mkstemp(buffer.data());
  if (fd < 0) {
    *error = std::string("cannot make a temporary file in ") + folder + ": " + strerror(errno);
    return false;
  }
  std::string temporary = buffer.data();
  auto fail = [&](const char* what) {
    *error = std::string(what) + ": " + strerror(errno);
    if (fd >= 0)
      close(fd);
    unlink(temporary.c_str());
    return false;
  };
  // The new file gets the old one's permissions (mkstemp makes it private to its owner).
  struct stat old;
  if (fchmod(fd, stat(path.c_str(), &old) == 0 ? old.st_mode & 07777 : 0644) != 0)
    return fail("cannot set the permissions of the temporary file");
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return fail("cannot write the new text");
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0)
    return fail("cannot flush the new text to the disk");
  int closed = close(fd);
  fd = -1;
  if (closed != 0)
    return fail("cannot write the new text");
  if (rename(temporary.c_str(), path.c_str()) != 0)
    return fail("cannot replace the file");
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);  // the rename is done; a folder that cannot be flushed changes nothing of it
    close(dir);
  }
  return true;
}

// "VVVV&DDDD[;VVVV&DDDD]": hexadecimal identifier pairs as the PCI sections hold them.
bool ValidIds(const std::string& ids) {
  if (ids.empty())
    return false;
  size_t start = 0;
  for (;;) {
    size_t end = ids.find(';', start);
    std::string pair =
        ids.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t amp = pair.find('&');
    if (amp == std::string::npos || amp == 0 || amp + 1 >= pair.size() || amp > 8 ||
        pair.size() - amp - 1 > 8)
      return false;
    for (size_t i = 0; i < pair.size(); ++i)
      if (i != amp && !std::isxdigit(static_cast<unsigned char>(pair[i])))
        return false;
    if (end == std::string::npos)
      return true;
    start = end + 1;
  }
}

// Takes the device at `key` out of the PCI tree with everything behind it, and the PXI bridge
// components (with their chassis) whose place was inside it.
void RemoveDevice(const sProfile& p, ProfileDoc& doc, const std::vector<sPciEntry>& tree,
                  const std::string& key) {
  auto it =
      std::find_if(tree.begin(), tree.end(), [&](const sPciEntry& e) { return e.key == key; });
  if (it == tree.end())
    throw Failure(kExitUsage, "there is no device " + key + " in the PCI tree",
                  "pxiconf hw show lists them");
  // The device and everything behind it: the entries after it that are deeper.
  std::vector<std::string> removedKeys;
  std::vector<uint32_t> buses;
  for (auto e = it; e != tree.end() && (e == it || e->depth > it->depth); ++e) {
    removedKeys.push_back(e->key);
    if (e->bridge)
      buses.push_back(e->secondary);
  }
  char name[32], entry[32];
  std::snprintf(name, sizeof name, "Pci Bus %X", it->bus);
  std::snprintf(entry, sizeof entry, "%X.%X", it->device, it->function);
  doc.Remove(name, entry);
  for (uint32_t b : buses) {
    std::snprintf(name, sizeof name, "Pci Bus %X", b);
    doc.RemoveSection(name);
  }
  Print("removed %s with %zu device%s behind it\n", key.c_str(), removedKeys.size() - 1,
        removedKeys.size() == 2 ? "" : "s");
  std::vector<uint64_t> list = List(p.parsed, "8"), kept;
  for (uint64_t n : list) {
    std::string c = "Component " + std::to_string(n);
    std::string chassis = p.parsed.Text(c, "Chassis", "");
    std::string at = p.parsed.Text("Component " + chassis, "261", p.parsed.Text(c, "261", ""));
    bool gone = std::any_of(removedKeys.begin(), removedKeys.end(),
                            [&](const std::string& k) { return SameSlotPath(k, at); });
    if (!gone) {
      kept.push_back(n);
      continue;
    }
    doc.RemoveSection(c);
    if (!chassis.empty())
      doc.RemoveSection("Component " + chassis);
    Print("removed the PXI bridge %s (component %llu)\n",
          Quote(p.parsed.Text(c, "257", "")).c_str(), static_cast<unsigned long long>(n));
  }
  if (kept.size() != list.size())
    doc.Set("Components 8", "List", Components(kept));
}

int CmdHw(const sInvocation& in) {
  std::string sub = in.args.empty() ? "show" : in.args[0];
  // Each option belongs to one subcommand.
  static const struct {
    const char* option;
    const char* subcommand;
    const char* usage;
  } kOwners[] = {
      {"--sysfs", "import-sysfs", "usage: pxiconf hw import-sysfs [--sysfs DIR]"},
      {"--ids", "add-module", "usage: pxiconf hw add-module KEY [--ids VENDOR&DEVICE]"},
      {"--json", "show", "usage: pxiconf hw show --json"},
      {"--pxi", "add-bridge", "usage: pxiconf hw add-bridge KEY [--pxi NAME]"},
  };
  for (const auto& o : kOwners) {
    if (in.Has(o.option) && sub != o.subcommand)
      throw Failure(kExitUsage,
                    std::string(o.option) + " belongs to hw " + o.subcommand + ", not to hw " + sub,
                    o.usage);
  }
  if (sub == "import-sysfs")
    return CmdHwImportSysfs(in);  // hw_sysfs.cpp
  if (in.Has("--pxi") && in.Value("--pxi").empty())
    throw Failure(kExitUsage, "--pxi needs the PXI bridge's name, not an empty one",
                  "usage: pxiconf hw add-bridge KEY [--pxi NAME]");
  std::string root = ResolveRoot(in.root);
  setenv("KOPXIE_SYSTEM_ROOT", root.c_str(), 1);
  // A command that changes the profile holds the root's lock from before it reads the profile
  // until the new one is in place, so that two of them follow each other and neither loses the
  // other's change.
  // remove-chassis finds its chassis in the host database, read before the lock is taken (a
  // reading session may take the lock itself to roll back a killed command's journal).
  std::optional<sChassisView> chassisToRemove;
  if (sub == "remove-chassis" && in.args.size() == 2) {
    Session session(root, false);
    sSystemView view = BuildSystemView(session.db());
    if (view.present)
      chassisToRemove = FindChassis(view, in.args[1]);
  }
  std::optional<RootLock> lock;
  if (sub != "show")
    lock.emplace().Acquire(root);
  sProfile p = LoadProfile(root);
  auto need = [&](size_t n, const char* usage) {
    if (in.args.size() != n)
      throw Failure(kExitUsage, in.args.size() < n ? "missing argument" : "too many arguments",
                    std::string("usage: pxiconf hw ") + usage);
  };
  if (sub == "show") {
    need(in.args.empty() ? 0 : 1, "show [--json]");
    if (in.Has("--json"))
      PrintText(JsonText(ShowJson(p)));
    else
      Show(p);
    return kExitOk;
  }
  ProfileDoc doc(p.text);
  std::vector<sPciEntry> tree = PciTree(p.parsed);
  auto busOf = [&](const std::string& key, uint32_t* bus) {
    if (key == "null") {
      bool ok = true;
      *bus = Hex(p.parsed.Text("Pci", "RootBus", "0"), &ok);
      return true;
    }
    for (const sPciEntry& e : tree)
      if (e.key == key && e.bridge) {
        *bus = e.secondary;
        return true;
      }
    return false;
  };
  if (sub == "add-bridge") {
    need(2, "add-bridge KEY [--pxi NAME]");
    std::string key = Key(in.args[1]);
    nKOPXIRM100::tPciSlotPath path;
    path.Parse(key);
    if (path.empty() || path.SlotPathKey() != key)
      throw Failure(kExitUsage, "the slot path key " + Quote(in.args[1]) + " does not read",
                    "write it as two hexadecimal digits per device/function, from the new bridge\n"
                    "towards the host bridge: 08,F0,null (device 1 behind the bridge at F0)");
    std::string parentKey = key.substr(3);
    uint32_t parentBus = 0;
    if (!busOf(parentKey, &parentBus))
      throw Failure(
          kExitUsage,
          "there is no bridge " + parentKey + " in the PCI tree to put " + key + " behind",
          "pxiconf hw show lists the bridges; add the parent first");
    for (const sPciEntry& e : tree)
      if (e.key == key)
        throw Failure(kExitUsage, "there is a device at " + key + " already",
                      "pxiconf hw show lists it");
    uint32_t bus = 0;
    for (const sPciEntry& e : tree)
      bus = std::max({bus, e.bus, e.bridge ? e.secondary : 0u});
    ++bus;
    char name[32], entry[32], value[48];
    std::snprintf(name, sizeof name, "Pci Bus %X", parentBus);
    std::snprintf(entry, sizeof entry, "%X.%X", path[0] >> 3, path[0] & 7);
    std::snprintf(value, sizeof value, "1A2B&0B00 bus %X", bus);
    doc.Set("Pci", "RootBus", p.parsed.Text("Pci", "RootBus", "0"));
    doc.Set(name, entry, value);
    Print("added the PCI bridge %s (%s on bus %X, bus %X behind it)\n", key.c_str(), entry,
          parentBus, bus);
    if (in.Has("--pxi")) {
      uint64_t component = NextComponent(p.parsed, 200), chassis = component + 1;
      std::vector<uint64_t> list = List(p.parsed, "8");
      list.push_back(component);
      doc.Set("Components 8", "List", Components(list));
      std::string c = "Component " + std::to_string(component);
      doc.Set(c, "257", ProfileText(in.Value("--pxi")));
      doc.Set(c, "261", ProfileText(key));
      doc.Set(c, "264", "0");
      doc.Set(c, "272", "1");
      doc.Set(c, "273", "0");
      doc.Set(c, "Chassis", std::to_string(chassis));
      doc.Set("Component " + std::to_string(chassis), "261", ProfileText(key));
      Print("added the PXI bridge %s (configuration API component %llu, its chassis %llu)\n",
            Quote(in.Value("--pxi")).c_str(), static_cast<unsigned long long>(component),
            static_cast<unsigned long long>(chassis));
    }
  } else if (sub == "remove-bridge") {
    need(2, "remove-bridge KEY");
    RemoveDevice(p, doc, tree, Key(in.args[1]));
  } else if (sub == "add-module") {
    need(2, "add-module KEY [--ids VENDOR&DEVICE]");
    std::string key = Key(in.args[1]);
    nKOPXIRM100::tPciSlotPath path;
    path.Parse(key);
    if (path.empty() || path.SlotPathKey() != key || key == "null")
      throw Failure(kExitUsage, "the slot path key " + Quote(in.args[1]) + " does not read",
                    "write it as two hexadecimal digits per device/function, from the module\n"
                    "towards the host bridge: 00,08,F0,null (the module behind the bridge 08,F0)");
    std::string ids = in.Value("--ids", "1A2B&0A00");
    if (!ValidIds(ids))
      throw Failure(kExitUsage, "the identifiers " + Quote(ids) + " do not read",
                    "give VENDOR&DEVICE in hexadecimal, several separated by ';': 1A2B&0A00");
    std::string parentKey = key.substr(3);
    uint32_t parentBus = 0;
    if (!busOf(parentKey, &parentBus))
      throw Failure(
          kExitUsage,
          "there is no bridge " + parentKey + " in the PCI tree to put a module at " + key,
          "a module sits in a slot behind a bridge: pxiconf hw show lists the bridges");
    for (const sPciEntry& e : tree)
      if (e.key == key)
        throw Failure(kExitUsage, "there is a device at " + key + " already",
                      "pxiconf hw remove-module " + key + " takes it out");
    char name[32], entry[32];
    std::snprintf(name, sizeof name, "Pci Bus %X", parentBus);
    std::snprintf(entry, sizeof entry, "%X.%X", path[0] >> 3, path[0] & 7);
    doc.Set("Pci", "RootBus", p.parsed.Text("Pci", "RootBus", "0"));
    doc.Set(name, entry, ids);
    Print("added the module %s at %s (%s on bus %X)\n", ids.c_str(), key.c_str(), entry, parentBus);
  } else if (sub == "remove-module") {
    need(2, "remove-module KEY");
    std::string key = Key(in.args[1]);
    for (const sPciEntry& e : tree)
      if (e.key == key && e.bridge)
        throw Failure(kExitUsage, key + " is a bridge, not a module",
                      "pxiconf hw remove-bridge " + key + " takes it out with what is behind it");
    RemoveDevice(p, doc, tree, key);
  } else if (sub == "remove-chassis") {
    need(2, "remove-chassis CHASSIS");
    if (!chassisToRemove)
      throw Failure(kExitRefused, "there is no PXI system in the host database yet",
                    "run pxiconf refresh first: remove-chassis finds the chassis there");
    const sChassisView& c = *chassisToRemove;
    std::vector<std::string> done;
    bool atKey = !c.slotPathKey.empty() &&
                 std::any_of(tree.begin(), tree.end(),
                             [&](const sPciEntry& e) { return e.key == c.slotPathKey; });
    if (atKey) {
      RemoveDevice(p, doc, tree, c.slotPathKey);
      done.push_back("its PCI bridge " + c.slotPathKey);
    }
    if (c.number != kNoNumber) {
      std::string section = "Chassis " + std::to_string(c.number);
      if (p.parsed.Find(section)) {
        doc.RemoveSection(section);
        Print("removed the PXI service library's answers for chassis %u\n", c.number);
        done.push_back("its answers of the PXI service library");
      }
    }
    if (done.empty())
      throw Failure(
          kExitRefused,
          c.Label() + " has nothing in the hardware profile to remove" +
              (c.slotPathKey.empty() ? std::string() : " (no device at " + c.slotPathKey + ")"),
          c.pxiExpress() ? "pxiesys.ini describes it: take its section out of that file"
                         : "pxiconf hw show lists what the profile has");
    if (c.pxiExpress())
      Print("note: pxiesys.ini still describes %s; the expert keeps it while the file does\n",
            c.Label().c_str());
  } else if (sub == "move-controller") {
    need(2, "move-controller KEY");
    std::vector<uint64_t> controllers = List(p.parsed, "4");
    if (controllers.empty())
      throw Failure(
          kExitUsage, "the profile has no controller (no component of type 4)",
          "add one: [Components 4] List = 100 and [Component 100] with 256, 257, 261, 266");
    std::string key = Key(in.args[1]);
    std::string stripped = key;
    StripSlotPathTerminator(stripped);
    doc.Set("Component " + std::to_string(controllers[0]), "261", ProfileText(stripped));
    // The configuration API gives a controller's place without the terminator that ends a slot
    // path key (a PXI bridge's place has it); the expert appends ",null" when it takes it up.
    Print("the controller (component %llu) is now at %s (261 = %s)\n",
          static_cast<unsigned long long>(controllers[0]), key.c_str(),
          ProfileText(stripped).c_str());
    Write(p, doc);
    lock.reset();
    ReportControllerUptake(root, p.parsed, key);
    return kExitOk;
  } else if (sub == "routing") {
    need(3, "routing CHASSIS on|off");
    if (in.args[2] != "on" && in.args[2] != "off")
      throw Failure(kExitUsage, "routing is on or off, not " + Quote(in.args[2]),
                    "usage: pxiconf hw routing CHASSIS on|off");
    const std::string number = std::to_string(ParseU32(in.args[1], "the chassis number"));
    std::string section = "Chassis " + number;
    if (in.args[2] == "on") {
      doc.Set(section, "0", "1");
      doc.Set(section, "3", "0xFF");
    } else if (in.args[2] == "off") {
      doc.Set(section, "0", "0");
    }
    Print("chassis %s %s its trigger lines\n", number.c_str(),
          in.args[2] == "on" ? "routes" : "does not route");
  } else {
    throw Failure(kExitUsage, "hw has no subcommand " + Quote(sub),
                  "the subcommands: show, add-bridge, remove-bridge, add-module, remove-module,\n"
                  "remove-chassis, move-controller, routing");
  }
  Write(p, doc);
  return kExitOk;
}

}  // namespace pxiconf
