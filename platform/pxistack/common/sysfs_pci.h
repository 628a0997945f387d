#pragma once
// The PCI hierarchy of a Linux machine as sysfs shows it: <root>/bus/pci/devices holds one
// symbolic link per function, named by its address (domain:bus:device.function), that leads to
// the function's folder below <root>/devices. A function's parent is the folder its own folder
// lies in: another function (a PCI-to-PCI bridge) or a root bus ("pci0000:00"). Each function's
// folder holds its identifiers (vendor, device, subsystem_vendor, subsystem_device, class) and,
// for a bridge, the numbers of the buses behind it (secondary_bus_number,
// subordinate_bus_number, else the bytes 0x19 and 0x1A of its config file).
//
// What cannot be described is left out with a message, never silently: functions of another
// domain than 0000 or of a second root bus (the description string has one root bus), names
// that are no PCI address, links that lead nowhere or round in a circle, functions behind a
// function that is no bridge. What is read with a gap is kept with a message: a missing or
// unreadable identifier reads FFFF, a bridge without secondary bus number takes the bus of the
// functions behind it (with none behind it, it is written as a plain function).
#include <cstdint>
#include <string>
#include <vector>

namespace kopxistack {

class Profile;

struct SysfsFunction {
  std::string address;  // "0000:00:1c.0"
  uint32_t bus = 0, device = 0, function = 0;
  uint32_t vendor = 0xFFFF, deviceId = 0xFFFF;
  bool subsystem = false;  // subsystem_vendor and subsystem_device read, not both zero
  uint32_t subsystemVendor = 0, subsystemDevice = 0;
  bool bridge = false;  // a PCI-to-PCI bridge with a bus behind it
  uint32_t secondary = 0, subordinate = 0;
  int parent = -1;          // index of the bridge above it in `functions`; -1: the root bus
  int depth = 0;            // 0 on the root bus
  std::string slotPathKey;  // "08,E0,null"
  // The identifier pair (and the subsystem's pair) as the description string writes them.
  std::string Ids() const;
};

struct SysfsPci {
  std::string root;                      // the sysfs folder read ("/sys")
  bool listed = false;                   // <root>/bus/pci/devices could be listed
  uint32_t rootBus = 0;                  // the root bus described (domain 0000)
  std::vector<SysfsFunction> functions;  // depth first, by device and function on each bus
  std::vector<std::string> messages;     // "0000:03:00.0: ..." in the order found
  // The function with this slot path key (either form, letter case ignored), or null.
  const SysfsFunction* Find(const std::string& slotPathKey) const;
};

// Reads the PCI hierarchy below `root` (a host path, normally "/sys"). Never fails: what
// cannot be read is a message, and nothing at all readable is the root bus 0 with nothing on it.
SysfsPci ReadSysfsPci(const std::string& root);

// The extended system description string of the hierarchy: "b0=(d1C=[f0={8086&A110:b1=(...)}])".
std::string SysfsDescriptionString(const SysfsPci& pci);

// A slot path key in the form the reader writes: two upper-case digits per element and the
// final "null" ("8,e0" and "08,E0,null" both give "08,E0,null"); empty when it does not read.
std::string CanonicalSlotPathKey(const std::string& text);

// Whether the profile takes its PCI tree from sysfs ("[Pci] Source = sysfs"), and from where.
bool SysfsSource(const Profile& profile, std::string* root);

// For the configuration API: every bridge that the profile's [Pxi Bridges] names by slot path
// key and that is on the machine now becomes a PXI bridge component (type 8) with its
// containing chassis, numbered by its place in the section from 800 on past the profile's own
// components (two numbers each). Named bridges
// that are not on the machine are messages.
void AddSysfsPxiBridges(Profile* profile, const SysfsPci& pci, std::vector<std::string>* messages);

}  // namespace kopxistack
