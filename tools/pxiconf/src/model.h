#pragma once
// The PXI system as a person reads it, taken from the host database: the PXI system object,
// its chassis with slots, trigger buses, trigger bridges and derived line settings, and the
// PCI bridge tree. show, show --json and show --svg all render this.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "zvshost/database.h"

namespace pxiconf {

constexpr uint32_t kNoNumber = 0xFFFFFFFF;

struct sSlotView {
  GUID id{};
  uint32_t number = 0;
  uint32_t type = 0;
  std::string typeName;  // "PXIeSystemSlot4Link" ...
  bool systemSlot = false;
  std::string moduleModel, moduleVendor;
  uint32_t moduleInstance = 0;
  // System slot: link widths 1-4 of the slot and of the controller module, and its style.
  std::array<uint32_t, 4> systemLinkWidths{}, controllerLinkWidths{};
  uint32_t controllerStyle = 0;  // 1 Embedded, 2 Extender
  // Peripheral slot.
  std::array<uint32_t, 2> linkOrigins{}, peripheralLinkWidths{};
  uint32_t moduleLinkWidthMax = 0, moduleLinkWidthNegotiated = 0;
};

// Reservation of one line on one bus, as pxiident.ini will say it.
enum class eReservation { kDynamic, kStatic, kRouted };
const char* ReservationName(eReservation r);

struct sTriggerBusView {
  GUID id{};
  uint32_t number = 0;
  std::string slotList;
  std::vector<uint32_t> reservations;  // 0xE2C04009 as stored
  std::array<eReservation, 8> lines{};
};

struct sTriggerBridgeView {
  GUID id{};
  uint32_t index = 0, firstBus = 0, secondBus = 0;
  std::array<uint32_t, 8> toFirst{}, toSecond{};  // bit 0x10: the line is driven that way
};

struct sChassisView {
  GUID id{};
  uint32_t number = kNoNumber;
  std::string model, vendor, serialNumber, slotPathKey, origin, slotList, busSegmentList;
  uint32_t flags = 0, reach = 0;
  int32_t entrySlot = -1;
  std::vector<sSlotView> slots;
  std::vector<sTriggerBusView> triggerBuses;
  std::vector<sTriggerBridgeView> triggerBridges;
  std::array<uint32_t, 8> routingSource{};  // per line: the bus it is driven from, 0 none
  // False when the bridge at its slot path key is missing from the host's PCI tree or only a
  // path without bus numbers (the hardware behind it is gone).
  bool inHardware = true;
  bool pxiExpress() const { return flags & 4; }
  bool confirmed() const { return !(flags & 2); }
  // "chassis 2" or "chassis ? (1E,null)".
  std::string Label() const;
};

struct sBridgeView {
  GUID id{};
  std::string slotPathKey, name;
  uint32_t secondaryBus = 0, subordinateBus = 0, flags = 0, segmentInfo = 0;
  std::vector<sBridgeView> children;
  bool pxi() const { return flags & 0x100; }
};

struct sSystemView {
  bool present = false;
  GUID id{};
  std::string name, controllerModel, controllerVendor, controllerSlotPathKey, descriptionString;
  uint32_t embeddedController = 0;
  std::vector<sChassisView> chassis;
  std::vector<sBridgeView> bridgeTree;  // the PXI system's children (the host bridge)
};

sSystemView BuildSystemView(const zvshost::Database& db);

// The chassis that a user names: its number, @KEY of its slot path key, or its identifier.
// Throws Failure when there is no PXI system or no such chassis, with the chassis there are.
const sChassisView& FindChassis(const sSystemView& view, const std::string& which);

// The routing source of a line from the four direction values, as the module derives it.
uint32_t DeriveRoutingSource(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

// Slot numbers of a list text ("1,2,3"); unreadable entries are left out.
std::vector<uint32_t> ParseSlotList(const std::string& text);

std::string Utf8(const zvshost::Database& db, const GUID& id, uint32_t attr);
uint32_t U32(const zvshost::Database& db, const GUID& id, uint32_t attr);
std::vector<GUID> Refs(const zvshost::Database& db, const GUID& id, uint32_t attr);

}  // namespace pxiconf
