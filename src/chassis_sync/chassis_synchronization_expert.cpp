/*
 * Compares the chassis numbers in pxiesys.ini with those in the host configuration and creates,
 * rewrites or removes chassis objects until the PXI Express ones agree.
 * SynchronizePxiExpressChassis splits the numbers into three sets and hands them to the add,
 * update and remove steps, which share one result: once it is negative, the later steps leave the
 * configuration alone. The add and update steps write a chassis through tPxiChassisInfo and then
 * provision its trigger bridges from what the PXI service library reports. The embedded controller
 * is looked up last, because that search reads the slots the earlier steps wrote.
 */
#include "chassis_sync/chassis_synchronization_expert.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "chassis_sync/host_text.h"
#include "chassis_sync/pxi_chassis_info.h"
#include "files/pxi_platform.h"
#include "files/single_box_config.h"
#include "support/status.h"

namespace {

constexpr uint32_t kAllLines = 0xFF;  // attribute 3: one bit per trigger line

std::set<int32_t> Difference(const std::set<int32_t>& a, const std::set<int32_t>& b) {
  std::set<int32_t> out;
  // Both inputs must be sorted for this algorithm, which std::set guarantees; the output arrives
  // in ascending order, so inserting at the end is cheap.
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
  return out;
}

std::set<int32_t> Intersection(const std::set<int32_t>& a, const std::set<int32_t>& b) {
  std::set<int32_t> out;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
  return out;
}

}  // namespace

tChassisSynchronizationExpert::tChassisSynchronizationExpert(CPxiResourceExpert* owner,
                                                             IzvsConfiguration* configuration,
                                                             const tZvsPxiSystem& system)
    : owner_(owner),
      configuration_(tComPtr<IzvsConfiguration>::Share(configuration)),
      system_(system) {}

tChassisSynchronizationExpert::~tChassisSynchronizationExpert() = default;

tZvsChassis tChassisSynchronizationExpert::FindChassisByNumber(int32_t number) {
  // The leading :: selects the free function, which the member of the same name would otherwise
  // hide.
  return ::FindChassisByNumber(system_, number);
}

tZvsChassis tChassisSynchronizationExpert::FindOrCreateChassis(const std::string& key) {
  return ::FindOrCreateChassis(configuration_.get(), system_, key);
}

void tChassisSynchronizationExpert::SynchronizePxiExpressChassis(int32_t& result) {
  if (result < 0) {
    return;
  }
  std::set<int32_t> described;
  // If this read leaves a negative result, the add, update and remove steps all return without
  // acting, so a file that could not be read is not mistaken for one that lists no chassis.
  pxiesys_.ReadChassisNumbers(&described, result);
  std::set<int32_t> present;
  tPxiPXISystem system;
  system.Attach(system_);
  system.GetChassisNumbers(&present, result);

  // With 1, 2, 3 described and 2, 3, 4 present, 1 is added, 2 and 3 are kept, and 4 is a candidate
  // for removal.
  const std::set<int32_t> added = Difference(described, present);
  const std::set<int32_t> kept = Intersection(described, present);
  const std::set<int32_t> gone = Difference(present, described);
  AddPxiExpressChassis(added, result);
  UpdatePxiExpressChassis(kept, result);
  RemovePxiExpressChassis(gone, result);
  // IdentifyEmbeddedController takes no result, so the check has to be made here; after a failure
  // the slots may be incomplete and the controller recorded earlier is kept.
  if (result >= 0) {
    IdentifyEmbeddedController();
  }
}

void tChassisSynchronizationExpert::AddPxiExpressChassis(const std::set<int32_t>& numbers,
                                                         int32_t& result) {
  for (int32_t n : numbers) {
    if (result < 0) {
      return;
    }
    sChassisInfo info;
    pxiesys_.ReadChassisInfo(n, &info, result);
    if (result < 0) {
      return;  // a record that could not be read makes no chassis
    }
    tComPtr<IzvsStorage> storage = ZvsGetStorage(configuration_.get());
    tComPtr<IzvsObject> object = ZvsCreateInstance(storage.get(), kClassChassis);
    tZvsChassis chassis(object.get());
    // Marked and linked before the steps that can fail: a chassis that a failure leaves half
    // written is one the next pass finds, rewrites or removes, never an orphan.
    chassis.flags.Set((chassis.flags.Get() & ~kChassisUnconfirmed) | kChassisPxiExpress);
    ZvsAddToReferenceArray(system_.object(), kAttrSystemChassisList, chassis.object());
    tPxiChassisInfo(chassis).Update(info, result);
    ProvisionTriggerBridges(chassis, result);
  }
}

void tChassisSynchronizationExpert::UpdatePxiExpressChassis(const std::set<int32_t>& numbers,
                                                            int32_t& result) {
  for (int32_t n : numbers) {
    if (result < 0) {
      return;
    }
    sChassisInfo info;
    pxiesys_.ReadChassisInfo(n, &info, result);
    tPxiPXISystem system;
    // Attached anew for each number, so the lookup works on the chassis list as it stands now.
    system.Attach(system_);
    // After a failed read this returns an empty handle and the next two calls do nothing. If the
    // lookup merely finds no chassis, Update turns the empty handle into kHrNoSystemObject.
    tZvsChassis chassis = system.FindChassis(n, result);
    tPxiChassisInfo(chassis).Update(info, result);
    ProvisionTriggerBridges(chassis, result);
    // A result without error also proves that the handle is not empty, since Update would have
    // failed on it. After a failure the flags stay as they were, including a set unconfirmed bit.
    if (result >= 0) {
      chassis.flags.Set((chassis.flags.Get() & ~kChassisUnconfirmed) | kChassisPxiExpress);
    }
  }
}

void tChassisSynchronizationExpert::RemovePxiExpressChassis(const std::set<int32_t>& numbers,
                                                            int32_t& result) {
  if (result < 0) {
    return;
  }
  tPxiPXISystem system;
  system.Attach(system_);
  // Every chassis is found before the first is removed: the attached list still names the
  // removed ones, and binding a handle to a removed object fails.
  std::vector<tZvsChassis> doomed;
  for (int32_t n : numbers) {
    tZvsChassis chassis = system.FindChassis(n, result);
    // The numbers come from all chassis of the system, so other kinds turn up here too, such as
    // one created from a slot path key whose number is still -1. The flag test spares them.
    if (chassis && (chassis.flags.Get() & kChassisPxiExpress) != 0) {
      doomed.push_back(chassis);
    }
  }
  for (const tZvsChassis& chassis : doomed) {
    // Unlinked first, so that the system's list does not name a removed object. The contents go
    // before the chassis because RemoveContents reads the arrays of the chassis object.
    ZvsRemoveFromReferenceArray(system_.object(), kAttrSystemChassisList, chassis.object());
    tPxiChassisInfo(chassis).RemoveContents();
    ZvsRemoveObject(configuration_.get(), ZvsGetID(chassis.object()));
  }
}

void tChassisSynchronizationExpert::RemoveTriggerBridges(
    const tZvsChassis& chassis, const std::vector<tComPtr<IzvsObject>>& bridges) {
  // The caller passes its own copy of the array, so unlinking a bridge does not disturb this loop.
  for (const tComPtr<IzvsObject>& bridge : bridges) {
    ZvsRemoveFromReferenceArray(chassis.object(), kAttrChassisTriggerBridges, bridge.get());
    ZvsRemoveObject(configuration_.get(), ZvsGetID(bridge.get()));
  }
}

void tChassisSynchronizationExpert::ProvisionTriggerBridges(tZvsChassis chassis, int32_t& result) {
  if (result < 0) {
    return;
  }
  if (!chassis) {
    result = kHrNoSystemObject;
    return;
  }
  const std::vector<tComPtr<IzvsObject>> bridges = chassis.triggerBridges.Get();

  sStatus status;
  InitStatus(status);
  bool capable = false;
  // One status serves all the library calls below, and each answer is used only after the status
  // has been checked for an error.
  const uint32_t session = nKOPXIINIT100_openPXISession(&status);
  if (!StatusHasError(status)) {
    const uint32_t number = chassis.number.Get();
    uint32_t routing = 0;
    nKOPXIINIT100_getChassisU32Attribute(session, number, kPxiChassisAttrRoutingCapable, &routing,
                                         &status);
    if (!StatusHasError(status) && routing == 1) {
      uint32_t lines = 0;
      nKOPXIINIT100_getChassisU32Attribute(session, number, kPxiChassisAttrRoutingLines, &lines,
                                           &status);
      // All eight low bits must be set and higher bits are ignored: 0x1FF passes, 0x7F does not.
      capable = !StatusHasError(status) && (lines & kAllLines) == kAllLines;
    }
    // Only a session that opened is closed.
    nKOPXIINIT100_closePXISession(session);
  }
  // The first non-zero code is kept, except that an error replaces a warning: 0 and 5 give 5, 3
  // and 5 give 3, 3 and -7 give -7.
  if (result == 0 || (result > 0 && status.code < 0)) {
    result = status.code;
  }
  // A failed query also leaves capable false. Returning here keeps that from being taken for a
  // chassis that cannot route, whose bridges might be removed below.
  if (result < 0) {
    return;
  }

  if (capable) {
    // The count alone decides: two bridges stay untouched, while none, one or three are replaced
    // by a new pair.
    if (bridges.size() == 2) {
      return;
    }
    RemoveTriggerBridges(chassis, bridges);
    tComPtr<IzvsStorage> storage = ZvsGetStorage(configuration_.get());
    for (uint32_t index = 0; index < 2; ++index) {
      tZvsTriggerBridge bridge = CreateTriggerBridge(storage.get());
      // The two bridges share bus 2, which chains buses 1, 2 and 3.
      bridge.index.Set(index);
      bridge.firstBus.Set(index + 1);
      bridge.secondBus.Set(index + 2);
      ZvsAddToReferenceArray(chassis.object(), kAttrChassisTriggerBridges, bridge.object());
    }
    return;
  }
  if (!bridges.empty()) {
    // Asked only when there are bridges to lose; if the query fails, they stay and the failure is
    // left in result.
    const bool singleBox = IsSingleBoxSystem(result);
    if (result >= 0 && singleBox) {
      RemoveTriggerBridges(chassis, bridges);
    }
  }
}

void tChassisSynchronizationExpert::IdentifyEmbeddedController() {
  if (!system_) {
    return;
  }
  for (const tComPtr<IzvsObject>& chassisObject : system_.chassisList.Get()) {
    tZvsChassis chassis(chassisObject.get());
    for (const tComPtr<IzvsObject>& slotObject : chassis.slots.Get()) {
      // The slots array holds peripheral slots as well, so the class is checked before the object
      // is bound to a system slot handle.
      if (!ZvsIsOfClass(slotObject.get(), kClassSystemSlot)) {
        continue;
      }
      tZvsSystemSlot slot(slotObject.get());
      if (!IsSystemSlotType(slot.slotType.Get()) ||
          slot.controllerModuleStyle.Get() != kControllerStyleEmbedded) {
        continue;
      }
      system_.embeddedController.Set(1);
      system_.controllerModel.Set(slot.moduleModel.Get());
      system_.controllerVendor.Set(slot.moduleVendor.Get());
      return;
    }
  }
  // Only an identification made by the loop above is withdrawn; a controller model recorded while
  // this attribute has another value is left alone.
  if (system_.embeddedController.Get() == 1) {
    system_.embeddedController.Set(0);
    system_.controllerModel.Set(WideForHost(kUnidentified));
    system_.controllerVendor.Set(tWideString());
  }
}
