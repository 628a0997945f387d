#include <cstdio>

#include "show.h"

namespace pxiconf {

namespace {

// A small writer of pretty JSON: two-space indents, keys in the order written.
class Json {
 public:
  void Open(char bracket, const char* key = nullptr) {
    Key(key);
    out_ += bracket;
    first_.push_back(true);
  }
  void Close(char bracket) {
    bool empty = first_.back();
    first_.pop_back();
    if (!empty)
      NewLine();
    out_ += bracket;
  }
  void String(const char* key, const std::string& s) {
    Key(key);
    Raw(s);
  }
  void Number(const char* key, int64_t n) {
    Key(key);
    out_ += std::to_string(n);
  }
  void Bool(const char* key, bool b) {
    Key(key);
    out_ += b ? "true" : "false";
  }
  void Null(const char* key) {
    Key(key);
    out_ += "null";
  }
  std::string Take() { return out_ + "\n"; }

 private:
  void Raw(const std::string& s) {
    out_ += '"';
    for (unsigned char c : s) {
      if (c == '"' || c == '\\') {
        out_ += '\\';
        out_ += static_cast<char>(c);
      } else if (c < 0x20) {
        char b[8];
        std::snprintf(b, sizeof b, "\\u%04x", c);
        out_ += b;
      } else {
        out_ += static_cast<char>(c);
      }
    }
    out_ += '"';
  }
  void NewLine() {
    out_ += '\n';
    out_.append(2 * first_.size(), ' ');
  }
  void Key(const char* key) {
    if (!first_.empty()) {
      if (!first_.back())
        out_ += ',';
      first_.back() = false;
      NewLine();
    }
    if (key) {
      Raw(key);
      out_ += ": ";
    }
  }
  std::string out_;
  std::vector<bool> first_;
};

void Numbers(Json& j, const char* key, const uint32_t* values, size_t n) {
  j.Open('[', key);
  for (size_t i = 0; i < n; ++i)
    j.Number(nullptr, values[i]);
  j.Close(']');
}

void Bridge(Json& j, const sBridgeView& b) {
  j.Open('{');
  j.String("id", zvshost::GuidText(b.id));
  j.String("slotPathKey", b.slotPathKey);
  j.String("name", b.name);
  j.Number("secondaryBus", b.secondaryBus);
  j.Number("subordinateBus", b.subordinateBus);
  j.Number("flags", b.flags);
  j.Bool("pxi", b.pxi());
  j.Number("segmentInfo", b.segmentInfo);
  j.Open('[', "children");
  for (const sBridgeView& c : b.children)
    Bridge(j, c);
  j.Close(']');
  j.Close('}');
}

}  // namespace

std::string ShowJson(const sSystemView& v) {
  Json j;
  j.Open('{');
  j.String("format", "pxiconf.show/1");
  if (!v.present) {
    j.Null("system");
    j.Close('}');
    return j.Take();
  }
  j.Open('{', "system");
  j.String("id", zvshost::GuidText(v.id));
  j.String("name", v.name);
  j.Open('{', "controller");
  j.String("model", v.controllerModel);
  j.String("vendor", v.controllerVendor);
  j.Bool("embedded", v.embeddedController != 0);
  j.String("slotPathKey", v.controllerSlotPathKey);
  j.Close('}');
  j.String("descriptionString", v.descriptionString);
  j.Open('[', "chassis");
  for (const sChassisView& c : v.chassis) {
    j.Open('{');
    j.String("id", zvshost::GuidText(c.id));
    if (c.number == kNoNumber)
      j.Null("number");
    else
      j.Number("number", c.number);
    j.String("model", c.model);
    j.String("vendor", c.vendor);
    j.String("serialNumber", c.serialNumber);
    j.String("slotPathKey", c.slotPathKey);
    j.String("origin", c.origin);
    j.Number("flags", c.flags);
    j.Bool("pxiExpress", c.pxiExpress());
    j.Bool("confirmed", c.confirmed());
    if (c.entrySlot < 0)
      j.Null("entrySlot");
    else
      j.Number("entrySlot", c.entrySlot);
    j.String("slotList", c.slotList);
    j.String("busSegmentList", c.busSegmentList);
    j.Open('[', "slots");
    for (const sSlotView& s : c.slots) {
      j.Open('{');
      j.String("id", zvshost::GuidText(s.id));
      j.Number("number", s.number);
      j.Number("type", s.type);
      j.String("typeName", s.typeName);
      j.String("kind", s.systemSlot ? "system" : "peripheral");
      j.String("moduleModel", s.moduleModel);
      j.String("moduleVendor", s.moduleVendor);
      j.Number("moduleInstance", static_cast<int32_t>(s.moduleInstance));
      if (s.systemSlot) {
        Numbers(j, "linkWidths", s.systemLinkWidths.data(), 4);
        Numbers(j, "controllerLinkWidths", s.controllerLinkWidths.data(), 4);
        j.String("controllerStyle", s.controllerStyle == 1   ? "embedded"
                                    : s.controllerStyle == 2 ? "extender"
                                                             : "none");
      } else {
        Numbers(j, "linkWidths", s.peripheralLinkWidths.data(), 2);
        Numbers(j, "linkOrigins", s.linkOrigins.data(), 2);
        j.Number("moduleLinkWidthMax", s.moduleLinkWidthMax);
        j.Number("moduleLinkWidthNegotiated", s.moduleLinkWidthNegotiated);
      }
      j.Close('}');
    }
    j.Close(']');
    j.Open('[', "triggerBuses");
    for (const sTriggerBusView& t : c.triggerBuses) {
      j.Open('{');
      j.String("id", zvshost::GuidText(t.id));
      j.Number("number", t.number);
      j.String("slotList", t.slotList);
      j.Open('[', "lines");
      for (eReservation r : t.lines)
        j.String(nullptr, ReservationName(r));
      j.Close(']');
      j.Close('}');
    }
    j.Close(']');
    j.Open('[', "triggerBridges");
    for (const sTriggerBridgeView& b : c.triggerBridges) {
      j.Open('{');
      j.String("id", zvshost::GuidText(b.id));
      j.Number("index", b.index);
      j.Number("firstBus", b.firstBus);
      j.Number("secondBus", b.secondBus);
      j.Close('}');
    }
    j.Close(']');
    Numbers(j, "routing", c.routingSource.data(), 8);
    j.Close('}');
  }
  j.Close(']');
  j.Open('[', "bridges");
  for (const sBridgeView& b : v.bridgeTree)
    Bridge(j, b);
  j.Close(']');
  j.Close('}');
  j.Close('}');
  return j.Take();
}

}  // namespace pxiconf
