/*
 * Turns the text values of a loaded INI file into number lists, slot path keys and a slot table.
 * Reads go through ReadValue, which gives empty text for whatever is absent, so an unloaded or
 * incomplete file makes the loops run zero times instead of failing. Both walks start at
 * ChassisList, build section names from its numbers and take the next list from that section. One
 * INI handle is owned and shared by the reads; Load must succeed before a walk yields anything.
 */
#include "chassis_sync/pxisys_ini.h"

#include <cstdio>
#include <utility>

#include "support/number_list.h"

namespace {

std::string Section(const char* format, int32_t a) {
  char text[64];
  std::snprintf(text, sizeof text, format, a);
  return text;
}

// The longest name built here, "Chassis%dPCIBusSegment%d" with two 11-character numbers, takes 42
// characters, so 64 bytes hold it with its terminator.
std::string Section(const char* format, int32_t a, int32_t b) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

bool MeansNoPath(const std::string& value) {
  return value.empty() || value[0] == 'N' || value[0] == 'n';
}

}  // namespace

// Example: "1A,0,1c" gives deviceKey "1A,0,1c,null" and parentKey "00,1C,null". When the answer is
// false, path is left untouched.
bool ParsePxisysSlotPath(const std::string& value, sPxisysSlotPath* path) {
  const std::string text = value.substr(0, kPxisysValueLimit);
  if (MeansNoPath(text)) {
    return false;
  }
  tScanList32 numbers{};
  const int count = ScanHexList32(text, numbers);
  path->deviceKey = text + ",null";
  path->parentKey.clear();
  // Starts at 1 because number 0 is the slot's own device; leaving it out yields the key of the
  // bridge above.
  for (int i = 1; i < count; ++i) {
    char byte[8];
    // The mask limits each number to two digits, so the text with comma and terminator needs 4 of
    // the 8 bytes.
    std::snprintf(byte, sizeof byte, "%02X,", static_cast<unsigned>(numbers[i] & 0xFF));
    path->parentKey += byte;
  }
  path->parentKey += "null";
  return true;
}

std::vector<int32_t> ParsePxisysNumberList(const std::string& value) {
  const std::string text = value.substr(0, kPxisysValueLimit);
  tScanList32 numbers{};
  const int count = ScanDecimalList32(text, numbers);
  std::vector<int32_t> list;
  for (int i = 0; i < count; ++i) {
    list.push_back(static_cast<int32_t>(numbers[i]));
  }
  return list;
}

void tSlotDeviceTable::Append(std::string deviceKey, int32_t slotNumber) {
  entries_.push_back(sEntry{std::move(deviceKey), slotNumber});
}

// The comparison is case-sensitive and deviceKey keeps the file's letter case: "1a,null" does not
// find "1A,null".
int32_t tSlotDeviceTable::FindSlot(const std::string& key) const {
  for (const sEntry& entry : entries_) {
    if (entry.deviceKey == key) {
      return entry.slotNumber;
    }
  }
  return -1;
}

tPxisysIni::~tPxisysIni() {
  Close();
}

bool tPxisysIni::Load(const char* path) {
  // Closing first means a failed load leaves nothing loaded, not the earlier file.
  Close();
  if (path == nullptr) {
    return false;
  }
  ini_ = IniCreate();
  if (ini_ == nullptr) {
    return false;
  }
  if (IniLoad(ini_, path) < 0) {
    Close();
    return false;
  }
  return true;
}

void tPxisysIni::Close() {
  IniDestroy(ini_);
  // Without this reset a second Close would destroy the same object again, and IsLoaded would stay
  // true.
  ini_ = nullptr;
}

std::string tPxisysIni::ReadValue(const char* section, const char* key) const {
  if (ini_ == nullptr) {
    return std::string();
  }
  const char* value = nullptr;
  if (IniGetValue(ini_, section, key, &value) != 1 || value == nullptr) {
    return std::string();
  }
  // Copied, so the result does not depend on the INI object staying open.
  std::string text(value);
  if (text.size() > kPxisysValueLimit) {
    text.resize(kPxisysValueLimit);
  }
  return text;
}

std::vector<int32_t> tPxisysIni::ReadTriggerBusList(int32_t chassis) const {
  return ParsePxisysNumberList(ReadValue(Section("Chassis%d", chassis).c_str(), "TriggerBusList"));
}

std::string tPxisysIni::ReadTriggerBusSlotList(int32_t chassis, int32_t triggerBus) const {
  return ReadValue(Section("Chassis%dTriggerBus%d", chassis, triggerBus).c_str(), "SlotList");
}

void tPxisysIni::BuildSlotDeviceTable(tSlotDeviceTable* table) const {
  if (table == nullptr) {
    return;
  }
  for (int32_t c : ParsePxisysNumberList(ReadValue("System", "ChassisList"))) {
    const std::string chassis = Section("Chassis%d", c);
    for (int32_t s : ParsePxisysNumberList(ReadValue(chassis.c_str(), "SlotList"))) {
      sPxisysSlotPath path;
      const std::string slot = Section("Chassis%dSlot%d", c, s);
      if (ParsePxisysSlotPath(ReadValue(slot.c_str(), "PCISlotPath"), &path)) {
        table->Append(std::move(path.deviceKey), s);
      }
    }
  }
}

size_t tPxisysIni::WalkSegments(const PxisysSegmentVisit& visit) const {
  const std::vector<int32_t> chassisList =
      ParsePxisysNumberList(ReadValue("System", "ChassisList"));
  for (int32_t c : chassisList) {
    const std::string chassis = Section("Chassis%d", c);
    // Lives for one chassis only; a visit must not keep the pointer it receives to it.
    sPxisysChassisValues values;
    values.number = c;
    values.model = ReadValue(chassis.c_str(), "Model");
    values.vendor = ReadValue(chassis.c_str(), "Vendor");
    values.slotListText = ReadValue(chassis.c_str(), "SlotList");
    values.segmentListText = ReadValue(chassis.c_str(), "PCIBusSegmentList");
    values.segments = ParsePxisysNumberList(values.segmentListText);

    for (size_t j = 0; j < values.segments.size(); ++j) {
      const std::string segment = Section("Chassis%dPCIBusSegment%d", c, values.segments[j]);
      const std::vector<int32_t> slots =
          ParsePxisysNumberList(ReadValue(segment.c_str(), "SlotList"));
      // All slots of a segment share their parent key: one completed visit is enough, made
      // for the last slot of the list that has a path.
      for (auto s = slots.rbegin(); s != slots.rend(); ++s) {
        sPxisysSlotPath path;
        const std::string slot = Section("Chassis%dSlot%d", c, *s);
        if (!ParsePxisysSlotPath(ReadValue(slot.c_str(), "PCISlotPath"), &path)) {
          continue;
        }
        // The index is the position in the list, not the segment's number: for "3,5", segment 5
        // has index 1.
        const sPxisysSegmentVisit call{c, static_cast<uint32_t>(j), *s, path.parentKey, &values};
        if (visit && visit(call)) {
          break;
        }
      }
    }
  }
  return chassisList.size();
}
