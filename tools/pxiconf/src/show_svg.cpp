// Pictures of the PXI system: each chassis (slots with their modules and link widths, trigger
// buses as spans over their slots, trigger bridges, routed lines) and the PCI bridge tree.
//
// The layout is computed from the texts: every box is made wide (or tall) enough for what it
// holds, and the picture as wide as its widest part. Names that would make a box unreasonably
// large are shortened with an ellipsis; the full text is then the text's <title> (a browser
// shows it as a tooltip). Text widths are estimated from the advance widths of DejaVu Sans Bold,
// the widest of the fonts the pictures ask for, so that an estimate is never short.
//
// Each box is a <g class="box"> whose first child is its <rect>; the texts and boxes inside the
// group belong to that box. The browser test relies on this to check that no text leaves its
// box.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "common.h"
#include "show.h"

namespace pxiconf {

namespace {

// Advance widths of DejaVu Sans Bold for ' ' to '~', in thousandths of the font size.
constexpr unsigned short kBoldWidths[95] = {
    348,  456, 521, 838, 696, 1002, 872, 306,  457, 457, 523, 838, 380, 415,  380, 365,
    696,  696, 696, 696, 696, 696,  696, 696,  696, 696, 400, 400, 838, 838,  838, 580,
    1000, 774, 762, 734, 830, 683,  683, 821,  837, 372, 372, 775, 637, 995,  837, 850,
    733,  850, 770, 720, 682, 812,  774, 1103, 771, 724, 725, 457, 365, 457,  838, 500,
    500,  675, 716, 593, 716, 678,  435, 716,  712, 343, 343, 665, 343, 1042, 712, 687,
    716,  716, 493, 595, 478, 712,  652, 924,  645, 652, 582, 712, 365, 712,  838};
constexpr double kMonoWidth = 0.603;  // DejaVu Sans Mono, every character
// Above and below the baseline, of the font size (DejaVu Sans: 0.928 and 0.236).
constexpr double kAscent = 0.93, kDescent = 0.24;
const char* const kEllipsis = "\xE2\x80\xA6";

// The characters of a UTF-8 text, each as its bytes (a stray byte counts as one character).
std::vector<std::string> Characters(const std::string& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    size_t n = 1;
    auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0xF0)
      n = 4;
    else if (b >= 0xE0)
      n = 3;
    else if (b >= 0xC0)
      n = 2;
    n = std::min(n, s.size() - i);
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
        n = k;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

double CharWidth(const std::string& ch, bool mono) {
  if (mono)
    return kMonoWidth;
  auto b = static_cast<unsigned char>(ch[0]);
  if (ch.size() == 1 && b >= 0x20 && b < 0x7F)
    return kBoldWidths[b - 0x20] / 1000.0;
  return 1.0;  // anything else: a full em, more than most glyphs take
}

double TextWidth(const std::string& s, double size, bool mono = false) {
  double w = 0;
  for (const std::string& ch : Characters(s))
    w += CharWidth(ch, mono);
  return w * size;
}

// `s`, or its longest start that fits `maxWidth` with an ellipsis after it.
std::string Shorten(const std::string& s, double size, double maxWidth, bool mono = false) {
  if (TextWidth(s, size, mono) <= maxWidth)
    return s;
  std::string out;
  double w = CharWidth(kEllipsis, false) * size;
  for (const std::string& ch : Characters(s)) {
    double c = CharWidth(ch, mono) * size;
    if (w + c > maxWidth)
      break;
    out += ch;
    w += c;
  }
  while (!out.empty() && out.back() == ' ')
    out.pop_back();
  return out + kEllipsis;
}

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

// A number as the host stores it; 0xFFFFFFFF is the host's "no value".
std::string Num(uint32_t v) {
  return v == 0xFFFFFFFF ? "none" : std::to_string(v);
}

struct sFont {
  double size = 12;
  bool bold = false, mono = false;
  std::string attributes;  // more attributes of the <text>, each with a leading blank
};

class Svg {
 public:
  // A box: the <rect> and what follows until CloseBox belong together.
  void OpenBox(double x, double y, double w, double h, const std::string& fill,
               const std::string& stroke, double rx = 0) {
    body_ += "<g class=\"box\">\n";
    Rect(x, y, w, h, fill, stroke, rx);
  }
  void CloseBox() { body_ += "</g>\n"; }
  void Rect(double x, double y, double w, double h, const std::string& fill,
            const std::string& stroke, double rx = 0) {
    body_ += "<rect x=\"" + N(x) + "\" y=\"" + N(y) + "\" width=\"" + N(w) + "\" height=\"" + N(h) +
             "\" rx=\"" + N(rx) + "\" fill=\"" + fill + "\" stroke=\"" + stroke + "\"/>\n";
  }
  void Line(double x1, double y1, double x2, double y2, const std::string& stroke) {
    body_ += "<line x1=\"" + N(x1) + "\" y1=\"" + N(y1) + "\" x2=\"" + N(x2) + "\" y2=\"" + N(y2) +
             "\" stroke=\"" + stroke + "\"/>\n";
  }
  // A text at most `maxWidth` wide (0: any width); a longer one is shortened and keeps its full
  // text as its <title>.
  void Text(double x, double y, const std::string& text, const sFont& font,
            const std::string& anchor = "start", double maxWidth = 0) {
    std::string shown = maxWidth > 0 ? Shorten(text, font.size, maxWidth, font.mono) : text;
    body_ += "<text x=\"" + N(x) + "\" y=\"" + N(y) + "\" font-size=\"" + N(font.size) +
             "\" text-anchor=\"" + anchor + "\"" + (font.bold ? " font-weight=\"bold\"" : "") +
             (font.mono ? " font-family=\"DejaVu Sans Mono, monospace\"" : "") + font.attributes +
             ">" + (shown != text ? "<title>" + Esc(text) + "</title>" : "") + Esc(shown) +
             "</text>\n";
  }
  std::string Done(double w, double h, const std::string& title) const {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           N(w) + "\" height=\"" + N(h) + "\" viewBox=\"0 0 " + N(w) + " " + N(h) +
           "\" font-family=\"DejaVu Sans, Arial, sans-serif\">\n"
           "<title>" +
           Esc(title) +
           "</title>\n"
           "<rect class=\"canvas\" x=\"0\" y=\"0\" width=\"" +
           N(w) + "\" height=\"" + N(h) + "\" fill=\"white\"/>\n" + body_ + "</svg>\n";
  }

 private:
  std::string body_;
};

double Width(const std::string& s, const sFont& f) {
  return TextWidth(s, f.size, f.mono);
}

sFont Font(double size, bool bold = false, const std::string& attributes = std::string()) {
  sFont f;
  f.size = size;
  f.bold = bold;
  f.attributes = attributes;
  return f;
}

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
    parts.push_back("x" + Num(w[i]));
  return Join(parts, " ");
}

// Texts of the parts that are joined with ", " into lines at most `maxWidth` wide.
std::vector<std::string> Wrap(const std::vector<std::string>& parts, const sFont& font,
                              double maxWidth) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string piece = parts[i] + (i + 1 < parts.size() ? "," : "");
    std::string joined = line.empty() ? piece : line + " " + piece;
    if (!line.empty() && Width(joined, font) > maxWidth) {
      lines.push_back(line);
      line = piece;
    } else {
      line = joined;
    }
  }
  if (!line.empty())
    lines.push_back(line);
  return lines;
}

// The longest a module's model or vendor may run along its slot before it is shortened.
constexpr double kModuleTextMax = 260;
// The longest a chassis model, vendor or PCI bridge name may be before it is shortened.
constexpr double kNameMax = 420;

// What a slot shows below its module: its link widths and a second line.
struct sSlotTexts {
  const sSlotView* slot = nullptr;
  std::string label, links, second;
};

std::string ChassisSvg(const sChassisView& c) {
  // Slots: the chassis's slot list, and every slot object (a PXI-1 chassis has only the list).
  std::vector<uint32_t> numbers = ParseSlotList(c.slotList);
  for (const sSlotView& s : c.slots)
    if (std::find(numbers.begin(), numbers.end(), s.number) == numbers.end())
      numbers.push_back(s.number);
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  auto position = [&](uint32_t n) {
    return static_cast<size_t>(std::find(numbers.begin(), numbers.end(), n) - numbers.begin());
  };

  const sFont numberFont = Font(14, true), labelFont = Font(10, false, " fill=\"#333\""),
              smallFont = Font(9), modelFont = Font(11),
              vendorFont = Font(9, false, " fill=\"#666\"");
  const double left = 20, frameTop = 58, top = 64, pad = 6;

  // Every slot's texts; the slot pitch fits the widest of them.
  std::vector<sSlotTexts> texts;
  double pitch = 74, moduleH = 0;
  for (uint32_t n : numbers) {
    sSlotTexts t;
    for (const sSlotView& v : c.slots)
      if (v.number == n)
        t.slot = &v;
    double w = Width(Num(n), numberFont);
    if (const sSlotView* s = t.slot) {
      t.label = StyleOf(s->type).label;
      t.links = s->systemSlot ? Widths(s->systemLinkWidths.data(), 4)
                              : Widths(s->peripheralLinkWidths.data(), 2);
      if (s->systemSlot)
        t.second = s->controllerStyle == 1 ? "embedded" : s->controllerStyle == 2 ? "extender" : "";
      else if (s->moduleLinkWidthMax)
        t.second =
            "module x" + Num(s->moduleLinkWidthNegotiated) + "/x" + Num(s->moduleLinkWidthMax);
      w = std::max(
          {w, Width(t.label, labelFont), Width(t.links, smallFont), Width(t.second, smallFont)});
      if (!s->moduleModel.empty())
        moduleH = std::max({moduleH, Width(s->moduleModel, modelFont) + 16,
                            Width(s->moduleVendor, vendorFont) + 16});
    }
    pitch = std::max(pitch, w + 2 * pad + 6);
    texts.push_back(t);
  }
  moduleH = std::clamp(moduleH, 140.0, kModuleTextMax + 16);
  bool slotData = !c.slots.empty();
  // With slot objects: number, type, module, link widths; with the list alone: the numbers.
  const double slotH = slotData ? 44 + moduleH + 44 : 30;

  // Trigger buses: a bus box holds its label and eight line boxes; the slot pitch grows so that
  // the box of the bus over the fewest slots still holds them.
  const sFont busFont = Font(11, true), lineFont = Font(10);
  struct sBusSpan {
    const sTriggerBusView* bus;
    size_t first, last;  // slot positions; first > last: the bus has no known slots
    double x1 = 0, x2 = 0;
    int row = 0;
  };
  std::vector<sBusSpan> buses;
  double busMinW = 0;
  for (const sTriggerBusView& t : c.triggerBuses) {
    std::string label = "trigger bus " + Num(t.number);
    double need = std::max(Width(label, busFont), 8 * 17.0 - 2) + 2 * pad;
    busMinW = std::max(busMinW, need);
    sBusSpan span{&t, 1, 0};
    for (uint32_t n : ParseSlotList(t.slotList)) {
      size_t p = position(n);
      if (p == numbers.size())
        continue;
      span.first = span.first > span.last ? p : std::min(span.first, p);
      span.last = span.first > span.last ? p : std::max(span.last, p);
    }
    if (span.first <= span.last)
      pitch = std::max(pitch, (need + 6) / static_cast<double>(span.last - span.first + 1));
    buses.push_back(span);
  }
  const double slotsW = pitch * static_cast<double>(numbers.size()) - 6;
  double contentRight = left + (numbers.empty() ? 0 : slotsW);
  for (sBusSpan& b : buses) {
    if (b.first <= b.last) {
      b.x1 = left + pitch * static_cast<double>(b.first);
      b.x2 = left + pitch * static_cast<double>(b.last + 1) - 6;
    } else {
      b.x1 = left;
      b.x2 = left + std::max(slotsW, busMinW);
    }
    contentRight = std::max(contentRight, b.x2);
  }
  // Buses whose spans meet go into rows of their own.
  int rows = 0;
  for (size_t i = 0; i < buses.size(); ++i) {
    std::set<int> taken;
    for (size_t k = 0; k < i; ++k)
      if (buses[k].x1 < buses[i].x2 + 3 && buses[i].x1 < buses[k].x2 + 3)
        taken.insert(buses[k].row);
    while (taken.count(buses[i].row))
      ++buses[i].row;
    rows = std::max(rows, buses[i].row + 1);
  }

  // Trigger bridges: one box each (its buses, the lines it drives either way), placed between
  // the spans of the buses it joins and pushed right where they would meet.
  const sFont bridgeFont = Font(10, true), routeFont = Font(9, false, " fill=\"#b03030\"");
  struct sBridgeBox {
    const sTriggerBridgeView* bridge;
    std::vector<std::string> lines;
    double x = 0, w = 0;
  };
  std::vector<sBridgeBox> bridges;
  auto spanOf = [&](uint32_t bus) -> const sBusSpan* {
    for (const sBusSpan& b : buses)
      if (b.bus->number == bus)
        return &b;
    return nullptr;
  };
  double bridgesH = 0;
  std::vector<std::pair<double, size_t>> order;
  for (const sTriggerBridgeView& b : c.triggerBridges) {
    sBridgeBox box{
        &b, {"bridge " + Num(b.index) + ": bus " + Num(b.firstBus) + " - " + Num(b.secondBus)}};
    std::vector<std::string> toFirst, toSecond;
    for (uint32_t i = 0; i < 8; ++i) {
      if (b.toFirst[i] & 0x10)
        toFirst.push_back(std::to_string(i));
      if (b.toSecond[i] & 0x10)
        toSecond.push_back(std::to_string(i));
    }
    if (!toFirst.empty())
      box.lines.push_back("\xE2\x86\x90 lines " + Join(toFirst, ",") + " to bus " +
                          Num(b.firstBus));
    if (!toSecond.empty())
      box.lines.push_back("lines " + Join(toSecond, ",") + " to bus " + Num(b.secondBus) +
                          " \xE2\x86\x92");
    box.w = Width(box.lines[0], bridgeFont);
    for (size_t i = 1; i < box.lines.size(); ++i)
      box.w = std::max(box.w, Width(box.lines[i], routeFont));
    box.w += 2 * pad;
    bridgesH = std::max(bridgesH, 8 + 13.0 * static_cast<double>(box.lines.size()));
    const sBusSpan *a = spanOf(b.firstBus), *z = spanOf(b.secondBus);
    double center = a && z ? (a->x2 + z->x1) / 2 : left + 80.0 * bridges.size();
    order.push_back({center - box.w / 2, bridges.size()});
    bridges.push_back(box);
  }
  std::sort(order.begin(), order.end());
  double nextX = left;
  for (const auto& [x, i] : order) {
    bridges[i].x = std::max(x, nextX);
    nextX = bridges[i].x + bridges[i].w + 8;
    contentRight = std::max(contentRight, bridges[i].x + bridges[i].w);
  }

  // The legend of the line colours and the routed lines, wrapped to the width of the picture.
  const sFont legendFont = Font(11, false, " fill=\"#333\""),
              noteFont = Font(11, false, " fill=\"#555\"");
  std::vector<std::string> routed;
  for (uint32_t i = 0; i < 8; ++i)
    if (c.routingSource[i])
      routed.push_back("PXI_Trig" + std::to_string(i) + " from bus " + Num(c.routingSource[i]));
  std::vector<std::string> legend;
  if (c.triggerBuses.empty()) {
    legend.push_back("no trigger buses");
  } else {
    legend.push_back("lines: white dynamic, yellow static, red routed");
    if (routed.empty()) {
      legend.back() += "; no line is routed";
    } else {
      routed.front() = "routed: " + routed.front();
      double wrapW = std::max(contentRight - left, 360.0);
      for (const std::string& line : Wrap(routed, legendFont, wrapW))
        legend.push_back(line);
    }
  }
  for (const std::string& line : legend)
    contentRight = std::max(contentRight, left + Width(line, legendFont));
  std::vector<std::string> notes;
  if (numbers.empty()) {
    notes.push_back("no slot data: pxisys.ini and pxiesys.ini list no slots of this chassis");
    if (c.number == kNoNumber)
      notes.push_back("unidentified: give it a number, model and vendor with pxiconf set");
  } else if (!slotData) {
    notes.push_back(
        c.pxiExpress()
            ? "slot numbers only: pxiesys.ini describes none of these slots"
            : "slot numbers only: pxisys.ini gives no slot types, modules or link widths");
  }
  for (const std::string& line : notes)
    contentRight = std::max(contentRight, left + 12 + Width(line, noteFont));

  // The header may run as wide as the picture, and at least 720 (then it is shortened).
  const sFont titleFont = Font(17, true), subFont = Font(12, false, " fill=\"#555\"");
  std::string title = c.Label() + ": " + (c.model.empty() ? std::string("(no model)") : c.model) +
                      (c.vendor.empty() ? std::string() : " (" + c.vendor + ")");
  std::string sub = std::string(c.pxiExpress() ? "PXI Express" : "PXI") +
                    (c.serialNumber.empty() ? std::string() : ", serial " + c.serialNumber) +
                    (c.slotPathKey.empty() ? std::string() : ", entry bridge " + c.slotPathKey);
  double headerMax = std::max(contentRight - left, 720.0);
  contentRight = std::max({contentRight, left + std::min(Width(title, titleFont), headerMax),
                           left + std::min(Width(sub, subFont), headerMax)});

  Svg svg;
  svg.Text(left, 26, title, titleFont, "start", headerMax);
  svg.Text(left, 46, sub, subFont, "start", headerMax);
  double y = frameTop;
  if (!numbers.empty()) {
    svg.OpenBox(left - 6, frameTop, slotsW + 12, slotH + 12, "#fafafa", "#888", 6);
    for (size_t i = 0; i < numbers.size(); ++i) {
      const sSlotTexts& t = texts[i];
      const sSlotView* s = t.slot;
      double x = left + pitch * static_cast<double>(i), w = pitch - 6, cx = x + w / 2;
      svg.OpenBox(x, top, w, slotH, StyleOf(s ? s->type : 0).fill, "#666", 3);
      svg.Text(cx, top + 18, Num(numbers[i]), numberFont, "middle");
      if (s) {
        svg.Text(cx, top + 34, t.label, labelFont, "middle");
        if (!s->moduleModel.empty()) {
          // Model and vendor run upwards along the slot, side by side.
          double mx = x + 8, mw = w - 16, my = top + 44, cy = my + moduleH / 2;
          svg.OpenBox(mx, my, mw, moduleH, "#ffffff", "#4a6fa5", 2);
          bool vendor = !s->moduleVendor.empty();
          double bx = vendor ? cx - 2 : cx + (kAscent - kDescent) / 2 * modelFont.size;
          auto rotated = [&](const sFont& f, double at) {
            sFont r = f;
            r.attributes += " transform=\"rotate(-90 " + N(at) + " " + N(cy) + ")\"";
            return r;
          };
          svg.Text(bx, cy, s->moduleModel, rotated(modelFont, bx), "middle", moduleH - 16);
          if (vendor)
            svg.Text(bx + 12, cy, s->moduleVendor, rotated(vendorFont, bx + 12), "middle",
                     moduleH - 16);
          svg.CloseBox();
        }
        svg.Text(cx, top + slotH - 24, t.links, smallFont, "middle");
        if (!t.second.empty())
          svg.Text(cx, top + slotH - 10, t.second, smallFont, "middle");
      }
      svg.CloseBox();
    }
    svg.CloseBox();
    y = frameTop + slotH + 12;
  }
  if (!notes.empty()) {
    double h = 10 + 16.0 * static_cast<double>(notes.size());
    double w = 0;
    for (const std::string& line : notes)
      w = std::max(w, Width(line, noteFont));
    svg.OpenBox(left - 6, y + 10, w + 18, h, "#fff8e1", "#c9a227", 4);
    for (size_t i = 0; i < notes.size(); ++i)
      svg.Text(left + 6, y + 10 + 19 + 16.0 * static_cast<double>(i), notes[i],
               i == 0 ? Font(11, true, " fill=\"#555\"") : noteFont);
    svg.CloseBox();
    y += 10 + h;
  }

  // Trigger buses as spans over their slots, with each line's reservation.
  y += 18;
  for (const sBusSpan& b : buses) {
    const sTriggerBusView& t = *b.bus;
    double by = y + 54.0 * b.row;
    svg.OpenBox(b.x1, by, b.x2 - b.x1, 46, "#eef4ea", "#5a8f4a", 4);
    svg.Text(b.x1 + pad, by + 15, "trigger bus " + Num(t.number), busFont);
    for (uint32_t i = 0; i < 8; ++i) {
      double lx = b.x1 + pad + 17 * i, ly = by + 22;
      eReservation r = t.lines[i];
      const char* fill = r == eReservation::kStatic   ? "#f0b429"
                         : r == eReservation::kRouted ? "#d9534f"
                                                      : "#ffffff";
      svg.OpenBox(lx, ly, 15, 17, fill, "#777", 2);
      svg.Text(lx + 7.5, ly + 13, std::to_string(i), lineFont, "middle");
      svg.CloseBox();
    }
    svg.CloseBox();
  }
  y += 54.0 * rows;
  if (!bridges.empty()) {
    for (const sBridgeBox& b : bridges) {
      svg.OpenBox(b.x, y, b.w, bridgesH, "#fff7e6", "#c98a00", 4);
      for (size_t i = 0; i < b.lines.size(); ++i)
        svg.Text(b.x + pad, y + 14 + 13.0 * static_cast<double>(i), b.lines[i],
                 i == 0 ? bridgeFont : routeFont);
      svg.CloseBox();
    }
    y += bridgesH + 8;
  }
  y += 12;
  for (size_t i = 0; i < legend.size(); ++i)
    svg.Text(left, y + 16.0 * static_cast<double>(i), legend[i],
             c.triggerBuses.empty() ? noteFont : legendFont);
  double height = y + 16.0 * static_cast<double>(legend.size()) + 4;
  return svg.Done(contentRight + left, height, title);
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
  const double rowH = 34, indent = 34, top = 50, left = 20, pad = 8, gap = 16;
  sFont keyFont = Font(11, true);
  keyFont.mono = true;
  const sFont nameFont = Font(11), busFont = Font(10, false, " fill=\"#444\"");
  // Three columns in every box: slot path key, name, bus range, as wide as the widest of each.
  int maxDepth = 0;
  double keyW = 0, nameW = 0, busW = 0;
  auto busText = [](const sBridgeView& b) {
    return "bus " + Num(b.secondaryBus) + "-" + Num(b.subordinateBus);
  };
  for (const auto& r : rows) {
    maxDepth = std::max(maxDepth, r.second.first);
    keyW = std::max(keyW, Width(r.first->slotPathKey, keyFont));
    nameW = std::max(nameW, Width(r.first->name, nameFont));
    busW = std::max(busW, Width(busText(*r.first), busFont));
  }
  keyW = std::min(keyW, kNameMax);
  nameW = std::min(nameW, kNameMax);
  const double boxW = pad + keyW + gap + nameW + gap + busW + pad;
  Svg svg;
  const sFont titleFont = Font(17, true), noteFont = Font(11, false, " fill=\"#555\"");
  svg.Text(left, 28, "PCI bridge tree", titleFont);
  const std::string empty = "no bridges: run pxiconf refresh";
  if (rows.empty())
    svg.Text(left, top + 14, empty, Font(12));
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
    svg.OpenBox(x, y, boxW, 26, pxi ? "#ffe9c7" : "#eef2f8", pxi ? "#c98a00" : "#6b7fa3", 4);
    svg.Text(x + pad, y + 17, b.slotPathKey, keyFont, "start", keyW);
    svg.Text(x + pad + keyW + gap, y + 17, b.name, nameFont, "start", nameW);
    svg.Text(x + boxW - pad, y + 17, busText(b), busFont, "end");
    svg.CloseBox();
  }
  const std::string legend = "orange: PXI bridges (the entry of a chassis segment)";
  double width =
      left * 2 + std::max({indent * maxDepth + (rows.empty() ? 0 : boxW), Width(legend, noteFont),
                           Width("PCI bridge tree", titleFont), Width(empty, Font(12))});
  double height = top + rowH * static_cast<double>(std::max<size_t>(rows.size(), 1)) + 30;
  svg.Text(left, height - 12, legend, noteFont);
  return svg.Done(width, height, "PCI bridge tree");
}

// A chassis's picture is named after its number, else after its slot path key, with every
// character that is not safe in a file name replaced. A chassis whose number another one has
// already is named after its key.
std::vector<std::string> FileNamesOf(const sChassisView& c) {
  std::vector<std::string> names;
  if (c.number != kNoNumber)
    names.push_back("chassis-" + std::to_string(c.number));
  std::string key;
  for (char ch : c.slotPathKey.substr(0, 120)) {
    bool safe = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                ch == ',' || ch == '.' || ch == '_' || ch == '-';
    key += safe ? ch : '_';
  }
  names.push_back(key.empty() ? "chassis-unnamed" : "chassis-" + key);
  return names;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ShowSvg(const sSystemView& view) {
  std::vector<std::pair<std::string, std::string>> files;
  std::set<std::string> names = {"pci-bridges.svg"};
  for (const sChassisView& c : view.chassis) {
    std::vector<std::string> bases = FileNamesOf(c);
    std::string name;
    for (const std::string& base : bases)
      if (name.empty() && !names.count(base + ".svg"))
        name = base + ".svg";
    for (int k = 2; name.empty() || !names.insert(name).second; ++k)
      name = bases.back() + "-" + std::to_string(k) + ".svg";
    files.push_back({name, ChassisSvg(c)});
  }
  files.push_back({"pci-bridges.svg", BridgeTreeSvg(view)});
  return files;
}

}  // namespace pxiconf
