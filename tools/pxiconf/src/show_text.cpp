#include "common.h"
#include "show.h"

namespace pxiconf {

namespace {

std::string Named(const std::string& model, const std::string& vendor) {
  std::string m = model.empty() ? std::string("(no model)") : model;
  return vendor.empty() ? m : m + " (" + vendor + ")";
}

std::string Widths(const uint32_t* w, size_t n) {
  std::vector<std::string> parts;
  for (size_t i = 0; i < n; ++i)
    parts.push_back("x" + std::to_string(w[i]));
  return Join(parts, " ");
}

void Bridges(const std::vector<sBridgeView>& bridges, const std::string& indent, std::string& out) {
  for (const sBridgeView& b : bridges) {
    out += indent + b.slotPathKey + "  " + Quote(b.name) + "  bus " +
           std::to_string(b.secondaryBus) + "-" + std::to_string(b.subordinateBus) + "  flags " +
           Hex32(b.flags);
    if (b.segmentInfo)
      out += "  segment " + Hex32(b.segmentInfo);
    out += "\n";
    Bridges(b.children, indent + "  ", out);
  }
}

}  // namespace

std::string ShowText(const sSystemView& v) {
  if (!v.present)
    return "no PXI system in the host database yet: run pxiconf refresh\n";
  std::string out;
  out += "PXI system " + Quote(v.name) + "\n";
  out += "  controller: " + Named(v.controllerModel, v.controllerVendor);
  if (v.embeddedController)
    out += ", embedded";
  if (!v.controllerSlotPathKey.empty())
    out += ", entry " + v.controllerSlotPathKey;
  out += "\n";
  for (const sChassisView& c : v.chassis) {
    out += "  " + c.Label() + ": " + Named(c.model, c.vendor);
    if (!c.serialNumber.empty())
      out += ", serial " + c.serialNumber;
    out += c.pxiExpress() ? ", PXI Express" : ", PXI";
    if (!c.slotPathKey.empty())
      out += ", key " + c.slotPathKey;
    if (c.entrySlot >= 0)
      out += ", entry slot " + std::to_string(c.entrySlot);
    if (!c.confirmed())
      out += ", not confirmed by a description file";
    out += "\n";
    if (!c.slotList.empty())
      out += "    slot list " + c.slotList + "\n";
    if (!c.slots.empty()) {
      out += "    slots:\n";
      for (const sSlotView& s : c.slots) {
        std::string line = "      " + std::to_string(s.number) + "  " + s.typeName;
        if (!s.moduleModel.empty() || !s.moduleVendor.empty())
          line += "  " + Named(s.moduleModel, s.moduleVendor);
        if (s.systemSlot) {
          line += "  links " + Widths(s.systemLinkWidths.data(), 4) + ", controller " +
                  Widths(s.controllerLinkWidths.data(), 4);
          if (s.controllerStyle == 1)
            line += ", embedded controller";
          else if (s.controllerStyle == 2)
            line += ", extender";
        } else {
          line += "  links " + Widths(s.peripheralLinkWidths.data(), 2) + " from " +
                  std::to_string(s.linkOrigins[0]) + "," + std::to_string(s.linkOrigins[1]);
          if (s.moduleLinkWidthMax || s.moduleLinkWidthNegotiated)
            line += ", module x" + std::to_string(s.moduleLinkWidthNegotiated) + " of x" +
                    std::to_string(s.moduleLinkWidthMax);
        }
        out += line + "\n";
      }
    }
    if (!c.triggerBuses.empty()) {
      out += "    trigger lines    0 1 2 3 4 5 6 7   (S static, . dynamic, R routed)\n";
      for (const sTriggerBusView& t : c.triggerBuses) {
        std::string row = "      bus " + std::to_string(t.number);
        row.resize(21, ' ');
        for (eReservation r : t.lines)
          row += std::string(r == eReservation::kStatic   ? "S"
                             : r == eReservation::kRouted ? "R"
                                                          : ".") +
                 " ";
        row += "  slots " + (t.slotList.empty() ? std::string("-") : t.slotList);
        out += row + "\n";
      }
      if (c.triggerBridges.size() >= 2) {
        std::string row = "      routed from";
        row.resize(21, ' ');
        for (uint32_t s : c.routingSource)
          row += (s ? std::to_string(s) : std::string("-")) + " ";
        out += row + "\n";
      }
    }
    for (const sTriggerBridgeView& b : c.triggerBridges)
      out += "    trigger bridge " + std::to_string(b.index) + ": bus " +
             std::to_string(b.firstBus) + " <-> bus " + std::to_string(b.secondBus) + "\n";
  }
  if (v.chassis.empty())
    out += "  no chassis\n";
  out += "  PCI bridges:\n";
  if (v.bridgeTree.empty())
    out += "    none\n";
  Bridges(v.bridgeTree, "    ", out);
  return out;
}

}  // namespace pxiconf
