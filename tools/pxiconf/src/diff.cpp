/*
 * Compares two snapshots of database objects and turns the differences into readable text.
 * CompareObjects pairs the objects of both sides and builds change records, DiffText prints those
 * records, and SummaryText words the counts gathered along the way. The naming functions supply
 * class-dependent attribute names, values and object labels; the labels also decide whether two
 * reference lists count as equal, so rewording them can change what is reported. TextDiff is
 * independent of all this and compares two texts line by line.
 */
#include "diff.h"

#include <algorithm>
#include <map>

#include "common.h"
#include "host/host_schema.h"

namespace pxiconf {

namespace {

struct sAttrName {
  const GUID* cls;  // null: every class
  uint32_t attr;
  const char* name;
};

// AttributeName takes the first row that fits, so a row without a class wins over a later one for
// the same attribute. Slot attributes and trigger bridge lines are absent because they are named
// from id ranges instead.
const sAttrName kNames[] = {
    {nullptr, kAttrChildren, "children"},
    {nullptr, kAttrParents, "parents"},
    {nullptr, kAttrComponentId, "component"},
    {&kClassPxiSystem, kAttrSystemDisplayName, "name"},
    {&kClassPxiSystem, kAttrSystemControllerModel, "controller model"},
    {&kClassPxiSystem, kAttrSystemControllerVendor, "controller vendor"},
    {&kClassPxiSystem, kAttrSystemEmbeddedController, "embedded controller"},
    {&kClassPxiSystem, kAttrSystemChassisList, "chassis"},
    {&kClassPxiSystem, kAttrSystemControllerSlotPathKey, "controller slot path"},
    {&kClassPxiSystem, kAttrSystemDescriptionString, "system description string"},
    {&kClassChassis, kAttrChassisOrigin, "origin"},
    {&kClassChassis, kAttrChassisNumber, "number"},
    {&kClassChassis, kAttrChassisFlags, "flags"},
    {&kClassChassis, kAttrChassisSlotPathKey, "slot path key"},
    {&kClassChassis, kAttrChassisSlotList, "slot list"},
    {&kClassChassis, kAttrChassisBusSegmentList, "bus segment list"},
    {&kClassChassis, kAttrChassisReach, "reached through"},
    {&kClassChassis, kAttrChassisModel, "model"},
    {&kClassChassis, kAttrChassisVendor, "vendor"},
    {&kClassChassis, kAttrChassisEntrySlot, "entry slot"},
    {&kClassChassis, kAttrChassisSerialNumber, "serial number"},
    {&kClassChassis, kAttrChassisTriggerBuses, "trigger buses"},
    {&kClassChassis, kAttrChassisTriggerBridges, "trigger bridges"},
    {&kClassChassis, kAttrChassisSlots, "slots"},
    {&kClassTriggerBus, kAttrTriggerBusNumber, "number"},
    {&kClassTriggerBus, kAttrTriggerBusReservations, "static reservations"},
    {&kClassTriggerBus, kAttrTriggerBusSlotList, "slot list"},
    {&kClassTriggerBridge, kAttrTriggerBridgeIndex, "index"},
    {&kClassTriggerBridge, kAttrTriggerBridgeFirstBus, "first bus"},
    {&kClassTriggerBridge, kAttrTriggerBridgeSecondBus, "second bus"},
    {&kClassBridge, kAttrBridgeDisplayName, "name"},
    {&kClassBridge, kAttrBridgeSecondaryBus, "secondary bus"},
    {&kClassBridge, kAttrBridgeSubordinateBus, "subordinate bus"},
    {&kClassBridge, kAttrBridgeSlotPathKey, "slot path key"},
    {&kClassBridge, kAttrBridgeFlags, "flags"},
    {&kClassBridge, kAttrBridgeSegmentInfo, "segment info"},
};

// Indexed by the distance from kAttrSlotChassisNumber, so the order must follow the attribute ids,
// and the range test in AttributeName must end at the last entry.
const char* kSlotNames[] = {"chassis number", "slot number",   "slot type",
                            "module model",   "module vendor", "module instance"};
// Nine names for the ids 0x58C0000E to 0x58C00016. Peripheral slots use the same ids from
// 0x58C0000E with other meanings, so the class has to be checked before either table is indexed.
const char* kSystemSlotNames[] = {
    "system link width 1",     "system link width 2",     "system link width 3",
    "system link width 4",     "controller link width 1", "controller link width 2",
    "controller link width 3", "controller link width 4", "controller style"};
const char* kPeripheralSlotNames[] = {"system link origin 1",    "system link origin 2",
                                      "peripheral link width 1", "peripheral link width 2",
                                      "module link width max",   "module link width negotiated"};

bool IsFlags(uint32_t attr, const GUID& cls) {
  return (cls == kClassChassis && attr == kAttrChassisFlags) ||
         (cls == kClassBridge && (attr == kAttrBridgeFlags || attr == kAttrBridgeSegmentInfo));
}

// Returns a pointer into `objects`, good only while that vector is left unchanged, or null when
// the id is absent.
const zvshost::Object* FindIn(const std::vector<zvshost::Object>& objects, const GUID& id) {
  for (const zvshost::Object& o : objects)
    if (o.id == id)
      return &o;
  return nullptr;
}

// A missing attribute and a stored empty text both give the empty string.
std::string TextOf(const zvshost::Object& o, uint32_t attr) {
  auto it = o.attributes.find(attr);
  return it == o.attributes.end() ? std::string() : zvshost::Utf8FromUtf16(it->second.text);
}

uint32_t U32Of(const zvshost::Object& o, uint32_t attr, uint32_t fallback = 0) {
  auto it = o.attributes.find(attr);
  if (it == o.attributes.end())
    return fallback;
  // A signed value is reread as unsigned, so a stored -1 becomes 0xFFFFFFFF, which ObjectLabel
  // treats as no chassis number.
  return it->second.type == zvshost::AttrType::kI32 ? static_cast<uint32_t>(it->second.i32)
                                                    : it->second.u32;
}

// `objects` must be the side the value comes from, because the references in a list are looked up
// there to get their labels.
std::string ValueText(const std::vector<zvshost::Object>& objects, const zvshost::Schema& schema,
                      const GUID& cls, uint32_t attr, const zvshost::Value& v) {
  using zvshost::AttrType;
  switch (v.type) {
    case AttrType::kI32:
      return std::to_string(v.i32);
    case AttrType::kU32:
      return U32Text(cls, attr, v.u32);
    case AttrType::kString:
      return Quote(zvshost::Utf8FromUtf16(v.text));
    case AttrType::kGuid:
    case AttrType::kReference:
      return zvshost::GuidText(v.guid);
    case AttrType::kU32Array: {
      std::vector<std::string> parts;
      for (uint32_t n : v.u32s)
        parts.push_back(std::to_string(n));
      return "[" + Join(parts, " ") + "]";
    }
    case AttrType::kReferenceArray: {
      std::vector<std::string> parts;
      for (const GUID& g : v.refs) {
        const zvshost::Object* o = FindIn(objects, g);
        // ObjectLabel never calls back into ValueText, so objects that list each other as parents
        // and children cannot cause endless recursion. A reference to an object not in the
        // snapshot shows its GUID.
        parts.push_back(o ? ObjectLabel(objects, schema, *o) : zvshost::GuidText(g));
      }
      return "[" + Join(parts, ", ") + "]";
    }
  }
  return "?";
}

}  // namespace

std::string U32Text(const GUID& classId, uint32_t attr, uint32_t value) {
  // Flags are handled first, so that a flags value with all bits set prints as hex and not as
  // "none".
  if (IsFlags(attr, classId))
    return Hex32(value);
  if (classId == kClassTriggerBridge &&
      ((attr >= kAttrTriggerBridgeToFirstLine0 && attr < kAttrTriggerBridgeToFirstLine0 + 8) ||
       (attr >= kAttrTriggerBridgeToSecondLine0 && attr < kAttrTriggerBridgeToSecondLine0 + 8))) {
    // Bit 0x10 alone decides between the two words. When other bits are set the raw value is shown
    // too: 0x10 gives "driven", 0x13 gives "0x00000013 (driven)" and 3 gives "0x00000003 (not
    // driven)".
    const char* state = value & 0x10 ? "driven" : "not driven";
    if (value == 0 || value == 0x10)
      return state;
    return Hex32(value) + " (" + state + ")";
  }
  return value == 0xFFFFFFFF ? std::string("none") : std::to_string(value);
}

// Tries the table, then the id ranges that belong to the class, and falls back to the id in hex,
// so an unknown attribute still gets a usable name.
std::string AttributeName(const GUID& classId, uint32_t attr) {
  for (const sAttrName& n : kNames)
    if ((!n.cls || *n.cls == classId) && n.attr == attr)
      return n.name;
  bool slot =
      classId == kClassSlot || classId == kClassSystemSlot || classId == kClassPeripheralSlot;
  if (slot && attr >= kAttrSlotChassisNumber && attr <= kAttrSlotModuleInstance)
    return kSlotNames[attr - kAttrSlotChassisNumber];
  if (classId == kClassSystemSlot && attr >= 0x58C0000E && attr <= 0x58C00016)
    return kSystemSlotNames[attr - 0x58C0000E];
  if (classId == kClassPeripheralSlot && attr >= 0x58C0000E && attr <= 0x58C00013)
    return kPeripheralSlotNames[attr - 0x58C0000E];
  if (classId == kClassTriggerBridge) {
    if (attr >= kAttrTriggerBridgeToFirstLine0 && attr < kAttrTriggerBridgeToFirstLine0 + 8)
      return "line " + std::to_string(attr - kAttrTriggerBridgeToFirstLine0) + " to first bus";
    if (attr >= kAttrTriggerBridgeToSecondLine0 && attr < kAttrTriggerBridgeToSecondLine0 + 8)
      return "line " + std::to_string(attr - kAttrTriggerBridgeToSecondLine0) + " to second bus";
  }
  return Hex32(attr);
}

std::string ObjectLabel(const std::vector<zvshost::Object>& objects, const zvshost::Schema& schema,
                        const zvshost::Object& o) {
  // Ownership is found from the chassis side: the first chassis whose `listAttr` list holds this
  // object's id gives the suffix. An object that no chassis lists gets an empty one.
  auto owner = [&](uint32_t listAttr) -> std::string {
    for (const zvshost::Object& c : objects) {
      if (c.classId != kClassChassis)
        continue;
      auto it = c.attributes.find(listAttr);
      if (it != c.attributes.end() && std::find(it->second.refs.begin(), it->second.refs.end(),
                                                o.id) != it->second.refs.end()) {
        uint32_t n = U32Of(c, kAttrChassisNumber, 0xFFFFFFFFu);
        return n == 0xFFFFFFFFu ? " of chassis ?" : " of chassis " + std::to_string(n);
      }
    }
    return std::string();
  };
  if (o.classId == kClassPxiSystem)
    return "PXI system";
  if (o.classId == kClassChassis) {
    // The fallback makes a missing number look the same as a stored 0xFFFFFFFF; both lead to the
    // label with the slot path key, or "chassis ? (no key)" when that is empty too.
    uint32_t n = U32Of(o, kAttrChassisNumber, 0xFFFFFFFFu);
    if (n != 0xFFFFFFFFu)
      return "chassis " + std::to_string(n);
    std::string key = TextOf(o, kAttrChassisSlotPathKey);
    return "chassis ? (" + (key.empty() ? std::string("no key") : key) + ")";
  }
  // Without a fallback argument a missing number reads as 0, so a bus with no number is labelled
  // "trigger bus 0".
  if (o.classId == kClassTriggerBus)
    return "trigger bus " + std::to_string(U32Of(o, kAttrTriggerBusNumber)) +
           owner(kAttrChassisTriggerBuses);
  if (o.classId == kClassTriggerBridge)
    return "trigger bridge " + std::to_string(U32Of(o, kAttrTriggerBridgeIndex)) +
           owner(kAttrChassisTriggerBridges);
  if (o.classId == kClassSystemSlot || o.classId == kClassPeripheralSlot || o.classId == kClassSlot)
    return "slot " + std::to_string(U32Of(o, kAttrSlotNumber)) + owner(kAttrChassisSlots);
  if (o.classId == kClassBridge)
    return "bridge " + TextOf(o, kAttrBridgeSlotPathKey);
  const zvshost::ClassInfo* info = schema.Find(o.classId);
  return info ? info->name : zvshost::GuidText(o.classId);
}

// The records point into `before` and `after`, so both vectors must outlive the result unchanged.
// Removed objects come first, in the order of `before`; added and changed ones follow in the order
// of `after`.
std::vector<sObjectChange> CompareObjects(const std::vector<zvshost::Object>& before,
                                          const std::vector<zvshost::Object>& after,
                                          const zvshost::Schema& schema, sDiffSummary* summary) {
  sDiffSummary s;
  std::vector<sObjectChange> changes;
  // The module rebuilds the bridge tree on every refresh: a removed and an added bridge with the
  // same slot path key are one bridge, compared by content.
  std::map<const zvshost::Object*, const zvshost::Object*> pairs;  // after -> before
  std::map<const zvshost::Object*, bool> pairedBefore;
  // Pairing by id has to come first, so that the search by key below sees only bridges that no id
  // has matched.
  for (const zvshost::Object& o : after) {
    if (const zvshost::Object* old = FindIn(before, o.id)) {
      pairs[&o] = old;
      pairedBefore[old] = true;
    }
  }
  for (const zvshost::Object& o : after) {
    if (pairs.count(&o) || o.classId != kClassBridge)
      continue;
    std::string key = TextOf(o, kAttrBridgeSlotPathKey);
    for (const zvshost::Object& old : before) {
      // An old bridge that already has a partner is skipped, so two new bridges with the same key
      // cannot claim the same one. Bridges without a key all read as empty and pair up in list
      // order.
      if (old.classId == kClassBridge && !pairedBefore.count(&old) && !FindIn(after, old.id) &&
          TextOf(old, kAttrBridgeSlotPathKey) == key) {
        pairs[&o] = &old;
        pairedBefore[&old] = true;
        break;
      }
    }
  }
  // Of an object on both sides, a side without the attribute reads as its type's default; an
  // added or removed object has the texts of its one side only.
  auto attribute = [&](const zvshost::Object& o, uint32_t attr, const zvshost::Value* va,
                       const zvshost::Value* vb, bool paired) {
    sAttributeChange c;
    c.attr = attr;
    c.name = AttributeName(o.classId, attr);
    c.before = va;
    c.after = vb;
    // At least one of `va` and `vb` must be set, since the type of a missing side is taken from
    // the other one.
    const zvshost::AttrType type = vb ? vb->type : va->type;
    if (va || paired)
      c.beforeText =
          ValueText(before, schema, o.classId, attr, va ? *va : zvshost::Value::Default(type));
    if (vb || paired)
      c.afterText =
          ValueText(after, schema, o.classId, attr, vb ? *vb : zvshost::Value::Default(type));
    return c;
  };
  for (const zvshost::Object& o : before) {
    if (pairedBefore.count(&o))
      continue;
    ++s.removed;
    sObjectChange c{sObjectChange::kRemoved, &o, nullptr, ObjectLabel(before, schema, o), {}};
    // The attributes are recorded for users of the records; DiffText prints only the head line of
    // a removed object.
    for (const auto& [attr, v] : o.attributes)
      c.attributes.push_back(attribute(o, attr, &v, nullptr, false));
    changes.push_back(std::move(c));
  }
  // Each list is resolved against its own snapshot, because an id from one side may not exist on
  // the other.
  auto refLabels = [&](const std::vector<zvshost::Object>& side, const std::vector<GUID>& refs) {
    std::vector<std::string> labels;
    for (const GUID& g : refs) {
      const zvshost::Object* r = FindIn(side, g);
      labels.push_back(r ? ObjectLabel(side, schema, *r) : zvshost::GuidText(g));
    }
    return labels;
  };
  for (const zvshost::Object& o : after) {
    auto pit = pairs.find(&o);
    if (pit == pairs.end()) {
      ++s.added;
      sObjectChange c{sObjectChange::kAdded, &o, nullptr, ObjectLabel(after, schema, o), {}};
      for (const auto& [attr, v] : o.attributes)
        c.attributes.push_back(attribute(o, attr, nullptr, &v, false));
      changes.push_back(std::move(c));
      continue;
    }
    const zvshost::Object* old = pit->second;
    sObjectChange c{sObjectChange::kChanged, &o, old, ObjectLabel(after, schema, o), {}};
    // Serves as a sorted set: attributes found on either side are visited once, in ascending id
    // order.
    std::map<uint32_t, bool> attrs;
    for (const auto& kv : old->attributes)
      attrs[kv.first] = true;
    for (const auto& kv : o.attributes)
      attrs[kv.first] = true;
    for (const auto& kv : attrs) {
      uint32_t attr = kv.first;
      auto a = old->attributes.find(attr);
      auto b = o.attributes.find(attr);
      const zvshost::Value* va = a != old->attributes.end() ? &a->second : nullptr;
      const zvshost::Value* vb = b != o.attributes.end() ? &b->second : nullptr;
      zvshost::AttrType type = vb ? vb->type : va->type;
      // The missing side is filled with the default, so an attribute absent on one side and stored
      // with its default on the other is no change.
      zvshost::Value da = va ? *va : zvshost::Value::Default(type);
      zvshost::Value db = vb ? *vb : zvshost::Value::Default(type);
      if (type == zvshost::AttrType::kReferenceArray) {
        // Lists are compared by label and not by id. A rebuilt bridge has a new id but the same
        // "bridge" label with its key, so the lists that refer to it do not show up as changed.
        std::vector<std::string> la = refLabels(before, da.refs), lb = refLabels(after, db.refs);
        if (la == lb)
          continue;
        sAttributeChange ac = attribute(o, attr, va, vb, true);
        for (const std::string& l : lb)
          if (std::find(la.begin(), la.end(), l) == la.end())
            ac.added.push_back(l);
        for (const std::string& l : la)
          if (std::find(lb.begin(), lb.end(), l) == lb.end())
            ac.removed.push_back(l);
        // The lists differ, yet neither holds a label the other lacks, so what changed is the
        // arrangement. The full new order is stored because there is no single entry to report.
        ac.reordered = ac.added.empty() && ac.removed.empty();
        ac.order = lb;
        c.attributes.push_back(std::move(ac));
      } else if (!(da == db)) {
        c.attributes.push_back(attribute(o, attr, va, vb, true));
      }
    }
    if (c.attributes.empty()) {
      // Ids can differ only in pairs made by slot path key, so this counts bridges whose content
      // stayed the same. A rebuilt bridge with other differences is counted as changed instead.
      if (!(old->id == o.id))
        ++s.rebuilt;
      continue;
    }
    ++s.changed;
    changes.push_back(std::move(c));
  }
  if (summary)
    *summary = s;
  return changes;
}

std::string DiffText(const std::vector<zvshost::Object>& before,
                     const std::vector<zvshost::Object>& after, const zvshost::Schema& schema,
                     bool brief, sDiffSummary* summary) {
  std::string out;
  for (const sObjectChange& c : CompareObjects(before, after, schema, summary)) {
    // With the diff output style, ColourLines picks the colour from these marks at the start of a
    // line, so the two must be kept in step.
    const char* mark = c.kind == sObjectChange::kAdded     ? "+"
                       : c.kind == sObjectChange::kRemoved ? "-"
                                                           : "~";
    // `old` is null for added and removed objects, so only a changed object can be shown as
    // rebuilt.
    bool rebuilt = c.old && !(c.old->id == c.object->id);
    out += std::string(mark) + " " + c.label + " " + zvshost::GuidText(c.object->id) +
           (rebuilt ? " (rebuilt, was " + zvshost::GuidText(c.old->id) + ")" : "") + "\n";
    if (brief || c.kind == sObjectChange::kRemoved)
      continue;
    for (const sAttributeChange& a : c.attributes) {
      if (c.kind == sObjectChange::kAdded) {
        out += "    " + a.name + " = " + a.afterText + "\n";
      } else if (!a.order.empty() || !a.added.empty() || !a.removed.empty() || a.reordered) {
        // A list change prints its entries, for example "slots: + slot 3 of chassis 1, - slot 2 of
        // chassis 1". Testing `order` alone would miss a list that became empty, which is known
        // only by its removed labels.
        std::vector<std::string> parts;
        for (const std::string& l : a.added)
          parts.push_back("+ " + l);
        for (const std::string& l : a.removed)
          parts.push_back("- " + l);
        if (parts.empty())
          parts.push_back("reordered: [" + Join(a.order, ", ") + "]");
        out += "    " + a.name + ": " + Join(parts, ", ") + "\n";
      } else {
        out += "    " + a.name + ": " + a.beforeText + " -> " + a.afterText + "\n";
      }
    }
  }
  return out;
}

std::string SummaryText(const sDiffSummary& s) {
  if (s.empty())
    return s.rebuilt ? "no change (" + std::to_string(s.rebuilt) + " bridges rebuilt unchanged)"
                     : std::string("no change");
  auto n = [](size_t k, const char* what) { return std::to_string(k) + " " + what; };
  std::string text =
      n(s.added, "added") + ", " + n(s.removed, "removed") + ", " + n(s.changed, "changed");
  if (s.rebuilt)
    text += " (" + n(s.rebuilt, "bridges rebuilt unchanged") + ")";
  return text;
}

std::string TextDiff(const std::string& before, const std::string& after) {
  std::vector<std::string> a = SplitLines(before), b = SplitLines(after);
  size_t n = a.size(), m = b.size();
  // Longest common subsequence; the files are small.
  std::vector<std::vector<uint32_t>> lcs(n + 1, std::vector<uint32_t>(m + 1, 0));
  // lcs[i][j] is the longest common length of the lines from a[i] and from b[j] on. It needs the
  // cells below and to the right, so filling runs backwards from the extra row and column of
  // zeros. The table grows with n times m: two texts of 1000 lines take about 4 MB.
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  struct sOp {
    char kind;  // ' ', '-', '+'
    std::string text;
    size_t line;  // in the new text (1-based) for ' ' and '+', in the old for '-'
  };
  std::vector<sOp> ops;
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i] == b[j]) {
      ops.push_back({' ', a[i], j + 1});
      ++i, ++j;
    } else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1])) {
      // On a tie the removal goes first, so a replaced line prints its old text before the new
      // one. Testing j == m before the table lookup keeps lcs[i][j + 1] inside the row.
      ops.push_back({'-', a[i], i + 1});
      ++i;
    } else {
      // Here j is below m: either the old lines are used up and the loop condition guarantees it,
      // or the test above has ruled out j == m.
      ops.push_back({'+', b[j], j + 1});
      ++j;
    }
  }
  std::string out;
  const size_t kContext = 2;
  size_t last = 0;  // ops printed up to here
  bool any = false;
  for (size_t k = 0; k < ops.size(); ++k) {
    if (ops[k].kind == ' ')
      continue;
    // Testing k first keeps the unsigned subtraction from wrapping when a change lies within the
    // first two entries.
    size_t start = k >= kContext ? k - kContext : 0;
    // Lines already printed as context after the previous hunk are not repeated. If the new hunk
    // starts right where that one stopped, it also goes without a header of its own.
    if (start < last)
      start = last;
    if (!any || start > last)
      out += "@@ line " + std::to_string(ops[start].line) + "\n";
    any = true;
    size_t end = k;
    // Extend over the run of changes and the context after it.
    while (end < ops.size()) {
      // Looks past the unchanged lines after `end` for the next change, and joins it if at most
      // four lie between. With changes at entries 3 and 8 the gap is 4, so they share a hunk; with
      // 3 and 9 it is 5, so the first hunk stops after entry 5 and the next starts at 7 under a
      // new header.
      size_t next = end + 1;
      size_t gap = 0;
      while (next < ops.size() && ops[next].kind == ' ' && gap < 2 * kContext + 1) {
        ++next;
        ++gap;
      }
      if (next < ops.size() && ops[next].kind != ' ' && gap <= 2 * kContext) {
        end = next;
        continue;
      }
      break;
    }
    // Up to two unchanged lines follow the last change, fewer at the end of the list.
    size_t stop = std::min(ops.size(), end + 1 + kContext);
    for (size_t p = start; p < stop; ++p)
      out += std::string(1, ops[p].kind) + " " + ops[p].text + "\n";
    last = stop;
    // The loop's own increment then moves on to `stop`, the first entry not yet printed.
    k = stop - 1;
  }
  return out;
}

}  // namespace pxiconf
