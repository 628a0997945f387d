// Pictures of the PXI system: each chassis (slots with their modules and link widths, trigger
// buses as spans over their slots, trigger bridges, routed lines) and the PCI bridge tree.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "common.h"
#include "show.h"

namespace pxiconf {

namespace {

std::string Esc(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
    }
  }
  return out;
}

std::string N(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

class Svg {
 public:
  void Rect(double x, double y, double w, double h, const std::string& fill,
            const std::string& stroke, double rx = 0) {
    body_ += "<rect x=\"" + N(x) + "\" y=\"" + N(y) + "\" width=\"" + N(w) + "\" height=\"" + N(h) +
             "\" rx=\"" + N(rx) + "\" fill=\"" + fill + "\" stroke=\"" + stroke + "\"/>\n";
  }
  void Line(double x1, double y1, double x2, double y2, const std::string& stroke, double width = 1,
            bool arrow = false) {
    body_ += "<line x1=\"" + N(x1) + "\" y1=\"" + N(y1) + "\" x2=\"" + N(x2) + "\" y2=\"" + N(y2) +
             "\" stroke=\"" + stroke + "\" stroke-width=\"" + N(width) + "\"" +
             (arrow ? " marker-end=\"url(#arrow)\"" : "") + "/>\n";
  }
  void Text(double x, double y, const std::string& text, double size = 12,
            const std::string& anchor = "start", const std::string& extra = "") {
    body_ += "<text x=\"" + N(x) + "\" y=\"" + N(y) + "\" font-size=\"" + N(size) +
             "\" text-anchor=\"" + anchor + "\"" + extra + ">" + Esc(text) + "</text>\n";
  }
  std::string Done(double w, double h, const std::string& title) const {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           N(w) + "\" height=\"" + N(h) + "\" viewBox=\"0 0 " + N(w) + " " + N(h) +
           "\" font-family=\"DejaVu Sans, Arial, sans-serif\">\n"
           "<title>" +
           Esc(title) +
           "</title>\n"
           "<defs><marker id=\"arrow\" markerWidth=\"8\" markerHeight=\"8\" refX=\"7\" refY=\"4\" "
           "orient=\"auto\"><path d=\"M0,0 L8,4 L0,8 z\" fill=\"#b03030\"/></marker></defs>\n"
           "<rect x=\"0\" y=\"0\" width=\"" +
           N(w) + "\" height=\"" + N(h) + "\" fill=\"white\"/>\n" + body_ + "</svg>\n";
  }

 private:
  std::string body_;
};

struct sSlotStyle {
  const char* label;
  const char* fill;
};

sSlotStyle StyleOf(uint32_t type) {
  switch (type) {
    case 1:
      return {"SYS 2L", "#cfe2ff"};
    case 2:
      return {"SYS 4L", "#cfe2ff"};
    case 3:
      return {"PERIPH", "#eeeeee"};
    case 4:
      return {"HYBRID", "#d8f0d8"};
    case 5:
      return {"TIMING", "#ffe3c2"};
    case 6:
      return {"PXI-1", "#f5f5dc"};
  }
  return {"", "#ffffff"};
}

std::string Widths(const uint32_t* w, size_t n) {
  std::vector<std::string> parts;
  for (size_t i = 0; i < n; ++i)
    parts.push_back("x" + std::to_string(w[i]));
  return Join(parts, " ");
}

std::string ChassisSvg(const sChassisView& c) {
  // Slots: the chassis's slot list, and every slot object (a PXI-1 chassis has only the list).
  std::vector<uint32_t> numbers = ParseSlotList(c.slotList);
  for (const sSlotView& s : c.slots)
    if (std::find(numbers.begin(), numbers.end(), s.number) == numbers.end())
      numbers.push_back(s.number);
  std::sort(numbers.begin(), numbers.end());
  const double slotW = 74, left = 30, top = 64, slotH = 230;
  double width =
      std::max(640.0, left * 2 + slotW * static_cast<double>(std::max<size_t>(numbers.size(), 1)));
  auto slotX = [&](uint32_t n) {
    size_t i = static_cast<size_t>(std::find(numbers.begin(), numbers.end(), n) - numbers.begin());
    return left + slotW * static_cast<double>(i);
  };
  Svg svg;
  std::string title = c.Label() + ": " + (c.model.empty() ? std::string("(no model)") : c.model) +
                      (c.vendor.empty() ? std::string() : " (" + c.vendor + ")");
  svg.Text(left, 26, title, 17, "start", " font-weight=\"bold\"");
  std::string sub = std::string(c.pxiExpress() ? "PXI Express" : "PXI") +
                    (c.serialNumber.empty() ? std::string() : ", serial " + c.serialNumber) +
                    (c.slotPathKey.empty() ? std::string() : ", entry bridge " + c.slotPathKey);
  svg.Text(left, 46, sub, 12, "start", " fill=\"#555\"");
  svg.Rect(left - 8, top - 6, slotW * static_cast<double>(numbers.size()) + 10, slotH + 12,
           "#fafafa", "#888", 6);
  for (uint32_t n : numbers) {
    const sSlotView* s = nullptr;
    for (const sSlotView& v : c.slots)
      if (v.number == n)
        s = &v;
    double x = slotX(n);
    sSlotStyle style = StyleOf(s ? s->type : 0);
    svg.Rect(x, top, slotW - 6, slotH, style.fill, "#666", 3);
    svg.Text(x + (slotW - 6) / 2, top + 18, std::to_string(n), 14, "middle",
             " font-weight=\"bold\"");
    if (!s)
      continue;
    svg.Text(x + (slotW - 6) / 2, top + 34, style.label, 10, "middle", " fill=\"#333\"");
    if (!s->moduleModel.empty()) {
      double cx = x + (slotW - 6) / 2, cy = top + 118;
      svg.Rect(x + 8, top + 44, slotW - 22, 140, "#ffffff", "#4a6fa5", 2);
      svg.Text(cx + 4, cy, s->moduleModel, 11, "middle",
               " transform=\"rotate(-90 " + N(cx) + " " + N(cy) + ")\"");
      if (!s->moduleVendor.empty())
        svg.Text(cx + 18, cy, s->moduleVendor, 9, "middle",
                 " fill=\"#666\" transform=\"rotate(-90 " + N(cx + 14) + " " + N(cy) + ")\"");
    }
    std::string links = s->systemSlot ? Widths(s->systemLinkWidths.data(), 4)
                                      : Widths(s->peripheralLinkWidths.data(), 2);
    svg.Text(x + (slotW - 6) / 2, top + slotH - 24, links, 9, "middle");
    if (s->systemSlot)
      svg.Text(x + (slotW - 6) / 2, top + slotH - 10,
               s->controllerStyle == 1   ? "embedded"
               : s->controllerStyle == 2 ? "extender"
                                         : "",
               9, "middle");
    else if (s->moduleLinkWidthMax)
      svg.Text(x + (slotW - 6) / 2, top + slotH - 10,
               "module x" + std::to_string(s->moduleLinkWidthNegotiated) + "/x" +
                   std::to_string(s->moduleLinkWidthMax),
               9, "middle");
  }
  // Trigger buses as spans over their slots, with each line's reservation.
  double y = top + slotH + 30;
  std::map<uint32_t, std::pair<double, double>> spans;
  for (const sTriggerBusView& t : c.triggerBuses) {
    std::vector<uint32_t> slots = ParseSlotList(t.slotList);
    double x1 = left, x2 = left + slotW * static_cast<double>(numbers.size()) - 6;
    if (!slots.empty()) {
      x1 = slotX(*std::min_element(slots.begin(), slots.end()));
      x2 = slotX(*std::max_element(slots.begin(), slots.end())) + slotW - 6;
    }
    spans[t.number] = {x1, x2};
    svg.Rect(x1, y, x2 - x1, 46, "#eef4ea", "#5a8f4a", 4);
    svg.Text(x1 + 6, y + 15, "trigger bus " + std::to_string(t.number), 11, "start",
             " font-weight=\"bold\"");
    for (uint32_t i = 0; i < 8; ++i) {
      double bx = x1 + 6 + 17 * i, by = y + 22;
      eReservation r = t.lines[i];
      const char* fill = r == eReservation::kStatic   ? "#f0b429"
                         : r == eReservation::kRouted ? "#d9534f"
                                                      : "#ffffff";
      svg.Rect(bx, by, 15, 17, fill, "#777", 2);
      svg.Text(bx + 7.5, by + 13, std::to_string(i), 10, "middle");
    }
  }
  // Trigger bridges between the spans of the buses they join, with the lines routed across.
  for (const sTriggerBridgeView& b : c.triggerBridges) {
    auto a = spans.find(b.firstBus), z = spans.find(b.secondBus);
    double bx = a != spans.end() && z != spans.end() ? (a->second.second + z->second.first) / 2
                                                     : left + 40 + 80.0 * b.index;
    double by = y + 52;
    svg.Rect(bx - 34, by, 68, 30, "#fff7e6", "#c98a00", 4);
    svg.Text(bx, by + 13, "bridge " + std::to_string(b.index), 10, "middle",
             " font-weight=\"bold\"");
    svg.Text(bx, by + 25, "bus " + std::to_string(b.firstBus) + " - " + std::to_string(b.secondBus),
             9, "middle");
    std::vector<std::string> toFirst, toSecond;
    for (uint32_t i = 0; i < 8; ++i) {
      if (b.toFirst[i] & 0x10)
        toFirst.push_back(std::to_string(i));
      if (b.toSecond[i] & 0x10)
        toSecond.push_back(std::to_string(i));
    }
    if (!toFirst.empty()) {
      svg.Line(bx - 6, by + 36, bx - 30, by + 36, "#b03030", 2, true);
      svg.Text(bx - 34, by + 50,
               "lines " + Join(toFirst, ",") + " to bus " + std::to_string(b.firstBus), 9, "end",
               " fill=\"#b03030\"");
    }
    if (!toSecond.empty()) {
      svg.Line(bx + 6, by + 36, bx + 30, by + 36, "#b03030", 2, true);
      svg.Text(bx + 34, by + 50,
               "lines " + Join(toSecond, ",") + " to bus " + std::to_string(b.secondBus), 9,
               "start", " fill=\"#b03030\"");
    }
  }
  double legendY = y + (c.triggerBridges.empty() ? 70 : 124);
  std::vector<std::string> routed;
  for (uint32_t i = 0; i < 8; ++i)
    if (c.routingSource[i])
      routed.push_back("PXI_Trig" + std::to_string(i) + " from bus " +
                       std::to_string(c.routingSource[i]));
  if (c.triggerBuses.empty())
    svg.Text(left, y + 14, "no trigger buses", 11, "start", " fill=\"#555\"");
  else
    svg.Text(left, legendY,
             "lines: white dynamic, yellow static, red routed" +
                 (routed.empty() ? std::string("; no line is routed")
                                 : "; routed: " + Join(routed, ", ")),
             11, "start", " fill=\"#333\"");
  return svg.Done(width, legendY + 20, title);
}

void TreeRows(const std::vector<sBridgeView>& bridges, int depth, int parentRow,
              std::vector<std::pair<const sBridgeView*, std::pair<int, int>>>& rows) {
  for (const sBridgeView& b : bridges) {
    int row = static_cast<int>(rows.size());
    rows.push_back({&b, {depth, parentRow}});
    TreeRows(b.children, depth + 1, row, rows);
  }
}

std::string BridgeTreeSvg(const sSystemView& v) {
  std::vector<std::pair<const sBridgeView*, std::pair<int, int>>> rows;
  TreeRows(v.bridgeTree, 0, -1, rows);
  const double rowH = 34, indent = 34, boxW = 330, top = 50, left = 20;
  int maxDepth = 0;
  for (const auto& r : rows)
    maxDepth = std::max(maxDepth, r.second.first);
  Svg svg;
  svg.Text(left, 28, "PCI bridge tree", 17, "start", " font-weight=\"bold\"");
  if (rows.empty())
    svg.Text(left, top + 14, "no bridges: run pxiconf refresh", 12);
  for (size_t i = 0; i < rows.size(); ++i) {
    const sBridgeView& b = *rows[i].first;
    int depth = rows[i].second.first, parent = rows[i].second.second;
    double x = left + indent * depth, y = top + rowH * static_cast<double>(i);
    if (parent >= 0) {
      double px = left + indent * rows[static_cast<size_t>(parent)].second.first + 12;
      double py = top + rowH * parent + 26;
      svg.Line(px, py, px, y + 13, "#888");
      svg.Line(px, y + 13, x, y + 13, "#888");
    }
    bool pxi = b.pxi();
    svg.Rect(x, y, boxW, 26, pxi ? "#ffe9c7" : "#eef2f8", pxi ? "#c98a00" : "#6b7fa3", 4);
    svg.Text(x + 8, y + 17, b.slotPathKey, 11, "start",
             " font-family=\"DejaVu Sans Mono, monospace\" font-weight=\"bold\"");
    svg.Text(x + 130, y + 17, b.name, 11);
    svg.Text(x + boxW - 8, y + 17,
             "bus " + std::to_string(b.secondaryBus) + "-" + std::to_string(b.subordinateBus), 10,
             "end", " fill=\"#444\"");
  }
  double width = left * 2 + indent * maxDepth + boxW;
  double height = top + rowH * static_cast<double>(std::max<size_t>(rows.size(), 1)) + 30;
  svg.Text(left, height - 12, "orange: PXI bridges (the entry of a chassis segment)", 11, "start",
           " fill=\"#555\"");
  return svg.Done(width, height, "PCI bridge tree");
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ShowSvg(const sSystemView& view) {
  std::vector<std::pair<std::string, std::string>> files;
  std::set<std::string> names;
  for (size_t i = 0; i < view.chassis.size(); ++i) {
    const sChassisView& c = view.chassis[i];
    std::string name = c.number != kNoNumber ? "chassis-" + std::to_string(c.number) + ".svg"
                                             : "chassis-at-" + std::to_string(i + 1) + ".svg";
    if (!names.insert(name).second)
      name = "chassis-at-" + std::to_string(i + 1) + ".svg";
    files.push_back({name, ChassisSvg(c)});
  }
  files.push_back({"pci-bridges.svg", BridgeTreeSvg(view)});
  return files;
}

}  // namespace pxiconf
