/*
 * Finds or creates the PXI system object and the chassis in its list, by number or by slot path
 * key. Finding or creating the system object turns host exceptions into a result, while the
 * chassis lookups let them pass to the caller. tPxiPXISystem answers from a list copied by Attach,
 * the free functions read the list on each call, and tChassisKeyIndex reads it once and remembers
 * keys for repeated lookups.
 */
#include "chassis_sync/pxi_pxi_system.h"

#include "chassis_sync/host_text.h"

namespace {

// Host failures of the PXI system lookups end up in result: the refresh and the identification
// exchange read them from there.
template <class F>
void ReportingHostFailures(int32_t& result, F&& f) {
  // On success result is left as it was; only a caught failure overwrites it.
  try {
    f();
  } catch (const CzvsException& e) {
    result = e.result();
  } catch (HRESULT code) {
    // The typed handles throw the bare schema mismatch; any other bare value is not ours to
    // read as a result, and must never pass for success.
    result = code < 0 ? code : static_cast<int32_t>(0x80004005);
  }
}

// Null passes this check; an object of another class throws, so its attributes are not read as
// those of a chassis.
void RequireChassisClass(IzvsObject* object) {
  if (object != nullptr && !ZvsIsOfClass(object, kClassChassis)) {
    ThrowSchemaMismatch();
  }
}

}  // namespace

uint32_t ChassisNumberOf(IzvsObject* chassis) {
  RequireChassisClass(chassis);
  return ZvsGetU32(chassis, kAttrChassisNumber);
}

std::string ChassisKeyOf(IzvsObject* chassis) {
  RequireChassisClass(chassis);
  return NarrowFromHost(ZvsGetString(chassis, kAttrChassisSlotPathKey));
}

// Takes a snapshot: chassis linked or unlinked later do not show until the next Attach. An empty
// handle is accepted and leaves an empty list, and the lookups then report kHrNoSystemObject.
int32_t tPxiPXISystem::Attach(const tZvsPxiSystem& system) {
  system_ = system;
  chassisList_.clear();
  if (system_) {
    chassisList_ = system_.chassisList.Get();
  }
  return 0;
}

tZvsChassis tPxiPXISystem::FindChassis(int32_t number, int32_t& result) const {
  if (result < 0) {
    return tZvsChassis();
  }
  if (!system_) {
    result = kHrNoSystemObject;
    return tZvsChassis();
  }
  for (const tComPtr<IzvsObject>& object : chassisList_) {
    // The stored number is unsigned, so the cast lets 0xFFFFFFFF match -1.
    if (static_cast<int32_t>(ChassisNumberOf(object.get())) == number) {
      return tZvsChassis(object.get());
    }
  }
  // Finding no chassis is not a failure: result is unchanged and the caller must test the handle.
  return tZvsChassis();
}

void tPxiPXISystem::GetChassisNumbers(std::set<int32_t>* numbers, int32_t& result) const {
  if (result < 0 || numbers == nullptr) {
    return;
  }
  if (!system_) {
    result = kHrNoSystemObject;
    return;
  }
  for (const tComPtr<IzvsObject>& object : chassisList_) {
    // Chassis that share a number collapse into one entry, so the set can be smaller than the
    // list.
    numbers->insert(static_cast<int32_t>(ChassisNumberOf(object.get())));
  }
}

void FindPxiSystem(IzvsConfiguration* configuration, tZvsPxiSystem* system, int32_t& result) {
  if (result < 0) {
    return;
  }
  if (configuration == nullptr || system == nullptr) {
    result = kHrNullArgument;
    return;
  }
  *system = tZvsPxiSystem();
  ReportingHostFailures(result, [&] {
    tComPtr<IzvsQuery> query = ZvsCreateObjectQuery(configuration, kClassPxiSystem);
    // Only objects carrying this mark are found, which is why GetOrCreatePxiSystem sets it to 1 on
    // the object it makes.
    ZvsAddI32Term(query.get(), kAttrMark0E, 1);
    tComPtr<IzvsEnumID> items = ZvsEnumObjects(configuration, query.get());
    GUID id{};
    // The first match is taken. Without one the handle stays empty and result is unchanged, which
    // tells GetOrCreatePxiSystem to create the object.
    if (ZvsNext(items.get(), &id)) {
      tComPtr<IzvsObject> object = ZvsGetObject(configuration, id);
      *system = tZvsPxiSystem(object.get());
    }
  });
}

void GetOrCreatePxiSystem(IzvsConfiguration* configuration, tZvsPxiSystem* system,
                          int32_t& result) {
  FindPxiSystem(configuration, system, result);
  // The order matters: a null system has already produced a negative result, so the pointer is not
  // dereferenced.
  if (result < 0 || *system) {
    return;
  }
  ReportingHostFailures(result, [&] {
    tComPtr<IzvsObject> object = ZvsCreateInstance(configuration, kClassPxiSystem);
    ZvsSetString(object.get(), kAttrSystemDisplayName, WideForHost(kPxiSystemUnidentifiedName));
    ZvsSetString(object.get(), kAttrSystemControllerModel, WideForHost(kUnidentified));
    ZvsSetU32(object.get(), kAttrSystemEmbeddedController, 0);
    ZvsSetI32(object.get(), kAttrMark09, 1);
    ZvsSetI32(object.get(), kAttrMark0E, 1);
    ZvsSetI32(object.get(), kAttrMark11, 1);
    *system = tZvsPxiSystem(object.get());
  });
}

tZvsChassis FindChassisByNumber(const tZvsPxiSystem& system, int32_t number) {
  if (!system) {
    return tZvsChassis();
  }
  for (const tComPtr<IzvsObject>& object : system.chassisList.Get()) {
    if (static_cast<int32_t>(ChassisNumberOf(object.get())) == number) {
      return tZvsChassis(object.get());
    }
  }
  return tZvsChassis();
}

namespace {

// The new chassis of FindOrCreateChassis, appended to the system's chassis list.
tZvsChassis CreateChassisForKey(IzvsConfiguration* configuration, const tZvsPxiSystem& system,
                                const std::string& key) {
  tComPtr<IzvsObject> object = ZvsCreateInstance(configuration, kClassChassis);
  tZvsChassis chassis(object.get());
  chassis.slotPathKey.Set(WideForHost(key));
  chassis.origin.Set(WideForHost(kChassisOriginFromKey));
  chassis.flags.Set(kChassisFromSlotPathKey);
  // Reads back as -1, marking a chassis whose number is not known yet.
  chassis.number.Set(0xFFFFFFFFu);
  // Linked last, so if one of the writes above throws, the list does not gain a half-filled
  // chassis.
  ZvsAddToReferenceArray(system.object(), kAttrSystemChassisList, chassis.object());
  return chassis;
}

}  // namespace

tZvsChassis FindOrCreateChassis(IzvsConfiguration* configuration, const tZvsPxiSystem& system,
                                const std::string& key) {
  if (!system || configuration == nullptr) {
    return tZvsChassis();
  }
  for (const tComPtr<IzvsObject>& object : system.chassisList.Get()) {
    if (ChassisKeyOf(object.get()) == key) {
      return tZvsChassis(object.get());
    }
  }
  return CreateChassisForKey(configuration, system, key);
}

tChassisKeyIndex::tChassisKeyIndex(IzvsConfiguration* configuration, const tZvsPxiSystem& system)
    : configuration_(configuration), system_(system) {}

// Keys are read only as far as needed. For a list with keys A, B, A, C, asking for B reads two
// entries, asking for A then reads none, and asking for C reads the other two. Chassis that other
// code links or rekeys after they were read here go unnoticed.
tZvsChassis tChassisKeyIndex::FindOrCreate(const std::string& key) {
  if (!system_ || configuration_ == nullptr) {
    return tZvsChassis();
  }
  if (!listed_) {
    chassis_ = system_.chassisList.Get();
    listed_ = true;
  }
  auto known = first_.find(key);
  if (known != first_.end()) {
    return tZvsChassis(known->second);
  }
  while (scanned_ < chassis_.size()) {
    IzvsObject* object = chassis_[scanned_].get();
    const std::string read = ChassisKeyOf(object);
    // Advanced only after the key was read, so an entry whose read throws is tried again on the
    // next call.
    ++scanned_;
    first_.emplace(read, object);  // a key seen before keeps its first chassis
    if (read == key) {
      return tZvsChassis(object);
    }
  }
  // Reached only when every listed chassis has been scanned. Appending the new one and advancing
  // scanned_ together keeps it counted as read.
  tZvsChassis made = CreateChassisForKey(configuration_, system_, key);
  chassis_.push_back(tComPtr<IzvsObject>::Share(made.object()));
  ++scanned_;
  first_.emplace(key, made.object());
  return made;
}
