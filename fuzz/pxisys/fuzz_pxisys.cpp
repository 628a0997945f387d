// pxisys.ini as the chassis synchronization pass reads it: any file, then the slot device table
// (first walk) and the bus segment walk (second walk), twice each with different visits.
//
// Oracles: the value rules of the reader (at most 254 characters, number lists of at most 32
// entries as sscanf reads them, slot path keys in their documented form), and the two walks
// compared with each other and with the per-value readers: every slot that the second walk
// offers is a slot with a path, offered from the back of its segment's SlotList, and a visit
// that completes a segment ends it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chassis_sync/pxisys_ini.h"
#include "support/number_list.h"
#include "common/fuzz_files.h"
#include "files/ini_file.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "pxisys: %s\n", what);
    std::abort();
  }
}

std::string Name(const char* format, int32_t a, int32_t b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// The C library's reading of a decimal list: "%d" at the start and after each comma that
// follows a number directly. Only for lists whose numbers fit (nine digits at most), where
// sscanf's result is defined.
bool SscanfDecimalList(const std::string& text, std::vector<int32_t>* out) {
  size_t pos = 0;
  while (out->size() < 32) {
    int value = 0, used = 0;
    if (std::sscanf(text.c_str() + pos, "%d%n", &value, &used) != 1) {
      return true;
    }
    size_t digits = 0;
    for (size_t i = pos; i < pos + used; ++i) {
      digits += text[i] >= '0' && text[i] <= '9';
    }
    if (digits > 9) {
      return false;
    }
    out->push_back(value);
    pos += used;
    if (pos >= text.size() || text[pos] != ',') {
      return true;
    }
    ++pos;
  }
  return true;
}

void CheckNumberList(const std::string& value) {
  const std::vector<int32_t> list = ParsePxisysNumberList(value);
  Check(list.size() <= 32, "a number list holds at most 32 numbers");
  std::vector<int32_t> expected;
  if (value.find('\0') == std::string::npos &&
      SscanfDecimalList(value.substr(0, kPxisysValueLimit), &expected)) {
    Check(list == expected, "a number list reads as sscanf reads it");
  }
}

bool IsUpperHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

void CheckSlotPath(const std::string& value, const sPxisysSlotPath& path, bool hasPath) {
  const std::string text = value.substr(0, kPxisysValueLimit);
  const bool none = text.empty() || text[0] == 'N' || text[0] == 'n';
  Check(hasPath == !none, "no path exactly for an empty value or one starting with N");
  if (!hasPath) {
    return;
  }
  Check(path.deviceKey == text + ",null", "the device key is the value and \",null\"");
  const std::string& key = path.parentKey;
  Check(key.size() >= 4 && key.compare(key.size() - 4, 4, "null") == 0, "parent key ends in null");
  const size_t elements = (key.size() - 4) / 3;
  Check((key.size() - 4) % 3 == 0 && elements < 32, "parent key of whole elements");
  for (size_t i = 0; i < elements; ++i) {
    Check(IsUpperHex(key[3 * i]) && IsUpperHex(key[3 * i + 1]) && key[3 * i + 2] == ',',
          "parent key elements are two upper-case hex digits and a comma");
  }
  tScanList32 numbers{};
  const int count = ScanHexList32(text, numbers);
  Check(elements == static_cast<size_t>(count > 1 ? count - 1 : 0),
        "the parent key holds every number after the first");
}

// The file as the INI engine reads it, to hold ReadValue to its rule: the value, cut to 254
// characters; the empty text when missing.
IniFile* gOwn = nullptr;

std::string Value(const tPxisysIni& file, const std::string& section, const char* key) {
  const std::string value = file.ReadValue(section.c_str(), key);
  const char* own = nullptr;
  std::string expected;
  if (IniGetValue(gOwn, section.c_str(), key, &own) == 1 && own != nullptr) {
    expected = std::string(own).substr(0, kPxisysValueLimit);
  }
  Check(value == expected, "a value is the file's, cut to 254 characters");
  return value;
}

struct sOffer {
  int32_t chassis;
  uint32_t segmentIndex;
  int32_t slot;
  std::string parentKey;
};

// The second walk with a visit that completes a segment when `accept` says so; checks every
// offer against the per-value readers and returns the offers in order.
std::vector<sOffer> Walk(const tPxisysIni& file, uint32_t pattern) {
  std::vector<sOffer> offers;
  uint32_t n = 0;
  const size_t listed = file.WalkSegments([&](const sPxisysSegmentVisit& v) {
    Check(v.values != nullptr && v.values->number == v.chassis, "the visit's chassis values");
    const std::string chassis = Name("Chassis%d", v.chassis);
    Check(v.values->model == file.ReadValue(chassis.c_str(), "Model") &&
              v.values->vendor == file.ReadValue(chassis.c_str(), "Vendor") &&
              v.values->slotListText == file.ReadValue(chassis.c_str(), "SlotList") &&
              v.values->segmentListText == file.ReadValue(chassis.c_str(), "PCIBusSegmentList"),
          "the visit's texts are the chassis's values");
    Check(v.segmentIndex < v.values->segments.size(), "segment index inside the segment list");
    sPxisysSlotPath path;
    const std::string slot = Name("Chassis%dSlot%d", v.chassis, v.slot);
    Check(ParsePxisysSlotPath(Value(file, slot, "PCISlotPath"), &path) &&
              path.parentKey == v.parentKey,
          "an offered slot has a path, and the visit gets its parent key");
    offers.push_back({v.chassis, v.segmentIndex, v.slot, v.parentKey});
    return ((pattern >> (n++ % 32)) & 1) != 0;
  });
  Check(listed == ParsePxisysNumberList(file.ReadValue("System", "ChassisList")).size(),
        "the walk answers the length of ChassisList");
  return offers;
}

// What the second walk must offer, from the per-value readers: per listed chassis and segment,
// the segment's slots with a path from the back, until an accepted one.
std::vector<sOffer> ExpectedOffers(const tPxisysIni& file, uint32_t pattern) {
  std::vector<sOffer> offers;
  uint32_t n = 0;
  for (int32_t c : ParsePxisysNumberList(file.ReadValue("System", "ChassisList"))) {
    const std::vector<int32_t> segments =
        ParsePxisysNumberList(file.ReadValue(Name("Chassis%d", c).c_str(), "PCIBusSegmentList"));
    for (size_t j = 0; j < segments.size(); ++j) {
      const std::vector<int32_t> slots = ParsePxisysNumberList(
          file.ReadValue(Name("Chassis%dPCIBusSegment%d", c, segments[j]).c_str(), "SlotList"));
      for (size_t k = slots.size(); k-- > 0;) {
        sPxisysSlotPath path;
        const std::string slot = Name("Chassis%dSlot%d", c, slots[k]);
        if (!ParsePxisysSlotPath(file.ReadValue(slot.c_str(), "PCISlotPath"), &path)) {
          continue;
        }
        offers.push_back({c, static_cast<uint32_t>(j), slots[k], path.parentKey});
        if (((pattern >> (n++ % 32)) & 1) != 0) {
          break;
        }
      }
    }
  }
  return offers;
}

void CheckOffers(const std::vector<sOffer>& got, const std::vector<sOffer>& expected) {
  Check(got.size() == expected.size(), "the walk offers the expected number of slots");
  for (size_t i = 0; i < got.size(); ++i) {
    Check(got[i].chassis == expected[i].chassis &&
              got[i].segmentIndex == expected[i].segmentIndex && got[i].slot == expected[i].slot &&
              got[i].parentKey == expected[i].parentKey,
          "the walk offers the expected slots in order");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::tScratchFolder& scratch = fuzz::Scratch();
  scratch.Put("pxisys.ini", data, size);

  IniFile* own = IniCreate();
  Check(own != nullptr, "IniCreate");
  IniLoad(own, scratch.File("pxisys.ini").c_str());
  gOwn = own;
  struct tDestroy {
    IniFile* ini;
    ~tDestroy() { IniDestroy(ini); }
  } destroy{own};

  tPxisysIni file;
  Check(file.ReadValue("System", "ChassisList").empty(), "nothing read before a load");
  if (!file.Load(scratch.File("pxisys.ini").c_str())) {
    Check(!file.IsLoaded(), "a failed load leaves nothing loaded");
    scratch.Empty();
    return 0;
  }

  // The first walk: exactly the listed chassis's listed slots with a path, in list order.
  tSlotDeviceTable table;
  file.BuildSlotDeviceTable(&table);
  std::vector<tSlotDeviceTable::sEntry> expected;
  const std::string chassisList = Value(file, "System", "ChassisList");
  CheckNumberList(chassisList);
  size_t chassisSeen = 0;
  for (int32_t c : ParsePxisysNumberList(chassisList)) {
    const std::string chassis = Name("Chassis%d", c);
    for (const char* key : {"SlotList", "PCIBusSegmentList", "TriggerBusList"}) {
      CheckNumberList(Value(file, chassis, key));
    }
    const std::vector<int32_t> buses = file.ReadTriggerBusList(c);
    Check(buses == ParsePxisysNumberList(file.ReadValue(chassis.c_str(), "TriggerBusList")),
          "ReadTriggerBusList reads TriggerBusList");
    for (int32_t b : buses) {
      Check(file.ReadTriggerBusSlotList(c, b) ==
                file.ReadValue(Name("Chassis%dTriggerBus%d", c, b).c_str(), "SlotList"),
            "ReadTriggerBusSlotList reads the bus's SlotList");
    }
    if (++chassisSeen > 8) {
      continue;  // the value checks for the first chassis only; the table for every one
    }
    for (int32_t s : ParsePxisysNumberList(file.ReadValue(chassis.c_str(), "SlotList"))) {
      const std::string value = Value(file, Name("Chassis%dSlot%d", c, s), "PCISlotPath");
      sPxisysSlotPath path;
      const bool hasPath = ParsePxisysSlotPath(value, &path);
      CheckSlotPath(value, path, hasPath);
      if (hasPath) {
        expected.push_back({path.deviceKey, s});
      }
    }
  }
  if (chassisSeen <= 8) {
    Check(table.size() == expected.size(), "the table holds every slot with a path");
    for (size_t i = 0; i < expected.size(); ++i) {
      Check(table.entries()[i].deviceKey == expected[i].deviceKey &&
                table.entries()[i].slotNumber == expected[i].slotNumber,
            "the table lists the slots in file order");
      Check(table.FindSlot(expected[i].deviceKey) >= 0, "a listed device key is found");
    }
  }
  Check(table.FindSlot("no such key") == -1, "an unknown key is not found");

  // The second walk: declining every slot, completing at the first, and a pattern of the input.
  uint32_t pattern = 0;
  for (size_t i = 0; i < size && i < 4; ++i) {
    pattern = pattern << 8 | data[size - 1 - i];
  }
  for (uint32_t p : {0u, 0xFFFFFFFFu, pattern}) {
    CheckOffers(Walk(file, p), ExpectedOffers(file, p));
  }

  file.Close();
  Check(!file.IsLoaded() && file.ReadValue("System", "ChassisList").empty(),
        "nothing read after Close");
  tSlotDeviceTable none;
  file.BuildSlotDeviceTable(&none);
  Check(none.size() == 0 && file.WalkSegments(nullptr) == 0, "the walks find nothing after Close");
  scratch.Empty();
  return 0;
}
