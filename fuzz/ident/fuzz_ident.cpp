// pxiident.ini as the identification database reads it back: any file, opened, read through
// every getter, and carried through the three ways a file is written again:
//   - the database's own save, opened again;
//   - the restore of the previous file after a failed re-initialization: the file loaded into an
//     INI object of its own and, when it was read whole, saved over the rebuilt file;
//   - edits (a routing source set and cleared, a reservation, a renumbered and a removed
//     chassis), saved and opened again.
// Oracles: every getter answers the same before and after each save (a round trip); the edits
// leave what their rules say (a routed line on every other listed bus, a source that reads back,
// a removed chassis that is gone and its neighbours not); results are the database's codes.
//
// A section that holds two keys of one name (only joined continued keys give one) reads back
// merged after the first save; for such a file the answers must be stable from the second save.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "support/number_list.h"
#include "common/fuzz_system.h"
#include "files/ini_file.h"
#include "ident/identification_db_ini.h"
#include "support/status.h"
#include "support/string_util.h"
#include "support/win32.h"

namespace {

constexpr char kPath[] = "C:\\PXI\\pxiident.ini";
constexpr size_t kMaxChassis = 6;
constexpr size_t kMaxBuses = 4;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "ident: %s\n", what);
    std::abort();
  }
}

// The database without the PXI service library: no chassis routes.
class tDb : public tIdentificationDbIni {
 protected:
  int32_t QueryRouting(uint32_t, bool* supported) override {
    *supported = false;
    return 0;
  }
};

bool KnownCode(int32_t r) {
  static const std::set<int32_t> codes = {0,
                                          kIdentErrNullArgument,
                                          kIdentErrNotOpen,
                                          kIdentErrBadProperty,
                                          kIdentErrNoValue,
                                          kIdentErrWrite,
                                          kIdentErrNoSection,
                                          kIdentErrChassisInUse,
                                          kIdentErrNoLine,
                                          kIdentErrNoReservations,
                                          kIdentErrLineRouted,
                                          kIdentErrBadReservation,
                                          kIdentErrNoRouting,
                                          kIdentErrLineStatic};
  return codes.count(r) != 0;
}

std::string Line(const char* what, uint32_t a, uint32_t b, int32_t r, const std::string& v) {
  Check(KnownCode(r), "a getter answers one of the database's codes");
  char head[96];
  std::snprintf(head, sizeof head, "%s %u %u -> %d ", what, a, b, r);
  return head + v;
}

std::vector<uint32_t> Buses(tIdentificationDb& db, uint32_t chassis) {
  std::string text;
  std::vector<uint32_t> buses;
  if (db.GetChassisProperty(chassis, kIdentChassisTriggerBusList, &text) == 0) {
    tNumberList list;
    list.AppendFromText(text);
    for (size_t i = 0; i < list.size() && buses.size() < kMaxBuses; ++i) {
      buses.push_back(static_cast<uint32_t>(list[i]));
    }
  }
  return buses;
}

// Everything the getters say about the database, one line per answer.
std::vector<std::string> Answers(tIdentificationDb& db) {
  std::vector<std::string> out;
  std::string text;
  const int32_t controller = db.ControllerExists();
  out.push_back(Line("controller", 0, 0, controller, ""));
  for (uint32_t id : {kIdentControllerVendor, kIdentControllerModel,
                      kIdentControllerEntryBridgeSlotPath, kIdentChassisVendor}) {
    text.clear();
    const int32_t r = db.GetControllerProperty(id, &text);
    out.push_back(Line("controller property", id, 0, r, r == 0 ? text : ""));
  }
  std::vector<uint32_t> chassis;
  const int32_t listed = db.ListChassis(&chassis);
  out.push_back(Line("list", static_cast<uint32_t>(chassis.size()), 0, listed, ""));
  for (size_t i = 0; i < chassis.size() && i < kMaxChassis; ++i) {
    const uint32_t c = chassis[i];
    out.push_back(Line("chassis", c, 0, db.ChassisExists(c), ""));
    Check(db.ChassisExists(c) == 0, "a listed chassis exists");
    bool serial = false;
    Check(db.HasSerialNumber(c, &serial) == 0, "HasSerialNumber answers 0");
    out.push_back(Line("serial", c, serial, 0, ""));
    for (uint32_t id = kIdentChassisVendor; id <= kIdentChassisSerialNumber + 1; ++id) {
      text.clear();
      const int32_t r = db.GetChassisProperty(c, id, &text);
      out.push_back(Line("property", c, id, r, r == 0 ? text : ""));
    }
    const std::vector<uint32_t> buses = Buses(db, c);
    for (uint32_t line = 0; line < kTriggerLineCount; ++line) {
      const char* name = TriggerLineName(line);
      uint32_t source = 0xFFFFFFFF;
      const int32_t r = db.GetLineRoutingSource(c, name, &source);
      out.push_back(Line("source", c, line, r, r == 0 ? std::to_string(source) : ""));
      for (uint32_t b : buses) {
        eLineReservation reservation = kLineDynamic;
        const int32_t rr = db.GetLineReservation(c, b, name, &reservation);
        out.push_back(
            Line("reservation", c, b * 8 + line, rr, rr == 0 ? std::to_string(reservation) : ""));
      }
    }
  }
  return out;
}

std::vector<std::string> Reopened() {
  tDb db;
  Check(db.Open(kPath) == 0, "Open");
  return Answers(db);
}

bool HasEqualKeys(IniFile* ini) {
  for (uint32_t s = 1; s <= IniSectionCount(ini); ++s) {
    const char* name = nullptr;
    IniSectionName(ini, s, &name);
    IniSection* section = IniFindSection(ini, name);
    std::set<std::string> seen;
    for (uint32_t k = 1; section != nullptr && k <= IniKeyCount(section); ++k) {
      std::string key = IniEntryKey(IniKeyAt(section, k));
      size_t b = 0, e = key.size();
      while (b < e && (key[b] == ' ' || (key[b] >= '\t' && key[b] <= '\r')))
        ++b;
      while (e > b && (key[e - 1] == ' ' || (key[e - 1] >= '\t' && key[e - 1] <= '\r')))
        --e;
      key = key.substr(b, e - b);
      for (char& c : key)
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
      if (!seen.insert(key).second)
        return true;
    }
  }
  return false;
}

// The previous file's restore: loaded into an INI object of its own, saved back only when it
// was read whole (or there was none). False when it was not put back.
bool RestorePrevious() {
  tIniFilePtr ini(IniCreate());
  Check(ini != nullptr, "IniCreate");
  sStatus status;
  InitStatus(status);
  tWideString path;
  MultiByteToWide(kPath, path, kCodePageUtf8, status);
  Check(status.code >= 0, "the path converts");
  const int32_t loaded = IniLoadW(ini.get(), path.c_str());
  if (loaded != 0 && loaded != kIniErrNoFile) {
    return false;
  }
  const int32_t saved = IniSaveW(ini.get(), path.c_str());
  Check(saved == 0 || saved == kIniErrNoRoomForPart, "the restore saves");
  return saved == 0;
}

// A round trip: the answers before the save and after it. Where the file as it came holds keys
// that reading merges, only the round trips that start from a saved file are compared.
void RoundTrip(const std::vector<std::string>& before, bool equalKeys,
               const std::vector<std::string>& after, const char* what) {
  if (!equalKeys) {
    Check(before == after, what);
  }
}

void Edit(tIdentificationDbIni& db) {
  std::vector<uint32_t> chassis;
  db.ListChassis(&chassis);
  if (chassis.empty()) {
    return;
  }
  const uint32_t c = chassis[0];
  const std::vector<uint32_t> buses = Buses(db, c);
  const char* line = TriggerLineName(chassis.size() % kTriggerLineCount);
  if (!buses.empty()) {
    // A source that is already set changes nothing, so the rules are checked only where the
    // stored source was another one.
    const uint32_t source = buses.back();
    uint32_t before = 0;
    const bool readBefore = db.GetLineRoutingSource(c, line, &before) == 0;
    const int32_t r = db.SetLineRoutingSource(c, line, source);
    if (r == 0 && readBefore && before != source) {
      uint32_t read = 0;
      Check(db.GetLineRoutingSource(c, line, &read) == 0 && read == source,
            "a routing source reads back");
      for (uint32_t b : buses) {
        eLineReservation reservation = kLineDynamic;
        if (b != source && db.GetLineReservation(c, b, line, &reservation) == 0) {
          Check(reservation == kLineRouted, "a routed line on every other bus");
        }
      }
      eLineReservation front = kLineDynamic;
      if (buses.front() != source && db.GetLineReservation(c, buses.front(), line, &front) == 0) {
        Check(db.SetLineReservation(c, buses.front(), line, kLineDynamic) == kIdentErrLineRouted,
              "a routed line cannot become dynamic");
      }
      if (db.SetLineRoutingSource(c, line, 0) == 0) {
        Check(db.GetLineRoutingSource(c, line, &read) == 0 && read == 0, "unrouted reads none");
        for (uint32_t b : buses) {
          eLineReservation reservation = kLineDynamic;
          if (db.GetLineReservation(c, b, line, &reservation) == 0) {
            Check(reservation != kLineRouted, "an unrouted line is routed on no bus");
          }
        }
      }
    }
    eLineReservation reservation = kLineDynamic;
    if (db.GetLineReservation(c, buses.front(), line, &reservation) == 0 &&
        reservation == kLineStatic) {
      Check(db.SetLineReservation(c, buses.front(), line, kLineRouted) == kIdentErrLineStatic,
            "a static line cannot become routed");
    }
  }
  // Renumber the first chassis to a free number, then remove the last one listed.
  uint32_t free = 1;
  while (db.ChassisExists(free) == 0)
    ++free;
  // Only keys move: a chassis section without any key leaves nothing under the new number.
  bool keys = false;
  IniSection* section =
      IniFindSection(db.Ini(), ("Chassis" + std::to_string(static_cast<int32_t>(c))).c_str());
  for (uint32_t k = 1; section != nullptr && k <= IniKeyCount(section); ++k) {
    keys = keys || IniEntryValue(IniKeyAt(section, k)) != nullptr;
  }
  const int32_t renumbered = db.RenumberChassis(c, free);
  if (renumbered == 0) {
    Check(db.ChassisExists(c) == kIdentErrNoSection, "a renumbered chassis leaves its number");
    Check(!keys || db.ChassisExists(free) == 0, "a renumbered chassis moves");
  }
  chassis.clear();
  db.ListChassis(&chassis);
  if (chassis.empty()) {
    return;
  }
  const uint32_t last = chassis.back();
  Check(db.RemoveChassis(last) == 0 && db.ChassisExists(last) == kIdentErrNoSection,
        "a removed chassis is gone");
  std::vector<uint32_t> left;
  db.ListChassis(&left);
  chassis.pop_back();
  std::vector<uint32_t> kept;
  for (uint32_t n : chassis) {
    if (n != last)
      kept.push_back(n);
  }
  Check(left == kept, "removing a chassis keeps the others");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::PutSystemFile("c/PXI/pxiident.ini", data, size);

  tDb db;
  Check(db.Open(kPath) == 0 && db.IsOpen(), "Open");
  const bool equalKeys = HasEqualKeys(db.Ini());
  const std::vector<std::string> first = Answers(db);

  // The database's own save (a value that must be continued under a key too long for it
  // refuses the save).
  const int32_t saved = db.Save();
  Check(saved == 0 || saved == kIdentErrSave, "Save");
  if (saved == 0) {
    const std::vector<std::string> again = Reopened();
    RoundTrip(first, equalKeys, again, "the answers survive the database's save");
    // The previous file's restore over what the save wrote.
    if (RestorePrevious()) {
      RoundTrip(again, false, Reopened(), "the answers survive the previous file's restore");
    }
  }
  // The restore of the file as it came.
  fuzz::PutSystemFile("c/PXI/pxiident.ini", data, size);
  if (RestorePrevious()) {
    RoundTrip(first, equalKeys, Reopened(), "the answers survive the previous file's restore");
  }

  // Edits, saved and read back.
  Edit(db);
  const std::vector<std::string> edited = Answers(db);
  if (db.Save() == 0) {
    RoundTrip(edited, equalKeys, Reopened(), "edits survive the save");
  }
  Check(db.Close() == 0 && !db.IsOpen(), "Close");
  Check(db.Save() == kIdentErrNotOpen && db.Clear() == kIdentErrNotOpen, "closed");
  return 0;
}
