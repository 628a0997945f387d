/*
 * Checks the identification database in memory, by comparing the result codes of its operations
 * and often the whole INI text they leave. The lifecycle tests create their own databases, while
 * the others share a fixture that opens an empty tTestIdentDb before each test. That class answers
 * the routing query from a map and can fail a chosen write, so the map is filled before a chassis
 * is added and a failure is armed just before the call under test. Put and the reading helpers go
 * straight to the INI object, which lets a test plant texts the database itself would refuse.
 * Dumps keep the order of sections and keys, so that order is part of what is checked.
 */
#include "ident/identification_db_ini.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/number_list.h"
#include "files/ini_file.h"
#include "unit/ident/ident_test_util.h"

namespace {

// A path that never exists: Open gives an empty database and nothing here saves.
const char kNoFile[] = "C:\\koPXIe-ident-tests\\absent\\pxiident.ini";

// Entries of one bus's reservation section as they stand right after the chassis is added. The
// text has DumpIni's form and follows directly on a "[section]\n" line.
const char kDynamicBus[] =
    "PXI_Trig0=\"dynamic\"\nPXI_Trig1=\"dynamic\"\nPXI_Trig2=\"dynamic\"\nPXI_Trig3=\"dynamic\"\n"
    "PXI_Trig4=\"dynamic\"\nPXI_Trig5=\"dynamic\"\nPXI_Trig6=\"dynamic\"\nPXI_Trig7=\"dynamic\"\n";
// The same for the routing source section, which is written just for a chassis that supports
// routing.
const char kNoRouting[] =
    "PXI_Trig0=\"none\"\nPXI_Trig1=\"none\"\nPXI_Trig2=\"none\"\nPXI_Trig3=\"none\"\n"
    "PXI_Trig4=\"none\"\nPXI_Trig5=\"none\"\nPXI_Trig6=\"none\"\nPXI_Trig7=\"none\"\n";

// Carries no routing support: the database finds that out through QueryRouting, which tTestIdentDb
// answers from its map.
sIdentifiedChassis Identified(uint32_t number, const std::string& buses,
                              const std::string& serial = "SN-1") {
  sIdentifiedChassis chassis;
  chassis.number = number;
  chassis.Vendor = "Tarnwell";
  chassis.Model = "TC-18";
  chassis.SerialNumber = serial;
  chassis.TriggerBusList = buses;
  return chassis;
}

// Each test gets a database of its own, open and empty, with no routing supported and no write
// failure armed.
class IdentDbTest : public ::testing::Test {
 protected:
  // A fatal failure here makes the framework skip the test body, so no test runs on a closed
  // database.
  void SetUp() override { ASSERT_EQ(0, db_.Open(kNoFile)); }

  // Chassis `n` with buses 1, 2, 3, routing supported.
  void AddRoutingChassis(uint32_t n = 1) {
    // Must be set before the add, which queries routing. A number not in the map counts as
    // unsupported and gets no routing source section.
    db_.routing[n] = true;
    ASSERT_EQ(0, db_.AddIdentifiedChassis(Identified(n, "1,2,3")));
  }
  // Writes past WriteIniValue: the value is not checked, db_.writes does not count it, and an
  // armed failure does not hit it.
  void Put(const char* section, const char* key, const char* value) {
    // The engine reports success as 1, the database as 0.
    ASSERT_EQ(1, IniSetValue(db_.Ini(), section, key, value, '"'));
  }
  // Reads the stored text without GetLineReservation, so a text the getter rejects can be compared
  // too. "(missing)" keeps an absent key apart from an empty value.
  std::string Reservation(uint32_t chassis, uint32_t bus, const char* line) {
    const char* value = nullptr;
    std::string section =
        "Chassis" + std::to_string(chassis) + "TriggerBus" + std::to_string(bus) + "Reservations";
    return IniGetValue(db_.Ini(), section.c_str(), line, &value) == 1 ? value : "(missing)";
  }
  // Joins buses 1, 2 and 3 in that order: "routed,dynamic,routed" means that bus 2 alone is not
  // routed.
  std::string Reservations(uint32_t chassis, const char* line) {
    return Reservation(chassis, 1, line) + "," + Reservation(chassis, 2, line) + "," +
           Reservation(chassis, 3, line);
  }
  // Gives the raw text, such as "TriggerBus2" or "none", and not the bus number that
  // GetLineRoutingSource makes of it.
  std::string Routing(uint32_t chassis, const char* line) {
    const char* value = nullptr;
    std::string section = "Chassis" + std::to_string(chassis) + "TriggerRoutingSource";
    return IniGetValue(db_.Ini(), section.c_str(), line, &value) == 1 ? value : "(missing)";
  }
  // The numbers come in the order of the sections, not sorted; after 1 is renumbered to 5 behind
  // 12, the list is 12, 5.
  std::vector<uint32_t> Chassis() {
    std::vector<uint32_t> numbers;
    EXPECT_EQ(0, db_.ListChassis(&numbers));
    return numbers;
  }

  tTestIdentDb db_;
};

TEST(IdentDbLifecycle, CreateAndDestroyCheckTheirArguments) {
  EXPECT_EQ(kIdentErrNullArgument, CreateIdentificationDb(nullptr));
  EXPECT_EQ(kIdentErrNullArgument, DestroyIdentificationDb(nullptr));
  tIdentificationDb* db = nullptr;
  ASSERT_EQ(0, CreateIdentificationDb(&db));
  ASSERT_NE(nullptr, db);
  // A database just created is not open, and says so before it looks for the chassis.
  EXPECT_EQ(kIdentErrNotOpen, db->ChassisExists(1));
  EXPECT_EQ(0, DestroyIdentificationDb(db));
}

// Every operation but HasSerialNumber needs an open database.
TEST(IdentDbLifecycle, OperationsFailWhileNotOpen) {
  // Never opened. The lambdas below capture it by reference and run later, in the loop.
  tIdentificationDbIni db;
  std::string text;
  std::vector<uint32_t> list;
  eLineReservation reservation;
  uint32_t bus;
  // The name goes into the failure message, since every row expects the same code.
  const std::vector<std::pair<const char*, std::function<int32_t()>>> operations = {
      {"Save", [&] { return db.Save(); }},
      {"Close", [&] { return db.Close(); }},
      {"Clear", [&] { return db.Clear(); }},
      {"ControllerExists", [&] { return db.ControllerExists(); }},
      {"RemoveController", [&] { return db.RemoveController(); }},
      {"GetControllerProperty", [&] { return db.GetControllerProperty(1101, &text); }},
      {"SetControllerProperty", [&] { return db.SetControllerProperty(1101, "x"); }},
      {"ListChassis", [&] { return db.ListChassis(&list); }},
      {"ChassisExists", [&] { return db.ChassisExists(1); }},
      {"AddIdentifiedChassis", [&] { return db.AddIdentifiedChassis(Identified(1, "1")); }},
      {"AddDescribedChassis", [&] { return db.AddDescribedChassis(sDescribedChassis()); }},
      {"RemoveChassis", [&] { return db.RemoveChassis(1); }},
      {"GetChassisProperty", [&] { return db.GetChassisProperty(1, 1001, &text); }},
      {"SetChassisProperty", [&] { return db.SetChassisProperty(1, 1001, "x"); }},
      {"GetLineReservation",
       [&] { return db.GetLineReservation(1, 1, "PXI_Trig0", &reservation); }},
      {"SetLineReservation", [&] { return db.SetLineReservation(1, 1, "PXI_Trig0", kLineStatic); }},
      {"GetLineRoutingSource", [&] { return db.GetLineRoutingSource(1, "PXI_Trig0", &bus); }},
      {"SetLineRoutingSource", [&] { return db.SetLineRoutingSource(1, "PXI_Trig0", 2); }},
      {"RenumberChassis", [&] { return db.RenumberChassis(1, 2); }},
  };
  for (const auto& operation : operations) {
    EXPECT_EQ(kIdentErrNotOpen, operation.second()) << operation.first;
  }
  // Starts as true, so the check below proves that the call wrote false although it had no
  // database to look in.
  bool has = true;
  EXPECT_EQ(0, db.HasSerialNumber(1, &has));
  EXPECT_FALSE(has);
}

TEST(IdentDbLifecycle, OpenCloseClear) {
  // The steps build on each other: a refused Open leaves the database closed, and Clear empties it
  // without closing it.
  tTestIdentDb db;
  EXPECT_EQ(kIdentErrNullArgument, db.Open(nullptr));
  EXPECT_FALSE(db.IsOpen());
  ASSERT_EQ(0, db.Open(kNoFile));
  // The 7 shows that ListChassis replaces what the caller's vector held instead of adding to it.
  std::vector<uint32_t> list{7};
  EXPECT_EQ(0, db.ListChassis(&list));
  EXPECT_TRUE(list.empty());
  ASSERT_EQ(0, db.AddIdentifiedChassis(Identified(4, "1")));
  EXPECT_EQ(0, db.Clear());
  EXPECT_EQ("", db.Dump());
  EXPECT_EQ(0, db.Close());
  EXPECT_FALSE(db.IsOpen());
  // Closing is not repeatable: the second call finds nothing open.
  EXPECT_EQ(kIdentErrNotOpen, db.Close());
}

// A path that is no UTF-8 leaves the database closed, so that a later Save cannot write the
// contents over the file opened before.
TEST(IdentDbLifecycle, OpenWithInvalidUtf8PathLeavesTheDatabaseClosed) {
  tTestIdentDb db;
  // This first Open has to succeed, for the test is about what the failing one does to a database
  // already open.
  ASSERT_EQ(0, db.Open(kNoFile));
  // The bytes FF and FE occur in no UTF-8 text. The dot after them also ends the hex escape; a hex
  // digit there would be read as part of it.
  EXPECT_EQ(kIdentErrNoSection, db.Open("C:\\koPXIe-ident-tests\\\xff\xfe.ini"));
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(kIdentErrNotOpen, db.Save());
}

TEST_F(IdentDbTest, ControllerProperties) {
  EXPECT_EQ(kIdentErrNoSection, db_.ControllerExists());
  std::string text = "untouched";
  // Without a section the answer is the one for a missing value, and the caller's string keeps its
  // text.
  EXPECT_EQ(kIdentErrNoValue, db_.GetControllerProperty(kIdentControllerModel, &text));
  EXPECT_EQ("untouched", text);
  EXPECT_EQ(0, db_.SetControllerProperty(kIdentControllerVendor, "Tarnwell"));
  EXPECT_EQ(0, db_.SetControllerProperty(kIdentControllerModel, "TC-8840"));
  EXPECT_EQ(0, db_.SetControllerProperty(kIdentControllerEntryBridgeSlotPath, "08,F0"));
  EXPECT_EQ(0, db_.ControllerExists());
  // The keys stand in the order in which they were set.
  EXPECT_EQ("[Controller]\nVendor=\"Tarnwell\"\nModel=\"TC-8840\"\nEntryBridgeSlotPath=\"08,F0\"\n",
            db_.Dump());
  EXPECT_EQ(0, db_.GetControllerProperty(kIdentControllerModel, &text));
  EXPECT_EQ("TC-8840", text);
  EXPECT_EQ(0, db_.RemoveController());
  EXPECT_EQ(kIdentErrNoSection, db_.ControllerExists());
  // Removing a controller that is not there counts as success.
  EXPECT_EQ(0, db_.RemoveController());
}

TEST_F(IdentDbTest, ControllerArgumentErrors) {
  std::string text;
  struct Case {
    uint32_t id;
    const char* value;
    // Setter and getter each have their own expected code, because a null value is an error for
    // the setter alone.
    int32_t set;
    int32_t get;
  };
  const Case cases[] = {
      {kIdentChassisVendor, "x", kIdentErrBadProperty, kIdentErrBadProperty},
      {0, "x", kIdentErrBadProperty, kIdentErrBadProperty},
      {1104, "x", kIdentErrBadProperty, kIdentErrBadProperty},
      {kIdentControllerVendor, nullptr, kIdentErrNullArgument, kIdentErrNoValue},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.set, db_.SetControllerProperty(c.id, c.value)) << c.id;
    // After the refused null value the property is still unset, so the getter reports no value.
    EXPECT_EQ(c.get, db_.GetControllerProperty(c.id, &text)) << c.id;
  }
  EXPECT_EQ(kIdentErrNullArgument, db_.GetControllerProperty(kIdentControllerVendor, nullptr));
  // No refused call may leave even an empty [Controller] section behind.
  EXPECT_EQ("", db_.Dump());
  db_.FailWrite(1);
  EXPECT_EQ(kIdentErrWrite, db_.SetControllerProperty(kIdentControllerVendor, "x"));
}

TEST_F(IdentDbTest, AddIdentifiedChassisWithRouting) {
  // Expects the chassis section first, then the routing source section, then one reservation
  // section per listed bus. Every line starts as "none" in the routing and "dynamic" on each bus.
  AddRoutingChassis(1);
  EXPECT_EQ(std::string("[Chassis1]\nVendor=\"Tarnwell\"\nModel=\"TC-18\"\nSerialNumber=\"SN-1\"\n"
                        "TriggerBusList=\"1,2,3\"\nSupportsRouting=\"true\"\n"
                        "[Chassis1TriggerRoutingSource]\n") +
                kNoRouting + "[Chassis1TriggerBus1Reservations]\n" + kDynamicBus +
                "[Chassis1TriggerBus2Reservations]\n" + kDynamicBus +
                "[Chassis1TriggerBus3Reservations]\n" + kDynamicBus,
            db_.Dump());
}

TEST_F(IdentDbTest, AddIdentifiedChassisWithoutRouting) {
  // Chassis 7 is not in the routing map, so it gets SupportsRouting "false" and no routing source
  // section. The reservation section takes its number from the list, 2, not from the position in
  // it. The empty serial number is still written as a key.
  ASSERT_EQ(0, db_.AddIdentifiedChassis(Identified(7, "2", "")));
  EXPECT_EQ(std::string("[Chassis7]\nVendor=\"Tarnwell\"\nModel=\"TC-18\"\nSerialNumber=\"\"\n"
                        "TriggerBusList=\"2\"\nSupportsRouting=\"false\"\n"
                        "[Chassis7TriggerBus2Reservations]\n") +
                kDynamicBus,
            db_.Dump());
  uint32_t bus = 9;
  // The two operations answer differently here: setting reports that routing is unsupported,
  // reading just that there is no value.
  EXPECT_EQ(kIdentErrNoRouting, db_.SetLineRoutingSource(7, "PXI_Trig0", 2));
  EXPECT_EQ(kIdentErrNoValue, db_.GetLineRoutingSource(7, "PXI_Trig0", &bus));
}

TEST_F(IdentDbTest, AddIdentifiedChassisTriggerBusLists) {
  struct Case {
    const char* buses;
    int32_t result;
    // The whole text expected afterwards. It is empty for a malformed list, so the list must be
    // checked before the first write: not even Vendor may be there.
    std::string dump;
  };
  const std::string head =
      "[Chassis2]\nVendor=\"Tarnwell\"\nModel=\"TC-18\"\nSerialNumber=\"SN-1\"\n";
  // An empty list is valid and gives a chassis without reservation sections; an empty item, as in
  // "1,,3" or after the last comma of "1,2,", is malformed.
  const Case cases[] = {
      {"", 0, head + "TriggerBusList=\"\"\nSupportsRouting=\"false\"\n"},
      {"3", 0,
       head +
           "TriggerBusList=\"3\"\nSupportsRouting=\"false\"\n[Chassis2TriggerBus3Reservations]\n" +
           kDynamicBus},
      {"1,,3", kNumberListMalformed, ""},
      {"1,2,", kNumberListMalformed, ""},
      {"x", kNumberListMalformed, ""},
  };
  for (const Case& c : cases) {
    // All cases use chassis 2, which would otherwise be in use from the second accepted case on.
    ASSERT_EQ(0, db_.Clear());
    EXPECT_EQ(c.result, db_.AddIdentifiedChassis(Identified(2, c.buses))) << c.buses;
    EXPECT_EQ(c.dump, db_.Dump()) << c.buses;
  }
}

TEST_F(IdentDbTest, AddingATakenNumberChangesNothing) {
  ASSERT_EQ(0, db_.AddIdentifiedChassis(Identified(2, "1")));
  std::string before = db_.Dump();
  // Differs in vendor and bus list, so a partial overwrite or an added section for bus 2 would
  // show in the dump.
  sIdentifiedChassis other = Identified(2, "1,2");
  other.Vendor = "Other";
  EXPECT_EQ(kIdentErrChassisInUse, db_.AddIdentifiedChassis(other));
  sDescribedChassis described;
  // Vendor and Model stay unset: the taken number is reported before they could matter.
  described.number = 2;
  EXPECT_EQ(kIdentErrChassisInUse, db_.AddDescribedChassis(described));
  EXPECT_EQ(before, db_.Dump());
}

// Failures of single writes or of the routing query make the result negative; what was
// written stays.
TEST_F(IdentDbTest, AddIdentifiedChassisReportsFailedStepsAndKeepsTheRest) {
  // With the query failing, the chassis is added all the same as one without routing, and the
  // query's status becomes the result.
  db_.routingStatus = -50103;
  int32_t result = db_.AddIdentifiedChassis(Identified(1, "1"));
  EXPECT_LT(result, 0);
  EXPECT_EQ(-50103, result);
  EXPECT_EQ(std::string("[Chassis1]\nVendor=\"Tarnwell\"\nModel=\"TC-18\"\nSerialNumber=\"SN-1\"\n"
                        "TriggerBusList=\"1\"\nSupportsRouting=\"false\"\n"
                        "[Chassis1TriggerBus1Reservations]\n") +
                kDynamicBus,
            db_.Dump());

  ASSERT_EQ(0, db_.Clear());
  db_.routingStatus = 0;
  db_.FailWrite(2);  // Model
  result = db_.AddIdentifiedChassis(Identified(1, "1"));
  EXPECT_EQ(kIdentErrWrite, result);
  // Just the Model line is absent; the writes after the failed one still took place.
  EXPECT_EQ(std::string("[Chassis1]\nVendor=\"Tarnwell\"\nSerialNumber=\"SN-1\"\n"
                        "TriggerBusList=\"1\"\nSupportsRouting=\"false\"\n"
                        "[Chassis1TriggerBus1Reservations]\n") +
                kDynamicBus,
            db_.Dump());

  // A warning of the routing query is no failure.
  ASSERT_EQ(0, db_.Clear());
  // Disarms the failure; the counter restarts at 0 as well.
  db_.FailWrite(0);
  db_.routingStatus = 52011;
  // The positive status is handed on unchanged, so callers must test for negative results, not for
  // anything but 0.
  EXPECT_EQ(52011, db_.AddIdentifiedChassis(Identified(1, "1")));
}

// CR, LF and NUL in a value would end its line in the file; each becomes a blank.
TEST_F(IdentDbTest, LineBreaksInValuesBecomeBlanks) {
  sIdentifiedChassis chassis = Identified(1, "1");
  // Each CR and each LF becomes a blank of its own, so a CR LF pair turns into two.
  chassis.Vendor = "Tarnwell\r\n[Chassis9]\r\nModel = evil";
  // The length is needed because of the NUL, at which a plain C string would end: S, N, NUL, LF, 4
  // and 2 make 6.
  chassis.SerialNumber = std::string("SN\0\n42", 6);
  ASSERT_EQ(0, db_.AddIdentifiedChassis(chassis));
  EXPECT_EQ(0, db_.SetControllerProperty(kIdentControllerModel, "TC\n8840\r"));
  std::string text;
  EXPECT_EQ(0, db_.GetChassisProperty(1, kIdentChassisVendor, &text));
  EXPECT_EQ("Tarnwell  [Chassis9]  Model = evil", text);
  EXPECT_EQ(0, db_.GetChassisProperty(1, kIdentChassisSerialNumber, &text));
  EXPECT_EQ("SN  42", text);
  EXPECT_EQ(0, db_.GetControllerProperty(kIdentControllerModel, &text));
  EXPECT_EQ("TC 8840", text);  // the engine trims the trailing blank
  // The planted [Chassis9] stayed part of the vendor text and did not become a section.
  EXPECT_EQ((std::vector<uint32_t>{1}), Chassis());
}

TEST_F(IdentDbTest, ListChassisTakesOnlyChassisSections) {
  // A reservation section alone does not make a chassis; the plain [Chassis3] section has to
  // exist.
  Put("Chassis3TriggerBus1Reservations", "PXI_Trig0", "dynamic");
  Put("Chassis03", "Vendor", "x");
  Put("Controller", "Vendor", "x");
  Put("Chassisx", "Vendor", "x");
  // Chassis03 is read as number 3, but is not listed as long as there is no section named
  // Chassis3.
  EXPECT_EQ((std::vector<uint32_t>{}), Chassis());
  Put("Chassis3", "Vendor", "x");
  Put("Chassis12", "Vendor", "x");
  // Chassis03 scans as 3 and counts because Chassis3 exists.
  EXPECT_EQ((std::vector<uint32_t>{3, 3, 12}), Chassis());
  EXPECT_EQ(kIdentErrNullArgument, db_.ListChassis(nullptr));
}

TEST_F(IdentDbTest, RemovingChassisOneKeepsChassisTenToNineteen) {
  // "Chassis1" is also the beginning of "Chassis10" to "Chassis19", so removal by bare prefix
  // would take those along.
  AddRoutingChassis(1);
  std::string kept;
  {
    // Holds chassis 10 to 19 and never had a chassis 1; its dump is what must be left in db_ after
    // the removal.
    tTestIdentDb others;
    ASSERT_EQ(0, others.Open(kNoFile));
    for (uint32_t n = 10; n <= 19; ++n) {
      // Even numbers support routing and odd ones do not, so chassis with and without the routing
      // source section are both covered.
      others.routing[n] = n % 2 == 0;
      ASSERT_EQ(0, others.AddIdentifiedChassis(Identified(n, "1,2")));
      db_.routing[n] = n % 2 == 0;
      ASSERT_EQ(0, db_.AddIdentifiedChassis(Identified(n, "1,2")));
    }
    kept = others.Dump();
  }
  // The database does not write a section of this name, yet removal must take it: what follows the
  // 1 is not a digit.
  Put("Chassis1Notes", "Text", "belongs to chassis 1");
  EXPECT_EQ(0, db_.RemoveChassis(1));
  EXPECT_EQ(kept, db_.Dump());
  EXPECT_EQ((std::vector<uint32_t>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19}), Chassis());
  EXPECT_EQ(0, db_.RemoveChassis(1));  // nothing left to remove
}

TEST_F(IdentDbTest, HasSerialNumber) {
  ASSERT_EQ(0, db_.AddIdentifiedChassis(Identified(1, "", "SN-77")));
  // An empty serial number is stored as a key with an empty value and counts as having none.
  ASSERT_EQ(0, db_.AddIdentifiedChassis(Identified(2, "", "")));
  struct Case {
    uint32_t chassis;
    bool has;
  } const cases[] = {{1, true}, {2, false}, {3, false}};
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so a call that wrote nothing would fail the
    // case. Chassis 3 does not exist and still gives result 0.
    bool has = !c.has;
    EXPECT_EQ(0, db_.HasSerialNumber(c.chassis, &has));
    EXPECT_EQ(c.has, has) << c.chassis;
  }
  EXPECT_EQ(kIdentErrNullArgument, db_.HasSerialNumber(1, nullptr));
}

TEST_F(IdentDbTest, ChassisProperties) {
  AddRoutingChassis(5);
  struct Case {
    uint32_t id;
    int32_t result;
    // Empty in the failing cases, where the caller's string must stay as it was.
    const char* value;
  } const cases[] = {
      {kIdentChassisVendor, 0, "Tarnwell"},
      {kIdentChassisModel, 0, "TC-18"},
      {kIdentChassisEntryBridgeSlotPath, kIdentErrNoValue, ""},
      {kIdentChassisTriggerBusList, 0, "1,2,3"},
      {kIdentChassisSupportsRouting, 0, "true"},
      {kIdentChassisSerialNumber, 0, "SN-1"},
      {kIdentControllerVendor, kIdentErrBadProperty, ""},
      {1007, kIdentErrBadProperty, ""},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(c.result, db_.GetChassisProperty(5, c.id, &text)) << c.id;
    EXPECT_EQ(c.value, text) << c.id;
  }
  std::string text;
  EXPECT_EQ(kIdentErrNoValue, db_.GetChassisProperty(6, kIdentChassisVendor, &text));
  EXPECT_EQ(kIdentErrNullArgument, db_.GetChassisProperty(5, kIdentChassisVendor, nullptr));
  std::string before = db_.Dump();
  // Chassis properties are not changed through this call: it reports a write error for the
  // existing chassis 5 and the absent chassis 6 alike, and the text stays the same.
  EXPECT_EQ(kIdentErrWrite, db_.SetChassisProperty(5, kIdentChassisVendor, "Other"));
  EXPECT_EQ(kIdentErrWrite, db_.SetChassisProperty(6, kIdentChassisVendor, "Other"));
  EXPECT_EQ(before, db_.Dump());
}

TEST_F(IdentDbTest, LineReservationArgumentErrors) {
  AddRoutingChassis(1);
  // Starts as kLineRouted, so that the kLineDynamic at the end can come from nowhere but the
  // successful read.
  eLineReservation value = kLineRouted;
  struct Case {
    uint32_t chassis;
    uint32_t bus;
    const char* line;
    int32_t result;
  } const cases[] = {
      {1, 1, nullptr, kIdentErrNullArgument},  {1, 1, "", kIdentErrBadProperty},
      {2, 1, "PXI_Trig0", kIdentErrNoSection}, {1, 4, "PXI_Trig0", kIdentErrNoReservations},
      {1, 1, "PXI_Trig8", kIdentErrNoLine},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, db_.GetLineReservation(c.chassis, c.bus, c.line, &value)) << c.result;
    EXPECT_EQ(c.result, db_.SetLineReservation(c.chassis, c.bus, c.line, kLineStatic)) << c.result;
  }
  EXPECT_EQ(kIdentErrNullArgument, db_.GetLineReservation(1, 1, "PXI_Trig0", nullptr));
  EXPECT_EQ(0, db_.GetLineReservation(1, 1, "pxi_trig0", &value));  // names as the engine matches
  EXPECT_EQ(kLineDynamic, value);
}

// Every transition of SetLineReservation from each stored text to each requested value.
TEST_F(IdentDbTest, LineReservationTransitions) {
  AddRoutingChassis(1);
  // A static line must become dynamic before it can be routed, and a routed one is not freed here
  // but through SetLineRoutingSource. A value outside the enumeration is reported as such even
  // where the line is static or routed. Stored texts are matched exactly, so "Dynamic" is unknown.
  struct Case {
    const char* current;
    // An integer, so that values outside the enumeration, such as 5 and -1, can be requested.
    int32_t requested;
    int32_t result;
    const char* after;
    // Whether the request may reach WriteIniValue; asking for the value already stored must
    // succeed without a write.
    bool written;
  } const cases[] = {
      {"dynamic", kLineDynamic, 0, "dynamic", false},
      {"dynamic", kLineStatic, 0, "static", true},
      {"dynamic", kLineRouted, 0, "routed", true},
      {"dynamic", 5, kIdentErrBadReservation, "dynamic", false},
      {"static", kLineDynamic, 0, "dynamic", true},
      {"static", kLineStatic, 0, "static", false},
      {"static", kLineRouted, kIdentErrLineStatic, "static", false},
      {"static", -1, kIdentErrBadReservation, "static", false},
      {"routed", kLineDynamic, kIdentErrLineRouted, "routed", false},
      {"routed", kLineStatic, kIdentErrLineRouted, "routed", false},
      {"routed", kLineRouted, 0, "routed", false},
      {"routed", 3, kIdentErrBadReservation, "routed", false},
      {"Dynamic", kLineDynamic, kIdentErrBadReservation, "Dynamic", false},
      {"locked", kLineStatic, kIdentErrBadReservation, "locked", false},
  };
  for (const Case& c : cases) {
    Put("Chassis1TriggerBus2Reservations", "PXI_Trig4", c.current);
    // Sets the write counter back to 0 for the check below; the Put before it is not counted
    // anyway.
    db_.FailWrite(0);
    EXPECT_EQ(c.result,
              db_.SetLineReservation(1, 2, "PXI_Trig4", static_cast<eLineReservation>(c.requested)))
        << c.current << " -> " << c.requested;
    EXPECT_EQ(c.after, Reservation(1, 2, "PXI_Trig4")) << c.current << " -> " << c.requested;
    EXPECT_EQ(c.written ? 1u : 0u, db_.writes) << c.current << " -> " << c.requested;
  }
  Put("Chassis1TriggerBus2Reservations", "PXI_Trig4", "static");
  // The change from static to dynamic takes a single write; when that fails, the old text must
  // remain.
  db_.FailWrite(1);
  EXPECT_EQ(kIdentErrWrite, db_.SetLineReservation(1, 2, "PXI_Trig4", kLineDynamic));
  EXPECT_EQ("static", Reservation(1, 2, "PXI_Trig4"));
}

// A written reservation or routing source sorts the keys of its section, also in a file whose
// keys were out of order; a request that writes nothing leaves the order alone.
TEST_F(IdentDbTest, WritesSortTheKeysOfTheirSection) {
  const std::string sorted = std::string("[S]\n") + kDynamicBus;
  // Empties the section and refills it from PXI_Trig7 down to PXI_Trig0. Put does not sort, so the
  // reversed order stays.
  auto reversed = [&](const char* section, const char* value) {
    ASSERT_EQ(1, IniDeleteSection(db_.Ini(), section));
    for (int line = 7; line >= 0; --line) {
      Put(section, ("PXI_Trig" + std::to_string(line)).c_str(), value);
    }
  };
  // The text of one section, its name shown as [S].
  auto text = [&](const std::string& section) {
    const std::string dump = db_.Dump();
    const size_t start = dump.find("[" + section + "]\n");
    // Finds the line break before the next section header. Without one the section is the last in
    // the dump and runs to its end.
    const size_t end = dump.find("\n[", start + 1);
    // Skips the name and its two brackets but keeps the line break after them. For "[AB]\nk\n[C]"
    // the start is 0 and the end 6, so 3 characters from position 4 are taken: "\nk\n".
    return "[S]" + dump.substr(start + section.size() + 2,
                               end == std::string::npos ? std::string::npos
                                                        : end + 1 - start - section.size() - 2);
  };
  AddRoutingChassis(1);
  reversed("Chassis1TriggerBus2Reservations", "dynamic");
  // The line is dynamic already, so nothing is written and the keys stay reversed.
  ASSERT_EQ(0, db_.SetLineReservation(1, 2, "PXI_Trig4", kLineDynamic));
  EXPECT_NE(sorted, text("Chassis1TriggerBus2Reservations"));
  // Two real changes, to static and back: the keys get sorted, while the values end up all dynamic
  // again as the expected text needs.
  ASSERT_EQ(0, db_.SetLineReservation(1, 2, "PXI_Trig4", kLineStatic));
  ASSERT_EQ(0, db_.SetLineReservation(1, 2, "PXI_Trig4", kLineDynamic));
  EXPECT_EQ(sorted, text("Chassis1TriggerBus2Reservations"));

  reversed("Chassis1TriggerRoutingSource", "none");
  reversed("Chassis1TriggerBus1Reservations", "dynamic");
  // Routing from bus 2 and unrouting again writes both the routing text and bus 1's reservation,
  // so both sections must come out sorted with their first values.
  ASSERT_EQ(0, db_.SetLineRoutingSource(1, "PXI_Trig4", 2));
  ASSERT_EQ(0, db_.SetLineRoutingSource(1, "PXI_Trig4", 0));
  EXPECT_EQ(std::string("[S]\n") + kNoRouting, text("Chassis1TriggerRoutingSource"));
  EXPECT_EQ(sorted, text("Chassis1TriggerBus1Reservations"));
}

TEST_F(IdentDbTest, GetLineReservationReadsEachText) {
  AddRoutingChassis(1);
  struct Case {
    const char* text;
    int32_t result;
    // The matching is exact: "STATIC" and the empty text are errors, after which the caller's
    // value is still the one it started with.
    eLineReservation value;
  } const cases[] = {
      {"dynamic", 0, kLineDynamic},
      {"static", 0, kLineStatic},
      {"routed", 0, kLineRouted},
      {"STATIC", kIdentErrBadReservation, kLineDynamic},
      {"", kIdentErrBadReservation, kLineDynamic},
  };
  for (const Case& c : cases) {
    Put("Chassis1TriggerBus3Reservations", "PXI_Trig1", c.text);
    eLineReservation value = kLineDynamic;
    EXPECT_EQ(c.result, db_.GetLineReservation(1, 3, "PXI_Trig1", &value)) << c.text;
    EXPECT_EQ(c.value, value) << c.text;
  }
}

TEST_F(IdentDbTest, GetLineRoutingSourceReadsEachText) {
  AddRoutingChassis(1);
  struct Case {
    const char* text;
    int32_t result;
    // 99 is the value the variable starts with and must keep when the text is not understood. Bus
    // 12 is read although the chassis lists 1,2,3: reading does not check the list.
    uint32_t bus;
  } const cases[] = {
      {"none", 0, 0},
      {"TriggerBus2", 0, 2},
      {"TriggerBus12", 0, 12},
      {"", kIdentErrNoValue, 99},
      {"Bus2", kIdentErrNoValue, 99},
      {"None", kIdentErrNoValue, 99},
  };
  for (const Case& c : cases) {
    Put("Chassis1TriggerRoutingSource", "PXI_Trig6", c.text);
    uint32_t bus = 99;
    EXPECT_EQ(c.result, db_.GetLineRoutingSource(1, "PXI_Trig6", &bus)) << c.text;
    EXPECT_EQ(c.bus, bus) << c.text;
  }
  uint32_t bus = 0;
  EXPECT_EQ(kIdentErrNullArgument, db_.GetLineRoutingSource(1, nullptr, &bus));
  EXPECT_EQ(kIdentErrNullArgument, db_.GetLineRoutingSource(1, "PXI_Trig6", nullptr));
  EXPECT_EQ(kIdentErrBadProperty, db_.GetLineRoutingSource(1, "", &bus));
  // An unknown line and an unknown chassis look the same to the reader: neither has a value.
  EXPECT_EQ(kIdentErrNoValue, db_.GetLineRoutingSource(1, "PXI_Trig9", &bus));
  EXPECT_EQ(kIdentErrNoValue, db_.GetLineRoutingSource(2, "PXI_Trig0", &bus));
}

// Routing a line from one bus marks it routed on every other bus; the source bus keeps its
// own reservation unless it was routed; unrouting frees every routed reservation.
TEST_F(IdentDbTest, RoutingSourceTransitions) {
  struct Case {
    const char* name;
    const char* before;  // reservations of PXI_Trig3 on buses 1, 2, 3
    // 0 means not routed and is stored as "none".
    uint32_t from;       // routing source before
    uint32_t to;
    const char* after;
    const char* routing;
  } const cases[] = {
      {"route from bus 2", "dynamic,dynamic,dynamic", 0, 2, "routed,dynamic,routed", "TriggerBus2"},
      {"unroute", "routed,dynamic,routed", 2, 0, "dynamic,dynamic,dynamic", "none"},
      {"source keeps static", "dynamic,static,dynamic", 0, 2, "routed,static,routed",
       "TriggerBus2"},
      {"static elsewhere is overridden", "static,dynamic,static", 0, 2, "routed,dynamic,routed",
       "TriggerBus2"},
      {"move source 2 to 1", "routed,dynamic,routed", 2, 1, "dynamic,routed,routed", "TriggerBus1"},
      {"route from bus 3", "dynamic,dynamic,dynamic", 0, 3, "routed,routed,dynamic", "TriggerBus3"},
      {"unroute keeps static", "routed,static,routed", 2, 0, "dynamic,static,dynamic", "none"},
  };
  for (const Case& c : cases) {
    // Each case builds chassis 1 anew, which would fail while the one from the case before still
    // existed.
    ASSERT_EQ(0, db_.Clear());
    AddRoutingChassis(1);
    std::string before = c.before;
    // Cuts one reservation off the front per bus: "dynamic,static,dynamic" gives bus 1 "dynamic"
    // and leaves "static,dynamic". The last one has no comma, and the whole rest is taken.
    for (uint32_t bus = 1; bus <= 3; ++bus) {
      size_t comma = before.find(',');
      std::string section = "Chassis1TriggerBus" + std::to_string(bus) + "Reservations";
      Put(section.c_str(), "PXI_Trig3", before.substr(0, comma).c_str());
      before = comma == std::string::npos ? "" : before.substr(comma + 1);
    }
    // The temporary string lives until the Put call has ended, so the pointer into it stays valid
    // long enough.
    Put("Chassis1TriggerRoutingSource", "PXI_Trig3",
        c.from ? ("TriggerBus" + std::to_string(c.from)).c_str() : "none");
    // Moving from bus 2 to bus 1 frees bus 1, marks bus 2 routed and leaves bus 3 as it is. A
    // static reservation on another bus is replaced, which SetLineReservation would refuse, and
    // unrouting later makes it dynamic, not static again.
    EXPECT_EQ(0, db_.SetLineRoutingSource(1, "PXI_Trig3", c.to)) << c.name;
    EXPECT_EQ(c.after, Reservations(1, "PXI_Trig3")) << c.name;
    EXPECT_EQ(c.routing, Routing(1, "PXI_Trig3")) << c.name;
    uint32_t bus = 99;
    EXPECT_EQ(0, db_.GetLineRoutingSource(1, "PXI_Trig3", &bus)) << c.name;
    EXPECT_EQ(c.to, bus) << c.name;
    // Other lines are untouched.
    EXPECT_EQ("dynamic,dynamic,dynamic", Reservations(1, "PXI_Trig2")) << c.name;
  }
}

TEST_F(IdentDbTest, RoutingSourceErrors) {
  AddRoutingChassis(1);
  // Chassis 2 is not in the routing map, so it is stored with SupportsRouting "false"; chassis 3
  // in the cases does not exist at all and gets a different code.
  ASSERT_EQ(0, db_.AddIdentifiedChassis(Identified(2, "1,2")));  // no routing
  struct Case {
    const char* name;
    uint32_t chassis;
    const char* line;
    uint32_t bus;
    int32_t result;
  } const cases[] = {
      {"null line", 1, nullptr, 2, kIdentErrNullArgument},
      {"empty line", 1, "", 2, kIdentErrBadProperty},
      {"no chassis", 3, "PXI_Trig0", 2, kIdentErrNoValue},
      {"no routing", 2, "PXI_Trig0", 2, kIdentErrNoRouting},
      {"no such line", 1, "PXI_Trig8", 2, kIdentErrNoLine},
      {"bus not listed", 1, "PXI_Trig0", 4, kIdentErrBusNotListed},
      {"unchanged", 1, "PXI_Trig0", 0, 0},
  };
  std::string before = db_.Dump();
  for (const Case& c : cases) {
    db_.FailWrite(0);
    EXPECT_EQ(c.result, db_.SetLineRoutingSource(c.chassis, c.line, c.bus)) << c.name;
    // Every check comes before the first write, so a refused request leaves no half-made route.
    // Setting an unrouted line to 0 succeeds and writes nothing either.
    EXPECT_EQ(0u, db_.writes) << c.name;
  }
  EXPECT_EQ(before, db_.Dump());

  // A line without a stored value is not routed: making it "none" writes nothing.
  Put("Chassis1TriggerRoutingSource", "PXI_Trig1", "");
  db_.FailWrite(0);
  EXPECT_EQ(0, db_.SetLineRoutingSource(1, "PXI_Trig1", 0));
  EXPECT_EQ(0u, db_.writes);

  // The routing section gone, or SupportsRouting not "true".
  Put("Chassis2", "SupportsRouting", "TRUE");
  EXPECT_EQ(kIdentErrNoRouting, db_.SetLineRoutingSource(2, "PXI_Trig0", 1));
  // Chassis 1 still says SupportsRouting "true"; the missing section alone is enough for the
  // refusal.
  ASSERT_EQ(1, IniDeleteSection(db_.Ini(), "Chassis1TriggerRoutingSource"));
  EXPECT_EQ(kIdentErrNoRouting, db_.SetLineRoutingSource(1, "PXI_Trig0", 1));
}

TEST_F(IdentDbTest, RoutingSourceReportsFailedSteps) {
  AddRoutingChassis(1);
  db_.FailWrite(1);  // the routing text
  // The routing text is written first, and if that fails no reservation is touched.
  EXPECT_EQ(kIdentErrWrite, db_.SetLineRoutingSource(1, "PXI_Trig5", 2));
  EXPECT_EQ("none", Routing(1, "PXI_Trig5"));
  EXPECT_EQ("dynamic,dynamic,dynamic", Reservations(1, "PXI_Trig5"));

  db_.FailWrite(2);  // bus 1's reservation: the rest is still written
  // The line is still "none" after the first attempt, so write 1 is the routing text again. Bus 2
  // is the source and already dynamic, so it needs no write, and bus 3 becomes routed in spite of
  // bus 1's failure.
  EXPECT_EQ(kIdentErrWrite, db_.SetLineRoutingSource(1, "PXI_Trig5", 2));
  EXPECT_EQ("TriggerBus2", Routing(1, "PXI_Trig5"));
  EXPECT_EQ("dynamic,dynamic,routed", Reservations(1, "PXI_Trig5"));

  // An unrecognised reservation on another bus makes the result negative.
  Put("Chassis1TriggerBus1Reservations", "PXI_Trig6", "blocked");
  db_.FailWrite(0);
  EXPECT_EQ(kIdentErrBadReservation, db_.SetLineRoutingSource(1, "PXI_Trig6", 3));
  // Bus 1 keeps its unknown text, while bus 2 is still marked routed and the source, bus 3, stays
  // dynamic.
  EXPECT_EQ("blocked,routed,dynamic", Reservations(1, "PXI_Trig6"));
}

TEST_F(IdentDbTest, RenumberChassisMovesEverySection) {
  AddRoutingChassis(1);
  // This route and the static reservation differ from a new chassis's values, so the comparison
  // shows that the contents were copied and not created afresh.
  ASSERT_EQ(0, db_.SetLineRoutingSource(1, "PXI_Trig3", 2));
  ASSERT_EQ(0, db_.SetLineReservation(1, 2, "PXI_Trig0", kLineStatic));
  db_.routing[12] = true;
  // Its number begins with a 1 too, and its sections must not move along with those of chassis 1.
  ASSERT_EQ(0, db_.AddIdentifiedChassis(Identified(12, "1")));

  std::string expected;
  {
    tTestIdentDb fresh;
    ASSERT_EQ(0, fresh.Open(kNoFile));
    fresh.routing = db_.routing;
    // Chassis 12 is added before 5, because the renumbered sections are expected behind those
    // already there.
    ASSERT_EQ(0, fresh.AddIdentifiedChassis(Identified(12, "1")));
    // Set in this database alone. The map of db_ has no entry for 5, so SupportsRouting "true"
    // there must come from the old section.
    fresh.routing[5] = true;
    ASSERT_EQ(0, fresh.AddIdentifiedChassis(Identified(5, "1,2,3")));
    ASSERT_EQ(0, fresh.SetLineRoutingSource(5, "PXI_Trig3", 2));
    ASSERT_EQ(0, fresh.SetLineReservation(5, 2, "PXI_Trig0", kLineStatic));
    expected = fresh.Dump();
  }
  EXPECT_EQ(0, db_.RenumberChassis(1, 5));
  EXPECT_EQ(expected, db_.Dump());
  EXPECT_EQ((std::vector<uint32_t>{12, 5}), Chassis());
}

TEST_F(IdentDbTest, RenumberChassisChecks) {
  AddRoutingChassis(1);
  ASSERT_EQ(0, db_.AddIdentifiedChassis(Identified(2, "1")));
  std::string before = db_.Dump();
  EXPECT_EQ(0, db_.RenumberChassis(1, 1));
  // Equal numbers succeed at once, even for chassis 3, which does not exist; with different
  // numbers the old chassis must exist and the new number must be free.
  EXPECT_EQ(0, db_.RenumberChassis(3, 3));
  EXPECT_EQ(kIdentErrNoSection, db_.RenumberChassis(3, 4));
  EXPECT_EQ(kIdentErrChassisInUse, db_.RenumberChassis(1, 2));
  EXPECT_EQ(before, db_.Dump());
}

// A copy that fails leaves the chassis whole under its old number, and nothing under the new.
TEST_F(IdentDbTest, RenumberChassisFailingCopyKeepsTheOldChassis) {
  AddRoutingChassis(1);
  // It does not make number 4 taken, since there is no [Chassis4] section, and undoing a failed
  // copy must not remove it.
  Put("Chassis4TriggerBus9Reservations", "PXI_Trig0", "dynamic");  // an orphan stays as it is
  std::string before = db_.Dump();
  // 5 keys of Chassis1, 8 routing sources, 3 x 8 reservations: fail in every section.
  for (uint32_t n : {1u, 3u, 5u, 6u, 13u, 14u, 29u, 37u}) {
    // Writes 1 to 5 copy the chassis section, 6 to 13 the routing sources, and 14 to 21, 22 to 29
    // and 30 to 37 the reservations of buses 1, 2 and 3. So 37 fails on the very last key.
    db_.FailWrite(n);
    EXPECT_EQ(kIdentErrWrite, db_.RenumberChassis(1, 4)) << n;
    EXPECT_EQ(before, db_.Dump()) << n;
  }
  // One past the 37 writes of a whole copy: the armed failure is never reached, which also
  // confirms the count.
  db_.FailWrite(38);
  EXPECT_EQ(0, db_.RenumberChassis(1, 4));
  EXPECT_EQ((std::vector<uint32_t>{4}), Chassis());
}

}  // namespace
