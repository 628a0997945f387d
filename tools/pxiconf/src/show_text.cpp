/*
 * Turns a system view into the indented text report, returned as one string; nothing is printed or
 * changed here. ShowText walks the view from the outside in: the controller, then for each chassis
 * its slots, trigger buses and trigger bridges, and last the tree of PCI bridges. Slot rows are
 * gathered as cells first and laid out by Columns, since the column widths are known only after
 * the last row. Bridges appends to the same string by recursion, one indent step per level. Empty
 * strings, zero widths and missing numbers mostly leave a part of a line out or put a placeholder
 * in it.
 */
#include <algorithm>

#include "common.h"
#include "show.h"

namespace pxiconf {

namespace {

// A vendor without a model still gives a full label: "" and "Acme" become "(no model) (Acme)".
std::string Named(const std::string& model, const std::string& vendor) {
  std::string m = model.empty() ? std::string("(no model)") : model;
  return vendor.empty() ? m : m + " (" + vendor + ")";
}

// The caller answers for `n`, as the array carries no length. {4, 8} with n = 2 gives "x4 x8"; a
// zero is shown as "x0".
std::string Widths(const uint32_t* w, size_t n) {
  std::vector<std::string> parts;
  for (size_t i = 0; i < n; ++i)
    parts.push_back("x" + std::to_string(w[i]));
  return Join(parts, " ");
}

// A bus number, or "none" for the host's 0xFFFFFFFF.
std::string Bus(uint32_t n) {
  return n == kNoNumber ? std::string("none") : std::to_string(n);
}

// Two missing numbers shrink to one "none"; if just one is missing, both ends are shown, as in
// "bus 3-none".
std::string BusRange(const sBridgeView& b) {
  if (b.secondaryBus == kNoNumber && b.subordinateBus == kNoNumber)
    return "bus none";
  return "bus " + Bus(b.secondaryBus) + "-" + Bus(b.subordinateBus);
}

// Rows of cells, each column as wide as its widest cell; no blanks at the end of a row.
std::string Columns(const std::vector<std::vector<std::string>>& rows, const std::string& indent) {
  // The first pass finds the widths, the second writes. `widths` grows as longer rows turn up, so
  // rows may differ in length.
  std::vector<size_t> widths;
  for (const auto& row : rows)
    for (size_t i = 0; i < row.size(); ++i) {
      if (widths.size() <= i)
        widths.push_back(0);
      widths[i] = std::max(widths[i], row[i].size());
    }
  std::string out;
  for (const auto& row : rows) {
    std::string line = indent;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Pads to the column width plus a gap of two: a cell of 4 in a column of 7 gets 5 blanks.
      // The subtraction cannot go below zero, because the first pass made the width at least the
      // size of this cell.
      if (i + 1 < row.size())
        line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    // An empty last cell leaves the padding of the cell before it at the end. The size test keeps
    // the indent itself from being eaten.
    while (line.size() > indent.size() && line.back() == ' ')
      line.pop_back();
    out += line + "\n";
  }
  return out;
}

// Writes a parent before its children and goes as deep as the tree does. An empty list adds
// nothing, which ends the recursion.
void Bridges(const std::vector<sBridgeView>& bridges, const std::string& indent, std::string& out) {
  for (const sBridgeView& b : bridges) {
    out += indent + b.slotPathKey + "  " + Quote(b.name) + "  " + BusRange(b) + "  flags " +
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
  // Chassis in number order; those without a number after them, in the database's order.
  std::vector<const sChassisView*> chassis;
  // Pointers are sorted instead of copies; they point into `v`, which outlives this call.
  for (const sChassisView& c : v.chassis)
    chassis.push_back(&c);
  // The sort has to be stable, or chassis with equal numbers could leave the database's order.
  std::stable_sort(
      chassis.begin(), chassis.end(),
      [](const sChassisView* a, const sChassisView* b) { return a->number < b->number; });
  for (const sChassisView* cp : chassis) {
    const sChassisView& c = *cp;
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
    if (!c.inHardware)
      out += ", absent in hardware (no bridge at " + c.slotPathKey + " in the PCI tree)";
    out += "\n";
    if (!c.slotList.empty())
      out += "    slot list " + c.slotList + "\n";
    if (!c.slots.empty()) {
      out += "    slots:\n";
      // number, type, module, links: one column each, so that the rows line up.
      std::vector<std::vector<std::string>> rows;
      for (const sSlotView& s : c.slots) {
        std::vector<std::string> row = {std::to_string(s.number), s.typeName};
        // Without this test a slot with no module data would read "(no model)". The cell is still
        // added, so that the links stay in the fourth column.
        row.push_back(s.moduleModel.empty() && s.moduleVendor.empty()
                          ? std::string()
                          : Named(s.moduleModel, s.moduleVendor));
        std::string links;
        if (s.systemSlot) {
          links = "links " + Widths(s.systemLinkWidths.data(), 4) + ", controller " +
                  Widths(s.controllerLinkWidths.data(), 4);
          if (s.controllerStyle == 1)
            links += ", embedded controller";
          else if (s.controllerStyle == 2)
            links += ", extender";
        } else {
          links = "links " + Widths(s.peripheralLinkWidths.data(), 2) + " from " +
                  std::to_string(s.linkOrigins[0]) + "," + std::to_string(s.linkOrigins[1]);
          // One nonzero width is enough to show both: 4 negotiated with a maximum of 8 reads
          // "module x4 of x8".
          if (s.moduleLinkWidthMax || s.moduleLinkWidthNegotiated)
            links += ", module x" + std::to_string(s.moduleLinkWidthNegotiated) + " of x" +
                     std::to_string(s.moduleLinkWidthMax);
        }
        row.push_back(links);
        rows.push_back(row);
      }
      out += Columns(rows, "      ");
    }
    if (!c.triggerBuses.empty()) {
      out += "    trigger lines    0 1 2 3 4 5 6 7   (S static, . dynamic, R routed)\n";
      for (const sTriggerBusView& t : c.triggerBuses) {
        std::string row = "      bus " + std::to_string(t.number);
        // 21 is the length of the heading up to its "0". Each line then takes a letter and a
        // blank, which puts it under its number.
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
        // A source of 0 is shown as "-". The row starts 21 characters long, so the pop_back below
        // has a character to remove even if there are no sources.
        for (uint32_t s : c.routingSource)
          row += (s ? std::to_string(s) : std::string("-")) + " ";
        row.pop_back();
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
