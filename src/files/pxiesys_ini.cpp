/*
 * Loads the PXI Express chassis description into an owned INI object and turns its sections into
 * chassis, trigger bus and slot records. Load has to come first; the two queries answer with a
 * general failure until an INI object exists. An int32_t result runs through the calls: ReadText
 * and ReadNumber do nothing once it is negative, so the first failure in a run of reads leaves the
 * later fields at their defaults. Optional keys get a result of their own, or have the shared one
 * reset, so that their absence does not stop the required ones.
 */
#include "files/pxiesys_ini.h"

#include <cstdio>
#include <utility>

#include "files/pxi_platform.h"

namespace {

// With the top bit set, both codes are negative as int32_t, which is what makes the "result < 0"
// tests treat them as failures.
constexpr int32_t kNullArgument = static_cast<int32_t>(0x80004003);
constexpr int32_t kGeneralFailure = static_cast<int32_t>(0x80004005);

// Section names are formed with %d, so numbers appear as plain signed decimal.
struct SectionName {
  // Large enough for the longest name formed here: "Chassis-2147483648TriggerBus-2147483648" takes
  // 39 characters and the terminating zero.
  char text[64];
};

SectionName ChassisSection(int32_t c) {
  SectionName name;
  std::snprintf(name.text, sizeof name.text, "Chassis%d", c);
  return name;
}

// Names a subsection of a chassis: c = 1, part "Slot" and n = 3 give "Chassis1Slot3".
SectionName ChassisSection(int32_t c, const char* part, int32_t n) {
  SectionName name;
  std::snprintf(name.text, sizeof name.text, "Chassis%d%s%d", c, part, n);
  return name;
}

struct SlotTypeName {
  const char* name;
  uint32_t code;
};

// The names are matched exactly, including case. None is empty, so the empty text that ReadText
// returns on failure maps to kSlotTypeUnknown.
constexpr SlotTypeName kSlotTypes[] = {
    {"PXIeSystemSlot2Link", kSlotTypeSystem2Link},   {"PXIeSystemSlot4Link", kSlotTypeSystem4Link},
    {"PXIePeripheralSlot", kSlotTypePeripheral},     {"PXIeHybridSlot", kSlotTypeHybrid},
    {"PXIeSystemTimingSlot", kSlotTypeSystemTiming}, {"PXI-1Slot", kSlotTypePxi1},
};

}  // namespace

tPxiesysIni::~tPxiesysIni() {
  // The object is owned by this instance alone, since copying is deleted.
  IniDestroy(ini_);
}

void tPxiesysIni::Load(const char* path, int32_t& result) {
  if (result < 0) {
    return;
  }
  if (path == nullptr) {
    result = kNullArgument;
    return;
  }
  // The old object goes only after both argument checks, so a call with a negative result or a
  // null path keeps the earlier load. From here on the earlier contents are lost, even if a later
  // step fails.
  IniDestroy(ini_);
  ini_ = IniCreate();
  if (ini_ == nullptr) {
    // There is no return here: initPXIEx is still called, but it does nothing because it sees the
    // negative result.
    result = kPxiesysErrNoMemory;
  }
  // The PXI service library brings the file up to date before it is read.
  initPXIEx(kInitPxiTargetAll, kInitPxiModeBeforePxiesys, &result);
  if (result >= 0 && ini_ != nullptr) {
    // A missing or unreadable file leaves the object empty: the queries find no chassis.
    (void)IniLoad(ini_, path);
  }
}

void tPxiesysIni::ReadChassisNumbers(std::set<int32_t>* numbers, int32_t& result) const {
  if (result < 0) {
    return;
  }
  if (numbers == nullptr) {
    result = kNullArgument;
    return;
  }
  if (ini_ == nullptr) {
    // Without a Load there is no file to answer from; an empty answer would make the caller
    // remove every PXI Express chassis.
    result = kGeneralFailure;
    return;
  }
  // A result separate from the caller's, because ChassisList is optional and its absence must not
  // stop the caller's chain.
  int32_t own = 0;
  const std::string text = ReadText(ini_, "System", "ChassisList", own);
  if (own < 0) {
    return;  // no ChassisList: no chassis, and no failure
  }
  tNumberList list;
  list.AppendFromText(text.c_str());
  for (uint32_t number : list) {
    // Numbers already in the set stay, and a number listed twice is inserted once.
    numbers->insert(static_cast<int32_t>(number));
  }
}

void tPxiesysIni::ReadChassisInfo(int32_t c, sChassisInfo* record, int32_t& result) const {
  if (result < 0) {
    return;
  }
  if (record == nullptr) {
    result = kNullArgument;
    return;
  }
  if (ini_ == nullptr) {
    result = kGeneralFailure;
    return;
  }
  // The section is looked up first so that an unknown chassis gets its own code and leaves the
  // record untouched, instead of failing as a missing Vendor.
  const SectionName chassis = ChassisSection(c);
  if (IniFindSection(ini_, chassis.text) == nullptr) {
    result = kPxiesysErrNoChassis;
    return;
  }
  record->number = c;
  record->vendor = ReadText(ini_, chassis.text, "Vendor", result);
  record->model = ReadText(ini_, chassis.text, "Model", result);
  record->serialNumber = ReadText(ini_, chassis.text, "SerialNumber", result);
  // Lists and records are appended, not replaced, so the record has to be fresh. If TriggerBusList
  // is then missing, the slot list read here stays filled, but no bus and no slot records follow.
  record->slotList.AppendFromText(ReadText(ini_, chassis.text, "SlotList", result).c_str());
  tNumberList triggerBuses;
  triggerBuses.AppendFromText(ReadText(ini_, chassis.text, "TriggerBusList", result).c_str());

  // Trigger bus records are made even once the result holds an error (then with empty lists).
  for (uint32_t t : triggerBuses) {
    const SectionName bus = ChassisSection(c, "TriggerBus", static_cast<int32_t>(t));
    sTriggerBusInfo info;
    info.number = t;
    info.slotList.AppendFromText(ReadText(ini_, bus.text, "SlotList", result).c_str());
    record->triggerBuses.push_back(std::move(info));
  }

  // Slots: once the result holds an error, SlotType reads as empty and no record is made.
  for (uint32_t s : record->slotList) {
    const SectionName slotSection = ChassisSection(c, "Slot", static_cast<int32_t>(s));
    const uint32_t type = SlotTypeFromName(ReadText(ini_, slotSection.text, "SlotType", result));
    // An unrecognised type name skips just this slot and leaves the result as it is; later slots
    // are still read.
    if (type == kSlotTypeUnknown) {
      continue;
    }
    std::unique_ptr<sSlotInfo> slot;
    if (IsSystemSlotType(type)) {
      auto system = std::make_unique<sSystemSlotInfo>();
      // The slot is added even when one of its required keys fails. The failure stays in the
      // result, so the next SlotType reads as empty and this becomes the last slot record.
      ReadSystemSlot(slotSection.text, system.get(), result);
      slot = std::move(system);
    } else {
      auto peripheral = std::make_unique<sPeripheralSlotInfo>();
      ReadPeripheralSlot(slotSection.text, peripheral.get(), result);
      slot = std::move(peripheral);
    }
    slot->chassisNumber = c;
    slot->slotNumber = static_cast<int32_t>(s);
    slot->slotType = type;
    record->slots.push_back(std::move(slot));
  }
}

// Must be entered with a non-negative result, because the reset after the optional group would
// otherwise wipe out an earlier error. ReadChassisInfo ensures this: a known slot type can only
// have been read while the result held no error.
void tPxiesysIni::ReadSystemSlot(const char* section, sSystemSlotInfo* slot,
                                 int32_t& result) const {
  // Optional group, read with the chassis's result: a failure in it is forgiven.
  slot->model = ReadText(ini_, section, "Model", result);
  slot->vendor = ReadText(ini_, section, "Vendor", result);
  slot->modelInstance = ReadNumber(ini_, section, "ModelInstance", result);
  // With Model present and Vendor missing, the model is kept, the vendor is empty and the instance
  // becomes -1 in place of the 0 that ReadNumber returns on failure. The reset lets the required
  // widths below be read.
  if (result < 0) {
    result = 0;
    slot->modelInstance = -1;
  }

  auto number = [&](const char* key, int32_t& r) {
    return static_cast<uint32_t>(ReadNumber(ini_, section, key, r));
  };
  slot->systemSlotLinkWidth1 = number("SystemSlotLinkWidth1", result);
  slot->systemSlotLinkWidth2 = number("SystemSlotLinkWidth2", result);
  slot->systemSlotLinkWidth3 = number("SystemSlotLinkWidth3", result);
  slot->systemSlotLinkWidth4 = number("SystemSlotLinkWidth4", result);
  slot->controllerModuleLinkWidth1 = number("ControllerModuleLinkWidth1", result);
  slot->controllerModuleLinkWidth2 = number("ControllerModuleLinkWidth2", result);

  // Both reads share this result, so a missing ControllerModuleLinkWidth3 also leaves
  // ControllerModuleLinkWidth4 at 0, even if the file has it. The chassis's result is not
  // affected.
  int32_t pair = 0;  // optional pair
  slot->controllerModuleLinkWidth3 = number("ControllerModuleLinkWidth3", pair);
  slot->controllerModuleLinkWidth4 = number("ControllerModuleLinkWidth4", pair);

  int32_t styleResult = 0;  // optional
  const std::string style = ReadText(ini_, section, "ControllerModuleStyle", styleResult);
  if (style == "Embedded") {
    slot->controllerModuleStyle = kControllerStyleEmbedded;
  } else if (style == "Extender") {
    slot->controllerModuleStyle = kControllerStyleExtender;
  } else {
    slot->controllerModuleStyle = kControllerStyleNone;
  }
}

// The required keys come first and report into the chassis's result. The optional ones use a local
// result, so they are read even after a required key has failed.
void tPxiesysIni::ReadPeripheralSlot(const char* section, sPeripheralSlotInfo* slot,
                                     int32_t& result) const {
  auto number = [&](const char* key, int32_t& r) {
    return static_cast<uint32_t>(ReadNumber(ini_, section, key, r));
  };
  slot->systemSlotLinkOrigin1 = number("SystemSlotLinkOrigin1", result);
  slot->systemSlotLinkOrigin2 = number("SystemSlotLinkOrigin2", result);
  slot->peripheralSlotLinkWidth1 = number("PeripheralSlotLinkWidth1", result);
  slot->peripheralSlotLinkWidth2 = number("PeripheralSlotLinkWidth2", result);

  // The optional group and the optional pair share one result of their own; a failure in
  // the group is forgiven before the pair is read.
  int32_t optional = 0;
  slot->model = ReadText(ini_, section, "Model", optional);
  slot->vendor = ReadText(ini_, section, "Vendor", optional);
  slot->modelInstance = ReadNumber(ini_, section, "ModelInstance", optional);
  if (optional < 0) {
    optional = 0;
    slot->modelInstance = -1;
  }
  // A failure in this pair ends in the local result and is dropped on return; the fields concerned
  // are 0.
  slot->peripheralModuleLinkWidthMax = number("PeripheralModuleLinkWidthMax", optional);
  slot->peripheralModuleLinkWidthNegotiated =
      number("PeripheralModuleLinkWidthNegotiated", optional);
}

std::string tPxiesysIni::ReadText(IniFile* ini, const char* section, const char* key,
                                  int32_t& result) {
  if (result < 0) {
    return std::string();
  }
  const char* value = nullptr;
  // A null object counts as a missing key, the same as a lookup that finds nothing.
  const int32_t found = ini != nullptr ? IniGetUnescapedValue(ini, section, key, &value) : 0;
  if (found == 1 && value != nullptr) {
    return std::string(value);
  }
  result = found == kIniErrNoMemory ? kPxiesysErrNoMemory : kPxiesysErrMissing;
  return std::string();
}

int32_t tPxiesysIni::ReadNumber(IniFile* ini, const char* section, const char* key,
                                int32_t& result) {
  if (result < 0) {
    return 0;
  }
  int32_t value = 0;
  const int32_t found = ini != nullptr ? IniGetInt32(ini, section, key, &value) : 0;
  if (found == 1) {
    return value;
  }
  // Only text that is not a 32-bit number gets the "not a number" code; other failures count as
  // missing. The 0 returned is also a valid value, so callers must look at the result to tell them
  // apart.
  result = found == kIniErrNotInt32 ? kPxiesysErrNotNumber : kPxiesysErrMissing;
  return 0;
}

uint32_t tPxiesysIni::SlotTypeFromName(const std::string& name) {
  for (const SlotTypeName& entry : kSlotTypes) {
    if (name == entry.name) {
      return entry.code;
    }
  }
  return kSlotTypeUnknown;
}
