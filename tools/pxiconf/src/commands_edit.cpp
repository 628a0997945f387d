// The user's edits (set, reserve, route) and provider commands (send): each reaches the expert
// as the host delivers it, and pxiconf prints the answer and what followed.
#include <cstdio>
#include <functional>
#include <map>

#include "codes.h"
#include "commands.h"
#include "common.h"
#include "diff.h"
#include "host/host_schema.h"
#include "model.h"
#include "root.h"
#include "zvshost/event.h"

namespace pxiconf {

namespace {

struct sChange {
  GUID object{};
  uint32_t attr = 0;
  zvshost::Value value;
  std::string description;  // "chassis 1 model: "A" -> "B""
};

// A host session that has started as a host does: the module loaded and, unless the user asked
// not to, refreshed once (the expert does its first-refresh work then, not in the middle of an
// edit).
void StartHost(Session& s, const sInvocation& in) {
  s.StartModule(in.module);
  if (in.Has("--no-refresh"))
    return;
  std::vector<zvshost::Object> before = Snapshot(s.db());
  s.expert()->Refresh(s.host().configuration(), 0);
  sDiffSummary summary;
  DiffText(before, Snapshot(s.db()), s.db().schema(), true, &summary);
  Print("refreshed first: %s\n", SummaryText(summary).c_str());
}

const sChassisView& FindChassis(const sSystemView& view, const std::string& which) {
  if (!view.present)
    throw Failure(kExitRefused, "there is no PXI system in the host database yet",
                  "run pxiconf refresh first");
  std::vector<std::string> known;
  for (const sChassisView& c : view.chassis) {
    known.push_back(c.number == kNoNumber ? "@" + c.slotPathKey : std::to_string(c.number));
    if (!which.empty() && which[0] == '@') {
      if (c.slotPathKey == which.substr(1))
        return c;
    } else if (which.size() > 30 && which.find('-') != std::string::npos) {
      GUID id;
      if (zvshost::ParseGuid(which, &id) && id == c.id)
        return c;
    } else if (c.number != kNoNumber && std::to_string(c.number) == which) {
      return c;
    }
  }
  throw Failure(kExitUsage, "there is no chassis " + which,
                known.empty() ? "the PXI system has no chassis"
                              : "the chassis are: " + Join(known, " ") +
                                    " (a number, @KEY of its slot path key, or its identifier)");
}

uint32_t ParseNumber(const std::string& text, const char* what) {
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (text.empty() || *end || v > 0xFFFFFFFFull || text[0] == '-')
    throw Failure(kExitUsage, std::string(what) + " " + Quote(text) + " is not a number",
                  "give it in decimal or as 0x...");
  return static_cast<uint32_t>(v);
}

uint32_t ParseLine(const std::string& text) {
  std::string t = text;
  if (t.size() == 9 && SameNoCase(t.substr(0, 8), "PXI_Trig"))
    t = t.substr(8);
  if (t.size() == 1 && t[0] >= '0' && t[0] <= '7')
    return static_cast<uint32_t>(t[0] - '0');
  throw Failure(kExitUsage,
                "the trigger line " + Quote(text) + " is not 0 to 7 or PXI_Trig0 to PXI_Trig7");
}

std::string Show(const zvshost::Value& v) {
  switch (v.type) {
    case zvshost::AttrType::kString:
      return Quote(zvshost::Utf8FromUtf16(v.text));
    case zvshost::AttrType::kU32:
      return v.u32 == kNoNumber ? std::string("0xFFFFFFFF (none)") : std::to_string(v.u32);
    case zvshost::AttrType::kU32Array: {
      std::vector<std::string> parts;
      for (uint32_t n : v.u32s)
        parts.push_back(std::to_string(n));
      return "[" + Join(parts, " ") + "]";
    }
    default:
      return "?";
  }
}

// Applies the changes, notifies the expert and reports; a refused edit is not stored.
int DeliverEdit(Session& s, const std::vector<sChange>& changes, const std::string& refusalHint) {
  std::vector<zvshost::Object> base = Snapshot(s.db());
  std::string identBefore = s.IdentText();
  if (changes.empty()) {
    Print("nothing to change: the objects already say so\n");
    s.Save(base);
    return kExitOk;
  }
  std::map<GUID, std::vector<uint32_t>, zvshost::GuidLess> ids;
  std::vector<GUID> order;
  for (const sChange& c : changes) {
    zvshost::Value old;
    s.db().Get(c.object, c.attr, &old);
    zvshost::Status st = s.db().Set(c.object, c.attr, c.value);
    if (!st.ok())
      throw Failure(kExitDatabase, "the host refused to write " + c.description + ": " + st.what);
    Print("edit: %s: %s -> %s\n", c.description.c_str(), Show(old).c_str(), Show(c.value).c_str());
    if (!ids.count(c.object))
      order.push_back(c.object);
    ids[c.object].push_back(c.attr);
  }
  zvshost::ChangeList list;
  for (const GUID& id : order)
    list.Add(s.host().Object(id).get(), ids[id]);
  HRESULT hr = s.expert()->ObjectsChanged(0, 0, 0, nullptr, list.size(), list.records());
  if (hr < 0) {
    Print("the expert refused the edit: %s\n", CodeText(hr).c_str());
    if (!refusalHint.empty())
      Print("  %s\n", refusalHint.c_str());
    Print("nothing of the edit was stored\n");
    s.Save(base);
    return kExitRefused;
  }
  Print("the expert accepted the edit: %s\n", CodeText(hr).c_str());
  std::vector<zvshost::Object> after = Snapshot(s.db());
  sDiffSummary summary;
  std::string diff = DiffText(base, after, s.db().schema(), false, &summary);
  Print("host database: %s\n%s", SummaryText(summary).c_str(), diff.c_str());
  std::string identDiff = TextDiff(identBefore, s.IdentText());
  if (identDiff.empty())
    Print("pxiident.ini: unchanged\n");
  else
    Print("pxiident.ini:\n%s", identDiff.c_str());
  s.Save(after);
  return kExitOk;
}

}  // namespace

int CmdSet(const sInvocation& in) {
  if (in.args.size() != 3)
    throw Failure(kExitUsage, in.args.size() < 3 ? "missing argument" : "too many arguments",
                  "usage: pxiconf set CHASSIS number|model|vendor|serial VALUE");
  Session s(ResolveRoot(in.root), true);
  StartHost(s, in);
  sSystemView view = BuildSystemView(s.db());
  const sChassisView& c = FindChassis(view, in.args[0]);
  const std::string& field = in.args[1];
  const std::string& text = in.args[2];
  sChange change;
  change.object = c.id;
  std::string hint;
  if (field == "number") {
    change.attr = kAttrChassisNumber;
    change.value = zvshost::Value::U32(
        SameNoCase(text, "none") ? kNoNumber : ParseNumber(text, "the chassis number"));
    hint =
        "a chassis number must be 1 to 255 and not that of another chassis; a chassis with a\n"
        "  model can not go back to none";
  } else if (field == "model" || field == "vendor" || field == "serial") {
    change.attr = field == "model"    ? kAttrChassisModel
                  : field == "vendor" ? kAttrChassisVendor
                                      : kAttrChassisSerialNumber;
    change.value = zvshost::Value::String(zvshost::Utf16FromUtf8(text));
  } else {
    throw Failure(kExitUsage, "a chassis has no field " + Quote(field),
                  "the fields are: number, model, vendor, serial");
  }
  change.description = c.Label() + " " + (field == "serial" ? std::string("serial number") : field);
  return DeliverEdit(s, {change}, hint);
}

int CmdReserve(const sInvocation& in) {
  if (in.args.size() != 4)
    throw Failure(kExitUsage, in.args.size() < 4 ? "missing argument" : "too many arguments",
                  "usage: pxiconf reserve CHASSIS BUS LINE static|dynamic");
  const std::string& kind = in.args[3];
  if (kind != "static" && kind != "dynamic")
    throw Failure(kExitUsage, "a line is reserved static or dynamic, not " + Quote(kind),
                  "routed lines follow from pxiconf route");
  uint32_t busNumber = ParseNumber(in.args[1], "the trigger bus");
  uint32_t line = ParseLine(in.args[2]);
  Session s(ResolveRoot(in.root), true);
  StartHost(s, in);
  sSystemView view = BuildSystemView(s.db());
  const sChassisView& c = FindChassis(view, in.args[0]);
  std::vector<std::string> buses;
  for (const sTriggerBusView& t : c.triggerBuses) {
    buses.push_back(std::to_string(t.number));
    if (t.number != busNumber)
      continue;
    std::vector<uint32_t> r = t.reservations;
    if (r.size() < 8)
      r.resize(8, 0);
    uint32_t wanted = kind == "static" ? 1 : 0;
    std::vector<sChange> changes;
    if ((r[line] == 1) != (wanted == 1)) {
      r[line] = wanted;
      sChange change;
      change.object = t.id;
      change.attr = kAttrTriggerBusReservations;
      change.value = zvshost::Value::U32Array(r);
      change.description = c.Label() + " trigger bus " + std::to_string(t.number) +
                           " static reservations (PXI_Trig" + std::to_string(line) + " " + kind +
                           ")";
      changes.push_back(change);
    }
    return DeliverEdit(s, changes, "");
  }
  throw Failure(kExitUsage, c.Label() + " has no trigger bus " + in.args[1],
                buses.empty() ? c.Label() + " has no trigger buses"
                              : "its trigger buses are: " + Join(buses, " "));
}

int CmdRoute(const sInvocation& in) {
  if (in.args.size() != 3)
    throw Failure(kExitUsage, in.args.size() < 3 ? "missing argument" : "too many arguments",
                  "usage: pxiconf route CHASSIS LINE BUS|none");
  uint32_t line = ParseLine(in.args[1]);
  uint32_t source = SameNoCase(in.args[2], "none") ? 0 : ParseNumber(in.args[2], "the trigger bus");
  if (source > 3)
    throw Failure(kExitUsage, "a line is routed from trigger bus 1, 2 or 3, not " + in.args[2]);
  Session s(ResolveRoot(in.root), true);
  StartHost(s, in);
  sSystemView view = BuildSystemView(s.db());
  const sChassisView& c = FindChassis(view, in.args[0]);
  if (c.triggerBridges.size() < 2)
    throw Failure(
        kExitRefused,
        c.Label() + " has " + std::to_string(c.triggerBridges.size()) +
            " trigger bridges: routing needs two",
        "the expert gives trigger bridges only to a chassis that the PXI service library\n"
        "reports as able to route all eight lines (pxiconf hw routing CHASSIS on)");
  if (source) {
    bool listed = false;
    for (const sTriggerBusView& t : c.triggerBuses)
      listed |= t.number == source;
    if (!listed)
      throw Failure(kExitUsage, c.Label() + " has no trigger bus " + std::to_string(source));
  }
  // Directions per bridge (toward the first bus, toward the second), as the module reads them.
  bool want[4] = {false, false, false, false};  // b0 first, b0 second, b1 first, b1 second
  if (source == 3)
    want[0] = want[2] = true;
  else if (source == 2)
    want[0] = want[3] = true;
  else if (source == 1)
    want[1] = want[3] = true;
  std::vector<sChange> changes;
  for (int k = 0; k < 4; ++k) {
    const sTriggerBridgeView& b = c.triggerBridges[k / 2];
    bool toFirst = k % 2 == 0;
    uint32_t current = toFirst ? b.toFirst[line] : b.toSecond[line];
    uint32_t wanted = want[k] ? (current | 0x10u) : (current & ~0x10u);
    if (wanted == current)
      continue;
    sChange change;
    change.object = b.id;
    change.attr =
        (toFirst ? kAttrTriggerBridgeToFirstLine0 : kAttrTriggerBridgeToSecondLine0) + line;
    change.value = zvshost::Value::U32(wanted);
    change.description = c.Label() + " trigger bridge " + std::to_string(b.index) + " line " +
                         std::to_string(line) + " to " + (toFirst ? "first" : "second") + " bus";
    changes.push_back(change);
  }
  return DeliverEdit(s, changes, "");
}

int CmdSend(const sInvocation& in) {
  if (in.args.size() != 2)
    throw Failure(kExitUsage, in.args.size() < 2 ? "missing argument" : "too many arguments",
                  "usage: pxiconf send PROVIDER COMMAND [--object BRIDGE] [--values A B]");
  const std::string& provider = in.args[0];
  const std::string& command = in.args[1];
  Session s(ResolveRoot(in.root), true);
  StartHost(s, in);
  GUID object{};
  if (in.Has("--object")) {
    std::string which = in.Value("--object");
    bool found = false;
    if (!which.empty() && which[0] == '@') {
      for (const zvshost::Object* o : s.db().Objects())
        if (o->classId == kClassBridge &&
            Utf8(s.db(), o->id, kAttrBridgeSlotPathKey) == which.substr(1)) {
          object = o->id;
          found = true;
          break;
        }
    } else {
      found = zvshost::ParseGuid(which, &object);
    }
    if (!found)
      throw Failure(kExitUsage, "there is no bridge " + which,
                    "give @KEY of a bridge (pxiconf show lists them) or an object identifier");
  }
  std::vector<uint8_t> payload;
  if (command == "RmUpdateTimestamp") {
    uint64_t a = 0, b = 0;
    auto it = in.options.find("--values");
    if (it != in.options.end() && it->second.size() == 2) {
      a = std::strtoull(it->second[0].c_str(), nullptr, 0);
      b = std::strtoull(it->second[1].c_str(), nullptr, 0);
    }
    payload = zvshost::TimestampPayload(provider, command, a, b);
  } else {
    payload = zvshost::CommandPayload(provider, object, command);
  }
  std::vector<zvshost::Object> before = Snapshot(s.db());
  std::string identBefore = s.IdentText();
  auto event = zvshost::MakeEvent(1, 0, payload);
  HRESULT hr = s.expert()->HandleEvent(s.host().configuration(), event.get());
  Print("result: %s\n", CodeText(hr).c_str());
  std::vector<zvshost::Object> after = Snapshot(s.db());
  sDiffSummary summary;
  std::string diff = DiffText(before, after, s.db().schema(), false, &summary);
  Print("host database: %s\n%s", SummaryText(summary).c_str(), diff.c_str());
  std::string identDiff = TextDiff(identBefore, s.IdentText());
  if (identDiff.empty())
    Print("pxiident.ini: unchanged\n");
  else
    Print("pxiident.ini:\n%s", identDiff.c_str());
  s.Save(after);
  return hr < 0 ? kExitRefused : kExitOk;
}

}  // namespace pxiconf
