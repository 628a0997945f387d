// The user's edits (set, reserve, route) and provider commands (send): each reaches the expert
// as the host delivers it, and pxiconf prints the answer and what followed.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

#include "args.h"
#include "codes.h"
#include "commands.h"
#include "common.h"
#include "diff.h"
#include "host/host_schema.h"
#include "model.h"
#include "root.h"
#include "files/ini_file.h"
#include "files/pxi_paths.h"
#include "files/pxiesys_ini.h"
#include "zvshost/event.h"

namespace pxiconf {

namespace {

// One attribute write, prepared by a command and carried out by DeliverEdit. The description is
// used in the messages about the edit and takes no part in the write itself.
struct sChange {
  GUID object{};
  uint32_t attr = 0;
  zvshost::Value value;
  std::string description;  // "chassis 1 model: "A" -> "B""
};

// What a command started from: the host database and pxiident.ini before anything of the
// command ran, so that its report shows all that the command changed, the refresh first included.
struct sCommandStart {
  std::vector<zvshost::Object> objects;
  std::string ident;
};

// A host session that has started as a host does: the module loaded and, unless the user asked
// not to, refreshed once (the expert does its first-refresh work then, not in the middle of an
// edit).
sCommandStart StartHost(Session& s, const sInvocation& in) {
  SetOutputStyle(eOutputStyle::kDiff);
  // Taken before the module is loaded, so that whatever the first refresh does also shows in the
  // final report.
  sCommandStart start{Snapshot(s.db()), s.IdentText()};
  s.StartModule(in.module);
  if (in.Has("--no-refresh"))
    return start;
  s.expert()->Refresh(s.host().configuration(), 0);
  sDiffSummary summary;
  // Called only to fill the summary; the diff text it returns is dropped, because ReportChanges
  // prints the full differences later from the same starting point.
  DiffText(start.objects, Snapshot(s.db()), s.db().schema(), true, &summary);
  Print("refreshed first: %s\n", SummaryText(summary).c_str());
  return start;
}

// The host database's and pxiident.ini's changes since the command started.
void ReportChanges(Session& s, const sCommandStart& start,
                   const std::vector<zvshost::Object>& after) {
  // The caller passes the snapshot that it has just saved, so the report describes what was
  // stored.
  sDiffSummary summary;
  std::string diff = DiffText(start.objects, after, s.db().schema(), false, &summary);
  Print("host database: %s\n", SummaryText(summary).c_str());
  PrintText(diff);
  std::string identDiff = TextDiff(start.ident, s.IdentText());
  if (identDiff.empty()) {
    Print("pxiident.ini: unchanged\n");
  } else {
    Print("pxiident.ini:\n");
    PrintText(identDiff);
  }
}

// The stored type of the value picks the format. Class and attribute matter only for a single
// number, where U32Text uses them; an array with 0, 1 and 0 prints as [0 1 0].
std::string Show(const GUID& classId, uint32_t attr, const zvshost::Value& v) {
  switch (v.type) {
    case zvshost::AttrType::kString:
      return Quote(zvshost::Utf8FromUtf16(v.text));
    case zvshost::AttrType::kU32:
      return U32Text(classId, attr, v.u32);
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

// The trigger settings of a chassis that live in its trigger bus and bridge objects and are lost
// with them: each routed line and each static reservation, as people read them.
std::vector<std::string> TriggerSettings(const sChassisView& c) {
  std::vector<std::string> settings;
  for (size_t line = 0; line < 8; ++line)
    if (c.routingSource[line])
      settings.push_back("the route of PXI_Trig" + std::to_string(line) + " from bus " +
                         std::to_string(c.routingSource[line]));
  for (const sTriggerBusView& t : c.triggerBuses)
    for (size_t line = 0; line < 8; ++line)
      if (t.lines[line] == eReservation::kStatic)
        settings.push_back("the static reservation of PXI_Trig" + std::to_string(line) +
                           " on bus " + std::to_string(t.number));
  return settings;
}

// The pointer leads into the view and is valid only as long as the view is. Null also tells
// DeliverEdit that a change concerns something other than a chassis, such as a trigger bus or
// bridge, and so skips the chassis-only steps.
const sChassisView* ChassisById(const sSystemView& view, const GUID& id) {
  for (const sChassisView& c : view.chassis)
    if (c.id == id)
      return &c;
  return nullptr;
}

// Gives an all-zero class when the object is no longer in the database, which can happen once the
// expert has handled an edit.
GUID ClassOf(Session& s, const sChange& c) {
  const zvshost::Object* o = s.db().Find(c.object);
  return o ? o->classId : GUID{};
}

// Looks at the attribute number alone. Callers must also check that the object is a chassis, as
// both uses in DeliverEdit do.
bool RemovesTriggerObjects(const sChange& c) {
  return c.attr == kAttrChassisModel || c.attr == kAttrChassisVendor;
}

// What pxiesys.ini says of chassis `number` under `key` ("Model", "SerialNumber"), read as the
// module reads it; false when the file or the key is missing.
bool PxiesysText(uint32_t number, const char* key, std::string* text) {
  // Once created, the INI object is destroyed on the single way out, whether or not the file
  // loads.
  IniFile* ini = IniCreate();
  if (!ini)
    return false;
  bool found = false;
  if (IniLoad(ini, GetPxiesysIniPath().c_str()) >= 0) {
    int32_t result = 0;
    std::string section = "Chassis" + std::to_string(number);
    *text = tPxiesysIni::ReadText(ini, section.c_str(), key, result);
    // Use the text only when this is true: ReadText's return value is stored in it before the
    // result is known.
    found = result >= 0;
  }
  IniDestroy(ini);
  return found;
}

// Applies the changes, notifies the expert and reports the state the command leaves: what the
// expert kept, what it put back and what went with the edit. A refused edit is not stored. An
// edit that would remove routes or static reservations needs `force`.
int DeliverEdit(Session& s, const sCommandStart& start, const std::vector<sChange>& changes,
                const std::string& refusalHint, bool force) {
  // Taken after the first refresh and before the edit, unlike `start`, which is older. It is the
  // state stored when there is nothing to change or the edit is refused, so the refresh survives
  // without the edit.
  std::vector<zvshost::Object> base = Snapshot(s.db());
  if (changes.empty()) {
    // Reached when the command found the wanted values already in place. The expert is not
    // notified, but the refresh's results are still saved.
    Print("nothing to change: the objects already say so\n");
    s.Save(base);
    return kExitOk;
  }
  sSystemView before = BuildSystemView(s.db());
  // A Model or Vendor edit makes the expert delete the chassis's trigger buses and bridges (the
  // chassis synchronization makes new, empty ones): the user's routes and reservations go too.
  for (const sChange& c : changes) {
    // This loop runs before the first Set, so refusing here leaves the objects as the refresh made
    // them. Changes to buses and bridges find no chassis and pass.
    const sChassisView* chassis = ChassisById(before, c.object);
    if (!chassis || !RemovesTriggerObjects(c))
      continue;
    std::vector<std::string> lost = TriggerSettings(*chassis);
    if (lost.empty() || force)
      continue;
    s.Save(base);  // the refresh that ran first stays stored
    throw Failure(
        kExitRefused,
        "changing the " + AttributeName(kClassChassis, c.attr) + " of " + chassis->Label() +
            " removes its trigger buses and trigger bridges, and with them " + Join(lost, ", "),
        "nothing of the edit was stored; give --force to make it anyway");
  }
  // Attributes are grouped by object for the notification, and `order` keeps the sequence in which
  // objects first appear, which the map, sorted by GUID, would lose. Moving a route from bus 3 to
  // bus 1 makes four changes on two bridges, and so two Add calls with two attributes each.
  std::map<GUID, std::vector<uint32_t>, zvshost::GuidLess> ids;
  std::vector<GUID> order;
  for (const sChange& c : changes) {
    zvshost::Value old;
    // The old value must be read before Set replaces it, because the line printed below shows
    // both.
    s.db().Get(c.object, c.attr, &old);
    zvshost::Status st = s.db().Set(c.object, c.attr, c.value);
    if (!st.ok())
      throw Failure(kExitDatabase, "the host refused to write " + c.description + ": " + st.what);
    Print("edit: %s: %s -> %s\n", c.description.c_str(), Show(ClassOf(s, c), c.attr, old).c_str(),
          Show(ClassOf(s, c), c.attr, c.value).c_str());
    if (!ids.count(c.object))
      order.push_back(c.object);
    ids[c.object].push_back(c.attr);
  }
  zvshost::ChangeList list;
  for (const GUID& id : order)
    list.Add(s.host().Object(id).get(), ids[id]);
  // Sent once, after all the writes, so the expert finds the complete edit in the database when it
  // handles the first record.
  HRESULT hr = s.expert()->ObjectsChanged(0, 0, 0, nullptr, list.size(), list.records());
  // Only negative codes are refusals; S_FALSE, which is 1, counts as accepted. The edit is already
  // in the live database at this point, so `base` is saved instead of the current state.
  if (hr < 0) {
    s.Save(base);
    Print("the expert refused the edit: %s\n", CodeText(hr).c_str());
    if (!refusalHint.empty())
      Print("  %s\n", refusalHint.c_str());
    Print("nothing of the edit was stored\n");
    std::string identDiff = TextDiff(start.ident, s.IdentText());
    if (!identDiff.empty()) {
      Print("pxiident.ini (changed by the refresh first):\n");
      PrintText(identDiff);
    }
    return kExitRefused;
  }
  // Taken after the notification, so it includes what the expert itself wrote or deleted in
  // response.
  std::vector<zvshost::Object> after = Snapshot(s.db());
  s.Save(after);
  Print("the expert accepted the edit: %s\n", CodeText(hr).c_str());
  // The net effect: the expert may have written a value back in the same notification (the
  // chassis synchronization after the re-initialization), and what the edit took with it.
  sSystemView now = BuildSystemView(s.db());
  // Counts the changes that did not last, either because the value is different now or because the
  // object is gone. If this reaches the number of changes, the command ends as refused although
  // the expert accepted it.
  size_t putBack = 0;
  for (const sChange& c : changes) {
    zvshost::Value value;
    bool exists = s.db().Get(c.object, c.attr, &value).ok();
    if (exists && value == c.value)
      continue;
    ++putBack;
    if (exists)
      Print("the expert put back %s: %s\n", c.description.c_str(),
            Show(ClassOf(s, c), c.attr, value).c_str());
    else
      Print("the expert removed the object of %s\n", c.description.c_str());
  }
  for (const sChange& c : changes) {
    const sChassisView* was = ChassisById(before, c.object);
    const sChassisView* is = ChassisById(now, c.object);
    if (!was || !RemovesTriggerObjects(c))
      continue;
    // A chassis that no longer exists has kept nothing, so each of its former settings counts as
    // lost.
    std::vector<std::string> kept = is ? TriggerSettings(*is) : std::vector<std::string>();
    std::vector<std::string> lost;
    for (const std::string& setting : TriggerSettings(*was))
      if (std::find(kept.begin(), kept.end(), setting) == kept.end())
        lost.push_back(setting);
    if (!lost.empty())
      Print("removed with the trigger buses and bridges of %s: %s\n", was->Label().c_str(),
            Join(lost, ", ").c_str());
    // One pass is enough: the comparison covers the whole chassis rather than a single attribute,
    // so a further change of model or vendor would print the same list again.
    break;
  }
  // A chassis that pxiesys.ini describes gets its number, model, vendor and serial number from
  // the file at every refresh.
  for (const sChange& c : changes) {
    const sChassisView* is = ChassisById(now, c.object);
    if (!is || !is->pxiExpress())
      continue;
    zvshost::Value value;
    // An edit that was put back has been reported above, and a warning about the next refresh
    // would not apply to it.
    if (!s.db().Get(c.object, c.attr, &value).ok() || !(value == c.value))
      continue;
    const sChassisView* was = ChassisById(before, c.object);
    // The file still knows the chassis by its old number, so that number comes from the view built
    // before the edit and the label from the one built after it.
    if (c.attr == kAttrChassisNumber) {
      Print(
          "note: pxiesys.ini describes this chassis as chassis %s: the next refresh makes that "
          "chassis again from the file and removes %s\n",
          was ? std::to_string(was->number).c_str() : "?", is->Label().c_str());
      continue;
    }
    // The last case stands for the serial number because CmdSet, the one command that edits a
    // chassis, offers just number, model, vendor and serial, and number was handled above. A new
    // chassis field would need its own case here.
    const char* key = c.attr == kAttrChassisModel    ? "Model"
                      : c.attr == kAttrChassisVendor ? "Vendor"
                                                     : "SerialNumber";
    std::string fileValue;
    // The number is needed to form the section name: chassis 2 is read from Chassis2. The file's
    // text is converted to UTF-16 for the comparison because the attribute holds it that way.
    // Without a value in the file, or with an equal one, there is nothing to warn about.
    if (is->number != kNoNumber && PxiesysText(is->number, key, &fileValue) &&
        zvshost::Utf16FromUtf8(fileValue) != c.value.text)
      Print(
          "note: pxiesys.ini describes %s: the next refresh sets its %s back to %s (change %s in "
          "the file's section Chassis%u to keep it)\n",
          is->Label().c_str(), AttributeName(kClassChassis, c.attr).c_str(),
          Quote(fileValue).c_str(), key, is->number);
  }
  ReportChanges(s, start, after);
  // The exit code reflects what lasted: one surviving change is enough for success.
  if (putBack == changes.size()) {
    Print("nothing of the edit stays\n");
    return kExitRefused;
  }
  return kExitOk;
}

// The expert answers a command that it does not know under a provider that it knows with the
// event's own result, which reads as success: the user hears it before the command is sent.
void WarnOfUnknownCommand(const std::string& provider, const std::string& command) {
  // `commands` collects the names under the given provider, so if it is still empty after the
  // loop, the provider itself is unknown. Either way this only warns on stderr, and CmdSend goes
  // on to send the command.
  std::vector<std::string> commands, providers;
  for (const sProviderCommand& c : KnownProviderCommands()) {
    if (provider == c.provider) {
      if (command == c.command)
        return;
      commands.push_back(c.command);
    }
    // The table has one row per command, so a provider can come up several times; the search keeps
    // it to one mention.
    if (std::find(providers.begin(), providers.end(), Quote(c.provider)) == providers.end())
      providers.push_back(Quote(c.provider));
  }
  if (commands.empty())
    std::fprintf(stderr,
                 "pxiconf send: warning: the expert knows no provider %s\n"
                 "  the providers it knows: %s\n",
                 Quote(provider).c_str(), Join(providers, ", ").c_str());
  else
    std::fprintf(stderr,
                 "pxiconf send: warning: the expert knows no command %s of %s; its answer only\n"
                 "  says that the event arrived. The commands of %s: %s\n",
                 Quote(command).c_str(), Quote(provider).c_str(), Quote(provider).c_str(),
                 Join(commands, ", ").c_str());
}

}  // namespace

// The field name and the number are checked before a session is opened, so a mistyped argument
// does not load the module or run a refresh. The chassis can be looked up only afterwards, because
// the refresh may create it or change its number.
int CmdSet(const sInvocation& in) {
  ExpectArgs(in, 3, 3, "set CHASSIS number|model|vendor|serial VALUE [--no-refresh] [--force]");
  const std::string chassis = ChassisArgument(in.args[0]);
  if (in.args[1] != "number" && in.args[1] != "model" && in.args[1] != "vendor" &&
      in.args[1] != "serial")
    throw Failure(kExitUsage, "a chassis has no field " + Quote(in.args[1]),
                  "the fields are: number, model, vendor, serial");
  // "none" in any letter case keeps kNoNumber, the value for a chassis without a number.
  uint32_t number = kNoNumber;
  if (in.args[1] == "number" && !SameNoCase(in.args[2], "none"))
    number = ParseU32(in.args[2], "the chassis number");
  Session s(WritableRoot(in.root), true);
  sCommandStart start = StartHost(s, in);
  sSystemView view = BuildSystemView(s.db());
  // A reference into `view`, which must stay alive and unchanged for as long as `c` is used.
  const sChassisView& c = FindChassis(view, chassis);
  const std::string& field = in.args[1];
  const std::string& text = in.args[2];
  sChange change;
  change.object = c.id;
  // Printed only if the expert refuses, and left empty for the fields other than number.
  std::string hint;
  if (field == "number") {
    change.attr = kAttrChassisNumber;
    change.value = zvshost::Value::U32(number);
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
  // This is the only command that passes --force on, since it alone can change a model or vendor
  // and so remove trigger objects.
  return DeliverEdit(s, start, {change}, hint, in.Has("--force"));
}

int CmdReserve(const sInvocation& in) {
  ExpectArgs(in, 4, 4, "reserve CHASSIS BUS LINE static|dynamic [--no-refresh]");
  const std::string chassis = ChassisArgument(in.args[0]);
  const std::string& kind = in.args[3];
  if (kind != "static" && kind != "dynamic")
    throw Failure(kExitUsage, "a line is reserved static or dynamic, not " + Quote(kind),
                  "give static or dynamic; routed lines follow from pxiconf route");
  uint32_t busNumber = ParseU32(in.args[1], "the trigger bus");
  uint32_t line = ParseTriggerLine(in.args[2]);
  Session s(WritableRoot(in.root), true);
  sCommandStart start = StartHost(s, in);
  sSystemView view = BuildSystemView(s.db());
  const sChassisView& c = FindChassis(view, chassis);
  std::vector<std::string> buses;
  // Bus numbers are gathered on the way to the match. If none matches, the loop has seen every bus
  // and the error can list them all.
  for (const sTriggerBusView& t : c.triggerBuses) {
    buses.push_back(std::to_string(t.number));
    if (t.number != busNumber)
      continue;
    // A copy is edited because the attribute is one array for the whole bus: the other lines'
    // entries have to be written back along with the changed one.
    std::vector<uint32_t> r = t.reservations;
    if (r.size() < 8)
      r.resize(8, 0);
    uint32_t wanted = kind == "static" ? 1 : 0;
    std::vector<sChange> changes;
    // Only whether the entry is 1 matters. A line holding some other nonzero value is already not
    // static, so "dynamic" leaves it alone, while "static" replaces it with 1.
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
    // The list is empty when the line is already as wanted, and DeliverEdit then says that there
    // is nothing to change.
    return DeliverEdit(s, start, changes, "", false);
  }
  throw Failure(kExitUsage, c.Label() + " has no trigger bus " + in.args[1],
                buses.empty() ? c.Label() + " has no trigger buses"
                              : "its trigger buses are: " + Join(buses, " "));
}

int CmdRoute(const sInvocation& in) {
  ExpectArgs(in, 3, 3, "route CHASSIS LINE BUS|none [--no-refresh]");
  const std::string chassis = ChassisArgument(in.args[0]);
  uint32_t line = ParseTriggerLine(in.args[1]);
  // Zero can stand for "none" because the buses accepted here start at 1.
  uint32_t source = 0;  // none
  if (!SameNoCase(in.args[2], "none")) {
    source = ParseU32(in.args[2], "the trigger bus");
    if (source < 1 || source > 3)
      throw Failure(kExitUsage, "a line is routed from trigger bus 1, 2 or 3, not " + in.args[2],
                    "give the bus that drives the line, or none to stop routing it");
  }
  Session s(WritableRoot(in.root), true);
  sCommandStart start = StartHost(s, in);
  sSystemView view = BuildSystemView(s.db());
  const sChassisView& c = FindChassis(view, chassis);
  // The loop below uses triggerBridges[0] and [1], so fewer than two must be turned away first.
  if (c.triggerBridges.size() < 2)
    throw Failure(
        kExitRefused,
        c.Label() + " has " + std::to_string(c.triggerBridges.size()) +
            " trigger bridges: routing needs two",
        "the expert gives trigger bridges only to a chassis that the PXI service library\n"
        "reports as able to route all eight lines (pxiconf hw routing CHASSIS on)");
  // The earlier check covers only the range 1 to 3; this one asks whether the chassis really has
  // that bus. Removing a route needs no source and skips it.
  if (source) {
    bool listed = false;
    for (const sTriggerBusView& t : c.triggerBuses)
      listed |= t.number == source;
    if (!listed)
      throw Failure(kExitUsage, c.Label() + " has no trigger bus " + std::to_string(source),
                    "pxiconf show lists its trigger buses");
  }
  // Directions per bridge (toward the first bus, toward the second), as the module reads them.
  bool want[4] = {false, false, false, false};  // b0 first, b0 second, b1 first, b1 second
  // The signal has to travel away from the source through both bridges. From bus 3 both pass it
  // toward their first bus, from bus 1 both toward their second, and from bus 2 bridge 0 goes
  // toward its first and bridge 1 toward its second. With source 0 the four entries stay false,
  // which takes the route away.
  if (source == 3)
    want[0] = want[2] = true;
  else if (source == 2)
    want[0] = want[3] = true;
  else if (source == 1)
    want[1] = want[3] = true;
  std::vector<sChange> changes;
  // k / 2 picks the bridge and k % 2 the direction, in the order of `want`: k = 3 is bridge 1
  // toward its second bus.
  for (int k = 0; k < 4; ++k) {
    const sTriggerBridgeView& b = c.triggerBridges[k / 2];
    bool toFirst = k % 2 == 0;
    uint32_t current = toFirst ? b.toFirst[line] : b.toSecond[line];
    // Only bit 0x10 is set or cleared and the other bits are kept: 0x03 becomes 0x13 when the
    // direction is wanted, and 0x13 goes back to 0x03 when it is not.
    uint32_t wanted = want[k] ? (current | 0x10u) : (current & ~0x10u);
    // Unchanged directions are left out, so repeating the same route produces an empty list and no
    // notification.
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
  return DeliverEdit(s, start, changes, "", false);
}

// Sends one provider command to the expert as an event. The checks on --values and on a missing
// --object come before the session opens, but an @KEY can be looked up only after the refresh has
// brought the bridges up to date.
int CmdSend(const sInvocation& in) {
  ExpectArgs(in, 2, 2, "send PROVIDER COMMAND [--object BRIDGE] [--values A B] [--no-refresh]");
  const std::string& provider = in.args[0];
  const std::string& command = in.args[1];
  // Both values are 0 when RmUpdateTimestamp is sent without --values.
  uint64_t values[2] = {0, 0};
  if (in.Has("--values")) {
    if (command != "RmUpdateTimestamp")
      throw Failure(kExitUsage, "--values belongs to RmUpdateTimestamp, not to " + Quote(command),
                    "leave it out, or send \"PXI Provider 4.0\" RmUpdateTimestamp --values A B");
    const std::vector<std::string>& v = in.options.at("--values");  // two, as main() reads it
    values[0] = ParseNumber(v.at(0), "the first value of --values", 0, UINT64_MAX);
    values[1] = ParseNumber(v.at(1), "the second value of --values", 0, UINT64_MAX);
  }
  if (command == "Refresh Bridge" && !in.Has("--object"))
    throw Failure(kExitUsage, "\"Refresh Bridge\" needs the bridge to refresh",
                  "give it: --object @KEY (pxiconf show lists the bridges) or --object ID");
  WarnOfUnknownCommand(provider, command);
  Session s(WritableRoot(in.root), true);
  sCommandStart start = StartHost(s, in);
  // Stays all zeros without --object and goes into the command payload like that. The timestamp
  // payload does not carry it.
  GUID object{};
  if (in.Has("--object")) {
    std::string which = in.Value("--object");
    bool found = false;
    // "@" selects by slot path key among objects of the bridge class, and the first match wins.
    // Any other text is only parsed as an identifier and passed on without a search of the
    // database.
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
  // This command carries two numbers in place of an object, so it has its own payload builder.
  if (command == "RmUpdateTimestamp") {
    payload = zvshost::TimestampPayload(provider, command, values[0], values[1]);
  } else {
    payload = zvshost::CommandPayload(provider, object, command);
  }
  auto event = zvshost::MakeEvent(1, 0, payload);
  HRESULT hr = s.expert()->HandleEvent(s.host().configuration(), event.get());
  std::vector<zvshost::Object> after = Snapshot(s.db());
  // Saved whatever the result, unlike a refused edit: there is no user edit to take back here, and
  // what the expert changed while handling the event is kept.
  s.Save(after);
  Print("result: %s\n", CodeText(hr).c_str());
  ReportChanges(s, start, after);
  // A positive code such as S_FALSE still ends in success; only a negative one gives the refused
  // exit code.
  return hr < 0 ? kExitRefused : kExitOk;
}

// Returns a reference into the view, so the caller has to keep the view alive. It does not return
// without a match: both a missing PXI system and an unknown chassis throw.
const sChassisView& FindChassis(const sSystemView& view, const std::string& which) {
  if (!view.present)
    throw Failure(kExitRefused, "there is no PXI system in the host database yet",
                  "run pxiconf refresh first");
  std::vector<std::string> known;
  for (const sChassisView& c : view.chassis) {
    // Each chassis is listed in a form that this function accepts: its number, or @KEY when it has
    // none.
    known.push_back(c.number == kNoNumber ? "@" + c.slotPathKey : std::to_string(c.number));
    // The form of the text decides how it is compared. "@" means a slot path key; a text of more
    // than 30 characters with a hyphen is taken as an identifier, whose usual form has 36;
    // anything else is compared with the decimal number as text, so "02" does not match chassis 2.
    // A chassis without a number cannot be found by the last form.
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

}  // namespace pxiconf
