// show --json: the system view as JSON (show.schema.json beside the sources).
#include "json_out.h"
#include "show.h"

namespace pxiconf {

namespace {

// Keeps the order of the values, so a reader of the JSON can tell by index which link or trigger
// line an entry belongs to.
template <size_t N>
Json Numbers(const std::array<uint32_t, N>& values) {
  Json a = Json::array();
  for (uint32_t v : values)
    a.push_back(v);
  return a;
}

// Calls itself for the children, so the nesting of the JSON mirrors the bridge tree. A bridge
// without children still gets an empty "children" array, which spares scripts a test for a missing
// key.
Json Bridge(const sBridgeView& b) {
  Json j;
  j["id"] = zvshost::GuidText(b.id);
  j["slotPathKey"] = b.slotPathKey;
  j["name"] = b.name;
  j["secondaryBus"] = b.secondaryBus;
  j["subordinateBus"] = b.subordinateBus;
  j["flags"] = b.flags;
  j["pxi"] = b.pxi();
  j["segmentInfo"] = b.segmentInfo;
  j["children"] = Json::array();
  for (const sBridgeView& c : b.children)
    j["children"].push_back(Bridge(c));
  return j;
}

// The keys depend on the kind of slot: "linkWidths" is filled from a different array for a system
// slot than for a peripheral one, and the keys after it differ too. Scripts must look at "kind"
// first.
Json Slot(const sSlotView& s) {
  Json j;
  j["id"] = zvshost::GuidText(s.id);
  j["number"] = s.number;
  j["type"] = s.type;
  j["typeName"] = s.typeName;
  j["kind"] = s.systemSlot ? "system" : "peripheral";
  j["moduleModel"] = s.moduleModel;
  j["moduleVendor"] = s.moduleVendor;
  // The signed cast turns a stored 0xFFFFFFFF into -1 instead of 4294967295.
  j["moduleInstance"] = static_cast<int32_t>(s.moduleInstance);
  if (s.systemSlot) {
    j["linkWidths"] = Numbers(s.systemLinkWidths);
    j["controllerLinkWidths"] = Numbers(s.controllerLinkWidths);
    // Any value other than 1 and 2 comes out as "none", not only 0.
    j["controllerStyle"] = s.controllerStyle == 1   ? "embedded"
                           : s.controllerStyle == 2 ? "extender"
                                                    : "none";
  } else {
    j["linkWidths"] = Numbers(s.peripheralLinkWidths);
    j["linkOrigins"] = Numbers(s.linkOrigins);
    j["moduleLinkWidthMax"] = s.moduleLinkWidthMax;
    j["moduleLinkWidthNegotiated"] = s.moduleLinkWidthNegotiated;
  }
  return j;
}

Json Chassis(const sChassisView& c) {
  Json j;
  j["id"] = zvshost::GuidText(c.id);
  // The kNoNumber marker becomes null, so that scripts can't take it for a real chassis number; a
  // negative entrySlot below is treated the same way.
  j["number"] = c.number == kNoNumber ? Json() : Json(c.number);
  j["model"] = c.model;
  j["vendor"] = c.vendor;
  j["serialNumber"] = c.serialNumber;
  j["slotPathKey"] = c.slotPathKey;
  j["origin"] = c.origin;
  j["flags"] = c.flags;
  j["pxiExpress"] = c.pxiExpress();
  j["confirmed"] = c.confirmed();
  j["inHardware"] = c.inHardware;
  j["entrySlot"] = c.entrySlot < 0 ? Json() : Json(c.entrySlot);
  j["slotList"] = c.slotList;
  j["busSegmentList"] = c.busSegmentList;
  j["slots"] = Json::array();
  for (const sSlotView& s : c.slots)
    j["slots"].push_back(Slot(s));
  j["triggerBuses"] = Json::array();
  for (const sTriggerBusView& t : c.triggerBuses) {
    Json bus;
    bus["id"] = zvshost::GuidText(t.id);
    bus["number"] = t.number;
    bus["slotList"] = t.slotList;
    bus["lines"] = Json::array();
    // The position in "lines" is the trigger line's number; the entry is the name of its
    // reservation.
    for (eReservation r : t.lines)
      bus["lines"].push_back(ReservationName(r));
    j["triggerBuses"].push_back(std::move(bus));
  }
  j["triggerBridges"] = Json::array();
  for (const sTriggerBridgeView& b : c.triggerBridges) {
    Json bridge;
    bridge["id"] = zvshost::GuidText(b.id);
    bridge["index"] = b.index;
    bridge["firstBus"] = b.firstBus;
    bridge["secondBus"] = b.secondBus;
    j["triggerBridges"].push_back(std::move(bridge));
  }
  j["routing"] = Numbers(c.routingSource);
  return j;
}

}  // namespace

// Without a present system the document still carries "format", and "system" is null; no other
// field of the view is read then.
std::string ShowJson(const sSystemView& v) {
  Json doc;
  doc["format"] = "pxiconf.show/1";
  if (!v.present) {
    doc["system"] = nullptr;
    return JsonText(doc);
  }
  Json system;
  system["id"] = zvshost::GuidText(v.id);
  system["name"] = v.name;
  system["controller"] = {{"model", v.controllerModel},
                          {"vendor", v.controllerVendor},
                          {"embedded", v.embeddedController != 0},
                          {"slotPathKey", v.controllerSlotPathKey}};
  system["descriptionString"] = v.descriptionString;
  system["chassis"] = Json::array();
  for (const sChassisView& c : v.chassis)
    system["chassis"].push_back(Chassis(c));
  system["bridges"] = Json::array();
  for (const sBridgeView& b : v.bridgeTree)
    system["bridges"].push_back(Bridge(b));
  doc["system"] = std::move(system);
  return JsonText(doc);
}

}  // namespace pxiconf
