#pragma once
// tChassisSynchronizationExpert runs one chassis synchronization pass over the host's
// configuration: it is made, run once and dropped. This part holds its state and the PXI
// Express chassis synchronization: the chassis that pxiesys.ini describes are created,
// rewritten or removed, their trigger bridges provisioned, and the system controller
// identified from an embedded controller module.
//
// Result convention: `result` is passed in and out; an operation given a negative result does
// nothing; failures are written into it. Failed host calls throw CzvsException.
#include <cstdint>
#include <set>
#include <string>

#include "chassis_sync/pxi_pxi_system.h"
#include "files/pxiesys_ini.h"
#include "host/host_schema.h"

class CPxiResourceExpert;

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
