#pragma once
// The identification database pxiident.ini: what the PXI software stack cannot find out by
// itself (the controller and chassis models, serial numbers, trigger buses, routing support,
// routing sources and line reservations). Other programs of the stack read the file after this
// module writes it, so its text form is an external interface:
//
//   [Controller]                          only for an identified controller
//   Vendor = "..."  Model = "..."  EntryBridgeSlotPath = "08,F0"
//   [Chassis<n>]                          one per chassis, n in decimal
//   Vendor, Model, SerialNumber (identified) or EntryBridgeSlotPath (described),
//   TriggerBusList = "1,2,3", SupportsRouting = "true" | "false"
//   [Chassis<n>TriggerRoutingSource]      only when SupportsRouting is "true"
//   PXI_Trig0 ... PXI_Trig7 = "none" | "TriggerBus<b>"
//   [Chassis<n>TriggerBus<b>Reservations] one per bus of TriggerBusList, in list order
//   PXI_Trig0 ... PXI_Trig7 = "dynamic" | "static" | "routed"
//
// Every value is written between double quotes; CR, LF and NUL in a value become blanks, so a
// value can never split its line. Sections keep the order in which they were created; after a
// routing source or reservation is written, the keys of its section are sorted.
#include <cstdint>
#include <string>
#include <vector>

// Result codes (0 or positive is success).
constexpr int32_t kIdentErrNullArgument = -78100;    // output place, value or line name is null
constexpr int32_t kIdentErrCreateIni = -78101;       // the INI object cannot be created
constexpr int32_t kIdentErrNotOpen = -78200;         // the database is not open
constexpr int32_t kIdentErrSave = -78202;            // writing the file failed
constexpr int32_t kIdentErrBadProperty = -78301;     // unknown property id, or empty line name
constexpr int32_t kIdentErrNoValue = -78302;         // value missing or unreadable
constexpr int32_t kIdentErrWrite = -78303;           // writing into the INI object failed
constexpr int32_t kIdentErrNoSection = -78400;       // no such section; Open: bad path text
constexpr int32_t kIdentErrChassisInUse = -78401;    // the chassis number is taken
constexpr int32_t kIdentErrNoLine = -78402;          // the line has no key in its section
constexpr int32_t kIdentErrNoReservations = -78403;  // no reservation section for the bus
constexpr int32_t kIdentErrBusNotListed = -78403;    // routing source not in TriggerBusList
constexpr int32_t kIdentErrLineRouted = -78404;      // a routed line cannot become dynamic/static
constexpr int32_t kIdentErrBadReservation = -78405;  // unknown reservation text or value
constexpr int32_t kIdentErrNoRouting = -78406;       // chassis without routing support
constexpr int32_t kIdentErrLineStatic = -78407;      // a static line cannot become routed

// Property identifiers.
constexpr uint32_t kIdentControllerVendor = 1101;
constexpr uint32_t kIdentControllerModel = 1102;
constexpr uint32_t kIdentControllerEntryBridgeSlotPath = 1103;
constexpr uint32_t kIdentChassisVendor = 1001;
constexpr uint32_t kIdentChassisModel = 1002;
constexpr uint32_t kIdentChassisEntryBridgeSlotPath = 1003;
constexpr uint32_t kIdentChassisTriggerBusList = 1004;
constexpr uint32_t kIdentChassisSupportsRouting = 1005;
constexpr uint32_t kIdentChassisSerialNumber = 1006;

// How one trigger line of one trigger bus is reserved; spelled "dynamic", "static", "routed".
enum eLineReservation : int32_t {
  kLineDynamic = 0,
  kLineStatic = 1,
  kLineRouted = 2,
};

constexpr uint32_t kTriggerLineCount = 8;
// "PXI_Trig0" ... "PXI_Trig7"; null for a line outside 0..7.
const char* TriggerLineName(uint32_t line);

// A chassis that the user identified. TriggerBusList: decimal bus numbers separated by commas.
struct sIdentifiedChassis {
  uint32_t number = 0;
  std::string Vendor;
  std::string Model;
  std::string SerialNumber;
  std::string TriggerBusList;
};

// A chassis known by vendor and model; its trigger buses come from its chassis description.
// EntryBridgeSlotPath is written as given (the stripped slot path key).
struct sDescribedChassis {
  uint32_t number = 0;
  std::string Vendor;
  std::string Model;
  std::string EntryBridgeSlotPath;
};

// The identification database. Created not open; Open loads the file (or starts empty), changes
// stay in memory until Save, Close ends it. Every operation but HasSerialNumber fails with
// kIdentErrNotOpen on a database that is not open. A routing source is a trigger bus number,
// 0 for none. Chassis numbers are written and read as signed decimal ("%d").
class tIdentificationDb {
 public:
  virtual ~tIdentificationDb() = default;

  // path: UTF-8. A file that is missing or unreadable gives an open, empty database.
  virtual int32_t Open(const char* path) = 0;
  // Writes the whole database to the path of Open through the safe rewrite; kIdentErrSave.
  virtual int32_t Save() = 0;
  virtual int32_t Close() = 0;
  // Empties an open database.
  virtual int32_t Clear() = 0;
  // 0 or kIdentErrNoSection.
  virtual int32_t ControllerExists() = 0;
  virtual int32_t RemoveController() = 0;
  virtual int32_t GetControllerProperty(uint32_t id, std::string* out) = 0;
  virtual int32_t SetControllerProperty(uint32_t id, const char* value) = 0;
  // The numbers of the chassis sections, in file order.
  virtual int32_t ListChassis(std::vector<uint32_t>* out) = 0;
  // 0 or kIdentErrNoSection.
  virtual int32_t ChassisExists(uint32_t chassis) = 0;
  // Writes the chassis, its routing section (when the PXI service library reports that it routes
  // all eight lines) and one reservation section per listed bus. The result is the bitwise OR of
  // the write and routing query codes: negative when any failed (what was written stays).
  virtual int32_t AddIdentifiedChassis(const sIdentifiedChassis& chassis) = 0;
  // As AddIdentifiedChassis, the trigger bus list taken from the chassis description of vendor
  // and model (kChassisDescErrNotFound when there is none).
  virtual int32_t AddDescribedChassis(const sDescribedChassis& chassis) = 0;
  // Deletes "Chassis<n>" and every section named "Chassis<n><rest>" where rest does not start
  // with a number (so chassis 1 never takes chassis 10 to 19).
  virtual int32_t RemoveChassis(uint32_t chassis) = 0;
  // *out := whether the chassis has a non-empty SerialNumber; false when not open. Always 0
  // (kIdentErrNullArgument for a null out).
  virtual int32_t HasSerialNumber(uint32_t chassis, bool* out) = 0;
  virtual int32_t GetChassisProperty(uint32_t chassis, uint32_t id, std::string* out) = 0;
  // Not supported: always kIdentErrWrite (or kIdentErrNotOpen).
  virtual int32_t SetChassisProperty(uint32_t chassis, uint32_t id, const char* value) = 0;
  virtual int32_t GetLineReservation(uint32_t chassis, uint32_t bus, const char* line,
                                     eLineReservation* out) = 0;
  // Enforces the transitions: routed only through SetLineRoutingSource (kIdentErrLineRouted),
  // static never to routed (kIdentErrLineStatic).
  virtual int32_t SetLineReservation(uint32_t chassis, uint32_t bus, const char* line,
                                     eLineReservation value) = 0;
  virtual int32_t GetLineRoutingSource(uint32_t chassis, const char* line, uint32_t* bus) = 0;
  // Routes the line from `bus` (0: unroutes it): the line becomes "routed" on every other bus of
  // the chassis, and a "routed" reservation on the source bus (or on every bus, when unrouting)
  // goes back to "dynamic".
  virtual int32_t SetLineRoutingSource(uint32_t chassis, const char* line, uint32_t bus) = 0;
  // Moves every section of the old chassis to the new number. A failed copy removes the new
  // sections made so far, keeps the old ones and gives kIdentErrWrite.
  virtual int32_t RenumberChassis(uint32_t from, uint32_t to) = 0;
};

// *out := a new database (not open); kIdentErrNullArgument for a null out.
int32_t CreateIdentificationDb(tIdentificationDb** out);
// Deletes a database made by CreateIdentificationDb; kIdentErrNullArgument for null.
int32_t DestroyIdentificationDb(tIdentificationDb* db);
