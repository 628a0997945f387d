#pragma once
// The PXI system object and the lookups of its chassis.
//
// Result convention of the chassis synchronization: `result` is passed in and out; an operation
// given a negative result does nothing (and returns an empty handle); failures it detects are
// written into it. Failed host calls throw CzvsException, except where stated.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "host/host_schema.h"

// Texts written by these lookups.
constexpr char kPxiSystemUnidentifiedName[] = "PXI System (Unidentified)";
constexpr char kUnidentified[] = "Unidentified";
constexpr char kChassisOriginFromKey[] = "added by PXIe";

// A PXI system object with its chassis list as it was when Attach ran.
class tPxiPXISystem {
 public:
  tPxiPXISystem() = default;
  virtual ~tPxiPXISystem() = default;

  // Copies the handle and reads the system's chassis list (0xEEC00017), in array order.
  int32_t Attach(const tZvsPxiSystem& system);

  // The first chassis of the list whose number (0x58C0000A) is `number`, or an empty handle.
  // Without a system object: result := 0x80040303.
  tZvsChassis FindChassis(int32_t number, int32_t& result) const;
  // Inserts the number of every chassis of the list (taken as signed, so an unknown number
  // 0xFFFFFFFF is -1). Without a system object: result := 0x80040303.
  void GetChassisNumbers(std::set<int32_t>* numbers, int32_t& result) const;

  const tZvsPxiSystem& system() const { return system_; }
  const std::vector<tComPtr<IzvsObject>>& chassisList() const { return chassisList_; }

 private:
  tZvsPxiSystem system_;
  std::vector<tComPtr<IzvsObject>> chassisList_;
};

// The configuration's PXI system object: the first object of the PXI system class whose
// 0x5AC0000E is 1, or an empty handle. Null configuration: result := 0x80004003. A failed host
// call or an object that does not fit the schema is reported in result (the exception's code,
// or 0x80040306), not thrown.
void FindPxiSystem(IzvsConfiguration* configuration, tZvsPxiSystem* system, int32_t& result);

// FindPxiSystem, and when nothing is found a new PXI system object with the display name
// "PXI System (Unidentified)", controller model "Unidentified", 0x58C00016 = 0 and the three
// marks 0x5AC00009, 0x5AC0000E, 0x5AC00011 = 1. Failures as for FindPxiSystem.
void GetOrCreatePxiSystem(IzvsConfiguration* configuration, tZvsPxiSystem* system, int32_t& result);

// The first chassis of the system's chassis list, read afresh, whose number is `number`.
tZvsChassis FindChassisByNumber(const tZvsPxiSystem& system, int32_t number);

// The first chassis of the system's chassis list whose slot path key (0xB8C0000C) is exactly
// `key`; otherwise a new chassis with that key, origin "added by PXIe", flags 1 and number
// 0xFFFFFFFF, appended to the system's chassis list.
tZvsChassis FindOrCreateChassis(IzvsConfiguration* configuration, const tZvsPxiSystem& system,
                                const std::string& key);
