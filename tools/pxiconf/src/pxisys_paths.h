#pragma once
// The PCI paths of pxisys.ini as the module reads them: every slot of every chassis that has a
// PCISlotPath, with the line it is written on, and the bridge that enters each PCI bus segment
// (the parent of the segment's last slot with a path). For the commands that hold pxisys.ini
// against the machine's PCI tree (hw import-sysfs, show, lint --hardware).
#include <string>
#include <vector>

#include "raw_ini.h"

namespace pxiconf {

struct sPxisysSlotPathEntry {
  int chassis = 0, slot = 0;
  std::string value;  // as written, cut to the 254 characters the module reads
  std::string key;    // the slot path key of the slot's device: "00,00,00,E0,null"
  sRawLine at;        // the PCISlotPath line (line 0: not found)
};

struct sPxisysSegmentEntry {
  int chassis = 0, segment = 0;
  std::string entryKey;  // the slot path key of the bridge that enters the segment
};

struct sPxisysPaths {
  bool exists = false;
  std::string display;  // the file relative to the root: "c/Windows/pxisys.ini"
  sRawIni raw;
  std::vector<sPxisysSlotPathEntry> slots;    // by ChassisList, then SlotList
  std::vector<sPxisysSegmentEntry> segments;  // by ChassisList, then PCIBusSegmentList
  // The slot whose device is the function with this key (or another function of the same
  // device) or lies before it on its path (the nearest one), or null.
  const sPxisysSlotPathEntry* SlotOf(const std::string& key) const;
};

// Reads <root>'s pxisys.ini (KOPXIE_SYSTEM_ROOT must name the root); a missing file gives
// exists = false and nothing else.
sPxisysPaths ReadPxisysPaths(const std::string& root);

}  // namespace pxiconf
