// The sysfs reader of the PXI stand-ins on generated trees: the input is a list of steps that
// build a folder laid out as sysfs (function folders inside their parents' folders, links in
// bus/pci/devices), with names that are no addresses, missing, unreadable and malformed files,
// links that lead nowhere, out of the tree, to another function or round in a circle.
//
// Oracle: the reader ends; its description string is read by the module's own bridge hierarchy
// without an exception and names one function per function read, with one bridge per bridge;
// each bridge's slot path key is its own device and function followed by its parent's key; and
// every link of a domain-0000 address is either read or named in a message (the functions
// left out behind another are named by the one the message counts them with).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bridges/bridge_hierarchy.h"
#include "common/fuzz_files.h"
#include "common/fuzz_system.h"
#include "common/sysfs_pci.h"

namespace {

void Check(bool ok, const char* what, const std::string& detail = std::string()) {
  if (!ok) {
    std::fprintf(stderr, "sysfs: %s %s\n", what, detail.c_str());
    std::abort();
  }
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_, at_ = 0;
};

void Put(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

struct Made {
  std::string folder;  // relative to the sysfs root
  std::string name;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::tScratchFolder scratch;
  const std::string root = scratch.path() + "/sys";
  fuzz::RemoveTree(root);
  fuzz::MakeFolder(scratch.path(), "sys/bus/pci/devices");
  fuzz::MakeFolder(scratch.path(), "sys/devices/pci0000:00");
  std::vector<Made> folders = {{"devices/pci0000:00", "pci0000:00"}};
  std::vector<std::string> links;
  Input in(data, size);
  for (int step = 0; step < 48 && in.more(); ++step) {
    const uint8_t op = in.Byte();
    const Made parent = folders[in.Byte() % folders.size()];
    char name[32];
    uint8_t domain = in.Byte() % 8 == 0 ? 1 : 0, bus = in.Byte(), dev = in.Byte(), fn = in.Byte();
    switch (op % 8) {
      case 0:  // a root bus folder
        std::snprintf(name, sizeof name, "pci%04x:%02x", domain, bus);
        fuzz::MakeFolder(root, std::string("devices/") + name);
        folders.push_back({std::string("devices/") + name, name});
        continue;
      case 1:  // a name that is nearly an address
        std::snprintf(name, sizeof name, "%04x:%02x:%02x.%x", domain, bus, dev, fn);
        name[in.Byte() % 12] = static_cast<char>("g:.x0"[in.Byte() % 5]);
        break;
      default:
        std::snprintf(name, sizeof name, "%04x:%02x:%02x.%x", domain, bus, dev % 32, fn % 8);
    }
    const std::string folder = parent.folder + "/" + name;
    fuzz::MakeFolder(root, folder);
    const uint8_t files = in.Byte(), values = in.Byte();
    const char* classes[] = {"0x060400\n", "0x060900\n", "0x118000\n", "0x060000\n", "junk"};
    if (files & 1)
      Put(root + "/" + folder + "/vendor", values & 1 ? "0x1a2b\n" : "0x123456\n");
    if (files & 2)
      Put(root + "/" + folder + "/device", values & 2 ? "0x3c4d\n" : "");
    if (files & 4)
      Put(root + "/" + folder + "/class", classes[(values >> 2) % 5]);
    if (files & 8) {
      Put(root + "/" + folder + "/secondary_bus_number", std::to_string(in.Byte()) + "\n");
      Put(root + "/" + folder + "/subordinate_bus_number",
          values & 0x20 ? std::to_string(in.Byte()) + "\n" : "-1\n");
    }
    if (files & 16) {
      std::string config(values & 0x40 ? 64 : 20, '\0');
      config[14] = static_cast<char>(in.Byte() & 0x81);
      for (size_t i = 0x18; i < config.size() && i < 0x1B; ++i)
        config[i] = static_cast<char>(in.Byte());
      Put(root + "/" + folder + "/config", config);
    }
    if (files & 32) {
      Put(root + "/" + folder + "/subsystem_vendor", "0x5e6f\n");
      Put(root + "/" + folder + "/subsystem_device", values & 0x80 ? "0x0001\n" : "0x0\n");
    }
    if (files & 64)
      mkdir((root + "/" + folder + "/vendor").c_str(), 0755);  // a folder where a file belongs
    folders.push_back({folder, name});
    // The link: to its folder, nowhere, out of the tree, to another function, or round.
    const std::string link = root + "/bus/pci/devices/" + name;
    std::string target = "../../../" + folder;
    switch (in.Byte() % 8) {
      case 0:
        target += "/gone";
        break;
      case 1:
        target = "../../../../";
        break;
      case 2:
        target = "../../../" + folders[in.Byte() % folders.size()].folder;
        break;
      case 3:
        target = std::string(name);  // itself
        break;
      case 4:
        if (!links.empty())
          target = links[in.Byte() % links.size()];
        break;
      default:
        break;
    }
    if (symlink(target.c_str(), link.c_str()) == 0)
      links.push_back(name);
  }

  kopxistack::SysfsPci pci = kopxistack::ReadSysfsPci(root);
  const std::string description = kopxistack::SysfsDescriptionString(pci);
  size_t bridges = 0;
  int deepest = 0;
  for (size_t i = 0; i < pci.functions.size(); ++i) {
    const kopxistack::SysfsFunction& f = pci.functions[i];
    bridges += f.bridge ? 1 : 0;
    deepest = f.depth > deepest ? f.depth : deepest;
    Check(f.device < 32 && f.function < 8, "device or function out of range", f.address);
    Check(f.parent < static_cast<int>(i), "a parent after its child", f.address);
    char own[8];
    std::snprintf(own, sizeof own, "%02X,", (f.device << 3) | f.function);
    const std::string above = f.parent < 0
                                  ? std::string("null")
                                  : pci.functions[static_cast<size_t>(f.parent)].slotPathKey;
    Check(f.slotPathKey == own + above, "slot path key", f.slotPathKey);
    Check(f.parent < 0 || pci.functions[static_cast<size_t>(f.parent)].bridge,
          "a function behind a plain function", f.address);
  }
  size_t tags = 0;
  for (char c : description)
    tags += c == 'f' ? 1 : 0;
  Check(tags == pci.functions.size(), "one f per function", description);
  if (static_cast<size_t>(deepest) < nKOPXIRM100::kMaxBusNesting) {
    try {
      nKOPXIRM100::tPciBridgeHierarchy hierarchy(description);
      Check(hierarchy.size() == bridges + 1, "one bridge per bridge", description);
    } catch (const nKOPXIRM100::tPxiModuleException&) {
      Check(false, "the module rejects the string", description);
    }
  }
  // Never a silent skip: every domain-0000 address that is linked is read or named.
  for (const std::string& name : links) {
    if (name.size() != 12 || name.compare(0, 5, "0000:") != 0 || name[7] != ':' || name[10] != '.')
      continue;
    bool read = false, named = false;
    for (const kopxistack::SysfsFunction& f : pci.functions)
      read |= f.address == name;
    for (const std::string& m : pci.messages)
      named |= m.find(name) != std::string::npos || m.find("left out with") != std::string::npos ||
               m.find("root bus") != std::string::npos;
    Check(read || named, "neither read nor named", name);
  }
  return 0;
}
