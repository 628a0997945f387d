/*
 * Ties host objects to typed handles, refusing an object whose class or attribute types differ
 * from the schema. Each handle constructor passes its class and descriptor list to
 * tZvsHandle::Bind, which checks the class and then has each descriptor check its own attribute.
 * The Create functions make a new object and send it through the same constructors. Bridge flags
 * have no handle, so their two functions test the class on every call.
 */
#include "host/host_schema.h"

// Only the high byte counts: 0x58C0000A >> 24 is 0x58, which gives kTypeU32 (2).
uint32_t TypeCodeOfAttribute(uint32_t attr) {
  switch (attr >> 24) {
    case 0x5A:
      return kTypeI32;
    case 0x58:
      return kTypeU32;
    case 0xB8:
      return kTypeString;
    case 0x20:
      return kTypeReference;
    case 0xE2:
      return kTypeU32Array;
    case 0xEE:
      return kTypeReferenceArray;
    default:
      return 0;
  }
}

// The object is stored last, so a throw leaves the descriptor's earlier binding unchanged.
void IzvsAttribute::Bind(IzvsObject* object) {
  if (!object) {
    object_.reset();
    return;
  }
  tComPtr<IzvsClass> cls = ZvsGetClass(object);
  // A class without the attribute is a schema mismatch, not a failed call.
  tComPtr<IzvsMetaAttribute> meta;
  if (cls->GetMetaAttribute(id_, meta.put()) < 0 || !meta)
    ThrowSchemaMismatch();
  // The host's type is compared with the descriptor subclass's code, not with the identifier's
  // high byte.
  if (ZvsGetType(meta.get()) != TypeCode())
    ThrowSchemaMismatch();
  object_ = tComPtr<IzvsObject>::Share(object);
}

void tZvsHandle::Bind(IzvsObject* object, const GUID& classId,
                      std::initializer_list<IzvsAttribute*> descriptors) {
  if (!object)
    return;
  // Any nonzero result counts as a mismatch, positive ones included.
  if (ZvsIsType(object, classId) != 0)
    ThrowSchemaMismatch();
  // If a later descriptor throws, earlier ones already hold the object; since the callers are
  // constructors, unwinding destroys them and releases it.
  for (IzvsAttribute* d : descriptors)
    d->Bind(object);
  object_ = tComPtr<IzvsObject>::Share(object);
}

tZvsPxiSystem::tZvsPxiSystem(IzvsObject* object) {
  // A descriptor left out of this list would stay unbound, with a null object(), and nothing here
  // would report it.
  Bind(object, kClassPxiSystem,
       {&controllerModel, &controllerVendor, &reference15, &embeddedController, &chassisList,
        &controllerSlotPathKey, &descriptionString});
}

tZvsChassis::tZvsChassis(IzvsObject* object) {
  Bind(object, kClassChassis,
       {&origin, &number, &flags, &slotPathKey, &slotList, &reach, &model, &vendor, &triggerBuses,
        &entrySlot, &triggerBridges, &serialNumber, &slots});
}

tZvsTriggerBus::tZvsTriggerBus(IzvsObject* object) {
  Bind(object, kClassTriggerBus, {&number, &reservations, &slotList});
}

tZvsTriggerBridge::tZvsTriggerBridge(IzvsObject* object) {
  // 3 + 8 + 8 descriptors make the 19 of kTriggerBridgeAttributeCount.
  Bind(object, kClassTriggerBridge,
       {&index, &firstBus, &secondBus, &toFirst[0], &toFirst[1], &toFirst[2], &toFirst[3],
        &toFirst[4], &toFirst[5], &toFirst[6], &toFirst[7], &toSecond[0], &toSecond[1],
        &toSecond[2], &toSecond[3], &toSecond[4], &toSecond[5], &toSecond[6], &toSecond[7]});
}

tZvsSlot::tZvsSlot(IzvsObject* object) {
  Bind(object, kClassSlot,
       {&chassisNumber, &slotNumber, &slotType, &moduleModel, &moduleVendor, &moduleInstance});
}

// tNoBind skips the base class's own Bind, so the six inherited descriptors are bound once, under
// the derived class.
tZvsSystemSlot::tZvsSystemSlot(IzvsObject* object) : tZvsSlot(tNoBind{}) {
  Bind(object, kClassSystemSlot,
       {&chassisNumber, &slotNumber, &slotType, &moduleModel, &moduleVendor, &moduleInstance,
        &systemSlotLinkWidth[0], &systemSlotLinkWidth[1], &systemSlotLinkWidth[2],
        &systemSlotLinkWidth[3], &controllerModuleLinkWidth[0], &controllerModuleLinkWidth[1],
        &controllerModuleLinkWidth[2], &controllerModuleLinkWidth[3], &controllerModuleStyle});
}

tZvsPeripheralSlot::tZvsPeripheralSlot(IzvsObject* object) : tZvsSlot(tNoBind{}) {
  // Identifiers from 0x58C0000E to 0x58C00013 also exist on the system slot with other meanings
  // and the same type, so only the class check tells the two apart.
  Bind(object, kClassPeripheralSlot,
       {&chassisNumber, &slotNumber, &slotType, &moduleModel, &moduleVendor, &moduleInstance,
        &systemSlotLinkOrigin1, &systemSlotLinkOrigin2, &peripheralSlotLinkWidth1,
        &peripheralSlotLinkWidth2, &peripheralModuleLinkWidthMax,
        &peripheralModuleLinkWidthNegotiated});
}

namespace {
// The local pointer drops its reference on return; the handle and its descriptors keep their own.
template <class Handle, class Store>
Handle CreateBound(Store* store, const GUID& classId) {
  tComPtr<IzvsObject> object = ZvsCreateInstance(store, classId);
  return Handle(object.get());
}
}  // namespace

tZvsSlot CreateSlot(IzvsConfiguration* c) {
  return CreateBound<tZvsSlot>(c, kClassSlot);
}
tZvsSlot CreateSlot(IzvsStorage* s) {
  return CreateBound<tZvsSlot>(s, kClassSlot);
}
tZvsSystemSlot CreateSystemSlot(IzvsConfiguration* c) {
  return CreateBound<tZvsSystemSlot>(c, kClassSystemSlot);
}
tZvsSystemSlot CreateSystemSlot(IzvsStorage* s) {
  return CreateBound<tZvsSystemSlot>(s, kClassSystemSlot);
}
tZvsPeripheralSlot CreatePeripheralSlot(IzvsConfiguration* c) {
  return CreateBound<tZvsPeripheralSlot>(c, kClassPeripheralSlot);
}
tZvsPeripheralSlot CreatePeripheralSlot(IzvsStorage* s) {
  return CreateBound<tZvsPeripheralSlot>(s, kClassPeripheralSlot);
}
tZvsTriggerBus CreateTriggerBus(IzvsConfiguration* c) {
  return CreateBound<tZvsTriggerBus>(c, kClassTriggerBus);
}
tZvsTriggerBus CreateTriggerBus(IzvsStorage* s) {
  return CreateBound<tZvsTriggerBus>(s, kClassTriggerBus);
}
tZvsTriggerBridge CreateTriggerBridge(IzvsConfiguration* c) {
  return CreateBound<tZvsTriggerBridge>(c, kClassTriggerBridge);
}
tZvsTriggerBridge CreateTriggerBridge(IzvsStorage* s) {
  return CreateBound<tZvsTriggerBridge>(s, kClassTriggerBridge);
}

uint32_t GetBridgeFlags(IzvsObject* object) {
  if (!ZvsIsOfClass(object, kClassBridge))
    return 0;
  return ZvsGetU32(object, kAttrBridgeFlags);
}

// The value replaces the old flags; to add kBridgeFlagPxi to 0x1, pass 0x101.
bool SetBridgeFlags(IzvsObject* object, uint32_t flags) {
  if (!ZvsIsOfClass(object, kClassBridge))
    return false;
  ZvsSetU32(object, kAttrBridgeFlags, flags);
  return true;
}
