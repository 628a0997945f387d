#pragma once
// The refresh of one bridge object: its attribute 0x58C00019 (kAttrBridgeSegmentInfo) carries
// what the configuration API reports for the PXI chassis segment that the bridge enters.
//
//   the component's attribute 272 as reported, ORed with
//   0x10000     the bridge is a known PXI bridge and its values could be read
//   0x20000     in addition, bit 0x2 of the component's attribute 273 is set
// and 0 when the bridge is no known PXI bridge or its values could not be read.
#include <string>
#include <vector>

#include "bridges/slot_path.h"
#include "host/call_wrappers.h"
#include "support/status.h"

// The slot paths, as the configuration API reports them, of the PXI bridges for which it also
// answered attribute 272 in the last bridge synchronization (tPciBridgeSynchronizationExpert).
// Each synchronization clears and refills it; empty before the first one. Host thread only.
extern std::vector<std::string> gPxiBridgeSlotPaths;

// Value bits of kAttrBridgeSegmentInfo.
constexpr uint32_t kBridgeSegmentKnown = 0x10000;
constexpr uint32_t kBridgeSegmentBit2 = 0x20000;

// Configuration API attributes read for a PXI bridge component (component type 8).
constexpr uint32_t kCfgApiAttrBridgeName = 257;      // text
constexpr uint32_t kCfgApiAttrSlotPath = 261;        // text; of the bridge and of its chassis
constexpr uint32_t kCfgApiAttrBridgeExcluded = 264;  // non-zero: the bridge is left out
constexpr uint32_t kCfgApiAttrSegmentValue = 272;    // ORed into kAttrBridgeSegmentInfo
constexpr uint32_t kCfgApiAttrSegmentFlags = 273;    // bit 0x2 gives kBridgeSegmentBit2

// Computes and writes kAttrBridgeSegmentInfo of `bridge` from its slot path key (0xB8C00016),
// gPxiBridgeSlotPaths and the configuration API's components of type 8 whose own attribute 261
// is the same slot path (SameSlotPath); the last such component counts.
//
// - A bridge whose key is not in gPxiBridgeSlotPaths gets 0.
// - Without the configuration API (gCfgApiWrapper null) a listed bridge keeps its value.
// - Otherwise the value above is written, 0 when anything failed.
//
// Never fails towards its caller: failed host calls and library faults give 0, and a failure
// of the final write is ignored. Writes nothing to a null object or to one that is not of the
// bridge class (its 0x58C00019 may be another class's attribute). Holds a reference of its own
// while it runs; the caller's reference is untouched.
void RefreshBridge(IzvsObject* bridge);

// The configuration API's PXI bridge components (type 8), each with its own attribute 261 and
// the status that read left, read at the first refresh that needs them and then used for every
// bridge refreshed with the same object. One bridge synchronization refreshes each bridge it
// creates against one such object, so that it asks for the components once rather than once per
// bridge; within it the configuration API does not change. A refresh on its own (the "Refresh
// Bridge" command) reads them afresh.
// Its contents belong to RefreshBridge; a caller only makes one and hands it in.
class tPxiBridgeComponents {
 public:
  struct sComponent {
    uint32_t id;
    std::string slotPath;
    sStatus status;  // as the read of attribute 261 left it
  };
  // The state of the read: not yet made, the list could not be had (every bridge asking gets
  // 0), or the list read.
  enum class eRead { kNotYet, kFailed, kDone };
  eRead read = eRead::kNotYet;
  std::vector<sComponent> components;
  // Positions in `components` of those whose attribute 261 could be read, by slot path.
  tSlotPathIndex byPath;
  // Positions in gPxiBridgeSlotPaths by slot path, made again whenever the list's length is
  // not `listedCount`, the length it was made for (an empty list needs none).
  tSlotPathIndex listed;
  size_t listedCount = 0;
};

// RefreshBridge, with the components of `snapshot` (read into it on first use) instead of a
// fresh read: the value written is the same as long as the configuration API's components and
// their attribute 261, and gPxiBridgeSlotPaths, are unchanged since the first use. Attributes
// 272 and 273 are read afresh.
void RefreshBridge(IzvsObject* bridge, tPxiBridgeComponents& snapshot);
