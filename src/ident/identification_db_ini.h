#pragma once
// tIdentificationDbIni: the identification database kept in an INI object of the INI engine.
#include <cstdint>
#include <string>
#include <vector>

#include "ident/chassis_description.h"
#include "ident/identification_db.h"
#include "support/win32.h"

// Asks the PXI service library whether `chassis` can route all eight trigger lines between its
// trigger buses (attribute 0 is 1 and the low eight bits of attribute 3 are all set).
// *supported := the answer (false on any failure). Result: the library's status code; the
// session is closed only after it opened.
int32_t QueryRoutingSupport(uint32_t chassis, bool* supported);

class tIdentificationDbIni : public tIdentificationDb {
 public:
  tIdentificationDbIni() = default;
  tIdentificationDbIni(const tIdentificationDbIni&) = delete;
  tIdentificationDbIni& operator=(const tIdentificationDbIni&) = delete;
  ~tIdentificationDbIni() override;

  int32_t Open(const char* path) override;
  int32_t Save() override;
  int32_t Close() override;
  int32_t Clear() override;
  int32_t ControllerExists() override;
  int32_t RemoveController() override;
  int32_t GetControllerProperty(uint32_t id, std::string* out) override;
  int32_t SetControllerProperty(uint32_t id, const char* value) override;
  int32_t ListChassis(std::vector<uint32_t>* out) override;
  int32_t ChassisExists(uint32_t chassis) override;
  int32_t AddIdentifiedChassis(const sIdentifiedChassis& chassis) override;
  int32_t AddDescribedChassis(const sDescribedChassis& chassis) override;
  int32_t RemoveChassis(uint32_t chassis) override;
  int32_t HasSerialNumber(uint32_t chassis, bool* out) override;
  int32_t GetChassisProperty(uint32_t chassis, uint32_t id, std::string* out) override;
  int32_t SetChassisProperty(uint32_t chassis, uint32_t id, const char* value) override;
  int32_t GetLineReservation(uint32_t chassis, uint32_t bus, const char* line,
                             eLineReservation* out) override;
  int32_t SetLineReservation(uint32_t chassis, uint32_t bus, const char* line,
                             eLineReservation value) override;
  int32_t GetLineRoutingSource(uint32_t chassis, const char* line, uint32_t* bus) override;
  int32_t SetLineRoutingSource(uint32_t chassis, const char* line, uint32_t bus) override;
  int32_t RenumberChassis(uint32_t from, uint32_t to) override;

  bool IsOpen() const { return ini_ != nullptr; }
  // The contents, for inspection; null while not open. Owned by the database.
  IniFile* Ini() const { return ini_.get(); }

 protected:
  // The one place where a value enters the INI object (already cleaned of CR, LF and NUL),
  // always quoted with '"'. 0, or kIdentErrWrite when the engine fails.
  virtual int32_t WriteIniValue(const char* section, const char* key, const char* value);
  // The routing query of AddIdentifiedChassis and AddDescribedChassis: QueryRoutingSupport.
  virtual int32_t QueryRouting(uint32_t chassis, bool* supported);

 private:
  // Cleans `value` and writes it through WriteIniValue.
  int32_t SetText(const std::string& section, const char* key, std::string value);
  // Reads the reservation of a line after the checks shared by the reservation operations.
  int32_t ReadReservation(uint32_t chassis, uint32_t bus, const char* line, eLineReservation* out);
  // Writes a reservation without any transition rule.
  int32_t ForceLineReservation(uint32_t chassis, uint32_t bus, const char* line,
                               eLineReservation value);
  // Writes what both Add operations share after the Chassis<n> keys of their own: the
  // TriggerBusList, SupportsRouting, the routing section and the reservation sections.
  int32_t WriteTriggerSections(uint32_t chassis, const std::string& busText,
                               const std::vector<uint32_t>& buses);
  // The names of the sections that belong to the chassis, in file order.
  std::vector<std::string> ChassisSections(uint32_t chassis);
  // Copies every key of `from` that has a value into `to`; 0 or the first failed write's code.
  int32_t CopySection(const std::string& from, const std::string& to);

  std::basic_string<WCHAR> path_;
  tIniFilePtr ini_;
};
