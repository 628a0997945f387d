// The chassis synchronization pass: Run and the steps around the PXI Express synchronization.
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "bridges/driver_slot_path.h"
#include "support/number_list.h"
#include "chassis_sync/chassis_synchronization_expert.h"
#include "chassis_sync/host_text.h"
#include "chassis_sync/pxi_chassis_info.h"
#include "expert/resource_expert.h"
#include "files/cfgapi_wrapper.h"
#include "files/pxi_paths.h"
#include "files/single_box_config.h"
#include "ident/identification_exchange.h"
#include "ident/trigger_configuration.h"
#include "support/status.h"

using nPXI_ZEV_EXPERT_16_0::nKoPxiDriverTools_1_0::cSlotPath;

namespace {

// Configuration API attributes of component 0 that the owner remembers.
constexpr uint32_t kCfgApiAttribute1 = 1;
constexpr uint32_t kCfgApiAttribute2 = 2;

constexpr char kBridgeCreatedName[] = "Bridge created by insertBridge";
constexpr uint32_t kBusNumberUnknown = 0xFFFFFFFF;
constexpr uint32_t kChassisNumberUnknown = 0xFFFFFFFF;
constexpr uint32_t kReachThroughPxiBridge = 2;
constexpr uint32_t kReachControllerChassis = 1;
constexpr size_t kTriggerLines = 8;

// Orders identifiers by their raw bytes, only so that a std::set can hold them; the order itself
// means nothing.
struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }
};

// Attribute `attribute` of component 0 when there is a configuration API wrapper; false when
// there is none or the read failed.
bool ReadCfgApiAttribute(uint32_t attribute, uint64_t* value) {
  if (gCfgApiWrapper == nullptr) {
    return false;
  }
  sStatus status;
  InitStatus(status);
  uint64_t read = 0;
  CfgGetAttributeU64(attribute, read, status);
  if (StatusHasError(status)) {
    return false;
  }
  *value = read;
  return true;
}

std::string Text(IzvsObject* object, uint32_t attr) {
  return NarrowFromHost(ZvsGetString(object, attr));
}

// The bridge object of the class whose slot path key is exactly `key`, or null.
tComPtr<IzvsObject> FindBridgeByKey(IzvsConfiguration* configuration, const std::string& key) {
  // The query matches the whole key text, and the first hit is taken if several bridges carry the
  // same key.
  tComPtr<IzvsQuery> query = ZvsCreateObjectQuery(configuration, kClassBridge);
  const tWideString wide = WideForHost(key);
  ZvsAddStringTerm(query.get(), kAttrBridgeSlotPathKey, wide.c_str());
  tComPtr<IzvsEnumID> items = ZvsEnumObjects(configuration, query.get());
  GUID id{};
  if (!ZvsNext(items.get(), &id)) {
    return tComPtr<IzvsObject>();
  }
  return ZvsGetObject(configuration, id);
}

// A write whose failure the caller does not care about.
template <class F>
void IgnoringHostFailure(F&& write) {
  // Only host exceptions end here; any other exception still passes to the caller.
  try {
    write();
  } catch (const CzvsException&) {
  }
}

// The key without its last "null" and, when there is one, the comma right before it.
std::string KeyWithoutTerminator(const std::string& key) {
  const size_t at = key.rfind("null");
  if (at == std::string::npos) {
    return key;
  }
  // In 08,F0,null the word starts at 6 and the comma before it is at 5, so the cut leaves 08,F0.
  // The key null alone leaves the empty text.
  size_t cut = at;
  if (cut > 0 && key[cut - 1] == ',') {
    --cut;
  }
  return key.substr(0, cut);
}

}  // namespace

// The steps share `result`: a negative value makes the later steps shown here return at once. The
// order matters. The tree walk comes before the marking, so that chassis it creates are marked
// too, and the marking comes before the synchronizations, because VisitPxiSegment takes the mark
// off each chassis it fills in. Marking later would wipe out that confirmation.
void tChassisSynchronizationExpert::Run(int32_t& result) {
  if (result < 0 || !system_) {
    return;
  }
  uint64_t attribute2 = 0;
  // A missing wrapper or a failed read only means that the owner is told nothing; it does not
  // touch `result` and the pass goes on.
  if (ReadCfgApiAttribute(kCfgApiAttribute2, &attribute2) && owner_ != nullptr) {
    owner_->RememberAttribute2(attribute2);
  }
  pxiesys_.Load(GetPxiesysIniPath().c_str(), result);
  WalkBridgeTree(system_.object(), result);
  MarkChassisUnconfirmed(result);
  SynchronizePxiExpressChassis(result);
  SynchronizePxiChassis(result);
}

void tChassisSynchronizationExpert::WalkBridgeTree(IzvsObject* object, int32_t& result) {
  if (result < 0 || object == nullptr) {
    return;
  }
  // Depth first without recursion: a deep tree cannot exhaust the stack, and the visited set
  // ends a cycle. Children go on the stack in reverse, so they come off in array order.
  std::set<GUID, GuidLess> visited;
  // The walk changes no key and adds chassis only through the index.
  tChassisKeyIndex chassisByKey(configuration_.get(), system_);
  std::vector<tComPtr<IzvsObject>> pending;
  pending.push_back(tComPtr<IzvsObject>::Share(object));
  while (!pending.empty() && result >= 0) {
    tComPtr<IzvsObject> current = std::move(pending.back());
    pending.pop_back();
    // The identifier is compared, not the pointer, so an object reached through several parents is
    // handled once, together with its children.
    if (!visited.insert(ZvsGetID(current.get())).second) {
      continue;
    }
    if ((GetBridgeFlags(current.get()) & kBridgeFlagPxi) != 0) {
      AddChassisForBridge(chassisByKey.FindOrCreate(Text(current.get(), kAttrBridgeSlotPathKey)));
    }
    std::vector<tComPtr<IzvsObject>> children;
    tComPtr<IzvsEnumID> items = ZvsGetReferenceArrayAsEnum(current.get(), kAttrChildren);
    GUID id{};
    while (ZvsNext(items.get(), &id)) {
      children.push_back(ZvsGetObject(configuration_.get(), id));
    }
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      pending.push_back(std::move(*child));
    }
  }
}

void tChassisSynchronizationExpert::AddChassisForBridge(const std::string& key) {
  AddChassisForBridge(FindOrCreateChassis(key));
}

void tChassisSynchronizationExpert::AddChassisForBridge(const tZvsChassis& chassis) {
  if (!chassis) {
    return;
  }
  // Puts the chassis down as reached through a PXI bridge and empties its text 15.
  // SettleControllerChassis may later replace this reach value for the controller's chassis.
  chassis.reach.Set(kReachThroughPxiBridge);
  ZvsSetString(chassis.object(), kAttrChassisText15, tWideString());
}

void tChassisSynchronizationExpert::MarkChassisUnconfirmed(int32_t& result) {
  if (result < 0) {
    return;
  }
  for (const tComPtr<IzvsObject>& object : system_.chassisList.Get()) {
    tZvsChassis chassis(object.get());
    // The mark is added to the flags already there, so what they say about the origin of the
    // chassis survives.
    chassis.flags.Set(chassis.flags.Get() | kChassisUnconfirmed);
  }
}

void tChassisSynchronizationExpert::SynchronizePxiChassis(int32_t& result) {
  if (result < 0) {
    return;
  }
  uint64_t attribute1 = 0;
  if (ReadCfgApiAttribute(kCfgApiAttribute1, &attribute1) && owner_ != nullptr) {
    owner_->RememberAttribute1(attribute1);
  }

  {
    tPxisysIni ini;
    // Without a readable pxisys.ini the segment walk, the identification and the entry slots are
    // all skipped, but the controller chassis is still settled below.
    if (ini.Load(GetPxisysIniPath().c_str())) {
      tSlotDeviceTable slots;
      ini.BuildSlotDeviceTable(&slots);
      // The callback takes `result` by reference, so an error met while visiting a segment is seen
      // by the check after the walk.
      const size_t listed = ini.WalkSegments(
          [&](const sPxisysSegmentVisit& visit) { return VisitPxiSegment(ini, visit, result); });
      ini.Close();

      if (listed > 0 && result >= 0) {
        // The one crossing into the identification exchange: pxiident.ini rebuilt from the
        // host objects, then the trigger settings reloaded.
        if (PushIdentification(owner_, configuration_.get(), kIdentReloadTriggers) != 0) {
          result = kChassisSyncErrIdentification;
        }
      }

      // Runs after the segment walk, so chassis created there are included. Each one gets the slot
      // that the table holds for its key, and the bridges along its key are created where needed
      // and flagged as leading to a chassis entry.
      for (const tComPtr<IzvsObject>& object : system_.chassisList.Get()) {
        tZvsChassis chassis(object.get());
        const std::string key = NarrowFromHost(chassis.slotPathKey.Get());
        chassis.entrySlot.Set(slots.FindSlot(key));
        InsertBridgePath(key, kBridgePathToChassisEntry);
      }
    }
  }
  SettleControllerChassis();
}

bool tChassisSynchronizationExpert::VisitPxiSegment(const tPxisysIni& ini,
                                                    const sPxisysSegmentVisit& visit,
                                                    int32_t& result) {
  // Segment 0 stands for the chassis itself and is the only one whose `values` are read. Every
  // later segment just makes sure that the bridges on its path exist and carry the segment flag.
  if (visit.segmentIndex != 0) {
    InsertBridgePath(visit.parentKey, kBridgePathToBusSegment);
    return true;
  }
  const sPxisysChassisValues& values = *visit.values;

  // The search by number comes before the one by key, so that a PXI Express chassis is recognised
  // by its number before FindOrCreateChassis could make a second object for the same place.
  tZvsChassis numbered = FindChassisByNumber(visit.chassis);
  if (numbered && (numbered.flags.Get() & kChassisPxiExpress) != 0) {
    // pxiesys.ini owns this chassis: pxisys.ini writes nothing of it but drops its key.
    numbered.slotPathKey.Set(tWideString());
    return false;
  }

  tZvsChassis chassis = FindOrCreateChassis(visit.parentKey);
  if (!chassis) {
    return false;
  }

  // This comparison has to come before model and vendor are written below; after those writes the
  // two sides would agree and the old trigger objects would stay.
  if (NarrowFromHost(chassis.model.Get()) != values.model ||
      NarrowFromHost(chassis.vendor.Get()) != values.vendor) {
    // Another chassis in the same place: nothing of the old one's triggers applies. Each array
    // is read whole before the first removal.
    for (const tComPtr<IzvsObject>& bus : chassis.triggerBuses.Get()) {
      // The reference is taken out of the chassis first and the object deleted second, so the
      // chassis does not point at a deleted object in between.
      ZvsRemoveFromReferenceArray(chassis.object(), kAttrChassisTriggerBuses, bus.get());
      ZvsRemoveObject(configuration_.get(), ZvsGetID(bus.get()));
    }
    for (const tComPtr<IzvsObject>& bridge : chassis.triggerBridges.Get()) {
      ZvsRemoveFromReferenceArray(chassis.object(), kAttrChassisTriggerBridges, bridge.get());
      ZvsRemoveObject(configuration_.get(), ZvsGetID(bridge.get()));
    }
  }

  chassis.number.Set(static_cast<uint32_t>(values.number));
  // Takes off the mark set by MarkChassisUnconfirmed, since pxisys.ini has now listed this
  // chassis; the other flags stay.
  chassis.flags.Set(chassis.flags.Get() & ~kChassisUnconfirmed);
  chassis.model.Set(WideForHost(values.model));
  chassis.vendor.Set(WideForHost(values.vendor));
  chassis.slotList.Set(WideForHost(values.slotListText));
  ZvsSetString(chassis.object(), kAttrChassisBusSegmentList, WideForHost(values.segmentListText));

  // A trigger bus that the chassis already has is reused with its reservations, and only its slot
  // list is rewritten. A new one is linked to the chassis before it is filled. If none can be
  // created, that number is skipped and the rest still follow.
  for (int32_t t : ini.ReadTriggerBusList(values.number)) {
    const uint32_t number = static_cast<uint32_t>(t);
    tZvsTriggerBus bus = FindTriggerBus(chassis, number);
    if (!bus) {
      bus = CreateTriggerBus(number);
      if (bus) {
        ZvsAddToReferenceArray(chassis.object(), kAttrChassisTriggerBuses, bus.object());
      }
    }
    if (!bus) {
      continue;
    }
    bus.slotList.Set(WideForHost(ini.ReadTriggerBusSlotList(values.number, t)));
  }

  ProvisionTriggerBridges(chassis, result);
  InsertBridgePath(visit.parentKey, kBridgePathToBusSegment);
  return true;
}

tZvsTriggerBus tChassisSynchronizationExpert::FindTriggerBus(const tZvsChassis& chassis,
                                                             uint32_t number) {
  for (const tComPtr<IzvsObject>& object : chassis.triggerBuses.Get()) {
    tZvsTriggerBus bus(object.get());
    if (bus.number.Get() == number) {
      return bus;
    }
  }
  return tZvsTriggerBus();
}

tZvsTriggerBus tChassisSynchronizationExpert::CreateTriggerBus(uint32_t number) {
  // The leading :: is needed: inside the class the plain name means this method, which hides the
  // free function.
  tZvsTriggerBus bus = ::CreateTriggerBus(configuration_.get());
  if (!bus) {
    return bus;
  }
  bus.number.Set(number);
  int32_t own = 0;  // a failed query reaches nobody: the lines start dynamic
  const bool singleBox = IsSingleBoxSystem(own);
  // Gives one entry per trigger line, eight in all: 1 each on a single-box system, 0 each
  // otherwise or when the query failed. The round brackets matter, since braces would make a list
  // of just two elements.
  bus.reservations.Set(std::vector<uint32_t>(kTriggerLines, own >= 0 && singleBox ? 1u : 0u));
  return bus;
}

// Makes sure that a bridge object exists for every step of `key`, from the host bridge down to the
// device, and adds `flags` to each of them. Returns the bridge at the full key, or null when there
// is no system object.
tComPtr<IzvsObject> tChassisSynchronizationExpert::InsertBridgePath(const std::string& key,
                                                                    uint32_t flags) {
  if (!system_) {
    return tComPtr<IzvsObject>();
  }
  tScanList32 numbers{};
  const int count = ScanHexList32(key, numbers);

  std::string path = "null";
  tComPtr<IzvsObject> parent = tComPtr<IzvsObject>::Share(system_.object());
  // The key names the device first, so the numbers are taken from the last to the first. For
  // 08,F0,null the rounds look up null, then F0,null, then 08,F0,null. That is one round more than
  // there are numbers, which is why the exit sits inside the body, after the bridge of the round
  // has been handled.
  for (int i = count - 1;; --i) {
    tComPtr<IzvsObject> bridge = FindBridgeByKey(configuration_.get(), path);
    if (!bridge) {
      bridge = ZvsCreateInstance(configuration_.get(), kClassBridge);
      IzvsObject* made = bridge.get();
      // Each write is wrapped on its own, so that one the host refuses does not keep the following
      // ones from being tried.
      IgnoringHostFailure([&] { ZvsSetString(made, kAttrBridgeSlotPathKey, WideForHost(path)); });
      IgnoringHostFailure(
          [&] { ZvsSetString(made, kAttrBridgeDisplayName, WideForHost(kBridgeCreatedName)); });
      IgnoringHostFailure([&] { ZvsSetI32(made, kAttrMark09, 1); });
      IgnoringHostFailure([&] { ZvsSetI32(made, kAttrMark0E, 0); });
      IgnoringHostFailure([&] { ZvsSetI32(made, kAttrMark11, 1); });
      IgnoringHostFailure([&] { ZvsSetU32(made, kAttrBridgeSecondaryBus, kBusNumberUnknown); });
      IgnoringHostFailure([&] { ZvsSetU32(made, kAttrBridgeSubordinateBus, kBusNumberUnknown); });
      // Starts the flags at zero, because the line after the link reads them back before adding to
      // them.
      IgnoringHostFailure([&] { ZvsSetU32(made, kAttrBridgeFlags, 0); });
      // The parent is the bridge of the round before, or the system object for the host bridge.
      // Working from the top down guarantees that it exists by now.
      LinkObjects(parent.get(), made, true);
    }
    // The flags are added, not replaced, so a bridge that lies on the way both to a chassis entry
    // and to a bus segment carries both.
    SetBridgeFlags(bridge.get(), GetBridgeFlags(bridge.get()) | flags);
    if (i < 0) {
      return bridge;
    }
    char step[8];
    // The mask limits the number to two digits, so every step adds exactly three characters to the
    // front of the path.
    std::snprintf(step, sizeof step, "%02X,", static_cast<unsigned>(numbers[i] & 0xFF));
    path = step + path;
    parent = std::move(bridge);
  }
}

void tChassisSynchronizationExpert::SettleControllerChassis() {
  if (!system_) {
    return;
  }
  const std::string model = NarrowFromHost(system_.controllerModel.Get());
  // Nothing is settled when the controller is unidentified, an external PC or embedded. Chassis
  // are removed further down, so these cases must leave before that.
  if (model == kUnidentified || model == kExternalPcModel ||
      system_.embeddedController.Get() != 0) {
    return;
  }

  const std::string entryKey = NarrowFromHost(system_.controllerSlotPathKey.Get());
  tZvsChassis controllerChassis = FindOrCreateChassis(entryKey);
  // The flags are compared as a whole, not tested for one bit: a chassis with any further flag, or
  // one that already has a number, keeps its reach, origin and texts.
  if (controllerChassis && controllerChassis.flags.Get() == kChassisFromSlotPathKey &&
      controllerChassis.number.Get() == kChassisNumberUnknown) {
    controllerChassis.reach.Set(kReachControllerChassis);
    controllerChassis.origin.Set(WideForHost(kUnidentified));
    ZvsSetString(controllerChassis.object(), kAttrChassisText14, tWideString());
    ZvsSetString(controllerChassis.object(), kAttrChassisText15, tWideString());
  }

  const size_t lastComma = entryKey.rfind(',');
  sStatus status;
  InitStatus(status);
  cSlotPath controllerPath;
  // Cutting at the last comma turns 08,F0,null into 08,F0. A key without a comma is parsed as it
  // stands, and a path that fails to parse or comes out empty ends the step, since nothing can lie
  // in front of it.
  controllerPath.Parse(lastComma == std::string::npos ? entryKey : entryKey.substr(0, lastComma),
                       status);
  if (StatusHasError(status) || controllerPath.size() == 0) {
    return;
  }

  // The chassis themselves are noted, not their numbers: numbers repeat (0xFFFFFFFF for every
  // chassis not yet numbered), and removing by number would hit an unrelated chassis.
  std::vector<tZvsChassis> between;
  for (const tComPtr<IzvsObject>& object : system_.chassisList.Get()) {
    tZvsChassis chassis(object.get());
    const std::string key = KeyWithoutTerminator(NarrowFromHost(chassis.slotPathKey.Get()));
    sStatus chassisStatus;
    InitStatus(chassisStatus);
    cSlotPath chassisPath;
    chassisPath.Parse(key, chassisStatus);
    if (StatusHasError(chassisStatus)) {
      // A chassis whose key does not parse is left in place, because its position relative to the
      // controller cannot be told.
      continue;
    }
    // The size test keeps a chassis with an empty path out of the removal, whatever the ancestor
    // test would say of it. With the controller at 08,F0 a chassis at F0 is the kind collected
    // here: its bridge lies between the host bridge and the controller.
    if (chassisPath.size() > 0 && chassisPath.IsAncestorOf(controllerPath)) {
      between.push_back(chassis);
    }
  }
  // Removal waits for a loop of its own, so that the chassis list is not changed while it is being
  // read. For each chassis the reference goes first, then its contents, which are reached through
  // the chassis and so need it to exist still, and last the object itself.
  for (const tZvsChassis& chassis : between) {
    ZvsRemoveFromReferenceArray(system_.object(), kAttrSystemChassisList, chassis.object());
    tPxiChassisInfo(chassis).RemoveContents();
    ZvsRemoveObject(configuration_.get(), ZvsGetID(chassis.object()));
  }
}
