#include "chassis_sync/pxi_pxi_system.h"

#include "chassis_sync/host_text.h"

namespace {

// Host failures of the PXI system lookups end up in result: the refresh and the identification
// exchange read them from there.
template <class F>
void ReportingHostFailures(int32_t& result, F&& f) {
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

}  // namespace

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
    tZvsChassis chassis(object.get());
    if (static_cast<int32_t>(chassis.number.Get()) == number) {
      return chassis;
    }
  }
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
    tZvsChassis chassis(object.get());
    numbers->insert(static_cast<int32_t>(chassis.number.Get()));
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
    ZvsAddI32Term(query.get(), kAttrMark0E, 1);
    tComPtr<IzvsEnumID> items = ZvsEnumObjects(configuration, query.get());
    GUID id{};
    if (ZvsNext(items.get(), &id)) {
      tComPtr<IzvsObject> object = ZvsGetObject(configuration, id);
      *system = tZvsPxiSystem(object.get());
    }
  });
}

void GetOrCreatePxiSystem(IzvsConfiguration* configuration, tZvsPxiSystem* system,
                          int32_t& result) {
  FindPxiSystem(configuration, system, result);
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
    tZvsChassis chassis(object.get());
    if (static_cast<int32_t>(chassis.number.Get()) == number) {
      return chassis;
    }
  }
  return tZvsChassis();
}

tZvsChassis FindOrCreateChassis(IzvsConfiguration* configuration, const tZvsPxiSystem& system,
                                const std::string& key) {
  if (!system || configuration == nullptr) {
    return tZvsChassis();
  }
  for (const tComPtr<IzvsObject>& object : system.chassisList.Get()) {
    tZvsChassis chassis(object.get());
    if (NarrowFromHost(chassis.slotPathKey.Get()) == key) {
      return chassis;
    }
  }
  tComPtr<IzvsObject> object = ZvsCreateInstance(configuration, kClassChassis);
  tZvsChassis chassis(object.get());
  chassis.slotPathKey.Set(WideForHost(key));
  chassis.origin.Set(WideForHost(kChassisOriginFromKey));
  chassis.flags.Set(kChassisFromSlotPathKey);
  chassis.number.Set(0xFFFFFFFFu);
  ZvsAddToReferenceArray(system.object(), kAttrSystemChassisList, chassis.object());
  return chassis;
}
