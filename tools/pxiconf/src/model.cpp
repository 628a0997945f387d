/*
 * Turns the objects of the host database into one nested, self-contained view of a PXI system.
 * BuildSystemView picks the system object, then walks its reference lists down through chassis,
 * slots, trigger bridges and trigger buses, and AddBridge recurses over the PCI bridges. The small
 * readers Utf8, U32, Refs and U32s fetch one attribute each and turn a failed read into an empty
 * value, so absent data never stops the walk. Order matters in two places: trigger bridges come
 * before trigger buses, because bus lines depend on the routing, and the bridge tree must be
 * complete before each chassis is looked up in it.
 */
#include "model.h"

#include <functional>

#include <set>

#include "host/host_schema.h"

namespace pxiconf {

const char* ReservationName(eReservation r) {
  switch (r) {
    case eReservation::kStatic:
      return "static";
    case eReservation::kRouted:
      return "routed";
    case eReservation::kDynamic:
      break;
  }
  // Reached by kDynamic, and also by a value outside the enumeration, so the result is never null.
  return "dynamic";
}

std::string sChassisView::Label() const {
  if (number != kNoNumber)
    return "chassis " + std::to_string(number);
  // Without a number the slot path key identifies the chassis; if that is empty too, the label
  // reads "chassis ? (no key)".
  return "chassis ? (" + (slotPathKey.empty() ? std::string("no key") : slotPathKey) + ")";
}

// A failed read gives an empty string, so callers can't tell an absent attribute from one stored
// empty.
std::string Utf8(const zvshost::Database& db, const GUID& id, uint32_t attr) {
  zvshost::Value v;
  if (!db.Get(id, attr, &v).ok())
    return std::string();
  return zvshost::Utf8FromUtf16(v.text);
}

uint32_t U32(const zvshost::Database& db, const GUID& id, uint32_t attr) {
  zvshost::Value v;
  if (!db.Get(id, attr, &v).ok())
    return 0;
  // A signed value keeps its bit pattern: a stored -1 comes back as 0xFFFFFFFF, which equals
  // kNoNumber.
  return v.type == zvshost::AttrType::kI32 ? static_cast<uint32_t>(v.i32) : v.u32;
}

std::vector<GUID> Refs(const zvshost::Database& db, const GUID& id, uint32_t attr) {
  zvshost::Value v;
  if (!db.Get(id, attr, &v).ok())
    return {};
  return v.refs;
}

std::vector<uint32_t> U32s(const zvshost::Database& db, const GUID& id, uint32_t attr) {
  zvshost::Value v;
  if (!db.Get(id, attr, &v).ok())
    return {};
  return v.u32s;
}

uint32_t DeriveRoutingSource(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  // Only bit 0x10 of each value counts. BuildSystemView passes toFirst and toSecond of the first
  // bridge as a and b, and those of the second bridge as c and d.
  bool A = a & 0x10, B = b & 0x10, C = c & 0x10, D = d & 0x10;
  // Each bridge must drive exactly one way. With bridges joining buses 1-2 and 2-3, both driving
  // to their first side carry the line from bus 3: (0x10, 0, 0x10, 0) gives 3. Driving apart gives
  // 2, both to the second side gives 1. Both driving inwards, or a bridge driving neither or both
  // ways, gives 0.
  if (A && !B && C && !D)
    return 3;
  if (A && !B && !C && D)
    return 2;
  if (!A && B && !C && D)
    return 1;
  return 0;
}

std::vector<uint32_t> ParseSlotList(const std::string& text) {
  std::vector<uint32_t> out;
  std::string item;
  // The added comma closes the last entry, so no separate step is needed after the loop: "1,
  // 2,x,3" gives 1, 2, 3.
  for (char c : text + ",") {
    if (c == ',') {
      size_t start = item.find_first_not_of(' ');
      if (start != std::string::npos) {
        char* end = nullptr;
        unsigned long n = std::strtoul(item.c_str() + start, &end, 10);
        // strtoul leaves end at the start when it finds no digits, which tells an unreadable entry
        // from a real 0. Text after the digits is ignored, so "4a" counts as 4.
        if (end != item.c_str() + start)
          out.push_back(static_cast<uint32_t>(n));
      }
      item.clear();
    } else {
      item += c;
    }
  }
  return out;
}

namespace {

const char* SlotTypeName(uint32_t type) {
  static const char* const kNames[] = {"",
                                       "PXIeSystemSlot2Link",
                                       "PXIeSystemSlot4Link",
                                       "PXIePeripheralSlot",
                                       "PXIeHybridSlot",
                                       "PXIeSystemTimingSlot",
                                       "PXI-1Slot"};
  // The bound must follow the length of kNames; a type beyond the table gets an empty name.
  return type < 7 ? kNames[type] : "";
}

bool IsOf(const zvshost::Database& db, const GUID& id, const GUID& cls) {
  const zvshost::Object* o = db.Find(id);
  return o && o->classId == cls;
}

void AddBridge(const zvshost::Database& db, const GUID& id, std::set<GUID, zvshost::GuidLess>& seen,
               std::vector<sBridgeView>& out, int depth) {
  // The class test runs first, so only bridges enter seen. A bridge reached a second time, through
  // a loop or another parent, is dropped and stays where it was first met; the depth limit bounds
  // the recursion. A child that isn't a bridge is left out along with whatever lies below it.
  if (!IsOf(db, id, kClassBridge) || !seen.insert(id).second || depth > 256)
    return;
  sBridgeView b;
  b.id = id;
  b.slotPathKey = Utf8(db, id, kAttrBridgeSlotPathKey);
  b.name = Utf8(db, id, kAttrBridgeDisplayName);
  b.secondaryBus = U32(db, id, kAttrBridgeSecondaryBus);
  b.subordinateBus = U32(db, id, kAttrBridgeSubordinateBus);
  b.flags = U32(db, id, kAttrBridgeFlags);
  b.segmentInfo = U32(db, id, kAttrBridgeSegmentInfo);
  for (const GUID& child : Refs(db, id, kAttrChildren))
    AddBridge(db, child, seen, b.children, depth + 1);
  // Moved into the parent's list only after its own children are filled in.
  out.push_back(std::move(b));
}

}  // namespace

sSystemView BuildSystemView(const zvshost::Database& db) {
  sSystemView view;
  // The PXI system object is the one the module finds: class PXI system with 0x5AC0000E = 1.
  std::vector<GUID> systems;
  zvshost::Term term;
  term.attr = kAttrMark0E;
  term.bits = 1;
  db.Query(kClassPxiSystem, {term}, &systems);
  if (systems.empty())
    return view;
  // If several objects match, only the first is shown; if none does, the view returned above has
  // present false.
  const GUID sys = systems.front();
  view.present = true;
  view.id = sys;
  view.name = Utf8(db, sys, kAttrSystemDisplayName);
  view.controllerModel = Utf8(db, sys, kAttrSystemControllerModel);
  view.controllerVendor = Utf8(db, sys, kAttrSystemControllerVendor);
  view.controllerSlotPathKey = Utf8(db, sys, kAttrSystemControllerSlotPathKey);
  view.descriptionString = Utf8(db, sys, kAttrSystemDescriptionString);
  view.embeddedController = U32(db, sys, kAttrSystemEmbeddedController);

  for (const GUID& cid : Refs(db, sys, kAttrSystemChassisList)) {
    if (!IsOf(db, cid, kClassChassis))
      continue;
    sChassisView c;
    c.id = cid;
    c.number = U32(db, cid, kAttrChassisNumber);
    c.model = Utf8(db, cid, kAttrChassisModel);
    c.vendor = Utf8(db, cid, kAttrChassisVendor);
    c.serialNumber = Utf8(db, cid, kAttrChassisSerialNumber);
    c.slotPathKey = Utf8(db, cid, kAttrChassisSlotPathKey);
    c.origin = Utf8(db, cid, kAttrChassisOrigin);
    c.slotList = Utf8(db, cid, kAttrChassisSlotList);
    c.busSegmentList = Utf8(db, cid, kAttrChassisBusSegmentList);
    c.flags = U32(db, cid, kAttrChassisFlags);
    c.reach = U32(db, cid, kAttrChassisReach);
    // The cast turns a stored 0xFFFFFFFF into -1.
    c.entrySlot = static_cast<int32_t>(U32(db, cid, kAttrChassisEntrySlot));
    for (const GUID& sid : Refs(db, cid, kAttrChassisSlots)) {
      const zvshost::Object* o = db.Find(sid);
      if (!o)
        continue;
      sSlotView s;
      s.id = sid;
      s.number = U32(db, sid, kAttrSlotNumber);
      s.type = U32(db, sid, kAttrSlotType);
      s.typeName = SlotTypeName(s.type);
      s.moduleModel = Utf8(db, sid, kAttrSlotModuleModel);
      s.moduleVendor = Utf8(db, sid, kAttrSlotModuleVendor);
      s.moduleInstance = U32(db, sid, kAttrSlotModuleInstance);
      // The class of the object, not its slot type, decides which group of link fields is read; a
      // slot of another class keeps just the common fields.
      if (o->classId == kClassSystemSlot) {
        s.systemSlot = true;
        for (uint32_t i = 0; i < 4; ++i) {
          // Relies on the four link width attributes having consecutive identifiers.
          s.systemLinkWidths[i] = U32(db, sid, kAttrSystemSlotLinkWidth1 + i);
          s.controllerLinkWidths[i] = U32(db, sid, kAttrControllerModuleLinkWidth1 + i);
        }
        s.controllerStyle = U32(db, sid, kAttrControllerModuleStyle);
      } else if (o->classId == kClassPeripheralSlot) {
        s.linkOrigins = {U32(db, sid, kAttrSystemSlotLinkOrigin1),
                         U32(db, sid, kAttrSystemSlotLinkOrigin2)};
        s.peripheralLinkWidths = {U32(db, sid, kAttrPeripheralSlotLinkWidth1),
                                  U32(db, sid, kAttrPeripheralSlotLinkWidth2)};
        s.moduleLinkWidthMax = U32(db, sid, kAttrPeripheralModuleLinkWidthMax);
        s.moduleLinkWidthNegotiated = U32(db, sid, kAttrPeripheralModuleLinkWidthNegotiated);
      }
      c.slots.push_back(s);
    }
    for (const GUID& bid : Refs(db, cid, kAttrChassisTriggerBridges)) {
      if (!IsOf(db, bid, kClassTriggerBridge))
        continue;
      sTriggerBridgeView b;
      b.id = bid;
      b.index = U32(db, bid, kAttrTriggerBridgeIndex);
      b.firstBus = U32(db, bid, kAttrTriggerBridgeFirstBus);
      b.secondBus = U32(db, bid, kAttrTriggerBridgeSecondBus);
      for (uint32_t i = 0; i < 8; ++i) {
        b.toFirst[i] = U32(db, bid, kAttrTriggerBridgeToFirstLine0 + i);
        b.toSecond[i] = U32(db, bid, kAttrTriggerBridgeToSecondLine0 + i);
      }
      c.triggerBridges.push_back(b);
    }
    // Routing is derived only from two trigger bridges, as the module derives it.
    if (c.triggerBridges.size() >= 2) {
      // The order of the chassis's list decides which bridge is first and second, and further ones
      // don't affect routing. With fewer than two, routingSource stays 0 and no line becomes
      // routed.
      const sTriggerBridgeView& b0 = c.triggerBridges[0];
      const sTriggerBridgeView& b1 = c.triggerBridges[1];
      for (uint32_t i = 0; i < 8; ++i)
        c.routingSource[i] =
            DeriveRoutingSource(b0.toFirst[i], b0.toSecond[i], b1.toFirst[i], b1.toSecond[i]);
    }
    for (const GUID& tid : Refs(db, cid, kAttrChassisTriggerBuses)) {
      if (!IsOf(db, tid, kClassTriggerBus))
        continue;
      sTriggerBusView t;
      t.id = tid;
      t.number = U32(db, tid, kAttrTriggerBusNumber);
      t.slotList = Utf8(db, tid, kAttrTriggerBusSlotList);
      t.reservations = U32s(db, tid, kAttrTriggerBusReservations);
      for (uint32_t i = 0; i < 8; ++i) {
        uint32_t source = c.routingSource[i];
        // The bus that drives a line isn't routed itself and falls through to its stored
        // reservation. With source 3, buses 1 and 2 show the line as routed, while bus 3 shows
        // static if its reservation is 1, otherwise dynamic.
        if (source != 0 && source != t.number)
          t.lines[i] = eReservation::kRouted;
        else if (i < t.reservations.size() && t.reservations[i] == 1)
          t.lines[i] = eReservation::kStatic;
        else
          t.lines[i] = eReservation::kDynamic;
      }
      c.triggerBuses.push_back(t);
    }
    view.chassis.push_back(std::move(c));
  }
  // Shared by all root children, so a bridge appears once in the whole tree.
  std::set<GUID, zvshost::GuidLess> seen;
  for (const GUID& child : Refs(db, sys, kAttrChildren))
    AddBridge(db, child, seen, view.bridgeTree, 0);
  // A chassis whose entry bridge the refresh did not find in the PCI tree: the expert keeps the
  // bridge that the description file names, made from the path alone, without bus numbers.
  std::function<const sBridgeView*(const std::vector<sBridgeView>&, const std::string&)> find =
      [&](const std::vector<sBridgeView>& bridges, const std::string& key) -> const sBridgeView* {
    // Depth first, a bridge before its children. The returned pointer points into view.bridgeTree,
    // which must not change while it is in use.
    for (const sBridgeView& b : bridges) {
      if (b.slotPathKey == key)
        return &b;
      if (const sBridgeView* inside = find(b.children, key))
        return inside;
    }
    return nullptr;
  };
  for (sChassisView& c : view.chassis) {
    // With no key there is nothing to look up, so inHardware keeps its default of true.
    if (c.slotPathKey.empty())
      continue;
    const sBridgeView* b = find(view.bridgeTree, c.slotPathKey);
    c.inHardware = b && !(b->secondaryBus == kNoNumber && b->subordinateBus == kNoNumber);
  }
  return view;
}

}  // namespace pxiconf
