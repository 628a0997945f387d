// hw: the simulated hardware of the system root, the hardware profile of the PXI stand-in
// libraries (docs/hardware-profile.md). Shown as the stand-ins read it; changed line by line so
// that comments and the order of the file stay as the user wrote them.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "bridges/slot_path.h"
#include "commands.h"
#include "common.h"
#include "common/profile.h"
#include "raw_ini.h"
#include "root.h"

namespace pxiconf {

namespace {

constexpr const char kProfilePath[] = "C:\\ko-rt\\pxistack\\hardware.ini";

std::string TrimText(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos)
    return std::string();
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// The profile's lines, edited in place.
class ProfileDoc {
 public:
  explicit ProfileDoc(const std::string& text) : lines_(SplitLines(text)) {}
  std::string Text() const {
    std::string out;
    for (const std::string& l : lines_)
      out += l + "\n";
    return out;
  }

  // [first, end) of a section's lines after its header; false when there is none.
  bool Range(const std::string& section, size_t* header, size_t* end) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
      std::string t = TrimText(lines_[i]);
      if (t.size() > 2 && t[0] == '[' && t.find(']') != std::string::npos &&
          SameIniName(t.substr(1, t.find(']') - 1), section)) {
        *header = i;
        size_t j = i + 1;
        while (j < lines_.size()) {
          std::string u = TrimText(lines_[j]);
          if (!u.empty() && u[0] == '[')
            break;
          ++j;
        }
        *end = j;
        return true;
      }
    }
    return false;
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
  void Set(const std::string& section, const std::string& key, const std::string& value) {
    size_t header, end;
    if (!Range(section, &header, &end)) {
      if (!lines_.empty() && !TrimText(lines_.back()).empty())
        lines_.push_back("");
      lines_.push_back("[" + section + "]");
      lines_.push_back(key + " = " + value);
      return;
    }
    for (size_t i = header + 1; i < end; ++i) {
      std::string k;
      if (KeyOf(lines_[i], &k) && SameIniName(k, key)) {
        lines_[i] = k + " = " + value;
        return;
      }
    }
    size_t at = end;
    while (at > header + 1 && TrimText(lines_[at - 1]).empty())
      --at;
    lines_.insert(lines_.begin() + static_cast<long>(at), key + " = " + value);
  }
  bool Remove(const std::string& section, const std::string& key) {
    size_t header, end;
    if (!Range(section, &header, &end))
      return false;
    for (size_t i = header + 1; i < end; ++i) {
      std::string k;
      if (KeyOf(lines_[i], &k) && SameIniName(k, key)) {
        lines_.erase(lines_.begin() + static_cast<long>(i));
        return true;
      }
    }
    return false;
  }
  void RemoveSection(const std::string& section) {
    size_t header, end;
    while (Range(section, &header, &end)) {
      while (end < lines_.size() && TrimText(lines_[end]).empty())
        ++end;
      lines_.erase(lines_.begin() + static_cast<long>(header),
                   lines_.begin() + static_cast<long>(end));
    }
  }

 private:
  std::vector<std::string> lines_;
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
  p.hostPath = HostPathOf(root, kProfilePath);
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
  std::vector<sPciEntry> tree = PciTree(h);
  Print("PCI tree (root bus %s):\n", h.Text("Pci", "RootBus", "0").c_str());
  if (tree.empty())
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
  for (uint64_t n : controllers)
    Print("  %llu  %s (%s)  at %s  266 = %s\n", static_cast<unsigned long long>(n),
          Quote(component(n, "257")).c_str(), component(n, "256").c_str(),
          component(n, "261").empty() ? "\"\"" : component(n, "261").c_str(),
          component(n, "266").c_str());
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

uint64_t NextComponent(const kopxistack::Profile& h, uint64_t from) {
  uint64_t n = from;
  for (const auto& s : h.sections())
    if (s.name.size() > 10 && SameNoCase(s.name.substr(0, 10), "Component ")) {
      uint64_t v = std::strtoull(s.name.c_str() + 10, nullptr, 10);
      n = std::max(n, v + 1);
    }
  return n;
}

void Write(const sProfile& p, const ProfileDoc& doc) {
  if (!WriteFileText(p.hostPath, doc.Text()))
    throw Failure(kExitRoot, "cannot write the hardware profile " + p.display,
                  "check that the system root is writable");
}

}  // namespace

int CmdHw(const sInvocation& in) {
  std::string sub = in.args.empty() ? "show" : in.args[0];
  std::string root = ResolveRoot(in.root);
  setenv("KOPXIE_SYSTEM_ROOT", root.c_str(), 1);
  sProfile p = LoadProfile(root);
  auto need = [&](size_t n, const char* usage) {
    if (in.args.size() != n)
      throw Failure(kExitUsage, in.args.size() < n ? "missing argument" : "too many arguments",
                    std::string("usage: pxiconf hw ") + usage);
  };
  if (sub == "show") {
    need(in.args.empty() ? 0 : 1, "show");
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
      doc.Set(c, "257", Quote(in.Value("--pxi")));
      doc.Set(c, "261", Quote(key));
      doc.Set(c, "264", "0");
      doc.Set(c, "272", "1");
      doc.Set(c, "273", "0");
      doc.Set(c, "Chassis", std::to_string(chassis));
      doc.Set("Component " + std::to_string(chassis), "261", Quote(key));
      Print("added the PXI bridge %s (configuration API component %llu, its chassis %llu)\n",
            Quote(in.Value("--pxi")).c_str(), static_cast<unsigned long long>(component),
            static_cast<unsigned long long>(chassis));
    }
  } else if (sub == "remove-bridge") {
    need(2, "remove-bridge KEY");
    std::string key = Key(in.args[1]);
    auto it =
        std::find_if(tree.begin(), tree.end(), [&](const sPciEntry& e) { return e.key == key; });
    if (it == tree.end())
      throw Failure(kExitUsage, "there is no device " + key + " in the PCI tree",
                    "pxiconf hw show lists them");
    // The bridge and everything behind it: the entries after it that are deeper.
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
    doc.Set("Component " + std::to_string(controllers[0]), "261", Quote(stripped));
    Print("the controller (component %llu) is now at %s\n",
          static_cast<unsigned long long>(controllers[0]), key.c_str());
  } else if (sub == "routing") {
    need(3, "routing CHASSIS on|off");
    const std::string& number = in.args[1];
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
      throw Failure(kExitUsage, "the chassis number " + Quote(number) + " is not a number");
    std::string section = "Chassis " + number;
    if (in.args[2] == "on") {
      doc.Set(section, "0", "1");
      doc.Set(section, "3", "0xFF");
    } else if (in.args[2] == "off") {
      doc.Set(section, "0", "0");
    } else {
      throw Failure(kExitUsage, "routing is on or off, not " + Quote(in.args[2]));
    }
    Print("chassis %s %s its trigger lines\n", number.c_str(),
          in.args[2] == "on" ? "routes" : "does not route");
  } else {
    throw Failure(kExitUsage, "hw has no subcommand " + Quote(sub),
                  "the subcommands: show, add-bridge, remove-bridge, move-controller, routing");
  }
  Write(p, doc);
  Print("wrote %s; pxiconf refresh shows how the expert reacts\n", p.display.c_str());
  return kExitOk;
}

}  // namespace pxiconf
