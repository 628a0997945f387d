// hw import-sysfs: a hardware profile for the machine pxiconf runs on. The resource manager
// stand-in then reads the PCI tree from Linux's sysfs at every call, and the configuration API
// stand-in reports as PXI bridges the bridges that enter the bus segments of the root's
// pxisys.ini, whenever they are on the machine.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "kopxistack/stand_in.h"
#include "commands.h"
#include "common.h"
#include "common/sysfs_pci.h"
#include "hw_sysfs.h"
#include "pxisys_paths.h"
#include "profile_file.h"
#include "root.h"
#include "root_lock.h"

namespace pxiconf {

namespace {

// At least two upper-case digits: bus 5 gives "05", bus 0x1A gives "1A". The buffer has room for
// seven digits and the terminator.
std::string HexBus(uint32_t bus) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", bus);
  return text;
}

}  // namespace

// The indentation is `indent` plus two spaces per level of depth, so a function at depth 1 with
// indent "  " starts after four spaces. Nothing is sorted here: the text reads as a tree only as
// far as `pci.functions` lists children after their bridge.
std::string SysfsTreeText(const kopxistack::SysfsPci& pci, const std::string& indent) {
  std::string out;
  for (const kopxistack::SysfsFunction& f : pci.functions) {
    char at[32];
    std::snprintf(at, sizeof at, "%X.%X on bus %X", f.device, f.function, f.bus);
    out += indent + std::string(2 * static_cast<size_t>(f.depth), ' ') + at + "  " + f.address +
           "  " + f.slotPathKey + "  " + f.Ids();
    // The range runs from the bus directly behind the bridge to the highest bus below it, as in
    // "bridge to bus 02-04".
    if (f.bridge)
      out += "  bridge to bus " + HexBus(f.secondary) + "-" + HexBus(f.subordinate);
    out += "\n";
  }
  return out;
}

int CmdHwImportSysfs(const sInvocation& in) {
  if (in.args.size() != 1)
    throw Failure(kExitUsage, "too many arguments: " + in.args[1],
                  "usage: pxiconf hw import-sysfs [--sysfs DIR]");
  // Only an option given with an empty value is refused; leaving the option out selects /sys
  // below.
  if (in.Has("--sysfs") && in.Value("--sysfs").empty())
    throw Failure(kExitUsage, "--sysfs needs a folder, not an empty name",
                  "usage: pxiconf hw import-sysfs [--sysfs DIR] (default /sys)");
  std::string root = ResolveRoot(in.root);
  // The last argument replaces a value inherited from the environment, so code that looks the root
  // up there gets the one resolved here.
  setenv("KOPXIE_SYSTEM_ROOT", root.c_str(), 1);
  // The stand-ins read the folder from wherever the next command runs: kept absolute.
  std::error_code ec;
  std::string sysfs = std::filesystem::absolute(in.Value("--sysfs", "/sys"), ec).string();
  // This reading serves the printed tree and the check that the folder can be listed, which comes
  // before anything is written. The profile stores the folder, not the functions found now.
  kopxistack::SysfsPci pci = kopxistack::ReadSysfsPci(sysfs);
  if (!pci.listed)
    throw Failure(kExitUsage, pci.messages.empty() ? sysfs : pci.messages[0],
                  "on Linux the PCI tree is in /sys; give a copy of it with --sysfs DIR");
  size_t bridges = 0;
  for (const kopxistack::SysfsFunction& f : pci.functions)
    bridges += f.bridge ? 1 : 0;
  Print("the PCI tree of %s: %zu function%s, %zu bridge%s below the host bridge (bus %s)\n",
        pci.root.c_str(), pci.functions.size(), pci.functions.size() == 1 ? "" : "s", bridges,
        bridges == 1 ? "" : "s", HexBus(pci.rootBus).c_str());
  PrintText(SysfsTreeText(pci, "  "));
  for (const std::string& m : pci.messages)
    Print("  note: %s\n", m.c_str());

  // The bridge entering each bus segment of pxisys.ini, named after its chassis and segment.
  sPxisysPaths paths = ReadPxisysPaths(root);
  // Collects the lines of [Pxi Bridges]; `seen` holds the keys already met, so that each key is
  // written once.
  std::string named;
  std::set<std::string> seen;
  if (!paths.exists)
    Print("there is no %s: no PXI bridges are named\n", paths.display.c_str());
  else
    Print("PXI bridges: the bridge entering each PCI bus segment of %s\n", paths.display.c_str());
  for (const sPxisysSegmentEntry& s : paths.segments) {
    // insert() reports false for a key already in the set, so the first segment with a key gives
    // the bridge its name. If segments 1 and 2 share a key, only the name with segment 1 is
    // written.
    if (s.entryKey == "null" || !seen.insert(s.entryKey).second)
      continue;
    std::string name =
        "Chassis " + std::to_string(s.chassis) + " segment " + std::to_string(s.segment);
    // Added before the lookup on the machine, so a bridge that is absent now still gets into the
    // profile. The lookup changes only the printed line.
    named += s.entryKey + " = \"" + name + "\"\n";
    const kopxistack::SysfsFunction* f = pci.Find(s.entryKey);
    // The joined strings are temporaries that live until the end of this whole statement, so their
    // c_str() pointers stay valid for the call. Moving them into a variable of pointer type would
    // leave it dangling.
    Print("  %s  %s  %s\n", s.entryKey.c_str(), Quote(name).c_str(),
          f && f->bridge ? (f->address + ", bridge to bus " + HexBus(f->secondary)).c_str()
          : f            ? (f->address + " is no bridge: not reported").c_str()
                         : "not on this machine now: reported when it appears");
  }

  // The profile is built whole from this run; nothing is merged in from an earlier one.
  std::string text =
      "; The hardware profile of this machine, written by pxiconf hw import-sysfs: the resource\n"
      "; manager reads the PCI tree from sysfs at every call; the configuration API reports each\n"
      "; bridge of [Pxi Bridges] as a PXI bridge while it is on the machine.\n"
      "[Pci]\n"
      "Source = sysfs\n"
      "SysfsRoot = " +
      pci.root +
      "\n\n"
      "; <slot path key> = <name>: the bridge that enters a PCI bus segment of pxisys.ini\n"
      "[Pxi Bridges]\n" +
      named;

  // Acquired before the old profile is read, so that reading it, keeping it and replacing it all
  // happen under the same lock.
  RootLock lock;
  lock.Acquire(root);
  const std::string host = HostPathOf(root, kopxistack::kProfilePath);
  const std::string display = RootRelative(root, host);
  std::string old, error;
  // An empty file counts as no previous profile, and no .old is made of it.
  bool hadOld = ReadFileText(host, &old) && !old.empty();
  // The copy is made before the profile is replaced, so a failure here leaves the profile as it
  // was. When old and new text are equal the copy is skipped: a second identical run would
  // otherwise overwrite the .old of the first with the current text.
  if (hadOld && old != text && !ReplaceFile(host + ".old", old, &error))
    throw Failure(kExitRoot, "cannot keep the previous profile as " + display + ".old: " + error,
                  "the profile is unchanged; make the system root writable");
  if (!ReplaceFile(host, text, &error))
    throw Failure(kExitRoot, "cannot write the hardware profile " + display + ": " + error,
                  "the profile is unchanged; make room on the disk or make the system root\n"
                  "writable, then run the command again");
  Print("wrote %s%s; pxiconf refresh reads the machine's PCI tree\n", display.c_str(),
        hadOld && old != text ? (" (the previous profile is kept as " + display + ".old)").c_str()
                              : "");
  return kExitOk;
}

}  // namespace pxiconf
