/*
 * Keeps the identification database as one INI object in memory: Open fills it, the other
 * operations read or edit it, and Save writes it to the path given to Open. A chassis is spread
 * over several sections that share a name prefix such as "Chassis3", so removing and renumbering
 * work on the sections found by that prefix. Adding a chassis parses its bus list first, then
 * writes its own section, the routing section and the reservation sections. Routing and
 * reservations are coupled: a new routing source for a line also adjusts that line's reservation
 * on the listed buses.
 */
#include "ident/identification_db_ini.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/number_list.h"
#include "files/ini_file.h"
#include "files/pxi_paths.h"
#include "files/pxi_platform.h"
#include "support/status.h"
#include "support/string_util.h"

namespace {

const char kControllerSection[] = "Controller";
const char kSupportsRoutingKey[] = "SupportsRouting";
const char kTriggerBusListKey[] = "TriggerBusList";
const char kNone[] = "none";
const char kTrue[] = "true";
// Indexed by eLineReservation, so the order must follow the enum. ReadReservation searches the
// same table to turn a stored text back into its value.
const char* const kReservationTexts[] = {"dynamic", "static", "routed"};
const char* const kLineNames[kTriggerLineCount] = {"PXI_Trig0", "PXI_Trig1", "PXI_Trig2",
                                                   "PXI_Trig3", "PXI_Trig4", "PXI_Trig5",
                                                   "PXI_Trig6", "PXI_Trig7"};

// Chassis and bus numbers are spelled "%d": a number above 0x7FFFFFFF reads as negative, and
// reads back to the same unsigned number.
std::string Decimal(uint32_t number) {
  // 0xFFFFFFFF becomes "-1", so its section is "Chassis-1"; reading that with %d gives -1, and the
  // cast to uint32_t restores 0xFFFFFFFF.
  return std::to_string(static_cast<int32_t>(number));
}

std::string ChassisSection(uint32_t chassis) {
  return "Chassis" + Decimal(chassis);
}

std::string RoutingSection(uint32_t chassis) {
  return ChassisSection(chassis) + "TriggerRoutingSource";
}

std::string ReservationSection(uint32_t chassis, uint32_t bus) {
  return ChassisSection(chassis) + "TriggerBus" + Decimal(bus) + "Reservations";
}

std::string RoutingText(uint32_t bus) {
  // Bus 0 stands for no source: 0 gives "none" and 2 gives "TriggerBus2". GetLineRoutingSource
  // reverses this, so the two must change together.
  return bus == 0 ? kNone : "TriggerBus" + Decimal(bus);
}

// Null for an identifier that is not a controller property; the callers turn that into
// kIdentErrBadProperty.
const char* ControllerKey(uint32_t id) {
  switch (id) {
    case kIdentControllerVendor:
      return "Vendor";
    case kIdentControllerModel:
      return "Model";
    case kIdentControllerEntryBridgeSlotPath:
      return "EntryBridgeSlotPath";
    default:
      return nullptr;
  }
}

const char* ChassisKey(uint32_t id) {
  switch (id) {
    case kIdentChassisVendor:
      return "Vendor";
    case kIdentChassisModel:
      return "Model";
    case kIdentChassisEntryBridgeSlotPath:
      return "EntryBridgeSlotPath";
    case kIdentChassisTriggerBusList:
      return kTriggerBusListKey;
    case kIdentChassisSupportsRouting:
      return kSupportsRoutingKey;
    case kIdentChassisSerialNumber:
      return "SerialNumber";
    default:
      return nullptr;
  }
}

// The stored value, or null when the section, the key or its value is missing.
const char* ValueOf(IniFile* ini, const std::string& section, const char* key) {
  // The pointer refers to the engine's own text, so callers copy or parse it before they write to
  // the database again.
  const char* value = nullptr;
  if (IniGetValue(ini, section.c_str(), key, &value) != 1) {
    return nullptr;
  }
  return value;
}

// The trigger bus list, through the counting parser of number lists.
int32_t ParseBusList(const std::string& text, std::vector<uint32_t>* buses) {
  std::unique_ptr<tNumberList> list;
  int32_t result = ParseNumberList(text.c_str(), &list);
  if (result < 0) {
    return result;
  }
  // The vector is replaced only after a successful parse, so a bad list leaves it as it was.
  buses->assign(list->begin(), list->end());
  return 0;
}

// Case-insensitive for a to z, as the INI engine compares names.
bool StartsWithName(const char* name, const std::string& prefix) {
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = name[i];
    char b = prefix[i];
    // A name shorter than the prefix ends here, before the loop can run past its terminator. After
    // a true result name + prefix.size() is therefore still inside the text, which ChassisSections
    // relies on.
    if (a == '\0') {
      return false;
    }
    if (a >= 'a' && a <= 'z') {
      a = static_cast<char>(a - 'a' + 'A');
    }
    if (b >= 'a' && b <= 'z') {
      b = static_cast<char>(b - 'a' + 'A');
    }
    if (a != b) {
      return false;
    }
  }
  return true;
}

// Counts the set bits among the low eight, one per trigger line: 0xFF gives 8, 0x7F gives 7, and
// bits from 0x100 upwards are ignored.
int BitCount8(uint32_t value) {
  int count = 0;
  for (uint32_t bit = 1; bit <= 0x80; bit <<= 1) {
    count += (value & bit) != 0;
  }
  return count;
}

}  // namespace

const char* TriggerLineName(uint32_t line) {
  return line < kTriggerLineCount ? kLineNames[line] : nullptr;
}

// The chassis must report itself as routing capable (kind 1), and its line mask must then have all
// eight low bits set; a mask of 0x7F leaves one line out and counts as no support. The answer
// stays false when a call fails, and the returned code tells such a failure from a plain no.
int32_t QueryRoutingSupport(uint32_t chassis, bool* supported) {
  *supported = false;
  sStatus status;
  InitStatus(status);
  uint32_t session = nKOPXIINIT100_openPXISession(&status);
  // No session was opened on this path, so there is none to close. Beyond it the session is closed
  // whatever the queries report.
  if (status.code < 0) {
    return status.code;
  }
  uint32_t kind = 0;
  nKOPXIINIT100_getChassisU32Attribute(session, chassis, kPxiChassisAttrRoutingCapable, &kind,
                                       &status);
  if (status.code >= 0 && kind == 1) {
    uint32_t lines = 0;
    nKOPXIINIT100_getChassisU32Attribute(session, chassis, kPxiChassisAttrRoutingLines, &lines,
                                         &status);
    *supported = status.code >= 0 && BitCount8(lines) == 8;
  }
  nKOPXIINIT100_closePXISession(session);
  return status.code;
}

int32_t CreateIdentificationDb(tIdentificationDb** out) {
  if (out == nullptr) {
    return kIdentErrNullArgument;
  }
  *out = new tIdentificationDbIni();
  return 0;
}

int32_t DestroyIdentificationDb(tIdentificationDb* db) {
  if (db == nullptr) {
    return kIdentErrNullArgument;
  }
  delete db;
  return 0;
}

tIdentificationDbIni::~tIdentificationDbIni() = default;

int32_t tIdentificationDbIni::Open(const char* path) {
  if (path == nullptr) {
    return kIdentErrNullArgument;
  }
  // The old contents are dropped before the new path is converted, so a conversion failure leaves
  // the database closed rather than still holding the previous file.
  ini_.reset(IniCreate());
  if (!ini_) {
    return kIdentErrCreateIni;
  }
  sStatus status;
  InitStatus(status);
  tWideString wide;
  MultiByteToWide(path, wide, kCodePageUtf8, status);
  if (status.code < 0) {
    // Not open: a later Save must not write the contents to the previous file.
    ini_.reset();
    path_.clear();
    return kIdentErrNoSection;
  }
  path_ = std::move(wide);
  // A missing or unreadable file leaves the database empty and open.
  IniLoadW(ini_.get(), path_.c_str());
  return 0;
}

int32_t tIdentificationDbIni::Save() {
  if (!ini_) {
    return kIdentErrNotOpen;
  }
  if (IniSaveW(ini_.get(), path_.c_str()) < 0) {
    return kIdentErrSave;
  }
  return 0;
}

int32_t tIdentificationDbIni::Close() {
  if (!ini_) {
    return kIdentErrNotOpen;
  }
  // path_ keeps its text, but Save tests ini_ first and so cannot use it until the database is
  // open again.
  ini_.reset();
  return 0;
}

int32_t tIdentificationDbIni::Clear() {
  if (!ini_) {
    return kIdentErrNotOpen;
  }
  // Only the contents are replaced. path_ stays, so a following Save writes the emptied database
  // to the file that was opened. If no new object can be created, the database is no longer open.
  ini_.reset(IniCreate());
  return ini_ ? 0 : kIdentErrCreateIni;
}

int32_t tIdentificationDbIni::ControllerExists() {
  if (!ini_) {
    return kIdentErrNotOpen;
  }
  return IniFindSection(ini_.get(), kControllerSection) ? 0 : kIdentErrNoSection;
}

int32_t tIdentificationDbIni::RemoveController() {
  if (!ini_) {
    return kIdentErrNotOpen;
  }
  // The result is ignored, so removing a controller that is not recorded also succeeds.
  IniDeleteSection(ini_.get(), kControllerSection);
  return 0;
}

int32_t tIdentificationDbIni::GetControllerProperty(uint32_t id, std::string* out) {
  if (!ini_) {
    return kIdentErrNotOpen;
  }
  if (out == nullptr) {
    return kIdentErrNullArgument;
  }
  const char* key = ControllerKey(id);
  if (key == nullptr) {
    return kIdentErrBadProperty;
  }
  const char* value = ValueOf(ini_.get(), kControllerSection, key);
  // A missing section, key or value ends in the same code, and the caller's text is left
  // untouched.
  if (value == nullptr) {
    return kIdentErrNoValue;
  }
  *out = value;
  return 0;
}

int32_t tIdentificationDbIni::SetControllerProperty(uint32_t id, const char* value) {
  if (!ini_) {
    return kIdentErrNotOpen;
  }
  const char* key = ControllerKey(id);
  if (key == nullptr) {
    return kIdentErrBadProperty;
  }
  if (value == nullptr) {
    return kIdentErrNullArgument;
  }
  return SetText(kControllerSection, key, value);
}

int32_t tIdentificationDbIni::ListChassis(std::vector<uint32_t>* out) {
  if (!ini_) {
    return kIdentErrNotOpen;
  }
  if (out == nullptr) {
    return kIdentErrNullArgument;
  }
  out->clear();
  uint32_t count = IniSectionCount(ini_.get());
  // The names are copied before any lookup, so the second loop does not depend on how long the
  // engine keeps a name pointer valid.
  std::vector<std::string> names;
  for (uint32_t position = 1; position <= count; ++position) {
    const char* name = nullptr;
    if (IniSectionName(ini_.get(), position, &name) == 1 && name != nullptr) {
      names.emplace_back(name);
    }
  }
  for (const std::string& name : names) {
    int number = 0;
    char rest = 0;
    // Exactly one conversion means that the name ends after its number: "Chassis12" gives 1 and
    // passes, while "Chassis12TriggerBus1Reservations" also fills rest and gives 2. The lookup
    // then requires the spelling that ChassisSection produces, so "Chassis007" reads as 7 but
    // counts only if "Chassis7" exists.
    if (std::sscanf(name.c_str(), "Chassis%d%c", &number, &rest) == 1 &&
        ChassisExists(static_cast<uint32_t>(number)) == 0) {
      out->push_back(static_cast<uint32_t>(number));
    }
  }
  return 0;
}

int32_t tIdentificationDbIni::ChassisExists(uint32_t chassis) {
  if (!ini_) {
    return kIdentErrNotOpen;
  }
  return IniFindSection(ini_.get(), ChassisSection(chassis).c_str()) ? 0 : kIdentErrNoSection;
}

int32_t tIdentificationDbIni::AddIdentifiedChassis(const sIdentifiedChassis& chassis) {
  if (!ini_) {
    return kIdentErrNotOpen;
  }
  if (ChassisExists(chassis.number) == 0) {
    return kIdentErrChassisInUse;
  }
  std::vector<uint32_t> buses;
  // Parsed before the first write, so a malformed list is refused without leaving a partial
  // chassis behind.
  int32_t result = ParseBusList(chassis.TriggerBusList, &buses);
  if (result < 0) {
    return result;
  }
  std::string section = ChassisSection(chassis.number);
  result = SetText(section, "Vendor", chassis.Vendor);
  // Failure codes are negative and OR keeps the sign bit, so one failure makes the result negative
  // while the remaining writes still run. SetText has a single failure code, so write failures
  // alone still read as kIdentErrWrite; once a routing query code is mixed in, only the sign is
  // dependable.
  result |= SetText(section, "Model", chassis.Model);
  result |= SetText(section, "SerialNumber", chassis.SerialNumber);
  return result | WriteTriggerSections(chassis.number, chassis.TriggerBusList, buses);
}

int32_t tIdentificationDbIni::AddDescribedChassis(const sDescribedChassis& chassis) {
  if (!ini_) {
    return kIdentErrNotOpen;
  }
  if (ChassisExists(chassis.number) == 0) {
    return kIdentErrChassisInUse;
  }
  // The collection is local and reads the directory on each call, so changed description files
  // take effect at the next add. It owns the description found below, so that pointer must not
  // outlive this method.
  tChassisDescriptionDb descriptions;
  int32_t result = descriptions.LoadDirectory(GetChassisDescriptionDirectory().c_str());
  if (result < 0) {
    return result;
  }
  tChassisIni* description = nullptr;
  result =
      descriptions.FindByVendorModel(chassis.Vendor.c_str(), chassis.Model.c_str(), &description);
  if (result < 0) {
    return result;
  }
  if (description->Ini() == nullptr) {
    return kChassisDescErrNotLoaded;
  }
  const char* listed = ValueOf(description->Ini(), "Chassis", kTriggerBusListKey);
  // The list is optional in a description, and a null must not reach the std::string constructor,
  // so a missing list becomes empty text.
  std::string busText = listed ? listed : "";
  std::vector<uint32_t> buses;
  result = ParseBusList(busText, &buses);
  if (result < 0) {
    return result;
  }
  std::string section = ChassisSection(chassis.number);
  result = SetText(section, "Vendor", chassis.Vendor);
  result |= SetText(section, "Model", chassis.Model);
  result |= SetText(section, "EntryBridgeSlotPath", chassis.EntryBridgeSlotPath);
  return result | WriteTriggerSections(chassis.number, busText, buses);
}

// Second half of both Add operations. For chassis 3 with the list "1,2" and routing support it
// completes Chassis3, then makes Chassis3TriggerRoutingSource, Chassis3TriggerBus1Reservations and
// Chassis3TriggerBus2Reservations in that order. Lines start with no source and as dynamic.
// Without routing support there is no routing section, and SetLineRoutingSource later refuses the
// chassis.
int32_t tIdentificationDbIni::WriteTriggerSections(uint32_t chassis, const std::string& busText,
                                                   const std::vector<uint32_t>& buses) {
  std::string section = ChassisSection(chassis);
  int32_t result = SetText(section, kTriggerBusListKey, busText);
  bool supported = false;
  // A failed query leaves supported false, so the chassis is recorded as not routing and the error
  // still reaches the caller through the result.
  result |= QueryRouting(chassis, &supported);
  if (supported) {
    result |= SetText(section, kSupportsRoutingKey, kTrue);
    std::string routing = RoutingSection(chassis);
    for (const char* line : kLineNames) {
      result |= SetText(routing, line, kNone);
    }
  } else {
    result |= SetText(section, kSupportsRoutingKey, "false");
  }
  for (uint32_t bus : buses) {
    std::string reservations = ReservationSection(chassis, bus);
    for (const char* line : kLineNames) {
      result |= SetText(reservations, line, kReservationTexts[kLineDynamic]);
    }
  }
  return result;
}

// Collects the section names of one chassis in file order. They are copies because RemoveChassis
// and RenumberChassis delete or add sections while walking the list. ini_ is not tested here, so
// callers must have done so.
std::vector<std::string> tIdentificationDbIni::ChassisSections(uint32_t chassis) {
  std::string prefix = ChassisSection(chassis);
  std::vector<std::string> sections;
  uint32_t count = IniSectionCount(ini_.get());
  for (uint32_t position = 1; position <= count; ++position) {
    const char* name = nullptr;
    if (IniSectionName(ini_.get(), position, &name) != 1 || name == nullptr ||
        !StartsWithName(name, prefix)) {
      continue;
    }
    // Chassis1 must not take Chassis12 or Chassis12TriggerBus1Reservations.
    int number = 0;
    // For the section "Chassis1" itself nothing follows the prefix, and sscanf then returns EOF,
    // not 1, so it is kept. A rest such as "TriggerBus1Reservations" does not start with a number
    // and is kept as well.
    if (std::sscanf(name + prefix.size(), "%d", &number) == 1) {
      continue;
    }
    sections.emplace_back(name);
  }
  return sections;
}

int32_t tIdentificationDbIni::RemoveChassis(uint32_t chassis) {
  if (!ini_) {
    return kIdentErrNotOpen;
  }
  // With no matching section the loop does nothing, and removing an unknown chassis succeeds.
  for (const std::string& section : ChassisSections(chassis)) {
    IniDeleteSection(ini_.get(), section.c_str());
  }
  return 0;
}

int32_t tIdentificationDbIni::HasSerialNumber(uint32_t chassis, bool* out) {
  if (out == nullptr) {
    return kIdentErrNullArgument;
  }
  *out = false;
  if (ini_) {
    const char* value = ValueOf(ini_.get(), ChassisSection(chassis), "SerialNumber");
    *out = value != nullptr && value[0] != '\0';
  }
  return 0;
}

int32_t tIdentificationDbIni::GetChassisProperty(uint32_t chassis, uint32_t id, std::string* out) {
  if (!ini_) {
    return kIdentErrNotOpen;
  }
  if (out == nullptr) {
    return kIdentErrNullArgument;
  }
  const char* key = ChassisKey(id);
  if (key == nullptr) {
    return kIdentErrBadProperty;
  }
  const char* value = ValueOf(ini_.get(), ChassisSection(chassis), key);
  if (value == nullptr) {
    return kIdentErrNoValue;
  }
  *out = value;
  return 0;
}

int32_t tIdentificationDbIni::SetChassisProperty(uint32_t chassis, uint32_t, const char*) {
  if (!ini_) {
    return kIdentErrNotOpen;
  }
  // The properties of a chassis are written only by the Add operations.
  IniFindSection(ini_.get(), ChassisSection(chassis).c_str());
  return kIdentErrWrite;
}

// The lookup shared by reading and changing a reservation. It checks from the outside in, so the
// code tells how far it got: chassis, bus section, line key, value, known text. out is written
// only on a match. The comparison is exact, so a stored "Static" gives kIdentErrBadReservation.
int32_t tIdentificationDbIni::ReadReservation(uint32_t chassis, uint32_t bus, const char* line,
                                              eLineReservation* out) {
  if (!ini_) {
    return kIdentErrNotOpen;
  }
  if (line == nullptr) {
    return kIdentErrNullArgument;
  }
  if (line[0] == '\0') {
    return kIdentErrBadProperty;
  }
  int32_t result = ChassisExists(chassis);
  if (result < 0) {
    return result;
  }
  std::string section = ReservationSection(chassis, bus);
  IniSection* found = IniFindSection(ini_.get(), section.c_str());
  if (found == nullptr) {
    return kIdentErrNoReservations;
  }
  IniEntry* entry = IniFindKey(found, line);
  if (entry == nullptr) {
    return kIdentErrNoLine;
  }
  const char* value = IniEntryValue(entry);
  if (value == nullptr) {
    return kIdentErrNoValue;
  }
  for (int32_t v = kLineDynamic; v <= kLineRouted; ++v) {
    if (std::strcmp(value, kReservationTexts[v]) == 0) {
      *out = static_cast<eLineReservation>(v);
      return 0;
    }
  }
  return kIdentErrBadReservation;
}

int32_t tIdentificationDbIni::GetLineReservation(uint32_t chassis, uint32_t bus, const char* line,
                                                 eLineReservation* out) {
  // A null out is reported only on an open database; on a closed one ReadReservation below gives
  // kIdentErrNotOpen, which takes precedence.
  if (ini_ && out == nullptr) {
    return kIdentErrNullArgument;
  }
  eLineReservation value = kLineDynamic;
  int32_t result = ReadReservation(chassis, bus, line, &value);
  if (result < 0) {
    return result;
  }
  *out = value;
  return 0;
}

int32_t tIdentificationDbIni::SetLineReservation(uint32_t chassis, uint32_t bus, const char* line,
                                                 eLineReservation value) {
  eLineReservation current = kLineDynamic;
  int32_t result = ReadReservation(chassis, bus, line, &current);
  if (result < 0) {
    return result;
  }
  // Tested before the transition rules, so asking for the present state succeeds even on a routed
  // line.
  if (current == value) {
    return 0;
  }
  if ((value == kLineDynamic || value == kLineStatic) && current == kLineRouted) {
    return kIdentErrLineRouted;
  }
  if (value == kLineRouted && current == kLineStatic) {
    return kIdentErrLineStatic;
  }
  if (value != kLineDynamic && value != kLineStatic && value != kLineRouted) {
    return kIdentErrBadReservation;
  }
  // The changes that get this far are dynamic to static, dynamic to routed and static to dynamic.
  return ForceLineReservation(chassis, bus, line, value);
}

// Changes a reservation without the transition rules, so that SetLineRoutingSource can make a
// static line routed or a routed one dynamic. The read at the start proves that section and key
// exist, so this alters an entry and never makes one for an unknown line.
int32_t tIdentificationDbIni::ForceLineReservation(uint32_t chassis, uint32_t bus, const char* line,
                                                   eLineReservation value) {
  eLineReservation current = kLineDynamic;
  int32_t result = ReadReservation(chassis, bus, line, &current);
  if (result < 0) {
    return result;
  }
  if (current == value) {
    return 0;
  }
  // Must come before the table lookup: value is the index there, and one outside 0 to 2 would read
  // beyond kReservationTexts.
  if (value != kLineDynamic && value != kLineStatic && value != kLineRouted) {
    return kIdentErrBadReservation;
  }
  std::string section = ReservationSection(chassis, bus);
  result = SetText(section, line, kReservationTexts[value]);
  if (result < 0) {
    return result;
  }
  IniSortKeys(ini_.get(), section.c_str());
  return 0;
}

int32_t tIdentificationDbIni::GetLineRoutingSource(uint32_t chassis, const char* line,
                                                   uint32_t* bus) {
  if (!ini_) {
    return kIdentErrNotOpen;
  }
  if (line == nullptr || bus == nullptr) {
    return kIdentErrNullArgument;
  }
  if (line[0] == '\0') {
    return kIdentErrBadProperty;
  }
  // The chassis is not checked on its own: an unknown one, or one without a routing section, has
  // no value here and gives kIdentErrNoValue.
  const char* value = ValueOf(ini_.get(), RoutingSection(chassis), line);
  if (value == nullptr || value[0] == '\0') {
    return kIdentErrNoValue;
  }
  if (std::strcmp(value, kNone) == 0) {
    *bus = 0;
    return 0;
  }
  int number = 0;
  if (std::sscanf(value, "TriggerBus%d", &number) != 1) {
    return kIdentErrNoValue;
  }
  *bus = static_cast<uint32_t>(number);
  return 0;
}

// Everything is checked before the first write, so a refused call changes nothing. Example with
// buses 1, 2 and 3 and the source moving from 1 to 2: the routing entry becomes "TriggerBus2", the
// line is forced to routed on buses 1 and 3, even where it was static, and on bus 2 it goes from
// routed to dynamic. Unrouting with bus 0 frees the routed entries on all three and leaves a
// static one alone.
int32_t tIdentificationDbIni::SetLineRoutingSource(uint32_t chassis, const char* line,
                                                   uint32_t bus) {
  if (!ini_) {
    return kIdentErrNotOpen;
  }
  if (line == nullptr) {
    return kIdentErrNullArgument;
  }
  if (line[0] == '\0') {
    return kIdentErrBadProperty;
  }
  std::string supports;
  int32_t result = GetChassisProperty(chassis, kIdentChassisSupportsRouting, &supports);
  if (result < 0) {
    return result;
  }
  if (supports != kTrue) {
    return kIdentErrNoRouting;
  }
  std::string section = RoutingSection(chassis);
  IniSection* found = IniFindSection(ini_.get(), section.c_str());
  if (found == nullptr) {
    return kIdentErrNoRouting;
  }
  IniEntry* entry = IniFindKey(found, line);
  if (entry == nullptr) {
    return kIdentErrNoLine;
  }
  // A line without a value (none, or the empty text) is not routed.
  const char* stored = IniEntryValue(entry);
  std::string current = stored != nullptr && stored[0] != '\0' ? stored : kNone;
  std::string wanted = RoutingText(bus);
  // An unchanged source returns early, so the reservations are neither checked nor rewritten in
  // that case.
  if (current == wanted) {
    return 0;
  }
  std::string busText;
  result = GetChassisProperty(chassis, kIdentChassisTriggerBusList, &busText);
  if (result < 0) {
    return result;
  }
  std::vector<uint32_t> buses;
  result = ParseBusList(busText, &buses);
  if (result < 0) {
    return result;
  }
  // Unrouting names no bus and so skips this test; any other source must be in the chassis's own
  // list.
  if (bus != 0) {
    bool listed = false;
    for (uint32_t b : buses) {
      listed = listed || b == bus;
    }
    if (!listed) {
      return kIdentErrBusNotListed;
    }
  }
  result = SetText(section, line, wanted);
  if (result < 0) {
    return result;
  }
  IniSortKeys(ini_.get(), section.c_str());

  // A failure on one bus does not stop the others. The codes are combined with OR, which stays
  // negative as soon as one of them is.
  int32_t combined = 0;
  for (uint32_t b : buses) {
    if (bus != 0 && b != bus) {
      combined |= ForceLineReservation(chassis, b, line, kLineRouted);
      continue;
    }
    // The source bus, or every bus when unrouting: a routed line there goes back to dynamic.
    eLineReservation reservation = kLineDynamic;
    if (GetLineReservation(chassis, b, line, &reservation) == 0 && reservation == kLineRouted) {
      combined |= ForceLineReservation(chassis, b, line, kLineDynamic);
    }
  }
  return combined < 0 ? combined : 0;
}

int32_t tIdentificationDbIni::RenumberChassis(uint32_t from, uint32_t to) {
  if (!ini_) {
    return kIdentErrNotOpen;
  }
  if (from == to) {
    return 0;
  }
  if (ChassisExists(from) < 0) {
    return kIdentErrNoSection;
  }
  if (ChassisExists(to) == 0) {
    return kIdentErrChassisInUse;
  }
  // Each new name is the new prefix plus whatever followed the old one: from 1 to 12,
  // "Chassis1TriggerBus3Reservations" loses its first 8 characters and becomes
  // "Chassis12TriggerBus3Reservations".
  size_t prefixLength = ChassisSection(from).size();
  std::string newPrefix = ChassisSection(to);
  std::vector<std::string> created;
  for (const std::string& section : ChassisSections(from)) {
    std::string target = newPrefix + section.substr(prefixLength);
    if (IniFindSection(ini_.get(), target.c_str()) == nullptr) {
      // Noted before the copy starts, so a section that is only half written when CopySection
      // fails is removed too. A target that was there beforehand is not noted and therefore not
      // deleted.
      created.push_back(target);
    }
    if (CopySection(section, target) < 0) {
      // Leave the chassis as it was rather than half under each number.
      for (const std::string& made : created) {
        IniDeleteSection(ini_.get(), made.c_str());
      }
      return kIdentErrWrite;
    }
  }
  // The old sections go only after every copy has succeeded; until then they are the complete
  // record of the chassis.
  return RemoveChassis(from);
}

int32_t tIdentificationDbIni::CopySection(const std::string& from, const std::string& to) {
  IniSection* source = IniFindSection(ini_.get(), from.c_str());
  if (source == nullptr) {
    return 0;
  }
  // Copy the texts out first: writing may add a section and move the engine's storage.
  std::vector<std::pair<std::string, std::string>> entries;
  uint32_t count = IniKeyCount(source);
  for (uint32_t position = 1; position <= count; ++position) {
    const IniEntry* entry = IniKeyAt(source, position);
    // An entry without a value is left out, because a std::string cannot be built from null.
    if (entry != nullptr && IniEntryValue(entry) != nullptr) {
      entries.emplace_back(IniEntryKey(entry), IniEntryValue(entry));
    }
  }
  for (auto& entry : entries) {
    // source must not be used from here on, since the first write may already have moved what it
    // points to.
    int32_t result = SetText(to, entry.first.c_str(), std::move(entry.second));
    if (result < 0) {
      return result;
    }
  }
  return 0;
}

// The value is taken by copy so that it can be altered here without touching the caller's text.
// Each bad character becomes one blank, so "A", CR, LF, "B" turns into "A", two blanks, "B". A NUL
// has to be replaced as well, because c_str() would otherwise be read only up to it.
int32_t tIdentificationDbIni::SetText(const std::string& section, const char* key,
                                      std::string value) {
  // CR, LF or NUL would end the line in the file and let the rest of the value become keys or
  // sections of its own for every program that reads it.
  for (char& c : value) {
    if (c == '\r' || c == '\n' || c == '\0') {
      c = ' ';
    }
  }
  return WriteIniValue(section.c_str(), key, value.c_str());
}

int32_t tIdentificationDbIni::WriteIniValue(const char* section, const char* key,
                                            const char* value) {
  // Engine failures collapse into one code, which lets the Add operations combine several failed
  // writes with OR and still return kIdentErrWrite.
  return IniSetValue(ini_.get(), section, key, value, '"') < 0 ? kIdentErrWrite : 0;
}

int32_t tIdentificationDbIni::QueryRouting(uint32_t chassis, bool* supported) {
  return QueryRoutingSupport(chassis, supported);
}
