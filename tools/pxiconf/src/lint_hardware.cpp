// lint --hardware: pxisys.ini's PCI paths against the machine's PCI tree.
#include "kopxistack/stand_in.h"
#include "lint_hardware.h"

#include <algorithm>

#include "common.h"
#include "common/profile.h"
#include "common/sysfs_pci.h"
#include "pxisys_paths.h"
#include "root.h"

namespace pxiconf {

namespace {

// The path's elements from the device towards the host bridge ("00,E0,null" -> 00, E0).
std::vector<std::string> Elements(const std::string& key) {
  // Splitting at commas and dropping "null" means an empty key and "null" both give an empty list.
  // A trailing comma adds no empty element, because the loop ends once `at` reaches the size.
  std::vector<std::string> out;
  size_t at = 0;
  while (at < key.size()) {
    size_t comma = key.find(',', at);
    std::string part = key.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (part != "null")
      out.push_back(part);
    if (comma == std::string::npos)
      break;
    at = comma + 1;
  }
  return out;
}

// Whether `key` lies behind `ancestor` (strictly).
bool Behind(const std::string& key, const std::string& ancestor) {
  // "null" stands for the host bridge itself, so it has to be handled apart: a key such as
  // "F0,null" does end in ",null", but this way the rule doesn't hang on the suffix test.
  if (ancestor == "null")
    return key != "null";
  // Paths are written device first, so an ancestor is a suffix of the key. "08,F0,null" lies
  // behind "F0,null"; the comma test keeps "AF0,null" from counting as behind it, and the size
  // test rules out equal keys.
  return key.size() > ancestor.size() &&
         key.compare(key.size() - ancestor.size(), ancestor.size(), ancestor) == 0 &&
         key[key.size() - ancestor.size() - 1] == ',';
}

// How many elements two paths share from the host bridge down.
size_t Shared(const std::string& a, const std::string& b) {
  // The lists run from the device to the host bridge, so the comparison walks from their ends.
  // "08,F0,null" and "10,F0,null" share 1 element, F0.
  std::vector<std::string> x = Elements(a), y = Elements(b);
  size_t n = 0;
  while (n < x.size() && n < y.size() && x[x.size() - 1 - n] == y[y.size() - 1 - n])
    ++n;
  return n;
}

std::string Describe(const kopxistack::SysfsFunction& f) {
  return f.address + ", " + f.Ids() + (f.bridge ? ", bus " + std::to_string(f.secondary) : "");
}

}  // namespace

std::vector<sHardwareFinding> HardwareFindings(const std::string& root) {
  std::vector<sHardwareFinding> out;
  std::string profileText, sysfs = "/sys";
  ReadFileText(HostPathOf(root, kopxistack::kProfilePath), &profileText);
  kopxistack::Profile profile = kopxistack::Profile::Parse(profileText);
  kopxistack::SysfsSource(profile, &sysfs);
  kopxistack::SysfsPci pci = kopxistack::ReadSysfsPci(sysfs);
  const std::string devices = pci.root + "/bus/pci/devices";
  if (!pci.listed) {
    // Returning here keeps an unread tree from making each slot path look absent from the machine.
    out.push_back({2,
                   "sysfs-unreadable",
                   devices,
                   {},
                   0,
                   "the PCI tree of this machine cannot be read: " +
                       (pci.messages.empty() ? std::string() : pci.messages[0]),
                   "lint --hardware reads Linux's sysfs (the profile's SysfsRoot, else /sys)"});
    return out;
  }
  for (const std::string& m : pci.messages)
    out.push_back({0, "sysfs-note", devices, {}, 0, m, ""});
  sPxisysPaths paths = ReadPxisysPaths(root);
  if (!paths.exists) {
    out.push_back({0,
                   "file-missing",
                   paths.display,
                   {},
                   0,
                   "there is no pxisys.ini: no slot path to hold against the machine",
                   ""});
    return out;
  }
  // The caret goes on the value's first character, one past the opening quote when the value is
  // quoted.
  auto column = [](const sRawLine& at) { return at.valueColumn + (at.quoted ? 1 : 0); };
  for (const sPxisysSlotPathEntry& s : paths.slots) {
    if (pci.Find(s.key))
      continue;
    // Where the path leaves the machine's tree: its deepest element that is there.
    std::string reached;
    std::vector<std::string> elements = Elements(s.key);
    std::string key = "null";
    // Rebuilds the path from the host bridge outwards and stops at the first part the machine
    // lacks. For "08,F0,null", k is 1 and "F0,null" is looked up. Element 0 is left out because
    // the full key has already failed in Find. The test comes before the decrement, so an empty
    // list ends the loop at once.
    for (size_t k = elements.size(); k-- > 1;) {
      key = elements[k] + "," + key;
      if (const kopxistack::SysfsFunction* f = pci.Find(key))
        reached = key + " (" + f->address + ")";
      else
        break;
    }
    // An empty `reached` means no shorter part of the path was found, which selects the hint about
    // the first bridge; otherwise the hint names the deepest part that was.
    out.push_back({1, "slot-path-not-on-machine", paths.display, s.at, column(s.at),
                   "PCISlotPath of slot " + std::to_string(s.slot) + " of chassis " +
                       std::to_string(s.chassis) + " (" + s.key +
                       ") matches no bridge or device on this machine",
                   reached.empty() ? "not even its first bridge is there: check the path"
                                   : "the machine has the path down to " + reached +
                                         ": an empty slot, or a wrong last number"});
  }
  // The controller's entry: the profile's controller when it sits below the host bridge, else
  // every bridge on the root bus that a slot path goes through.
  std::vector<std::string> entries;
  // The profile decides the entry when its list holds exactly one controller; with none or
  // several, the slot paths decide below.
  std::vector<uint64_t> controllers = profile.Numbers("Components 4", "List");
  if (controllers.size() == 1) {
    std::string place = profile.Text("Component " + std::to_string(controllers[0]), "261", "");
    if (!place.empty())
      entries.push_back(kopxistack::CanonicalSlotPathKey(place));
  }
  // Also taken when the controller's place came out as an empty key, which would give no entry to
  // compare bridges with.
  if (entries.empty() || entries[0].empty()) {
    entries.clear();
    for (const sPxisysSlotPathEntry& s : paths.slots) {
      std::vector<std::string> e = Elements(s.key);
      // The last element is the one next to the host bridge, so "08,F0,null" gives the entry
      // "F0,null". The search keeps slots behind the same root bridge from adding it twice.
      if (!e.empty() &&
          std::find(entries.begin(), entries.end(), e.back() + ",null") == entries.end())
        entries.push_back(e.back() + ",null");
    }
  }
  for (const kopxistack::SysfsFunction& f : pci.functions) {
    if (!f.bridge)
      continue;
    // Behind is strict, so the entry bridge itself is not reported. The first entry that matches
    // is the one the message names.
    auto entry = std::find_if(entries.begin(), entries.end(),
                              [&](const std::string& e) { return Behind(f.slotPathKey, e); });
    if (entry == entries.end())
      continue;
    // A bridge counts as named when a slot path ends at it or passes through it: "08,F0,null"
    // names both itself and "F0,null".
    bool named = std::any_of(paths.slots.begin(), paths.slots.end(), [&](const auto& s) {
      return s.key == f.slotPathKey || Behind(s.key, f.slotPathKey);
    });
    if (named)
      continue;
    // Shown at the slot path that comes nearest to it.
    const sPxisysSlotPathEntry* nearest = nullptr;
    // The strict comparison keeps the earlier slot on a tie, so the first slot wins even when no
    // path shares an element.
    for (const sPxisysSlotPathEntry& s : paths.slots)
      if (!nearest || Shared(s.key, f.slotPathKey) > Shared(nearest->key, f.slotPathKey))
        nearest = &s;
    sHardwareFinding finding{1,
                             "bridge-not-in-pxisys",
                             paths.display,
                             {},
                             0,
                             "the bridge " + f.slotPathKey + " (" + Describe(f) + ") behind " +
                                 *entry + " is named by no PCISlotPath",
                             "no slot of pxisys.ini lies behind it; describe the slot it serves"};
    if (nearest) {
      finding.at = nearest->at;
      finding.column = column(nearest->at);
      finding.message += " (shown at the nearest slot path, of slot " +
                         std::to_string(nearest->slot) + " of chassis " +
                         std::to_string(nearest->chassis) + ")";
    }
    out.push_back(finding);
  }
  return out;
}

}  // namespace pxiconf
