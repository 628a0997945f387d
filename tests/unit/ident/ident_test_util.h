#pragma once
// Helpers of the identification database tests: a database whose routing answers and INI
// writes a test controls, and a text form of an INI object to compare whole contents with.
#include <cstdint>
#include <map>
#include <string>

#include "files/ini_file.h"
#include "ident/identification_db_ini.h"

// The INI object as text: "[section]\n" then "key=value\n" per entry, the value between its
// quote characters when it has one.
inline std::string DumpIni(IniFile* ini) {
  std::string text;
  if (ini == nullptr) {
    return "(not open)";
  }
  uint32_t count = IniSectionCount(ini);
  for (uint32_t position = 1; position <= count; ++position) {
    const char* name = nullptr;
    IniSectionName(ini, position, &name);
    text += "[" + std::string(name) + "]\n";
    IniSection* section = IniFindSection(ini, name);
    uint32_t keys = IniKeyCount(section);
    for (uint32_t k = 1; k <= keys; ++k) {
      const IniEntry* entry = IniKeyAt(section, k);
      std::string quote = IniEntryQuote(entry) ? std::string(1, IniEntryQuote(entry)) : "";
      text += std::string(IniEntryKey(entry)) + "=" + quote + IniEntryValue(entry) + quote + "\n";
    }
  }
  return text;
}

// Routing support answered from `routing` (chassis number -> supported; others: not supported,
// status routingStatus). Write number failWrite (1 = the first after the arming) and, when
// failAllFrom is set, every later one fails as the INI engine fails when memory runs out.
class tTestIdentDb : public tIdentificationDbIni {
 public:
  std::map<uint32_t, bool> routing;
  int32_t routingStatus = 0;
  uint32_t writes = 0;
  uint32_t failWrite = 0;
  bool failAllFrom = false;
  uint32_t routingQueries = 0;

  void FailWrite(uint32_t n, bool allFrom = false) {
    writes = 0;
    failWrite = n;
    failAllFrom = allFrom;
  }
  std::string Dump() { return DumpIni(Ini()); }

 protected:
  int32_t WriteIniValue(const char* section, const char* key, const char* value) override {
    ++writes;
    if (failWrite != 0 && (writes == failWrite || (failAllFrom && writes > failWrite))) {
      return kIdentErrWrite;
    }
    return tIdentificationDbIni::WriteIniValue(section, key, value);
  }
  int32_t QueryRouting(uint32_t chassis, bool* supported) override {
    ++routingQueries;
    auto found = routing.find(chassis);
    *supported = found != routing.end() && found->second;
    return routingStatus;
  }
};
