#include "zvshost/schema.h"

#include <algorithm>

#include "host/host_schema.h"

namespace zvshost {

bool TypeFromIdentifier(uint32_t attr, AttrType* type) {
  switch (attr >> 24) {
    case 0x5A:
      *type = AttrType::kI32;
      return true;
    case 0x58:
      *type = AttrType::kU32;
      return true;
    case 0xB8:
      *type = AttrType::kString;
      return true;
    case 0x20:
      *type = AttrType::kReference;
      return true;
    case 0xE2:
      *type = AttrType::kU32Array;
      return true;
    case 0xEE:
      *type = AttrType::kReferenceArray;
      return true;
    case 0xE0:
      *type = AttrType::kGuid;
      return true;
    default:
      return false;
  }
}

const char* TypeName(AttrType type) {
  switch (type) {
    case AttrType::kI32:
      return "i32";
    case AttrType::kU32:
      return "u32";
    case AttrType::kString:
      return "string";
    case AttrType::kReference:
      return "ref";
    case AttrType::kU32Array:
      return "u32[]";
    case AttrType::kReferenceArray:
      return "refs";
    case AttrType::kGuid:
      return "guid";
  }
  return "?";
}

const std::vector<uint32_t>& Schema::CommonAttributes() {
  static const std::vector<uint32_t> common = {kAttrChildren, kAttrParents, kAttrComponentId,
                                               kAttrMark09,   kAttrMark0E,  kAttrMark11};
  return common;
}

namespace {
std::vector<uint32_t> Range(uint32_t first, uint32_t last) {
  std::vector<uint32_t> r;
  for (uint32_t a = first; a <= last; ++a)
    r.push_back(a);
  return r;
}
}  // namespace

Schema Schema::Standard() {
  Schema s;
  s.AddClass(kClassPxiSystem, "PxiSystem",
             {kAttrSystemDisplayName, kAttrSystemControllerModel, kAttrSystemControllerVendor,
              kAttrSystemReference15, kAttrSystemEmbeddedController, kAttrSystemChassisList,
              kAttrSystemControllerSlotPathKey, kAttrSystemDescriptionString});
  s.AddClass(kClassChassis, "Chassis",
             {kAttrChassisOrigin, kAttrChassisNumber, kAttrChassisFlags, kAttrChassisSlotPathKey,
              kAttrChassisSlotList, kAttrChassisBusSegmentList, kAttrChassisText14,
              kAttrChassisText15, kAttrChassisReach, kAttrChassisModel, kAttrChassisVendor,
              kAttrChassisEntrySlot, kAttrChassisSerialNumber, kAttrChassisTriggerBuses,
              kAttrChassisTriggerBridges, kAttrChassisSlots});
  s.AddClass(kClassTriggerBus, "TriggerBus",
             {kAttrTriggerBusNumber, kAttrTriggerBusReservations, kAttrTriggerBusSlotList});
  s.AddClass(
      kClassTriggerBridge, "TriggerBridge",
      Range(kAttrTriggerBridgeIndex, kAttrTriggerBridgeIndex + kTriggerBridgeAttributeCount - 1));
  s.AddClass(kClassSlot, "Slot",
             {kAttrSlotChassisNumber, kAttrSlotNumber, kAttrSlotType, kAttrSlotModuleModel,
              kAttrSlotModuleVendor, kAttrSlotModuleInstance});
  s.AddClass(kClassSystemSlot, "SystemSlot", Range(0x58C0000E, 0x58C00016), &kClassSlot);
  s.AddClass(kClassPeripheralSlot, "PeripheralSlot", Range(0x58C0000E, 0x58C00013), &kClassSlot);
  s.AddClass(kClassBridge, "Bridge",
             {kAttrBridgeDisplayName, kAttrBridgeSecondaryBus, kAttrBridgeSubordinateBus,
              kAttrBridgeSlotPathKey, kAttrBridgeFlags, kAttrBridgeSegmentInfo});
  s.AddClass(kClassBinding70FF49DB, "Binding70FF49DB", {});
  s.AddClass(kClassBindingB3ED6984, "BindingB3ED6984", {});
  return s;
}

bool Schema::AddClass(const GUID& id, const std::string& name, const std::vector<uint32_t>& own,
                      const GUID* base) {
  ClassInfo info;
  info.id = id;
  info.name = name;
  for (uint32_t attr : CommonAttributes()) {
    AttrType t;
    TypeFromIdentifier(attr, &t);
    info.attributes[attr] = t;
  }
  if (base) {
    const ClassInfo* b = Find(*base);
    if (!b)
      return false;
    info.hasBase = true;
    info.base = *base;
    for (const auto& [attr, type] : b->attributes)
      info.attributes[attr] = type;
  }
  for (uint32_t attr : own) {
    AttrType t;
    if (!TypeFromIdentifier(attr, &t))
      return false;
    info.attributes[attr] = t;
  }
  for (ClassInfo& c : classes_) {
    if (SameGuid(c.id, id)) {
      c = std::move(info);
      return true;
    }
  }
  classes_.push_back(std::move(info));
  return true;
}

bool Schema::DeclareAttribute(const GUID& classId, uint32_t attr, AttrType type) {
  for (ClassInfo& c : classes_) {
    if (SameGuid(c.id, classId)) {
      c.attributes[attr] = type;
      return true;
    }
  }
  return false;
}

bool Schema::RemoveAttribute(const GUID& classId, uint32_t attr) {
  for (ClassInfo& c : classes_) {
    if (SameGuid(c.id, classId))
      return c.attributes.erase(attr) == 1;
  }
  return false;
}

const ClassInfo* Schema::Find(const GUID& classId) const {
  for (const ClassInfo& c : classes_) {
    if (SameGuid(c.id, classId))
      return &c;
  }
  return nullptr;
}

bool Schema::DerivesFrom(const GUID& cls, const GUID& base) const {
  // Bounded by the number of classes, so a base cycle cannot hang the walk.
  const ClassInfo* c = Find(cls);
  for (size_t steps = 0; c && steps <= classes_.size(); ++steps) {
    if (SameGuid(c->id, base))
      return true;
    if (!c->hasBase)
      return false;
    c = Find(c->base);
  }
  return false;
}

}  // namespace zvshost
