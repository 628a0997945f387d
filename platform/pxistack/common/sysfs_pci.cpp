// The PCI hierarchy of Linux's sysfs for the stand-ins (see sysfs_pci.h). Linux only: on
// Windows there is no sysfs, and the reader says so.
#include "common/sysfs_pci.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "common/profile.h"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#endif

namespace kopxistack {

namespace {

// The width is a minimum: 5 at width 2 gives "05", 0x1F at width 1 gives "1F".
std::string Hex(uint32_t value, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", width, value);
  return buffer;
}

// Gives -1 for any other character; callers with base 10 must also refuse values from 10 up.
int HexDigit(char c) {
  return (c >= '0' && c <= '9')   ? c - '0'
         : (c >= 'a' && c <= 'f') ? c - 'a' + 10
         : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                  : -1;
}

// Exactly `digits` hexadecimal digits at `text[at]`.
bool FixedHex(const std::string& text, size_t at, size_t digits, uint32_t* value) {
  // Callers ask for at most eight digits, so the value fits 32 bits. *value is written only when
  // every digit was read.
  if (at + digits > text.size())
    return false;
  uint32_t v = 0;
  for (size_t i = 0; i < digits; ++i) {
    int d = HexDigit(text[at + i]);
    if (d < 0)
      return false;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  *value = v;
  return true;
}

#ifndef _WIN32

struct Address {
  uint32_t domain = 0, bus = 0, device = 0, function = 0;
};

// "0000:03:00.1" as sysfs names a function: four digits of domain (more on machines with wide
// domains), two of bus, two of device, one of function.
bool ParseAddress(const std::string& name, Address* a) {
  // All positions are counted from the first colon: in "0000:03:00.1" it is at 4, the second at 7,
  // the dot at 10, and the length is 4 + 8. A name without a colon gives npos and fails the upper
  // limit.
  size_t colon = name.find(':');
  if (colon < 4 || colon > 8 || name.size() != colon + 8 || name[colon + 3] != ':' ||
      name[colon + 6] != '.') {
    return false;
  }
  // A PCI bus has 32 devices of 8 functions, so a larger device or function number is no address
  // even when its digits read well.
  return FixedHex(name, 0, colon, &a->domain) && FixedHex(name, colon + 1, 2, &a->bus) &&
         FixedHex(name, colon + 4, 2, &a->device) && a->device <= 31 &&
         FixedHex(name, colon + 7, 1, &a->function) && a->function <= 7;
}

// "pci0000:00", a root bus's folder.
bool ParseRootBus(const std::string& name, uint32_t* domain, uint32_t* bus) {
  // In "pci0000:00" the colon is at 7 and the length is 10. The limits 7 and 11 allow the same
  // four to eight domain digits as in a function's address.
  if (name.size() < 3 || name.compare(0, 3, "pci") != 0)
    return false;
  size_t colon = name.find(':', 3);
  return colon != std::string::npos && colon >= 7 && colon <= 11 && name.size() == colon + 3 &&
         FixedHex(name, 3, colon - 3, domain) && FixedHex(name, colon + 1, 2, bus);
}

// A small attribute file; false with the reason when it is missing, no file or unreadable.
bool ReadAttribute(const std::string& path, std::string* text, std::string* why) {
  // O_NONBLOCK keeps the open from waiting when the path is a FIFO; the fstat below then refuses
  // everything but a regular file.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *why = errno == ENOENT ? "missing" : std::string("unreadable: ") + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *why = "not a file";
    return false;
  }
  text->clear();
  char buffer[4096];
  // Reading stops at the end of the file or once 4096 bytes are held. That is ample for the number
  // files, and of "config" only the first 0x1B bytes are used.
  while (text->size() < 4096) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      *why = std::string("unreadable: ") + std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0)
      break;
    text->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

// "0x8086\n" (vendor, device, class) or "3\n" (bus numbers, decimal).
bool ParseNumberText(std::string text, int base, uint32_t* value) {
  // The final newline of a sysfs attribute has to go first, as the loop below refuses every
  // character that is no digit.
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
    text.pop_back();
  if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text = text.substr(2);
  // Eight digits at most keep the sum within 32 bits in either base, FFFFFFFF being the largest.
  if (text.empty() || text.size() > 8)
    return false;
  uint32_t v = 0;
  for (char c : text) {
    int d = HexDigit(c);
    if (d < 0 || d >= base)
      return false;
    v = v * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
  }
  *value = v;
  return true;
}

// One listed function while the tree is being built. Children are positions in entries_, not
// pointers, since entries_ still grows while it is filled. In the end an entry is either placed,
// and so in the output, or covered by a message; "reported" stops a second message for the same
// one.
struct Entry {
  std::string name;  // as listed: the address
  Address address;
  std::string folder;  // the resolved folder
  std::string parentName, parentFolder;
  uint32_t classCode = 0;
  bool classRead = false;
  bool bridgeClass = false;
  bool busNumbers = false;  // secondary (and subordinate) bus read
  uint32_t secondary = 0, subordinate = 0;
  SysfsFunction f;
  std::vector<size_t> children;
  bool placed = false;
  bool reported = false;  // left out with a message
};

// Builds the function list in two passes. Run lists the names and Take checks each one, reads its
// files and stores it as an Entry; only then can Place link children to parents, since a parent
// may be listed after its child. Add writes the chosen tree into the caller's SysfsPci, and Drop
// marks what cannot be part of it. Problems become messages and leave out single functions, so a
// damaged entry does not end the reading. The root must be set in the SysfsPci before Run.
class Reader {
 public:
  explicit Reader(SysfsPci* out) : out_(*out) {}

  void Run() {
    std::string list = out_.root + "/bus/pci/devices";
    DIR* dir = opendir(list.c_str());
    if (!dir) {
      Message(list + ": cannot be listed (" + std::strerror(errno) +
              "): the PCI tree is the host bridge alone");
      return;
    }
    out_.listed = true;
    std::vector<std::string> names;
    while (struct dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name != "." && name != "..")
        names.push_back(name);
    }
    closedir(dir);
    // readdir gives no fixed order; sorting makes the order of entries and messages the same on
    // every run.
    std::sort(names.begin(), names.end());
    char resolved[PATH_MAX];
    // Resolved like the links themselves, since Take compares the two as text and the root may
    // contain links of its own. When it cannot be resolved it is empty, and Take leaves every
    // function out.
    std::string devices =
        realpath((out_.root + "/devices").c_str(), resolved) ? std::string(resolved) : "";
    std::map<std::string, std::string> seen;  // folder -> the name that led there
    for (const std::string& name : names)
      Take(list, name, devices, &seen);
    Place();
  }

 private:
  void Message(const std::string& text) { out_.messages.push_back(text); }

  // Each test ends with a message and a return, so only entries that passed them all reach
  // entries_ and byName_. Reading the identifiers comes last and never leaves a function out.
  void Take(const std::string& list, const std::string& name, const std::string& devices,
            std::map<std::string, std::string>* seen) {
    Entry e;
    e.name = name;
    if (!ParseAddress(name, &e.address)) {
      Message(name + ": not a PCI address (domain:bus:device.function): left out");
      return;
    }
    char resolved[PATH_MAX];
    if (!realpath((list + "/" + name).c_str(), resolved)) {
      Message(name + ": its link leads nowhere (" + std::strerror(errno) + "): left out");
      return;
    }
    e.folder = resolved;
    struct stat st;
    if (stat(e.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      Message(name + ": its link leads to no folder: left out");
      return;
    }
    // The nesting of folders is the topology: .../pci0000:00/0000:00:1C.0/0000:03:00.0 has the
    // base 0000:03:00.0 and the parent 0000:00:1C.0, a bridge on the root bus.
    size_t slash = e.folder.rfind('/');
    std::string base = e.folder.substr(slash + 1);
    std::string parentFolder = e.folder.substr(0, slash);
    // The slash belongs to the comparison; without it a sibling folder such as "devices2" would
    // pass as lying inside.
    if (devices.empty() || e.folder.compare(0, devices.size() + 1, devices + "/") != 0) {
      Message(name + ": its link leads out of " + out_.root + "/devices: left out");
      return;
    }
    if (base != name) {
      Message(name + ": its link leads to the folder of " + base + ": left out");
      return;
    }
    auto dup = seen->emplace(e.folder, name);
    if (!dup.second) {
      Message(name + ": the same folder as " + dup.first->second + ": left out");
      return;
    }
    e.parentFolder = parentFolder;
    e.parentName = parentFolder.substr(parentFolder.rfind('/') + 1);
    ReadIds(&e);
    // The position is taken before the push_back that fills it.
    byName_[name] = entries_.size();
    entries_.push_back(std::move(e));
  }

  // A file that is missing or does not read gives 0xFFFF, the value a PCI read returns where no
  // function answers. *ok tells this from a file that really holds FFFF.
  uint32_t Id(Entry* e, const char* file, bool* ok) {
    std::string text, why;
    uint32_t value = 0xFFFF;
    *ok = false;
    if (!ReadAttribute(e->folder + "/" + file, &text, &why)) {
      Message(e->name + ": " + file + " " + why);
    } else if (!ParseNumberText(text, 16, &value) || value > 0xFFFF) {
      Message(e->name + ": " + file + " does not read as a 16-bit number");
      value = 0xFFFF;
    } else {
      *ok = true;
    }
    return value;
  }

  void ReadIds(Entry* e) {
    bool ok = false;
    e->f.vendor = Id(e, "vendor", &ok);
    bool vendorOk = ok;
    e->f.deviceId = Id(e, "device", &ok);
    if (!vendorOk || !ok)
      Message(e->name + ": its identifiers are written as " + Hex(e->f.vendor, 4) + "&" +
              Hex(e->f.deviceId, 4));
    std::string text, why;
    uint32_t sv = 0, sd = 0;
    // Both halves must read as 16-bit numbers and at least one must differ from 0; otherwise the
    // function is written without a subsystem.
    if (ReadAttribute(e->folder + "/subsystem_vendor", &text, &why) &&
        ParseNumberText(text, 16, &sv) && sv <= 0xFFFF &&
        ReadAttribute(e->folder + "/subsystem_device", &text, &why) &&
        ParseNumberText(text, 16, &sd) && sd <= 0xFFFF && (sv || sd)) {
      e->f.subsystem = true;
      e->f.subsystemVendor = sv;
      e->f.subsystemDevice = sd;
    }
    // The class has three bytes, and the lowest is the programming interface. The shift by 8 drops
    // it, so 0x060400 and 0x060401 both compare as 0x0604.
    if (ReadAttribute(e->folder + "/class", &text, &why) &&
        ParseNumberText(text, 16, &e->classCode)) {
      e->classRead = true;
      // PCI-to-PCI bridges, also the subtractive ones.
      e->bridgeClass = (e->classCode >> 8) == 0x0604 || (e->classCode >> 8) == 0x0609;
    } else {
      Message(e->name + ": class " + (why.empty() ? "does not read as a number" : why) +
              ": taken as a bridge only when it has bus numbers");
    }
    // The buses behind a bridge: the kernel's files, else the config space header.
    uint32_t s = 0, sub = 0;
    if (ReadAttribute(e->folder + "/secondary_bus_number", &text, &why) &&
        ParseNumberText(text, 10, &s) && s <= 0xFF &&
        ReadAttribute(e->folder + "/subordinate_bus_number", &text, &why) &&
        ParseNumberText(text, 10, &sub) && sub <= 0xFF) {
      // The config header is tried only for a bridge or an unknown class. The byte at 0x0E is the
      // header type: its top bit marks a multi-function device and is masked off, and type 1 is a
      // PCI-to-PCI bridge. Such a header keeps the secondary bus at 0x19 and the subordinate bus
      // at 0x1A, hence at least 0x1B bytes.
      e->busNumbers = true;
    } else if ((e->bridgeClass || !e->classRead) &&
               ReadAttribute(e->folder + "/config", &text, &why) && text.size() >= 0x1B &&
               (static_cast<unsigned char>(text[0x0E]) & 0x7F) == 1) {
      s = static_cast<unsigned char>(text[0x19]);
      sub = static_cast<unsigned char>(text[0x1A]);
      e->busNumbers = true;
    }
    // The locals may hold a number whose partner could not be read, so they count only when
    // busNumbers is set.
    if (e->busNumbers) {
      e->secondary = s;
      e->subordinate = sub;
    }
    if (!e->classRead && e->busNumbers)
      e->bridgeClass = true;
  }

  // Parents from the folders, then the tree from the root bus, depth first.
  void Place() {
    // The map orders root buses by domain, then bus, so the first key is the one kept whatever
    // order the functions were listed in.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<size_t>> rootBuses;  // (domain, bus)
    std::map<uint32_t, size_t> otherDomains;
    for (size_t i = 0; i < entries_.size(); ++i) {
      Entry& e = entries_[i];
      uint32_t domain = 0, bus = 0;
      auto parent = byName_.find(e.parentName);
      // Other domains are only counted here and get one message per domain below, not one per
      // function.
      if (e.address.domain != 0) {
        ++otherDomains[e.address.domain];
        e.reported = true;
      } else if (ParseRootBus(e.parentName, &domain, &bus)) {
        if (domain != e.address.domain || bus != e.address.bus)
          Message(e.name + ": lies on the root bus " + e.parentName +
                  ", which its address does not say: taken as on that bus");
        rootBuses[{domain, bus}].push_back(i);
      } else if (parent != byName_.end() && entries_[parent->second].folder == e.parentFolder) {
        entries_[parent->second].children.push_back(i);
      } else {
        Message(e.name + ": lies in the folder " + e.parentName + ", which is " +
                (parent != byName_.end() ? "not where the link of " + e.parentName + " leads"
                                         : std::string("no PCI function listed here nor a root "
                                                       "bus")) +
                ": left out");
        e.reported = true;
      }
    }
    for (const auto& [domain, count] : otherDomains)
      Message("domain " + Hex(domain, 4) + ": " + std::to_string(count) + " function" +
              (count == 1 ? "" : "s") +
              " left out: the description string describes domain 0000 alone");
    bool first = true;
    // The lowest root bus becomes the tree, each further one is dropped whole. With root buses 00
    // and 80, everything on 80 is counted into a single message.
    for (const auto& [key, list] : rootBuses) {
      if (first) {
        out_.rootBus = key.second;
        for (size_t i : Sorted(list))
          Add(i, -1, 0, "null");
        first = false;
      } else {
        size_t below = 0;
        for (size_t i : list)
          below += Drop(i);
        Message("root bus " + Hex(key.second, 2) + " of domain 0000: " + std::to_string(below) +
                " function" + (below == 1 ? "" : "s") +
                " left out: the description string has one root bus (" + Hex(out_.rootBus, 2) +
                ")");
      }
    }
    // Must follow the loops above, as they set placed and reported. What is left here hangs below
    // a function that was itself left out, so neither Add nor Drop reached it.
    for (const Entry& e : entries_)
      if (!e.placed && !e.reported)
        Message(e.name + ": lies below " + e.parentName + ", which is left out: left out");
    // Several functions of one device: said, as a tool that lists slots needs to know.
    std::map<std::string, std::vector<uint32_t>> devices;
    // Cutting the last two characters takes ".1" off "0000:03:00.1", so the functions of one
    // device share a key.
    for (const SysfsFunction& f : out_.functions)
      devices[f.address.substr(0, f.address.size() - 2)].push_back(f.function);
    for (const auto& [device, functions] : devices)
      if (functions.size() > 1) {
        std::string list;
        for (uint32_t fn : functions)
          list += (list.empty() ? "" : ", ") + std::to_string(fn);
        Message(device + ": a multi-function device (functions " + list + ")");
      }
  }

  // Marks the function and everything behind it as left out; their number.
  size_t Drop(size_t i) {
    size_t n = 1;
    entries_[i].reported = true;
    for (size_t c : entries_[i].children)
      n += Drop(c);
    return n;
  }

  // The bus is not compared, as siblings count as being on one bus. The order matters beyond
  // looks: SysfsDescriptionString opens a new device group whenever the device number changes, so
  // functions of one device must be neighbours.
  std::vector<size_t> Sorted(std::vector<size_t> list) const {
    std::sort(list.begin(), list.end(), [&](size_t a, size_t b) {
      const Address &x = entries_[a].address, &y = entries_[b].address;
      return std::make_pair(x.device, x.function) < std::make_pair(y.device, y.function);
    });
    return list;
  }

  // Writes the function, then everything behind it, so a parent always stands before its children
  // in the output. The entry may be held by reference because entries_ no longer grows; f is a
  // copy because out_.functions does grow in the recursion.
  void Add(size_t i, int parent, int depth, const std::string& parentKey) {
    Entry& e = entries_[i];
    if (e.placed)
      return;
    e.placed = true;
    SysfsFunction f = e.f;
    f.address = e.name;
    // The bus comes from the tree, not from the address; when the two differ the tree wins and a
    // message says so.
    f.bus = parent < 0 ? out_.rootBus : out_.functions[static_cast<size_t>(parent)].secondary;
    if (e.address.bus != f.bus)
      Message(e.name + ": lies behind the bus " + Hex(f.bus, 2) +
              ", which its address does not say: taken as on that bus");
    f.device = e.address.device;
    f.function = e.address.function;
    f.parent = parent;
    f.depth = depth;
    // Device and function share one byte, five bits and three: device 1C, function 0 is E0, so on
    // the root bus the key is "E0,null". Device 1, function 0 behind it gets "08,E0,null", the
    // function's own byte first and the root last.
    f.slotPathKey = Hex((f.device << 3) | f.function, 2) + "," + parentKey;
    std::vector<size_t> children = Sorted(e.children);
    // Bus 0 as secondary means that none was assigned, since 0 can only be a root bus; the number
    // is then taken from the first child's address, if there is a child.
    if (e.bridgeClass && e.busNumbers && e.secondary != 0) {
      f.bridge = true;
      f.secondary = e.secondary;
      f.subordinate = e.subordinate;
    } else if (e.bridgeClass && !children.empty()) {
      f.bridge = true;
      f.secondary = f.subordinate = entries_[children[0]].address.bus;
      Message(e.name + ": a bridge without " +
              (e.busNumbers ? std::string("a bus behind it (secondary bus 0)")
                            : "secondary bus number") +
              ": bus " + Hex(f.secondary, 2) + " taken from the functions behind it");
    } else if (e.bridgeClass) {
      Message(e.name + ": a bridge without " +
              (e.busNumbers ? std::string("a bus behind it (secondary bus 0)")
                            : "secondary bus number") +
              " and nothing behind it: written as a plain function");
    }
    // Taken before the push_back, this is the function's own position, which its children get as
    // their parent.
    size_t index = out_.functions.size();
    out_.functions.push_back(f);
    if (!f.bridge) {
      for (size_t c : children) {
        // Drop counts the child as well; the message names it separately, so it is taken off
        // again.
        size_t behind = Drop(c) - 1;
        Message(entries_[c].name + ": lies behind " + e.name +
                ", which is no bridge: left out with " + std::to_string(behind) + " function" +
                (behind == 1 ? "" : "s") + " behind it");
      }
      return;
    }
    for (size_t c : children)
      Add(c, static_cast<int>(index), depth + 1, f.slotPathKey);
  }

  SysfsPci& out_;
  std::vector<Entry> entries_;
  std::map<std::string, size_t> byName_;
};

#endif  // _WIN32

}  // namespace

// Vendor 8086 with device 10D3 gives "8086&10D3"; a subsystem follows after ";" in the same form.
std::string SysfsFunction::Ids() const {
  std::string ids = Hex(vendor, 4) + "&" + Hex(deviceId, 4);
  if (subsystem)
    ids += ";" + Hex(subsystemVendor, 4) + "&" + Hex(subsystemDevice, 4);
  return ids;
}

// The key is brought to canonical form first, so "8,e0" finds "08,E0,null". A malformed key
// becomes the empty text, which matches nothing, as every stored key ends in "null". The pointer
// leads into functions and lasts as long as that vector is unchanged.
const SysfsFunction* SysfsPci::Find(const std::string& slotPathKey) const {
  std::string key = CanonicalSlotPathKey(slotPathKey);
  for (const SysfsFunction& f : functions)
    if (f.slotPathKey == key)
      return &f;
  return nullptr;
}

SysfsPci ReadSysfsPci(const std::string& root) {
  SysfsPci pci;
  pci.root = root.empty() ? std::string("/sys") : root;
  // Paths are built by adding "/...", so closing slashes go; a root of "/" alone is kept.
  while (pci.root.size() > 1 && pci.root.back() == '/')
    pci.root.pop_back();
#ifdef _WIN32
  pci.messages.push_back(pci.root +
                         ": sysfs is Linux's; on Windows the PCI tree is the host "
                         "bridge alone");
#else
  Reader(&pci).Run();
#endif
  return pci;
}

std::string SysfsDescriptionString(const SysfsPci& pci) {
  // Each function's children are the functions after it with it as parent, in order.
  std::function<std::string(int, uint32_t)> bus = [&](int parent, uint32_t number) {
    // Each call writes one bus and calls itself for the bus behind a bridge. Root bus 0 with a
    // bridge at device 1C to an empty bus 1 gives "b0=(d1C=[f0={8086&A110:b1=()}])", if those are
    // the bridge's identifiers.
    std::string text = "b" + Hex(number, 1) + "=(";
    const SysfsFunction* open = nullptr;
    for (size_t i = 0; i < pci.functions.size(); ++i) {
      const SysfsFunction& f = pci.functions[i];
      if (f.parent != parent)
        continue;
      // "open" is the last sibling written, not the last function in the list: the functions
      // behind a sibling stand between it and the next one and are skipped by the parent test.
      if (open && open->device != f.device)
        text += "]";
      if (!open || open->device != f.device)
        text += "d" + Hex(f.device, 1) + "=[";
      text += "f" + Hex(f.function, 1) + "={" + f.Ids();
      if (f.bridge)
        text += ":" + bus(static_cast<int>(i), f.secondary);
      text += "}";
      open = &f;
    }
    // The last device group is still open here, unless the bus had no functions.
    return text + (open ? "])" : ")");
  };
  return bus(-1, pci.rootBus);
}

// Pads every part to two upper-case digits and ends with "null", whether or not the text had it:
// "8,e0" becomes "08,E0,null" and an empty text "null". A part that is empty, too long or not
// hexadecimal makes the whole result empty.
std::string CanonicalSlotPathKey(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t comma = text.find(',', at);
    std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    // "null" counts only as the last part; earlier in the text it fails the length test below.
    if (SameName(part, "null") && comma == std::string::npos)
      break;
    uint32_t v = 0;
    if (part.empty() || part.size() > 2 || !FixedHex(part, 0, part.size(), &v))
      return std::string();
    out += Hex(v, 2) + ",";
    if (comma == std::string::npos)
      break;
    at = comma + 1;
    if (at == text.size())
      break;  // "08,E0," reads as "08,E0"
  }
  return out + "null";
}

// *root is set only when the result is true.
bool SysfsSource(const Profile& profile, std::string* root) {
  const std::string* source = profile.Get("Pci", "Source");
  if (!source || !SameName(*source, "sysfs"))
    return false;
  *root = profile.Text("Pci", "SysfsRoot", "/sys");
  return true;
}

// Each key of "Pxi Bridges" is a slot path and its value a name. A bridge found on this machine
// becomes two components, the bridge and its chassis; only the bridge goes into the list of
// "Components 8", and its "Chassis" key leads to the other.
void AddSysfsPxiBridges(Profile* profile, const SysfsPci& pci, std::vector<std::string>* messages) {
  const Profile::Section* named = profile->Find("Pxi Bridges");
  if (!named)
    return;
  // Copied because Set below may add sections and move them, which would leave "named" pointing at
  // freed memory.
  std::vector<std::pair<std::string, std::string>> bridges = named->keys;
  uint64_t next = 800;
  // New numbers start at 800 or just above the highest component already present: with a
  // "Component 812" the first bridge is 813 and its chassis 814.
  for (const Profile::Section& s : profile->sections()) {
    int64_t n = 0;
    if (s.name.size() > 10 && SameName(s.name.substr(0, 10), "Component ") &&
        ParseNumber(s.name.substr(10), &n) && n >= 0 && static_cast<uint64_t>(n) + 1 > next)
      next = static_cast<uint64_t>(n) + 1;
  }
  std::string list = profile->Text("Components 8", "List", "");
  for (const auto& [key, name] : bridges) {
    const std::string bridge = std::to_string(next), chassis = std::to_string(next + 1);
    next += 2;  // by its place in the section, so that a number stays when others come and go
    const SysfsFunction* f = pci.Find(key);
    // An entry that is skipped has already used up its two numbers: when the first is absent, the
    // second still gets 802 and 803, counting from 800.
    if (!f || !f->bridge) {
      messages->push_back("the PXI bridge " + key + " (\"" + name + "\") is " +
                          (f ? "no bridge" : "not") + " on this machine: not reported");
      continue;
    }
    list += (list.empty() ? "" : " ") + bridge;
    profile->Set("Component " + bridge, "257", name);
    profile->Set("Component " + bridge, "261", f->slotPathKey);
    profile->Set("Component " + bridge, "264", "0");
    profile->Set("Component " + bridge, "272", "1");
    profile->Set("Component " + bridge, "273", "0");
    profile->Set("Component " + bridge, "Chassis", chassis);
    profile->Set("Component " + chassis, "261", f->slotPathKey);
  }
  // Written once after the loop, so that the list gains every bridge found and keeps the
  // components it already named.
  profile->Set("Components 8", "List", list);
}

}  // namespace kopxistack
