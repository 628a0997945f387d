#pragma once
// The in-memory record of one PXI Express chassis as pxiesys.ini describes it, with its
// trigger bus and slot records. Filled by tPxiesysIni (files/pxiesys_ini.h) and written into
// the host's chassis objects by tPxiChassisInfo. Plain data: no host access here, so that the
// file reader can include it without depending on the host layer.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/number_list.h"

// Slot type codes, as stored in the slot objects' 0x58C0000A.
constexpr uint32_t kSlotTypeUnknown = 0;
constexpr uint32_t kSlotTypeSystem2Link = 1;   // "PXIeSystemSlot2Link"
constexpr uint32_t kSlotTypeSystem4Link = 2;   // "PXIeSystemSlot4Link"
constexpr uint32_t kSlotTypePeripheral = 3;    // "PXIePeripheralSlot"
constexpr uint32_t kSlotTypeHybrid = 4;        // "PXIeHybridSlot"
constexpr uint32_t kSlotTypeSystemTiming = 5;  // "PXIeSystemTimingSlot"
constexpr uint32_t kSlotTypePxi1 = 6;          // "PXI-1Slot"

// Types 1 and 2 are system slots (sSystemSlotInfo); every other known type is a peripheral
// slot (sPeripheralSlotInfo).
inline bool IsSystemSlotType(uint32_t slotType) {
  return slotType == kSlotTypeSystem2Link || slotType == kSlotTypeSystem4Link;
}

// Controller module styles (sSystemSlotInfo::controllerModuleStyle).
constexpr uint32_t kControllerStyleNone = 0;
constexpr uint32_t kControllerStyleEmbedded = 1;  // "Embedded"
constexpr uint32_t kControllerStyleExtender = 2;  // "Extender"

struct sTriggerBusInfo {
  uint32_t number = 0;
  tNumberList slotList;  // the trigger bus's SlotList
};

// Common start of every slot record. slotType tells the kind: IsSystemSlotType() records are
// sSystemSlotInfo, the others sPeripheralSlotInfo.
struct sSlotInfo {
  virtual ~sSlotInfo() = default;

  int32_t chassisNumber = -1;
  int32_t slotNumber = -1;
  uint32_t slotType = kSlotTypeUnknown;
  std::string model;
  std::string vendor;
  int32_t modelInstance = -1;  // -1 also when the file gives none
};

struct sSystemSlotInfo : sSlotInfo {
  uint32_t systemSlotLinkWidth1 = 0;
  uint32_t systemSlotLinkWidth2 = 0;
  uint32_t systemSlotLinkWidth3 = 0;
  uint32_t systemSlotLinkWidth4 = 0;
  uint32_t controllerModuleLinkWidth1 = 0;
  uint32_t controllerModuleLinkWidth2 = 0;
  uint32_t controllerModuleLinkWidth3 = 0;
  uint32_t controllerModuleLinkWidth4 = 0;
  uint32_t controllerModuleStyle = kControllerStyleNone;
};

struct sPeripheralSlotInfo : sSlotInfo {
  uint32_t systemSlotLinkOrigin1 = 0;
  uint32_t systemSlotLinkOrigin2 = 0;
  uint32_t peripheralSlotLinkWidth1 = 0;
  uint32_t peripheralSlotLinkWidth2 = 0;
  uint32_t peripheralModuleLinkWidthMax = 0;
  uint32_t peripheralModuleLinkWidthNegotiated = 0;
};

// One chassis of pxiesys.ini. Owns its trigger bus and slot records.
struct sChassisInfo {
  virtual ~sChassisInfo() = default;

  int32_t number = -1;
  std::string vendor;
  std::string model;
  std::string serialNumber;
  std::string slotPathKey;  // never read from pxiesys.ini; written to the chassis's 0xB8C0000C
  tNumberList slotList;
  std::vector<sTriggerBusInfo> triggerBuses;      // one per TriggerBusList entry, in list order
  std::vector<std::unique_ptr<sSlotInfo>> slots;  // SlotList entries of a known type, in order
};
