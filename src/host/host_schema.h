#pragma once
// The host's schema as this module uses it: classes, attribute identifiers and typed handles.
//
// An attribute identifier is 32 bits; its high byte tells the value type:
//   0x5A signed 32-bit      IzvsI32Attribute             host type code 1
//   0x58 unsigned 32-bit    IzvsU32Attribute             2
//   0xB8 string             IzvsStringAttribute          4
//   0x20 one object         IzvsReferenceAttribute       5
//   0xE2 unsigned array     IzvsU32ArrayAttribute        9
//   0xEE object array       IzvsReferenceArrayAttribute  12
//   0xE0 16-byte identifier (no descriptor; written with SetGuid)
//
// A typed handle holds one host object and one attribute descriptor per attribute of its class.
// Binding checks the object's class (IsType) and then, descriptor by descriptor, the host's type
// code of the attribute; another class, a class without the attribute or an attribute of another
// type is the bare result kHrSchemaMismatch (thrown as HRESULT).
// Failed host calls throw CzvsException.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "host/call_wrappers.h"

// ---- Classes
inline constexpr GUID kClassPxiSystem = {
    0x39321292, 0x104A, 0x457E, {0x87, 0xB9, 0xC6, 0xAF, 0xFD, 0x9E, 0xFF, 0xFE}};
inline constexpr GUID kClassChassis = {
    0x00A5C623, 0xD82D, 0x403D, {0x96, 0x8E, 0x66, 0x41, 0xC4, 0x9E, 0xFB, 0x18}};
inline constexpr GUID kClassTriggerBus = {
    0x4DEE8B8A, 0xD676, 0x4D9C, {0xB4, 0xB5, 0x4F, 0x5C, 0x22, 0xAF, 0xE4, 0x57}};
inline constexpr GUID kClassTriggerBridge = {
    0x9D275C62, 0xA901, 0x4C04, {0x95, 0xFB, 0xB7, 0xC4, 0xA4, 0x43, 0x94, 0xA3}};
inline constexpr GUID kClassSlot = {
    0x5B27B607, 0x91AA, 0x4E27, {0x91, 0xE4, 0xD7, 0xAF, 0x49, 0x91, 0x16, 0x2F}};
inline constexpr GUID kClassSystemSlot = {  // derives from kClassSlot
    0x94EA3366,
    0x22DE,
    0x45AB,
    {0x92, 0x60, 0x4B, 0xAA, 0xD4, 0xA7, 0x61, 0x50}};
inline constexpr GUID kClassPeripheralSlot = {  // derives from kClassSlot
    0x6FAAA420,
    0x9509,
    0x4AD2,
    {0x9A, 0xA2, 0x0B, 0x9C, 0x7F, 0xB4, 0x2F, 0x8C}};
inline constexpr GUID kClassBridge = {
    0x1A1CC885, 0xB2F6, 0x483E, {0xB5, 0xF6, 0x91, 0xD3, 0x9C, 0x66, 0x20, 0x90}};
// Two further binding classes of the component; the module names them only in its resource.
inline constexpr GUID kClassBinding70FF49DB = {
    0x70FF49DB, 0x58AD, 0x4728, {0xBF, 0x1A, 0xD4, 0xAB, 0xD5, 0xC7, 0xF8, 0xA8}};
inline constexpr GUID kClassBindingB3ED6984 = {
    0xB3ED6984, 0xC92C, 0x462F, {0xBB, 0xA7, 0x51, 0x5D, 0xF6, 0x92, 0x14, 0x03}};

// ---- Host type codes (IzvsMetaAttribute::GetType)
constexpr uint32_t kTypeI32 = 1;
constexpr uint32_t kTypeU32 = 2;
constexpr uint32_t kTypeString = 4;
constexpr uint32_t kTypeReference = 5;
constexpr uint32_t kTypeU32Array = 9;
constexpr uint32_t kTypeReferenceArray = 12;

// ---- Attributes of every class
constexpr uint32_t kAttrChildren = 0xEEC0000C;     // the object tree, downwards
constexpr uint32_t kAttrParents = 0xEEC001A4;      // the object tree, upwards
constexpr uint32_t kAttrComponentId = 0xE0C10007;  // the owning component (binding hook)
// Set to 1 on the PXI system and bridge objects that the module creates; the PXI system object
// is found by kAttrMark0E = 1 (bridges get 0 there).
constexpr uint32_t kAttrMark09 = 0x5AC00009;
constexpr uint32_t kAttrMark0E = 0x5AC0000E;
constexpr uint32_t kAttrMark11 = 0x5AC00011;

// ---- PXI system
constexpr uint32_t kAttrSystemDisplayName = 0xB8C0000B;
constexpr uint32_t kAttrSystemControllerModel = 0xB8C00013;
constexpr uint32_t kAttrSystemControllerVendor = 0xB8C00014;
constexpr uint32_t kAttrSystemReference15 = 0x20C00015;
constexpr uint32_t kAttrSystemEmbeddedController = 0x58C00016;
constexpr uint32_t kAttrSystemChassisList = 0xEEC00017;
constexpr uint32_t kAttrSystemControllerSlotPathKey = 0xB8C00018;
constexpr uint32_t kAttrSystemDescriptionString = 0xB8C0001A;

// ---- Chassis
constexpr uint32_t kAttrChassisOrigin = 0xB8C00009;
constexpr uint32_t kAttrChassisNumber = 0x58C0000A;  // 0xFFFFFFFF while unknown
constexpr uint32_t kAttrChassisFlags = 0x58C0000B;
constexpr uint32_t kAttrChassisSlotPathKey = 0xB8C0000C;
constexpr uint32_t kAttrChassisSlotList = 0xB8C00012;
constexpr uint32_t kAttrChassisBusSegmentList = 0xB8C00013;
constexpr uint32_t kAttrChassisText14 = 0xB8C00014;
constexpr uint32_t kAttrChassisText15 = 0xB8C00015;
constexpr uint32_t kAttrChassisReach = 0x58C00016;
constexpr uint32_t kAttrChassisModel = 0xB8C00017;
constexpr uint32_t kAttrChassisVendor = 0xB8C00018;
constexpr uint32_t kAttrChassisEntrySlot = 0x5AC00019;
constexpr uint32_t kAttrChassisSerialNumber = 0xB8C0001B;
constexpr uint32_t kAttrChassisTriggerBuses = 0xEEC00008;
constexpr uint32_t kAttrChassisTriggerBridges = 0xEEC0001A;
constexpr uint32_t kAttrChassisSlots = 0xEEC0001C;
// Chassis flags (kAttrChassisFlags).
constexpr uint32_t kChassisFromSlotPathKey = 1;
constexpr uint32_t kChassisUnconfirmed = 2;
constexpr uint32_t kChassisPxiExpress = 4;

// ---- Trigger bus
constexpr uint32_t kAttrTriggerBusNumber = 0x58C00008;
constexpr uint32_t kAttrTriggerBusReservations = 0xE2C04009;  // one entry per line, 1 = static
constexpr uint32_t kAttrTriggerBusSlotList = 0xB8C0000A;

// ---- Trigger bridge: 0x58C00009 to 0x58C0001B
constexpr uint32_t kAttrTriggerBridgeIndex = 0x58C00009;
constexpr uint32_t kAttrTriggerBridgeFirstBus = 0x58C0000A;
constexpr uint32_t kAttrTriggerBridgeSecondBus = 0x58C0000B;
// Line i (0-7) is kAttr...Line0 + i.
constexpr uint32_t kAttrTriggerBridgeToFirstLine0 = 0x58C0000C;   // second bus onto first
constexpr uint32_t kAttrTriggerBridgeToSecondLine0 = 0x58C00014;  // first bus onto second
constexpr uint32_t kTriggerBridgeAttributeCount = 19;

// ---- Slots: the slot class, then what the system and peripheral slot classes add
constexpr uint32_t kAttrSlotChassisNumber = 0x58C00008;
constexpr uint32_t kAttrSlotNumber = 0x58C00009;
constexpr uint32_t kAttrSlotType = 0x58C0000A;
constexpr uint32_t kAttrSlotModuleModel = 0xB8C0000B;
constexpr uint32_t kAttrSlotModuleVendor = 0xB8C0000C;
constexpr uint32_t kAttrSlotModuleInstance = 0x58C0000D;
constexpr uint32_t kAttrSystemSlotLinkWidth1 = 0x58C0000E;        // to 0x58C00011 (width 4)
constexpr uint32_t kAttrControllerModuleLinkWidth1 = 0x58C00012;  // to 0x58C00015 (width 4)
constexpr uint32_t kAttrControllerModuleStyle = 0x58C00016;
constexpr uint32_t kAttrSystemSlotLinkOrigin1 = 0x58C0000E;
constexpr uint32_t kAttrSystemSlotLinkOrigin2 = 0x58C0000F;
constexpr uint32_t kAttrPeripheralSlotLinkWidth1 = 0x58C00010;
constexpr uint32_t kAttrPeripheralSlotLinkWidth2 = 0x58C00011;
constexpr uint32_t kAttrPeripheralModuleLinkWidthMax = 0x58C00012;
constexpr uint32_t kAttrPeripheralModuleLinkWidthNegotiated = 0x58C00013;

// ---- Bridge (no typed handle: attribute by attribute)
constexpr uint32_t kAttrBridgeDisplayName = 0xB8C0000B;
constexpr uint32_t kAttrBridgeSecondaryBus = 0x58C00013;
constexpr uint32_t kAttrBridgeSubordinateBus = 0x58C00014;
constexpr uint32_t kAttrBridgeSlotPathKey = 0xB8C00016;
constexpr uint32_t kAttrBridgeFlags = 0x58C00017;
constexpr uint32_t kAttrBridgeSegmentInfo = 0x58C00019;
// Bridge flags (kAttrBridgeFlags).
constexpr uint32_t kBridgeFlagPresent = 0x1;
constexpr uint32_t kBridgeFlagPxi = 0x100;
constexpr uint32_t kBridgePathToBusSegment = 0x202;
constexpr uint32_t kBridgePathToChassisEntry = 0x404;

// The value type that an identifier's high byte announces: a kType... code, or 0 for the
// identifier type (0xE0) and unknown bytes.
uint32_t TypeCodeOfAttribute(uint32_t attr);

// ---- Attribute descriptors

// One attribute of one host object: the object (a counted reference), the identifier, and the
// host type code that binding requires.
class IzvsAttribute {
 public:
  explicit IzvsAttribute(uint32_t id) : id_(id) {}
  virtual ~IzvsAttribute() = default;
  virtual uint32_t TypeCode() const = 0;

  uint32_t id() const { return id_; }
  IzvsObject* object() const { return object_.get(); }
  // Checks the attribute's type on the object's class and holds the object. A null object
  // leaves the descriptor unbound and makes no call.
  void Bind(IzvsObject* object);

 private:
  tComPtr<IzvsObject> object_;
  uint32_t id_;
};

class IzvsI32Attribute : public IzvsAttribute {
 public:
  using IzvsAttribute::IzvsAttribute;
  uint32_t TypeCode() const override { return kTypeI32; }
  // The host has no signed read; the value comes through GetU32 as its bit pattern.
  int32_t Get() const { return static_cast<int32_t>(ZvsGetU32(object(), id())); }
  void Set(int32_t value) const { ZvsSetI32(object(), id(), value); }
};

class IzvsU32Attribute : public IzvsAttribute {
 public:
  using IzvsAttribute::IzvsAttribute;
  uint32_t TypeCode() const override { return kTypeU32; }
  uint32_t Get() const { return ZvsGetU32(object(), id()); }
  void Set(uint32_t value) const { ZvsSetU32(object(), id(), value); }
};

class IzvsStringAttribute : public IzvsAttribute {
 public:
  using IzvsAttribute::IzvsAttribute;
  uint32_t TypeCode() const override { return kTypeString; }
  tWideString Get() const { return ZvsGetString(object(), id()); }
  void Set(const WCHAR* value) const { ZvsSetString(object(), id(), value); }
  void Set(const tWideString& value) const { ZvsSetString(object(), id(), value.c_str()); }
};

class IzvsReferenceAttribute : public IzvsAttribute {
 public:
  using IzvsAttribute::IzvsAttribute;
  uint32_t TypeCode() const override { return kTypeReference; }
};

class IzvsU32ArrayAttribute : public IzvsAttribute {
 public:
  using IzvsAttribute::IzvsAttribute;
  uint32_t TypeCode() const override { return kTypeU32Array; }
  std::vector<uint32_t> Get() const { return ZvsGetU32Array(object(), id()); }
  void Set(const std::vector<uint32_t>& values) const { ZvsSetU32Array(object(), id(), values); }
};

class IzvsReferenceArrayAttribute : public IzvsAttribute {
 public:
  using IzvsAttribute::IzvsAttribute;
  uint32_t TypeCode() const override { return kTypeReferenceArray; }
  std::vector<tComPtr<IzvsObject>> Get() const { return ZvsGetReferenceArray(object(), id()); }
  void Set(const std::vector<tComPtr<IzvsObject>>& objects) const {
    ZvsSetReferenceArray(object(), id(), objects);
  }
};

// ---- Typed handles
//
// Constructed from a host object, which may be null (an empty handle: no host call). A non-null
// object is bound at once: class first, then every descriptor in order. Copies add references and
// make no host call; destruction releases them.

class tZvsHandle {
 public:
  IzvsObject* object() const { return object_.get(); }
  explicit operator bool() const { return static_cast<bool>(object_); }

 protected:
  tZvsHandle() = default;
  // Binds `object` as an object of classId with the given descriptors, in order.
  void Bind(IzvsObject* object, const GUID& classId,
            std::initializer_list<IzvsAttribute*> descriptors);

 private:
  tComPtr<IzvsObject> object_;
};

class tZvsPxiSystem : public tZvsHandle {
 public:
  explicit tZvsPxiSystem(IzvsObject* object = nullptr);
  IzvsStringAttribute controllerModel{kAttrSystemControllerModel};
  IzvsStringAttribute controllerVendor{kAttrSystemControllerVendor};
  IzvsReferenceAttribute reference15{kAttrSystemReference15};
  IzvsU32Attribute embeddedController{kAttrSystemEmbeddedController};
  IzvsReferenceArrayAttribute chassisList{kAttrSystemChassisList};
  IzvsStringAttribute controllerSlotPathKey{kAttrSystemControllerSlotPathKey};
  IzvsStringAttribute descriptionString{kAttrSystemDescriptionString};
};

class tZvsChassis : public tZvsHandle {
 public:
  explicit tZvsChassis(IzvsObject* object = nullptr);
  IzvsStringAttribute origin{kAttrChassisOrigin};
  IzvsU32Attribute number{kAttrChassisNumber};
  IzvsU32Attribute flags{kAttrChassisFlags};
  IzvsStringAttribute slotPathKey{kAttrChassisSlotPathKey};
  IzvsStringAttribute slotList{kAttrChassisSlotList};
  IzvsU32Attribute reach{kAttrChassisReach};
  IzvsStringAttribute model{kAttrChassisModel};
  IzvsStringAttribute vendor{kAttrChassisVendor};
  IzvsReferenceArrayAttribute triggerBuses{kAttrChassisTriggerBuses};
  IzvsI32Attribute entrySlot{kAttrChassisEntrySlot};
  IzvsReferenceArrayAttribute triggerBridges{kAttrChassisTriggerBridges};
  IzvsStringAttribute serialNumber{kAttrChassisSerialNumber};
  IzvsReferenceArrayAttribute slots{kAttrChassisSlots};
};

class tZvsTriggerBus : public tZvsHandle {
 public:
  explicit tZvsTriggerBus(IzvsObject* object = nullptr);
  IzvsU32Attribute number{kAttrTriggerBusNumber};
  IzvsU32ArrayAttribute reservations{kAttrTriggerBusReservations};
  IzvsStringAttribute slotList{kAttrTriggerBusSlotList};
};

class tZvsTriggerBridge : public tZvsHandle {
 public:
  explicit tZvsTriggerBridge(IzvsObject* object = nullptr);
  IzvsU32Attribute index{kAttrTriggerBridgeIndex};
  IzvsU32Attribute firstBus{kAttrTriggerBridgeFirstBus};
  IzvsU32Attribute secondBus{kAttrTriggerBridgeSecondBus};
  // toFirst[i]: line i driven from the second bus onto the first; toSecond[i] the other way.
  IzvsU32Attribute toFirst[8] = {IzvsU32Attribute{kAttrTriggerBridgeToFirstLine0 + 0},
                                 IzvsU32Attribute{kAttrTriggerBridgeToFirstLine0 + 1},
                                 IzvsU32Attribute{kAttrTriggerBridgeToFirstLine0 + 2},
                                 IzvsU32Attribute{kAttrTriggerBridgeToFirstLine0 + 3},
                                 IzvsU32Attribute{kAttrTriggerBridgeToFirstLine0 + 4},
                                 IzvsU32Attribute{kAttrTriggerBridgeToFirstLine0 + 5},
                                 IzvsU32Attribute{kAttrTriggerBridgeToFirstLine0 + 6},
                                 IzvsU32Attribute{kAttrTriggerBridgeToFirstLine0 + 7}};
  IzvsU32Attribute toSecond[8] = {IzvsU32Attribute{kAttrTriggerBridgeToSecondLine0 + 0},
                                  IzvsU32Attribute{kAttrTriggerBridgeToSecondLine0 + 1},
                                  IzvsU32Attribute{kAttrTriggerBridgeToSecondLine0 + 2},
                                  IzvsU32Attribute{kAttrTriggerBridgeToSecondLine0 + 3},
                                  IzvsU32Attribute{kAttrTriggerBridgeToSecondLine0 + 4},
                                  IzvsU32Attribute{kAttrTriggerBridgeToSecondLine0 + 5},
                                  IzvsU32Attribute{kAttrTriggerBridgeToSecondLine0 + 6},
                                  IzvsU32Attribute{kAttrTriggerBridgeToSecondLine0 + 7}};
};

class tZvsSlot : public tZvsHandle {
 public:
  explicit tZvsSlot(IzvsObject* object = nullptr);
  IzvsU32Attribute chassisNumber{kAttrSlotChassisNumber};
  IzvsU32Attribute slotNumber{kAttrSlotNumber};
  IzvsU32Attribute slotType{kAttrSlotType};
  IzvsStringAttribute moduleModel{kAttrSlotModuleModel};
  IzvsStringAttribute moduleVendor{kAttrSlotModuleVendor};
  IzvsU32Attribute moduleInstance{kAttrSlotModuleInstance};

 protected:
  struct tNoBind {};
  explicit tZvsSlot(tNoBind) {}
};

class tZvsSystemSlot : public tZvsSlot {
 public:
  explicit tZvsSystemSlot(IzvsObject* object = nullptr);
  IzvsU32Attribute systemSlotLinkWidth[4] = {IzvsU32Attribute{kAttrSystemSlotLinkWidth1 + 0},
                                             IzvsU32Attribute{kAttrSystemSlotLinkWidth1 + 1},
                                             IzvsU32Attribute{kAttrSystemSlotLinkWidth1 + 2},
                                             IzvsU32Attribute{kAttrSystemSlotLinkWidth1 + 3}};
  IzvsU32Attribute controllerModuleLinkWidth[4] = {
      IzvsU32Attribute{kAttrControllerModuleLinkWidth1 + 0},
      IzvsU32Attribute{kAttrControllerModuleLinkWidth1 + 1},
      IzvsU32Attribute{kAttrControllerModuleLinkWidth1 + 2},
      IzvsU32Attribute{kAttrControllerModuleLinkWidth1 + 3}};
  IzvsU32Attribute controllerModuleStyle{kAttrControllerModuleStyle};
};

class tZvsPeripheralSlot : public tZvsSlot {
 public:
  explicit tZvsPeripheralSlot(IzvsObject* object = nullptr);
  IzvsU32Attribute systemSlotLinkOrigin1{kAttrSystemSlotLinkOrigin1};
  IzvsU32Attribute systemSlotLinkOrigin2{kAttrSystemSlotLinkOrigin2};
  IzvsU32Attribute peripheralSlotLinkWidth1{kAttrPeripheralSlotLinkWidth1};
  IzvsU32Attribute peripheralSlotLinkWidth2{kAttrPeripheralSlotLinkWidth2};
  IzvsU32Attribute peripheralModuleLinkWidthMax{kAttrPeripheralModuleLinkWidthMax};
  IzvsU32Attribute peripheralModuleLinkWidthNegotiated{kAttrPeripheralModuleLinkWidthNegotiated};
};

// ---- Creation helpers: CreateInstance of the class on the configuration or the storage, and a
// handle bound to the new object.
tZvsSlot CreateSlot(IzvsConfiguration* configuration);
tZvsSlot CreateSlot(IzvsStorage* storage);
tZvsSystemSlot CreateSystemSlot(IzvsConfiguration* configuration);
tZvsSystemSlot CreateSystemSlot(IzvsStorage* storage);
tZvsPeripheralSlot CreatePeripheralSlot(IzvsConfiguration* configuration);
tZvsPeripheralSlot CreatePeripheralSlot(IzvsStorage* storage);
tZvsTriggerBus CreateTriggerBus(IzvsConfiguration* configuration);
tZvsTriggerBus CreateTriggerBus(IzvsStorage* storage);
tZvsTriggerBridge CreateTriggerBridge(IzvsConfiguration* configuration);
tZvsTriggerBridge CreateTriggerBridge(IzvsStorage* storage);

// ---- Bridge flags (kAttrBridgeFlags), only on objects of the bridge class.
// The flags of a bridge object; an object of another class counts as having flags 0.
uint32_t GetBridgeFlags(IzvsObject* object);
// Writes the flags of a bridge object and returns true; writes nothing to an object of another
// class (its 0x58C00017 may mean something else) and returns false.
bool SetBridgeFlags(IzvsObject* object, uint32_t flags);
