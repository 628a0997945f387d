#pragma once
// tChassisSynchronizationExpert runs one chassis synchronization pass over the host's
// configuration: it is made, run once and dropped. A pass:
//   1. remembers the configuration API's attribute 2 in the owner and loads pxiesys.ini;
//   2. makes sure a chassis exists for every PXI bridge (flag 0x100) of the bridge tree;
//   3. marks every chassis unconfirmed (flag 2);
//   4. synchronizes the PXI Express chassis: the chassis that pxiesys.ini describes are
//      created, rewritten or removed, their trigger bridges provisioned, and the system
//      controller identified from an embedded controller module;
//   5. remembers attribute 1, reads pxisys.ini, confirms and rewrites the chassis it describes
//      with their trigger buses and trigger bridges, and lays bridge flags along the PCI paths
//      (0x202 to every bus segment, 0x404 to every chassis entry);
//   6. has the identification exchange rewrite pxiident.ini and reload the trigger settings,
//      fills in each chassis's entry slot, and settles the system controller's chassis.
//
// Result convention: `result` is passed in and out; an operation given a negative result does
// nothing; failures are written into it. Failed host calls throw CzvsException.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "chassis_sync/pxi_pxi_system.h"
#include "chassis_sync/pxisys_ini.h"
#include "files/pxiesys_ini.h"
#include "host/host_schema.h"

class CPxiResourceExpert;

// The result of a pass whose rewrite of pxiident.ini (and reload of the trigger settings)
// failed; the chassis written before stay written.
constexpr int32_t kChassisSyncErrIdentification = -50150;

class tChassisSynchronizationExpert {
 public:
  // owner is not counted; a reference to configuration is taken; the handle is copied.
  tChassisSynchronizationExpert(CPxiResourceExpert* owner, IzvsConfiguration* configuration,
                                const tZvsPxiSystem& system);
  virtual ~tChassisSynchronizationExpert();
  tChassisSynchronizationExpert(const tChassisSynchronizationExpert&) = delete;
  tChassisSynchronizationExpert& operator=(const tChassisSynchronizationExpert&) = delete;

  // pxiesys.ini as loaded for this pass (tPxiesysIni::Load).
  tPxiesysIni& pxiesys() { return pxiesys_; }

  // The pass. Does nothing with a negative result or without a PXI system object; adds its
  // failures to result and never clears it. A failed host call throws CzvsException, which ends
  // the pass and keeps what was written before. The configuration API's attributes 2 and 1 are
  // handed to the owner (when there is one) as the pass reads them; a failed read is ignored.
  void Run(int32_t& result);

  // The steps of Run, in the order it uses them. Each does nothing with a negative result on
  // entry, except where stated.

  // Depth first over the children (0xEEC0000C) from `object`, each object before its children:
  // every bridge object with flag 0x100 (a PXI bridge) gets a chassis by its slot path key. An
  // object reached a second time (a cycle, or a child of two parents) is not walked again.
  void WalkBridgeTree(IzvsObject* object, int32_t& result);
  // The chassis of `key` (found or created) becomes one reached through a PXI bridge
  // (0x58C00016 = 2) and its 0xB8C00015 is emptied.
  void AddChassisForBridge(const std::string& key);
  // The same for the chassis of a key found or created already.
  void AddChassisForBridge(const tZvsChassis& chassis);
  // Sets the unconfirmed bit (flag 2) on every chassis of the system.
  void MarkChassisUnconfirmed(int32_t& result);

  // The pxisys.ini step: remembers attribute 1, confirms and rewrites the chassis of
  // pxisys.ini (VisitPxiSegment), then - when the file listed a chassis and nothing failed -
  // has the identification exchange rewrite pxiident.ini and reload the trigger settings (a
  // non-zero answer: result := kChassisSyncErrIdentification), records every chassis's entry
  // slot (0x5AC00019, -1 when pxisys.ini has none) with flag 0x404 along its path, and settles
  // the controller's chassis. A missing or unreadable pxisys.ini skips all but the last.
  void SynchronizePxiChassis(int32_t& result);
  // One segment visit of the second pxisys.ini walk (see PxisysSegmentVisit); true when it
  // completed the bus segment. A later bus segment only lays 0x202 along its parent key. The
  // first one confirms and rewrites the chassis entered through its parent key: number, flags
  // without the unconfirmed bit, Model, Vendor, SlotList and PCIBusSegmentList texts; a changed
  // Model or Vendor first drops every trigger bus and trigger bridge of it; the trigger buses of
  // TriggerBusList are found or created and get their SlotList texts; then its trigger bridges
  // are provisioned and 0x202 laid along the parent key. A chassis number that belongs to a PXI
  // Express chassis (flag 4) only empties that chassis's key, and the slot is declined.
  // Not guarded by result: a failure in one chassis does not keep the others from the file.
  bool VisitPxiSegment(const tPxisysIni& ini, const sPxisysSegmentVisit& visit, int32_t& result);
  // The first trigger bus of the chassis whose number is `number`, or an empty handle.
  tZvsTriggerBus FindTriggerBus(const tZvsChassis& chassis, uint32_t number);
  // A new trigger bus object of that number whose eight lines are all static (1) in a
  // single-box system and all dynamic (0) otherwise, or when the query fails.
  tZvsTriggerBus CreateTriggerBus(uint32_t number);
  // Makes sure a bridge object exists for every step of the slot path key, from the root
  // bridge "null" down to the whole key, each new one linked (and committed) under the one
  // before it (the root under the PXI system), and ORs flags into each. Returns the bridge of
  // the whole key. The empty key touches the root bridge only.
  tComPtr<IzvsObject> InsertBridgePath(const std::string& key, uint32_t flags);
  // Unless the controller is "Unidentified" or an "External PC", or was identified from an
  // embedded controller module: makes sure the controller's entry (0xB8C00018) has a chassis
  // (a new one is marked as the controller's chassis), and removes, with their contents, the
  // chassis whose key paths lie strictly between the host bridge and the controller's entry.
  // Not guarded by a result.
  void SettleControllerChassis();

  // Creates the chassis that pxiesys.ini lists and the system lacks, rewrites those both have
  // and removes the PXI Express chassis (flag 4) that the file no longer lists; then, with no
  // failure, identifies the system controller (IdentifyEmbeddedController).
  void SynchronizePxiExpressChassis(int32_t& result);

  // For each number in ascending order while the result holds no error: fills the record from
  // pxiesys.ini and, only when that succeeded, creates a chassis object, marks it as a PXI
  // Express chassis (flag 4, unconfirmed bit clear) and links it into the system's chassis list
  // before writing it and provisioning its trigger bridges, so that a later failure leaves a
  // chassis that the next pass rewrites or removes.
  void AddPxiExpressChassis(const std::set<int32_t>& numbers, int32_t& result);
  // For each number: rewrites the first chassis of that number from its record, provisions its
  // trigger bridges and, without failure, sets flag 4 and clears the unconfirmed bit.
  void UpdatePxiExpressChassis(const std::set<int32_t>& numbers, int32_t& result);
  // For each number: the first chassis of that number is removed with its contents when it is
  // a PXI Express chassis (flag 4); any other chassis is left alone.
  void RemovePxiExpressChassis(const std::set<int32_t>& numbers, int32_t& result);

  // Asks the PXI service library whether the chassis routes triggers (attribute 0 is 1 and the
  // low eight bits of attribute 3 are set). A capable chassis gets exactly two trigger bridges
  // (0: buses 1-2, 1: buses 2-3), unless it has two already; a chassis that is not capable keeps
  // its trigger bridges except in a single-box system, where they are removed. The service
  // library's status is merged into result.
  void ProvisionTriggerBridges(tZvsChassis chassis, int32_t& result);

  // The system controller is the first system slot (type 1 or 2) of any chassis whose module is
  // an embedded controller (style 1): the PXI system takes its model and vendor and 0x58C00016
  // = 1. Without one, a system that had it identified so goes back to "Unidentified".
  void IdentifyEmbeddedController();

  // The lookups of the PXI system object on this pass's configuration and handle.
  tZvsChassis FindChassisByNumber(int32_t number);
  tZvsChassis FindOrCreateChassis(const std::string& key);

 protected:
  CPxiResourceExpert* owner_;
  tComPtr<IzvsConfiguration> configuration_;
  tZvsPxiSystem system_;
  tPxiesysIni pxiesys_;

 private:
  // Removes every trigger bridge of `bridges` from the chassis's array and the configuration.
  void RemoveTriggerBridges(const tZvsChassis& chassis,
                            const std::vector<tComPtr<IzvsObject>>& bridges);
};
