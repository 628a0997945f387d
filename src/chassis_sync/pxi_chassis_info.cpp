/*
 * Writes a chassis record into its host object and reconciles the trigger buses and slots with the
 * record. Both lists follow one scheme: matching objects are taken out of the existing list,
 * missing ones are created, the kept ones become the new array, and whatever is left over is
 * removed from storage. Keeping matched objects preserves attributes that the record does not
 * carry. RemoveContents empties a chassis that is about to be removed itself.
 */
#include "chassis_sync/pxi_chassis_info.h"

#include <iterator>

#include "chassis_sync/host_text.h"
#include "files/single_box_config.h"

namespace {

using tObjectList = std::vector<tComPtr<IzvsObject>>;

// Takes the first object that `matches` out of `objects`; null when none does.
template <class Match>
tComPtr<IzvsObject> TakeFirst(tObjectList& objects, Match&& matches) {
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    if (matches(it->get())) {
      // The reference is copied before erase destroys the list's own. Because the object leaves
      // the list, two records with the same number can never share one object.
      tComPtr<IzvsObject> found = *it;
      objects.erase(it);
      return found;
    }
  }
  return tComPtr<IzvsObject>();
}

// Deletes from storage only. Callers must already have replaced the array that named these
// objects.
void RemoveAll(IzvsStorage* storage, const tObjectList& objects) {
  for (const tComPtr<IzvsObject>& object : objects) {
    ZvsRemoveObject(storage, ZvsGetID(object.get()));
  }
}

void WriteCommon(const tZvsSlot& slot, const sSlotInfo& record) {
  // A negative number wraps, so -1 is stored as 0xFFFFFFFF. UpdateSlots applies the same cast when
  // it compares slot numbers.
  slot.chassisNumber.Set(static_cast<uint32_t>(record.chassisNumber));
  slot.slotNumber.Set(static_cast<uint32_t>(record.slotNumber));
  slot.slotType.Set(record.slotType);
  slot.moduleModel.Set(WideForHost(record.model));
  slot.moduleVendor.Set(WideForHost(record.vendor));
  slot.moduleInstance.Set(static_cast<uint32_t>(record.modelInstance));
}

void WriteSystemSlot(IzvsObject* object, const sSlotInfo& record) {
  tZvsSystemSlot slot(object);
  WriteCommon(slot, record);
  // The pointer form of dynamic_cast gives null for a record of another type. Then only the common
  // attributes are written and the link widths and module style keep their values.
  const auto* info = dynamic_cast<const sSystemSlotInfo*>(&record);
  if (info == nullptr) {
    return;
  }
  slot.systemSlotLinkWidth[0].Set(info->systemSlotLinkWidth1);
  slot.systemSlotLinkWidth[1].Set(info->systemSlotLinkWidth2);
  slot.systemSlotLinkWidth[2].Set(info->systemSlotLinkWidth3);
  slot.systemSlotLinkWidth[3].Set(info->systemSlotLinkWidth4);
  slot.controllerModuleLinkWidth[0].Set(info->controllerModuleLinkWidth1);
  slot.controllerModuleLinkWidth[1].Set(info->controllerModuleLinkWidth2);
  slot.controllerModuleLinkWidth[2].Set(info->controllerModuleLinkWidth3);
  slot.controllerModuleLinkWidth[3].Set(info->controllerModuleLinkWidth4);
  slot.controllerModuleStyle.Set(info->controllerModuleStyle);
}

void WritePeripheralSlot(IzvsObject* object, const sSlotInfo& record) {
  tZvsPeripheralSlot slot(object);
  WriteCommon(slot, record);
  // As for system slots, a record of another type gets only its common attributes written.
  const auto* info = dynamic_cast<const sPeripheralSlotInfo*>(&record);
  if (info == nullptr) {
    return;
  }
  slot.systemSlotLinkOrigin1.Set(info->systemSlotLinkOrigin1);
  slot.systemSlotLinkOrigin2.Set(info->systemSlotLinkOrigin2);
  slot.peripheralSlotLinkWidth1.Set(info->peripheralSlotLinkWidth1);
  slot.peripheralSlotLinkWidth2.Set(info->peripheralSlotLinkWidth2);
  slot.peripheralModuleLinkWidthMax.Set(info->peripheralModuleLinkWidthMax);
  slot.peripheralModuleLinkWidthNegotiated.Set(info->peripheralModuleLinkWidthNegotiated);
}

}  // namespace

void tPxiChassisInfo::Update(const sChassisInfo& info, int32_t& result) {
  if (result < 0) {
    return;
  }
  // This check also serves callers that pass on the outcome of a lookup without testing it.
  if (!chassis_) {
    result = kHrNoSystemObject;
    return;
  }
  chassis_.number.Set(static_cast<uint32_t>(info.number));
  chassis_.slotPathKey.Set(WideForHost(info.slotPathKey));
  chassis_.model.Set(WideForHost(info.model));
  chassis_.serialNumber.Set(WideForHost(info.serialNumber));
  chassis_.slotList.Set(WideForHost(info.slotList.FormatNumberList()));
  chassis_.vendor.Set(WideForHost(info.vendor));
  if (result >= 0) {
    UpdateTriggerBuses(info.triggerBuses);
  }
  if (result >= 0) {
    UpdateSlots(info.slots);
  }
}

// With buses 1, 2 and 3 present and records for 2 and 4, bus 2 is reused, 4 is created, the array
// becomes 2, 4, and buses 1 and 3 are removed.
void tPxiChassisInfo::UpdateTriggerBuses(const std::vector<sTriggerBusInfo>& records) {
  tComPtr<IzvsStorage> storage = ZvsGetStorage(chassis_.object());
  tObjectList existing = chassis_.triggerBuses.Get();
  tObjectList kept;
  for (const sTriggerBusInfo& record : records) {
    tComPtr<IzvsObject> object = TakeFirst(existing, [&](IzvsObject* candidate) {
      return tZvsTriggerBus(candidate).number.Get() == record.number;
    });
    if (!object) {
      tZvsTriggerBus created = CreateTriggerBus(storage.get());
      int32_t singleBoxResult = 0;  // its failure only makes the lines start dynamic
      const uint32_t line = IsSingleBoxSystem(singleBoxResult) ? 1 : 0;
      // One entry per trigger line. Only a new bus gets these starting values; a reused bus skips
      // this branch and keeps its reservations.
      created.reservations.Set(std::vector<uint32_t>(8, line));
      object = tComPtr<IzvsObject>::Share(created.object());
    }
    tZvsTriggerBus bus(object.get());
    bus.number.Set(record.number);
    bus.slotList.Set(WideForHost(record.slotList.FormatNumberList()));
    kept.push_back(object);
  }
  // The new array is stored before the leftovers are removed, so the chassis does not refer to
  // removed objects.
  chassis_.triggerBuses.Set(kept);
  RemoveAll(storage.get(), existing);
}

// A slot whose type changed does not match its old object, even under the same number: it gets a
// new object of the fitting class and the old one is removed with the leftovers.
void tPxiChassisInfo::UpdateSlots(const std::vector<std::unique_ptr<sSlotInfo>>& records) {
  tComPtr<IzvsStorage> storage = ZvsGetStorage(chassis_.object());
  tObjectList existing = chassis_.slots.Get();
  tObjectList kept;
  for (const std::unique_ptr<sSlotInfo>& record : records) {
    if (!record) {
      continue;
    }
    const bool system = IsSystemSlotType(record->slotType);
    const GUID& kind = system ? kClassSystemSlot : kClassPeripheralSlot;
    tComPtr<IzvsObject> object = TakeFirst(existing, [&](IzvsObject* candidate) {
      // Checked first, because the handle below must only be bound to an object of the slot class.
      if (!ZvsIsOfClass(candidate, kClassSlot)) {
        return false;
      }
      tZvsSlot slot(candidate);
      return slot.slotNumber.Get() == static_cast<uint32_t>(record->slotNumber) &&
             slot.slotType.Get() == record->slotType && ZvsIsOfClass(candidate, kind);
    });
    if (!object) {
      object = ZvsCreateInstance(storage.get(), kind);
    }
    if (system) {
      WriteSystemSlot(object.get(), *record);
    } else {
      WritePeripheralSlot(object.get(), *record);
    }
    kept.push_back(object);
  }
  // As with the trigger buses, the array is replaced before the unmatched objects are removed.
  chassis_.slots.Set(kept);
  RemoveAll(storage.get(), existing);
}

void tPxiChassisInfo::RemoveContents() {
  if (!chassis_) {
    return;
  }
  tComPtr<IzvsStorage> storage = ZvsGetStorage(chassis_.object());
  for (uint32_t attr : {kAttrChassisTriggerBuses, kAttrChassisTriggerBridges, kAttrChassisSlots}) {
    // The whole array is read before anything is removed, so that removing cannot make a live
    // enumeration skip entries.
    const tObjectList objects = ReadReferenceArray(chassis_.object(), attr);
    for (const tComPtr<IzvsObject>& object : objects) {
      // Each object is unlinked before it is removed, so the array does not name a missing object
      // if a later removal throws.
      ZvsRemoveFromReferenceArray(chassis_.object(), attr, object.get());
      ZvsRemoveObject(storage.get(), ZvsGetID(object.get()));
    }
  }
}
