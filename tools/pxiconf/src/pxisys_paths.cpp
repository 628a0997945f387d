// pxisys.ini's PCI paths, read with the module's own INI engine and pxisys.ini readers.
#include "pxisys_paths.h"

#include <cstdio>
#include <memory>

#include "chassis_sync/pxisys_ini.h"
#include "common.h"
#include "files/ini_file.h"
#include "files/pxi_paths.h"
#include "root.h"
#include "support/number_list.h"

namespace pxiconf {

namespace {

std::string Value(IniFile* ini, const std::string& section, const char* key) {
  const char* v = nullptr;
  if (IniGetValue(ini, section.c_str(), key, &v) != 1 || !v)
    return std::string();
  // Cuts the value to at most kPxisysValueLimit characters before any list or path is parsed from
  // it.
  return std::string(v).substr(0, kPxisysValueLimit);
}

// A format with a single %d ignores b, so one helper serves both chassis and slot section names.
std::string Name(const char* format, int a, int b = 0) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

}  // namespace

const sPxisysSlotPathEntry* sPxisysPaths::SlotOf(const std::string& key) const {
  // Another function of the slot's device is in the slot too: the first element's device
  // number (its upper five bits) and the rest of the path must match.
  auto sameDevice = [](const std::string& a, const std::string& b) {
    unsigned x = 0, y = 0;
    // The text after the first two digits must be identical. "1E,null" and "1D,null" match, as
    // both shift down to device 3; "20,null" is device 4 and doesn't.
    return a.size() == b.size() && a.size() > 3 && a.compare(2, std::string::npos, b, 2) == 0 &&
           std::sscanf(a.c_str(), "%2x", &x) == 1 && std::sscanf(b.c_str(), "%2x", &y) == 1 &&
           (x >> 3) == (y >> 3);
  };
  const sPxisysSlotPathEntry* best = nullptr;
  for (const sPxisysSlotPathEntry& s : slots) {
    // A key also lies behind a slot when it ends with the slot's key after a comma: "00,1E,null"
    // is behind "1E,null". The length test comes first so that the index of that comma can't go
    // below zero.
    bool behind = sameDevice(key, s.key) ||
                  (key.size() > s.key.size() &&
                   key.compare(key.size() - s.key.size(), s.key.size(), s.key) == 0 &&
                   key[key.size() - s.key.size() - 1] == ',');
    // The longest key wins, being the slot nearest to the device; an exact match also replaces
    // another function of the same device, whose key is equally long.
    if (behind && (!best || s.key.size() > best->key.size() || s.key == key))
      best = &s;
  }
  return best;
}

sPxisysPaths ReadPxisysPaths(const std::string& root) {
  sPxisysPaths out;
  const std::string path = GetPxisysIniPath();
  const std::string host = HostPathOf(root, path);
  out.display = RootRelative(root, host);
  std::string bytes;
  if (!ReadFileText(host, &bytes))
    return out;
  // Set before the INI engine loads the file, so exists can be true while slots and segments are
  // empty.
  out.exists = true;
  out.raw = ScanRawIni(bytes);
  std::unique_ptr<IniFile, void (*)(IniFile*)> ini(IniCreate(), IniDestroy);
  if (!ini || IniLoad(ini.get(), path.c_str()) < 0)
    return out;
  for (int32_t c : ParsePxisysNumberList(Value(ini.get(), "System", "ChassisList"))) {
    const std::string chassis = Name("Chassis%d", c);
    for (int32_t s : ParsePxisysNumberList(Value(ini.get(), chassis, "SlotList"))) {
      const std::string section = Name("Chassis%dSlot%d", c, s);
      sPxisysSlotPathEntry e;
      e.chassis = c;
      e.slot = s;
      e.value = Value(ini.get(), section, "PCISlotPath");
      sPxisysSlotPath parsed;
      // A slot whose path doesn't parse gets no entry.
      if (!ParsePxisysSlotPath(e.value, &parsed))
        continue;
      tScanList32 numbers{};
      int read = ScanHexList32(e.value, numbers);
      // Builds the key form that SlotOf compares: the numbers 0x1E and 0 become "1E,00,null".
      for (int k = 0; k < read; ++k)
        e.key += Name("%02X,", static_cast<int>(numbers[k]));
      e.key += "null";
      if (const sRawLine* at = out.raw.FindKey(section, "PCISlotPath"))
        e.at = *at;
      out.slots.push_back(e);
    }
    for (int32_t g : ParsePxisysNumberList(Value(ini.get(), chassis, "PCIBusSegmentList"))) {
      std::vector<int32_t> list = ParsePxisysNumberList(
          Value(ini.get(), Name("Chassis%dPCIBusSegment%d", c, g), "SlotList"));
      // Runs from the last slot to the first and takes the first path that parses: for slots 1, 2,
      // 3 with none on 3, the parent key comes from slot 2. The test precedes the decrement, so an
      // empty list is skipped without wrapping, and a segment with no usable path adds nothing.
      for (size_t k = list.size(); k-- > 0;) {
        sPxisysSlotPath parsed;
        if (ParsePxisysSlotPath(
                Value(ini.get(), Name("Chassis%dSlot%d", c, list[k]), "PCISlotPath"), &parsed)) {
          out.segments.push_back({c, g, parsed.parentKey});
          break;
        }
      }
    }
  }
  return out;
}

}  // namespace pxiconf
