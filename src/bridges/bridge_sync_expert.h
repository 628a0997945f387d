#pragma once
// The PCI bridge synchronization: every refresh throws the previous tree of bridge objects away
// and builds it again below the PXI system object from the resource manager's extended system
// description string.
//
// Objects built (class kClassBridge), each linked into its parent's children and committed:
//
//   attribute             host bridge              other bridge
//   0x58C00013            root bus                 secondary bus
//   0x58C00014            highest bus behind it    highest bus behind it
//   0x5AC00011, ..09      1                        1
//   0x5AC0000E            0                        0
//   0xB8C0000B            "PCI Host Bridge"        "PCI Bridge", or "PXI Bridge (<name>)"
//   0x58C00017            1                        1, or 0x101 for a PXI bridge
//   0xB8C00016            "null"                   its slot path key ("08,F0,null")
//   0x58C00019            -                        RefreshBridge (bridges/bridge_refresh.h)
//
// The host bridge's parent is the PXI system object. A PXI bridge is one whose slot path key is
// the same slot path (SameSlotPath) as the chassis of a configuration API component of type 8;
// it is named after that component. The highest bus behind a bridge is written once the
// bridges behind it are built; when the walk of a malformed string stops inside a bus body,
// the bridges whose bodies were open keep it unwritten.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bridges/bridge_hierarchy.h"
#include "bridges/bridge_refresh.h"
#include "bridges/slot_path.h"
#include "bridges/system_description.h"
#include "host/host_schema.h"

// Texts written to bridge objects.
constexpr char kHostBridgeName[] = "PCI Host Bridge";
constexpr char kPciBridgeName[] = "PCI Bridge";
constexpr char kHostBridgeSlotPathKey[] = "null";
// Display names are formatted in a buffer of this many characters, the terminator included; a
// PXI bridge's name is cut so that "PXI Bridge (<name>)" fits whole.
constexpr size_t kBridgeNameCapacity = 255;

// Flags (kAttrBridgeFlags) of the bridges built here.
constexpr uint32_t kBridgeFlagsPci = kBridgeFlagPresent;                   // 1
constexpr uint32_t kBridgeFlagsPxi = kBridgeFlagPresent | kBridgeFlagPxi;  // 0x101

// One PXI bridge as the configuration API reports it.
struct sPxiBridgeEntry {
  std::string slotPath;  // its chassis's attribute 261, exactly as reported
  std::string name;      // its attribute 257
};

// "PXI Bridge (<name>)" as written to the host: `name` in the system code page, cut (never
// inside a surrogate pair) so that the whole text fits kBridgeNameCapacity - 1 characters.
tWideString PxiBridgeDisplayName(const std::string& name);

// Constructed, run once and destroyed by the refresh.
class tPciBridgeSynchronizationExpert : private tSystemDescriptionWalker {
 public:
  using tSystemDescriptionWalker::CPxiSystemDescriptionStringParseException;

  // Takes a reference to the configuration and copies the handle of the PXI system object.
  tPciBridgeSynchronizationExpert(IzvsConfiguration* configuration, const tZvsPxiSystem& system);
  ~tPciBridgeSynchronizationExpert() override;
  tPciBridgeSynchronizationExpert(const tPciBridgeSynchronizationExpert&) = delete;
  tPciBridgeSynchronizationExpert& operator=(const tPciBridgeSynchronizationExpert&) = delete;

  // Does nothing when `result` holds a failure (negative); never changes it. Otherwise:
  // 1. removes every object reachable from the PXI system object through children references,
  //    deepest first (a cycle or a second path to an object ends there);
  // 2. asks the resource manager library for the description string; a negative result ends
  //    the run;
  // 3. stores the string in the PXI system object (0xB8C0001A);
  // 4. builds the bridge hierarchy from it: a string that it rejects throws
  //    nKOPXIRM100::tPxiModuleException out of Run, after steps 1 to 3 and before any bridge;
  // 5. reads the PXI bridges of the configuration API (pxiBridges(), gPxiBridgeSlotPaths);
  // 6. walks the string building the bridge objects; a malformed string ends the walk
  //    quietly, keeping what was built.
  // A failed host call (CzvsException) or a library that cannot be used (CDllWrapperException)
  // ends the run quietly; what was built stays. The library is released on every path.
  void Run(const int32_t& result);

  // What the last run read; null and empty before it.
  const nKOPXIRM100::tPciBridgeHierarchy* hierarchy() const { return hierarchy_.get(); }
  const std::vector<sPxiBridgeEntry>& pxiBridges() const { return pxiBridges_; }

 private:
  // The walk's hooks; ParseHostBridge, ParseBusBody and ParseFunctionList are the walker's.
  tBridgeToken OnHostBridge(uint32_t rootBus) override;
  tBridgeToken OnBridge(tBridgeToken parent, const std::string& slotPathKey,
                        uint32_t secondaryBus) override;
  void OnSubordinateBus(tBridgeToken bridge, uint32_t subordinateBus) override;

  // Removes every object below `root`, deepest first: each object's children are read whole
  // before any of them is removed, and an object met a second time is left to its first visit.
  // `root` itself stays.
  void RemoveBridgeTree(IzvsObject* root);
  // The PXI bridges of the configuration API, in its order; refills gPxiBridgeSlotPaths.
  // Empty without the configuration API; a component whose reads fail is left out.
  std::vector<sPxiBridgeEntry> BuildPxiBridgeList();
  // The first PXI bridge whose slot path is the same as `slotPathKey`, or null.
  const sPxiBridgeEntry* FindPxiBridge(const std::string& slotPathKey) const;

  tComPtr<IzvsConfiguration> configuration_;
  tZvsPxiSystem system_;
  std::unique_ptr<nKOPXIRM100::tPciBridgeHierarchy> hierarchy_;
  std::vector<sPxiBridgeEntry> pxiBridges_;
  tSlotPathIndex pxiBridgeIndex_;  // positions in pxiBridges_
  // The bridge objects of the current walk; a walker token is an index into it.
  std::vector<tComPtr<IzvsObject>> walked_;
  // The configuration API's PXI bridge components for the RefreshBridge of every bridge that
  // this run creates; emptied at the start of each run.
  tPxiBridgeComponents bridgeComponents_;
};
