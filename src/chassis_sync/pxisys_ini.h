#pragma once
// pxisys.ini, the PXI system description file, as the chassis synchronization pass reads it.
// The file is only read. Values used:
//
//   [System]                        ChassisList        number list
//   [Chassis<c>]                    Model, Vendor      texts
//                                   SlotList           number list (and its text)
//                                   PCIBusSegmentList  number list (and its text)
//                                   TriggerBusList     number list
//   [Chassis<c>Slot<s>]             PCISlotPath        slot path
//   [Chassis<c>PCIBusSegment<g>]    SlotList           number list
//   [Chassis<c>TriggerBus<t>]       SlotList           text
//
// Value rules: a missing key or section is the empty text; at most the first 254 characters
// of a value count. A number list holds up to 32 signed decimal numbers, each but the last
// followed directly by a comma; reading stops at the first thing that does not fit.
// A slot path is a list of up to 32 hexadecimal bytes from the slot's device towards the host
// bridge; an empty value, or one starting with "N" or "n" (None, n/a), means no path.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/ini_file.h"

constexpr size_t kPxisysValueLimit = 254;

// The two keys derived from a PCISlotPath value:
//   deviceKey  the value as written (letter case kept) followed by ",null": the device itself;
//   parentKey  the slot path key of the bridge above the slot: every number after the first
//              as two upper-case hex digits and ",", then "null" (a single or unreadable
//              number gives "null").
struct sPxisysSlotPath {
  std::string deviceKey;
  std::string parentKey;
};

// False when the value means "no path". Otherwise fills path from the value (cut to 254).
bool ParsePxisysSlotPath(const std::string& value, sPxisysSlotPath* path);

// A number list value read with the 32-entry decimal scanner, as signed numbers.
std::vector<int32_t> ParsePxisysNumberList(const std::string& value);

// (device key, slot number) of every slot with a path, in file order. The chassis is not
// recorded: equal slot numbers of different chassis stand side by side. The table grows as
// needed (a file lists at most 32 chassis of 32 slots, so 1024 entries), nothing is dropped.
class tSlotDeviceTable {
 public:
  struct sEntry {
    std::string deviceKey;
    int32_t slotNumber;
  };

  void Append(std::string deviceKey, int32_t slotNumber);
  // The slot number of the first entry whose device key equals key exactly, or -1.
  int32_t FindSlot(const std::string& key) const;
  const std::vector<sEntry>& entries() const { return entries_; }
  size_t size() const { return entries_.size(); }
  void Clear() { entries_.clear(); }

 private:
  std::vector<sEntry> entries_;
};

// What the second walk read for one chassis, handed to every segment visit of it.
struct sPxisysChassisValues {
  int32_t number = 0;
  std::string model;
  std::string vendor;
  std::string slotListText;
  std::string segmentListText;
  std::vector<int32_t> segments;  // PCIBusSegmentList
};

// One call of the segment visit: chassis c, the bus segment at position segmentIndex of the
// chassis's PCIBusSegmentList (0 is the first), the slot examined and its parent key.
struct sPxisysSegmentVisit {
  int32_t chassis;
  uint32_t segmentIndex;
  int32_t slot;
  std::string parentKey;
  const sPxisysChassisValues* values;
};

// The visit answers true when it completed the bus segment, false when it declines the slot
// (the next slot of the segment, towards the front of its SlotList, is offered then).
using PxisysSegmentVisit = std::function<bool(const sPxisysSegmentVisit&)>;

class tPxisysIni {
 public:
  tPxisysIni() = default;
  virtual ~tPxisysIni();
  tPxisysIni(const tPxisysIni&) = delete;
  tPxisysIni& operator=(const tPxisysIni&) = delete;

  // Creates the INI object and loads the file. False when either fails (no file, unreadable
  // file, no memory): the walks are then skipped. Replaces an earlier load.
  bool Load(const char* path);
  bool IsLoaded() const { return ini_ != nullptr; }
  // Destroys the INI object; the walks then find nothing.
  void Close();

  // First walk: appends (device key, slot) for every slot of every listed chassis that has a
  // path, chassis and slots in list order.
  void BuildSlotDeviceTable(tSlotDeviceTable* table) const;

  // Second walk: for every listed chassis and every bus segment of it, in list order, offers
  // the segment's slots with a path from the last of its SlotList to the first until the
  // visit completes the segment. Returns the number of entries of ChassisList.
  size_t WalkSegments(const PxisysSegmentVisit& visit) const;

  // A value by the rules above (empty when missing or when nothing is loaded).
  std::string ReadValue(const char* section, const char* key) const;
  // Chassis<c>/TriggerBusList as numbers; Chassis<c>TriggerBus<t>/SlotList as text.
  std::vector<int32_t> ReadTriggerBusList(int32_t chassis) const;
  std::string ReadTriggerBusSlotList(int32_t chassis, int32_t triggerBus) const;

 private:
  IniFile* ini_ = nullptr;  // owned
};
