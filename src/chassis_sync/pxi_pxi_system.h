#pragma once
// The PXI system object and the lookups of its chassis.
//
// Result convention of the chassis synchronization: `result` is passed in and out; an operation
// given a negative result does nothing (and returns an empty handle); failures it detects are
// written into it. Failed host calls throw CzvsException, except where stated.
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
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

// One value of a chassis object read without binding a handle to it, for the scans that read one
// attribute of every chassis of a list and bind only the one they return. The class is checked
// first, so an object of another class is the schema mismatch (thrown as HRESULT) that binding
// would raise there.
uint32_t ChassisNumberOf(IzvsObject* chassis);
std::string ChassisKeyOf(IzvsObject* chassis);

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

// FindOrCreateChassis for a step that looks up many keys while nothing else changes the system's
// chassis list or the keys of its chassis. The list is read at the first lookup and its keys
// only as far as a lookup needs (up to the first chassis of that key, or to the end), so each
// answer, and each chassis whose key is read, is the one FindOrCreateChassis would give; a
// chassis it creates joins the index.
class tChassisKeyIndex {
 public:
  tChassisKeyIndex(IzvsConfiguration* configuration, const tZvsPxiSystem& system);
  tChassisKeyIndex(const tChassisKeyIndex&) = delete;
  tChassisKeyIndex& operator=(const tChassisKeyIndex&) = delete;

  tZvsChassis FindOrCreate(const std::string& key);

 private:
  IzvsConfiguration* configuration_;
  const tZvsPxiSystem& system_;
  bool listed_ = false;
  std::vector<tComPtr<IzvsObject>> chassis_;
  size_t scanned_ = 0;  // the chassis before this one have their keys in first_
  std::unordered_map<std::string, IzvsObject*> first_;
};