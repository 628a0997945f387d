/*
 * Connects the host's chassis objects with the plain routing rules. For reading, it copies bridges
 * and buses into an sChassisTriggers record and passes that to the record-based
 * DeriveLineSettings. For edits, CheckChangedObject sorts by object class, collects follow-up
 * flags, and for a chassis may delete trigger objects or refuse a number. The edited object
 * already holds its new values when it is checked, so the checks read from the object itself.
 */
#include "ident/trigger_host.h"

#include "chassis_sync/pxi_pxi_system.h"

namespace {

// Routing looks at bridge 0 and bridge 1 only.
constexpr size_t kRoutingBridges = 2;

void RemoveAll(IzvsObject* chassis, uint32_t attr, IzvsConfiguration* configuration,
               IzvsStorage* storage) {
  // The whole array is read before anything is removed, so that removing cannot make a live
  // enumeration skip entries.
  const std::vector<tComPtr<IzvsObject>> objects = ZvsGetReferenceArray(chassis, attr);
  for (const tComPtr<IzvsObject>& item : objects) {
    // The id is read first, because the removal from the configuration or storage below works by
    // id and not by object.
    const GUID id = ZvsGetID(item.get());
    ZvsRemoveFromReferenceArray(chassis, attr, item.get());
    // A non-null configuration takes precedence. The storage is only fetched by
    // DeleteTriggerObjects when there is no configuration, so it must not be used in the other
    // case.
    if (configuration != nullptr) {
      ZvsRemoveObject(configuration, id);
    } else {
      ZvsRemoveObject(storage, id);
    }
  }
}

// Whether the chassis's number (already changed in the object) may stand.
bool AcceptsChassisNumber(IzvsConfiguration* configuration, const tZvsChassis& chassis) {
  const uint32_t number = chassis.number.Get();
  // Decided without looking up the PXI system, so clearing the number of a chassis without a model
  // works even with a null configuration.
  if (number == kChassisNumberNone) {
    return IsAcceptedChassisNumber(number, chassis.model.Get().empty(), {});
  }
  int32_t result = 0;
  tZvsPxiSystem system;
  FindPxiSystem(configuration, &system, result);
  if (result < 0) {
    return false;
  }
  std::vector<uint32_t> others;
  // Without a PXI system there are no other chassis to collide with, and only the range 1 to 255
  // decides.
  if (system) {
    const GUID self = ZvsGetID(chassis.object());
    for (const tComPtr<IzvsObject>& item : system.chassisList.Get()) {
      // The chassis is skipped in the list by its id. It already holds the new number, so it would
      // otherwise count as a duplicate of itself.
      if (SameGuid(ZvsGetID(item.get()), self)) {
        continue;
      }
      others.push_back(tZvsChassis(item.get()).number.Get());
    }
  }
  // The model no longer matters here: the one number that depends on it has returned above, so
  // false is passed as a filler.
  return IsAcceptedChassisNumber(number, false, others);
}

HRESULT CheckChangedChassis(IzvsConfiguration* configuration, IzvsObject* object, uint32_t count,
                            const uint32_t* ids, uint32_t& flags) {
  const tZvsChassis chassis(object);
  for (uint32_t i = 0; i < count; ++i) {
    switch (ids[i]) {
      case kAttrChassisModel:
      case kAttrChassisVendor:
        // Another chassis model has other trigger buses: the synchronization makes them anew.
        DeleteTriggerObjects(chassis, configuration);
        flags |= kIdentReinitialize;
        break;
      case kAttrChassisNumber:
        // Set before the number is judged, so the flag stays set even when the edit is rejected.
        // The rejection also ends the loop, and later ids in the list are not looked at.
        flags |= kIdentReinitialize;
        if (!AcceptsChassisNumber(configuration, chassis)) {
          return kHrFail;
        }
        break;
      case kAttrChassisReach:
        flags |= kIdentReinitialize;
        break;
      default:
        break;
    }
  }
  return kHrOk;
}

}  // namespace

sChassisTriggers ReadChassisTriggers(const tZvsChassis& chassis) {
  sChassisTriggers triggers;
  for (const tComPtr<IzvsObject>& item : chassis.triggerBridges.Get()) {
    // Stops before a typed handle is made for a third bridge, so an unfitting object there cannot
    // make the read throw.
    if (triggers.bridges.size() == kRoutingBridges) {
      break;
    }
    const tZvsTriggerBridge bridge(item.get());
    sTriggerBridgeLines lines;
    for (uint32_t line = 0; line < kTriggerLineCount; ++line) {
      lines.towardFirstBus[line] = bridge.toFirst[line].Get();
      lines.towardSecondBus[line] = bridge.toSecond[line].Get();
    }
    triggers.bridges.push_back(lines);
  }
  for (const tComPtr<IzvsObject>& item : chassis.triggerBuses.Get()) {
    const tZvsTriggerBus bus(item.get());
    sTriggerBusReservations record;
    record.bus = bus.number.Get();
    record.reservations = bus.reservations.Get();
    triggers.buses.push_back(std::move(record));
  }
  return triggers;
}

std::vector<uint32_t> ReadTriggerBusNumbers(const tZvsChassis& chassis) {
  std::vector<uint32_t> numbers;
  for (const tComPtr<IzvsObject>& item : chassis.triggerBuses.Get()) {
    numbers.push_back(tZvsTriggerBus(item.get()).number.Get());
  }
  return numbers;
}

void DeriveLineSettings(const tZvsChassis& chassis, uint32_t number, tIdentificationDb& db) {
  // The overload called below takes the plain record, so the host is no longer involved once
  // writing starts.
  const sChassisTriggers triggers = ReadChassisTriggers(chassis);
  DeriveLineSettings(triggers, number, db);
}

void DeleteTriggerObjects(const tZvsChassis& chassis, IzvsConfiguration* configuration) {
  if (!chassis) {
    return;
  }
  // Declared outside the condition so that the reference is held through both RemoveAll calls,
  // which get only a raw pointer.
  tComPtr<IzvsStorage> storage;
  if (configuration == nullptr) {
    storage = ZvsGetStorage(chassis.object());
  }
  RemoveAll(chassis.object(), kAttrChassisTriggerBuses, configuration, storage.get());
  RemoveAll(chassis.object(), kAttrChassisTriggerBridges, configuration, storage.get());
}

HRESULT CheckChangedObject(IzvsConfiguration* configuration, IzvsObject* object, uint32_t count,
                           const uint32_t* ids, uint32_t& flags) {
  // Comes before the null checks, so an empty notification with null pointers is accepted and not
  // reported as an error.
  if (count == 0) {
    return kHrOk;
  }
  if (object == nullptr || ids == nullptr) {
    return kHrNullArgument;
  }
  try {
    if (ZvsIsOfClass(object, kClassChassis)) {
      return CheckChangedChassis(configuration, object, count, ids, flags);
    }
    if (ZvsIsOfClass(object, kClassTriggerBus)) {
      for (uint32_t i = 0; i < count; ++i) {
        if (ids[i] == kAttrTriggerBusReservations) {
          flags |= kIdentReloadTriggers;
        }
      }
      return kHrOk;
    }
    if (ZvsIsOfClass(object, kClassTriggerBridge)) {
      // Unlike for a bus, the ids are not compared: one changed attribute of whatever kind is
      // enough for a reload.
      flags |= kIdentReloadTriggers;
    }
    return kHrOk;
  } catch (const CzvsException&) {
    // The edit is accepted: the host could not tell us enough to reject it.
    return kHrOk;
  }
}
