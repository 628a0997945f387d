#pragma once
// Writes one PXI Express chassis record (sChassisInfo) into a host chassis object, with its
// trigger buses and slots, and removes a chassis's contents.
#include <cstdint>
#include <memory>
#include <vector>

#include "chassis_sync/chassis_info.h"
#include "host/host_schema.h"

class tPxiChassisInfo {
 public:
  explicit tPxiChassisInfo(tZvsChassis chassis) : chassis_(std::move(chassis)) {}
  virtual ~tPxiChassisInfo() = default;

  // Writes number, slot path key, model, serial number, slot list and vendor, in this order,
  // then the trigger buses and the slots. No chassis object: result := 0x80040303.
  void Update(const sChassisInfo& info, int32_t& result);

  // The chassis's trigger buses become one object per record, in record order: an existing
  // bus of the record's number is kept (with its line reservations), a missing one is created
  // (all lines static in a single-box system, else none). Buses no record names are removed.
  void UpdateTriggerBuses(const std::vector<sTriggerBusInfo>& records);

  // The same scheme for the slots: an existing slot object is kept when its slot number and
  // slot type equal the record's and its class fits the record's kind (system slot for types 1
  // and 2, peripheral slot otherwise); every other slot object is removed.
  void UpdateSlots(const std::vector<std::unique_ptr<sSlotInfo>>& records);

  // Removes every trigger bus, trigger bridge and slot of the chassis from its arrays and from
  // the storage. The chassis object itself stays.
  void RemoveContents();

  const tZvsChassis& chassis() const { return chassis_; }

 private:
  tZvsChassis chassis_;
};
