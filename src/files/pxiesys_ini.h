#pragma once
// pxiesys.ini, the description file of the system's PXI Express chassis, as read by the
// chassis synchronization. The file lies in the Windows directory and is only read.
//
//   [System]          ChassisList = 1,2               (optional)
//   [Chassis<c>]      Vendor, Model, SerialNumber, SlotList, TriggerBusList   (all required)
//   [Chassis<c>TriggerBus<t>]  SlotList                (required for every listed bus)
//   [Chassis<c>Slot<s>]        SlotType                (required for every listed slot)
//                     Model, Vendor, ModelInstance    (optional group)
//     system slots:   SystemSlotLinkWidth1..4, ControllerModuleLinkWidth1..2 (required),
//                     ControllerModuleLinkWidth3..4 (optional pair), ControllerModuleStyle
//     other slots:    SystemSlotLinkOrigin1..2, PeripheralSlotLinkWidth1..2 (required),
//                     PeripheralModuleLinkWidthMax, ...Negotiated (optional pair)
//
// Keys of a group are read in order and the first missing or malformed one leaves itself and
// the rest of its group at their defaults. Results follow the chain rule: an operation given
// a negative result does nothing; its own failures are written into the result.
#include <cstdint>
#include <set>
#include <string>

#include "chassis_sync/chassis_info.h"
#include "files/ini_file.h"

constexpr int32_t kPxiesysErrNoChassis = -14601;  // no section "Chassis<c>"
constexpr int32_t kPxiesysErrMissing = -50003;    // a required key (or its section) is missing
constexpr int32_t kPxiesysErrNotNumber = -50175;  // a number is not signed 32-bit decimal
constexpr int32_t kPxiesysErrNoMemory = -50352;   // no INI object, or no memory for a text

class tPxiesysIni {
 public:
  tPxiesysIni() = default;
  virtual ~tPxiesysIni();
  tPxiesysIni(const tPxiesysIni&) = delete;
  tPxiesysIni& operator=(const tPxiesysIni&) = delete;

  // Replaces an earlier load. Calls the PXI service library's initPXIEx(-1, 0, result) (also
  // when no INI object could be made), and reads the file only when result then holds no
  // error. A missing or unreadable file is no failure: it reads as an empty file.
  // Null path: 0x80004003.
  void Load(const char* path, int32_t& result);

  // Inserts the numbers of System/ChassisList. A file without that key adds nothing and is
  // no failure. Null set: 0x80004003; no INI object (no Load): 0x80004005.
  void ReadChassisNumbers(std::set<int32_t>* numbers, int32_t& result) const;

  // Fills a fresh record for chassis c. Null record: 0x80004003; no INI object: 0x80004005;
  // no section "Chassis<c>": -14601. The record keeps what was filled before a failure.
  void ReadChassisInfo(int32_t chassis, sChassisInfo* record, int32_t& result) const;

  // The unescaped text of a key; otherwise the empty text and result := -50003 (missing key
  // or section) or -50352 (no memory).
  static std::string ReadText(IniFile* ini, const char* section, const char* key, int32_t& result);
  // The number of a key; otherwise 0 and result := -50003 (missing or blank) or -50175 (not
  // a signed 32-bit decimal number).
  static int32_t ReadNumber(IniFile* ini, const char* section, const char* key, int32_t& result);

  // The slot type code of a SlotType name, compared exactly; 0 for anything else.
  static uint32_t SlotTypeFromName(const std::string& name);

 private:
  void ReadSystemSlot(const char* section, sSystemSlotInfo* slot, int32_t& result) const;
  void ReadPeripheralSlot(const char* section, sPeripheralSlotInfo* slot, int32_t& result) const;

  IniFile* ini_ = nullptr;  // owned; none until Load
};
