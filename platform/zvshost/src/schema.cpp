#include "zvshost/schema.h"

#include <algorithm>

namespace zvshost {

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

// ---- The host's own schema table
//
// Written down here with every attribute's type, not derived from the module's constants: the
// host is the module's peer, and a schema built from the module's own identifiers would agree
// with a wrong one. A test checks the module's constants against this table, both ways.
namespace {

using T = AttrType;

struct AttributeRow {
  uint32_t id;
  AttrType type;
};

struct ClassRow {
  GUID id;
  const char* name;
  const GUID* base;  // null: no base class
  std::vector<AttributeRow> own;
};

constexpr GUID kPxiSystem = {
    0x39321292, 0x104A, 0x457E, {0x87, 0xB9, 0xC6, 0xAF, 0xFD, 0x9E, 0xFF, 0xFE}};
constexpr GUID kChassis = {
    0x00A5C623, 0xD82D, 0x403D, {0x96, 0x8E, 0x66, 0x41, 0xC4, 0x9E, 0xFB, 0x18}};
constexpr GUID kTriggerBus = {
    0x4DEE8B8A, 0xD676, 0x4D9C, {0xB4, 0xB5, 0x4F, 0x5C, 0x22, 0xAF, 0xE4, 0x57}};
constexpr GUID kTriggerBridge = {
    0x9D275C62, 0xA901, 0x4C04, {0x95, 0xFB, 0xB7, 0xC4, 0xA4, 0x43, 0x94, 0xA3}};
constexpr GUID kSlot = {
    0x5B27B607, 0x91AA, 0x4E27, {0x91, 0xE4, 0xD7, 0xAF, 0x49, 0x91, 0x16, 0x2F}};
constexpr GUID kSystemSlot = {
    0x94EA3366, 0x22DE, 0x45AB, {0x92, 0x60, 0x4B, 0xAA, 0xD4, 0xA7, 0x61, 0x50}};
constexpr GUID kPeripheralSlot = {
    0x6FAAA420, 0x9509, 0x4AD2, {0x9A, 0xA2, 0x0B, 0x9C, 0x7F, 0xB4, 0x2F, 0x8C}};
constexpr GUID kBridge = {
    0x1A1CC885, 0xB2F6, 0x483E, {0xB5, 0xF6, 0x91, 0xD3, 0x9C, 0x66, 0x20, 0x90}};
constexpr GUID kBinding70FF49DB = {
    0x70FF49DB, 0x58AD, 0x4728, {0xBF, 0x1A, 0xD4, 0xAB, 0xD5, 0xC7, 0xF8, 0xA8}};
constexpr GUID kBindingB3ED6984 = {
    0xB3ED6984, 0xC92C, 0x462F, {0xBB, 0xA7, 0x51, 0x5D, 0xF6, 0x92, 0x14, 0x03}};

// Every class has these: the object tree (children, parents), the owning component, and the
// three signed marks that the PXI system and bridge objects carry.
const std::vector<AttributeRow>& CommonRows() {
  static const std::vector<AttributeRow> rows = {
      {0xEEC0000C, T::kReferenceArray},
      {0xEEC001A4, T::kReferenceArray},
      {0xE0C10007, T::kGuid},
      {0x5AC00009, T::kI32},
      {0x5AC0000E, T::kI32},
      {0x5AC00011, T::kI32},
  };
  return rows;
}

// `count` unsigned attributes from `first` on.
std::vector<AttributeRow> U32Run(uint32_t first, uint32_t count) {
  std::vector<AttributeRow> rows;
  for (uint32_t i = 0; i < count; ++i)
    rows.push_back({first + i, T::kU32});
  return rows;
}

const std::vector<ClassRow>& ClassRows() {
  static const std::vector<ClassRow> rows = {
      {kPxiSystem,
       "PxiSystem",
       nullptr,
       {
           {0xB8C0000B, T::kString},          // display name
           {0xB8C00013, T::kString},          // controller model
           {0xB8C00014, T::kString},          // controller vendor
           {0x20C00015, T::kReference},       //
           {0x58C00016, T::kU32},             // controller from an embedded module
           {0xEEC00017, T::kReferenceArray},  // chassis
           {0xB8C00018, T::kString},          // controller's slot path key
           {0xB8C0001A, T::kString},          // extended system description string
       }},
      {kChassis,
       "Chassis",
       nullptr,
       {
           {0xB8C00009, T::kString},          // origin text
           {0x58C0000A, T::kU32},             // number
           {0x58C0000B, T::kU32},             // flags
           {0xB8C0000C, T::kString},          // slot path key
           {0xB8C00012, T::kString},          // slot list
           {0xB8C00013, T::kString},          // PCI bus segment list
           {0xB8C00014, T::kString},          //
           {0xB8C00015, T::kString},          //
           {0x58C00016, T::kU32},             // how it is reached
           {0xB8C00017, T::kString},          // model
           {0xB8C00018, T::kString},          // vendor
           {0x5AC00019, T::kI32},             // entry slot
           {0xB8C0001B, T::kString},          // serial number
           {0xEEC00008, T::kReferenceArray},  // trigger buses
           {0xEEC0001A, T::kReferenceArray},  // trigger bridges
           {0xEEC0001C, T::kReferenceArray},  // slots
       }},
      {kTriggerBus,
       "TriggerBus",
       nullptr,
       {
           {0x58C00008, T::kU32},       // number
           {0xE2C04009, T::kU32Array},  // static reservations, one entry per line
           {0xB8C0000A, T::kString},    // slot list
       }},
      // Index, the two buses, then the eight lines in each direction.
      {kTriggerBridge, "TriggerBridge", nullptr, U32Run(0x58C00009, 19)},
      {kSlot,
       "Slot",
       nullptr,
       {
           {0x58C00008, T::kU32},     // chassis number
           {0x58C00009, T::kU32},     // slot number
           {0x58C0000A, T::kU32},     // slot type
           {0xB8C0000B, T::kString},  // module model
           {0xB8C0000C, T::kString},  // module vendor
           {0x58C0000D, T::kU32},     // module instance
       }},
      // Link widths of the slot (4) and of the controller module (4), the module's style.
      {kSystemSlot, "SystemSlot", &kSlot, U32Run(0x58C0000E, 9)},
      // Link origins (2), link widths (2), the module's maximum and negotiated width.
      {kPeripheralSlot, "PeripheralSlot", &kSlot, U32Run(0x58C0000E, 6)},
      {kBridge,
       "Bridge",
       nullptr,
       {
           {0xB8C0000B, T::kString},  // display name
           {0x58C00013, T::kU32},     // secondary (or root) bus
           {0x58C00014, T::kU32},     // highest bus behind it
           {0xB8C00016, T::kString},  // slot path key
           {0x58C00017, T::kU32},     // bridge flags
           {0x58C00019, T::kU32},     // PXI segment values
       }},
      // Binding classes of the component that carry only the common attributes.
      {kBinding70FF49DB, "Binding70FF49DB", nullptr, {}},
      {kBindingB3ED6984, "BindingB3ED6984", nullptr, {}},
  };
  return rows;
}

}  // namespace

Schema Schema::Standard() {
  Schema s;
  for (const ClassRow& row : ClassRows()) {
    ClassInfo info;
    info.id = row.id;
    info.name = row.name;
    for (const AttributeRow& attr : CommonRows())
      info.attributes[attr.id] = attr.type;
    if (row.base) {
      const ClassInfo* base = s.Find(*row.base);
      info.hasBase = true;
      info.base = *row.base;
      for (const auto& [attr, type] : base->attributes)
        info.attributes[attr] = type;
    }
    for (const AttributeRow& attr : row.own)
      info.attributes[attr.id] = attr.type;
    s.classes_.push_back(std::move(info));
  }
  return s;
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
