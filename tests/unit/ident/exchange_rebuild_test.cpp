// RebuildPxiIdent: pxiident.ini made anew from the host objects, compared whole; a failed host
// read and a save that keeps failing leave the previous file as it was.
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ident/identification_exchange.h"
#include "support/win32.h"
#include "unit/ident/exchange_fixture.h"

namespace exchange_test {
namespace {

// What a rebuild replaces.
const std::string kPreviousIdent =
    Section("Controller", {{"Vendor", "Old Vendor"}, {"Model", "Old Model"}}) +
    Section("Chassis9", {{"Vendor", "Old Vendor"}, {"Model", "Old Chassis"}});

// Counts the save attempts of a rebuild; beforeSave runs before each, with its number.
class tCountingDb : public tIdentificationDbIni {
 public:
  int32_t Save() override {
    ++saves;
    if (beforeSave) {
      beforeSave(saves);
    }
    return tIdentificationDbIni::Save();
  }
  uint32_t saves = 0;
  std::function<void(uint32_t)> beforeSave;
};

using RebuildPxiIdentTest = tExchangeTest;

// A controller; chassis 1 and 2 described by pxiesys.ini (flag 4), chassis 1 routing lines 0, 3
// and 7 from buses 1, 2 and 3; a chassis without number; chassis 3 known by vendor and model,
// line 1 driven on bus 2; chassis 5 of a model no description knows.
TEST_F(RebuildPxiIdentTest, WholeSystem) {
  ASSERT_TRUE(kopxistack::WriteProfile(Profile("[Chassis 2]\r\n0 = 0\r\n")));
  model_.SetController("Tarnwell Instruments", "TC-8840 Embedded", "08,F0,null");
  tZvsChassis c1 = model_.AddChassis(1, "Tarnwell Instruments", "TC-18 Routing", kChassisPxiExpress,
                                     "10,08,F0,null", "TW18-000417");
  tHostModel::sRoutingObjects r1 = model_.AddRoutingObjects(c1, "dddddsdd", "dddsdddd");
  tHostModel::Route(r1, 0, 1);
  tHostModel::Route(r1, 3, 2);
  tHostModel::Route(r1, 7, 3);
  tZvsChassis orphan =
      model_.AddChassis(kChassisNumberNone, "Tarnwell Instruments", "TC-14 Express");
  model_.AddBus(orphan, 1, "ssssssss");
  tZvsChassis c2 = model_.AddChassis(2, "Kestrel Dynamics", "KD-6 Compact",
                                     kChassisPxiExpress | kChassisFromSlotPathKey);
  model_.AddBus(c2, 1, "ddsdddsd");
  tZvsChassis c3 =
      model_.AddChassis(3, "Tarnwell Instruments", "TC-14 Express", 0, "18,10,F0,null", "ignored");
  tHostModel::sRoutingObjects r3;
  r3.buses[0] = model_.AddBus(c3, 1);
  r3.buses[1] = model_.AddBus(c3, 2, "dsdddddd");
  r3.bridges[0] = model_.AddBridge(c3, 0, 1, 2);
  r3.bridges[1] = model_.AddBridge(c3, 1, 2, 3);
  tHostModel::Route(r3, 1, 2);
  tZvsChassis c5 = model_.AddChassis(5, "Kestrel Dynamics", "Mystery 9");
  model_.AddBus(c5, 1, "ssssssss");
  ASSERT_TRUE(machine_.PutFile(kIdentPath, kPreviousIdent));
  const std::string hostBefore = model_.Dump();

  EXPECT_EQ(kHrOk, RebuildPxiIdent(system()));

  EXPECT_EQ(Section("Controller", {{"Vendor", "Tarnwell Instruments"},
                                   {"Model", "TC-8840 Embedded"},
                                   {"EntryBridgeSlotPath", "08,F0"}}) +
                Section("Chassis1", {{"Vendor", "Tarnwell Instruments"},
                                     {"Model", "TC-18 Routing"},
                                     {"SerialNumber", "TW18-000417"},
                                     {"TriggerBusList", "1,2,3"},
                                     {"SupportsRouting", "true"}}) +
                RoutingSection(1, {1, 0, 0, 2, 0, 0, 0, 3}) + ReservationSection(1, 1, "dddrdsdr") +
                ReservationSection(1, 2, "rddsdddr") + ReservationSection(1, 3, "rddrdddd") +
                Section("Chassis2", {{"Vendor", "Kestrel Dynamics"},
                                     {"Model", "KD-6 Compact"},
                                     {"SerialNumber", ""},
                                     {"TriggerBusList", "1"},
                                     {"SupportsRouting", "false"}}) +
                ReservationSection(2, 1, "ddsdddsd") +
                Section("Chassis3", {{"Vendor", "Tarnwell Instruments"},
                                     {"Model", "TC-14 Express"},
                                     {"EntryBridgeSlotPath", "18,10,F0"},
                                     {"TriggerBusList", "1,2"},
                                     {"SupportsRouting", "true"}}) +
                RoutingSection(3, {0, 2, 0, 0, 0, 0, 0, 0}) + ReservationSection(3, 1, "drdddddd") +
                ReservationSection(3, 2, "dsdddddd"),
            IdentFile());
  // The rebuild only reads the host's objects.
  EXPECT_EQ(hostBefore, model_.Dump());
}

// The controller gets a section only when both texts are there and it is not an external PC.
TEST_F(RebuildPxiIdentTest, ControllerSection) {
  struct Case {
    const char* vendor;
    const char* model;
    bool section;
  } const cases[] = {
      {"Tarnwell Instruments", "TC-8840 Embedded", true},
      {"Tarnwell Instruments", "External PC", false},
      {"", "TC-8840 Embedded", false},
      {"Tarnwell Instruments", "", false},
  };
  for (const Case& c : cases) {
    model_.SetController(c.vendor, c.model, "null");
    EXPECT_EQ(kHrOk, RebuildPxiIdent(system())) << c.model;
    EXPECT_EQ(c.section
                  ? Section("Controller",
                            {{"Vendor", c.vendor}, {"Model", c.model}, {"EntryBridgeSlotPath", ""}})
                  : std::string(),
              IdentFile())
        << c.vendor << "/" << c.model;
  }
}

// Without a PXI system object the file is emptied.
TEST_F(RebuildPxiIdentTest, NoSystemObjectWritesAnEmptyFile) {
  ASSERT_TRUE(machine_.PutFile(kIdentPath, kPreviousIdent));
  EXPECT_EQ(kHrOk, RebuildPxiIdent(tZvsPxiSystem()));
  EXPECT_EQ(std::string(), IdentFile());
}

// A failed host read, or an object in the chassis list that is no chassis, ends the rebuild
// with its code before anything is written.
TEST_F(RebuildPxiIdentTest, FailedHostReadKeepsThePreviousFile) {
  model_.SetController("Tarnwell Instruments", "TC-8840 Embedded", "08,F0,null");
  tZvsChassis c1 =
      model_.AddChassis(1, "Tarnwell Instruments", "TC-18 Routing", kChassisPxiExpress);
  model_.AddRoutingObjects(c1);
  ASSERT_TRUE(machine_.PutFile(kIdentPath, kPreviousIdent));
  const HRESULT kCode = static_cast<HRESULT>(0x8004AB01);
  struct Case {
    const char* method;
    uint32_t call;
  } const cases[] = {
      {"IzvsObject::GetString", 1},          // the controller's model
      {"IzvsObject::GetString", 4},          // the chassis's vendor
      {"IzvsObject::GetReferenceArray", 2},  // the chassis's trigger buses
      {"IzvsObject::GetU32Array", 3},        // a reservation array
  };
  for (const Case& c : cases) {
    model_.host.faults().ResetCounters();
    zvshost::Fault fault;
    fault.result = kCode;
    model_.host.faults().FailCall(c.method, c.call, fault);
    EXPECT_EQ(kCode, RebuildPxiIdent(system())) << c.method << " " << c.call;
    EXPECT_EQ(kPreviousIdent, IdentFile()) << c.method << " " << c.call;
    model_.host.faults().Clear();
  }
  // A trigger bus where a chassis belongs.
  ZvsAddToReferenceArray(system().object(), kAttrSystemChassisList,
                         CreateTriggerBus(configuration()).object());
  EXPECT_EQ(kHrSchemaMismatch, RebuildPxiIdent(system()));
  EXPECT_EQ(kPreviousIdent, IdentFile());
}

// Another program holds pxiident.ini open without sharing it: every one of the 21 attempts fails
// (one pause of 100 ms before each retry), the result is 0x80004005 and the file is untouched.
TEST_F(RebuildPxiIdentTest, SaveThatKeepsFailing) {
  model_.SetController("Tarnwell Instruments", "TC-8840 Embedded", "08,F0,null");
  ASSERT_TRUE(machine_.PutFile(kIdentPath, kPreviousIdent));
  HANDLE held = CreateFileA(kIdentPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  tCountingDb db;
  EXPECT_EQ(kHrFail, RebuildPxiIdent(system(), db));
  CloseHandle(held);
  EXPECT_EQ(kPxiIdentSaveAttempts, db.saves);
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(kPreviousIdent, IdentFile());
}

// Another program holds pxiident.ini open without sharing it and lets it go during the third
// pause: the fourth attempt writes the new file.
TEST_F(RebuildPxiIdentTest, SaveSucceedsOnceTheHolderLetsGo) {
  model_.SetController("Tarnwell Instruments", "TC-8840 Embedded", "08,F0,null");
  ASSERT_TRUE(machine_.PutFile(kIdentPath, kPreviousIdent));
  HANDLE held = CreateFileA(kIdentPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  tCountingDb db;
  db.beforeSave = [&](uint32_t attempt) {
    if (attempt == 4) {
      CloseHandle(held);
      held = INVALID_HANDLE_VALUE;
    }
  };
  EXPECT_EQ(kHrOk, RebuildPxiIdent(system(), db));
  if (held != INVALID_HANDLE_VALUE) {
    CloseHandle(held);
  }
  EXPECT_EQ(4u, db.saves);
  EXPECT_EQ(Section("Controller", {{"Vendor", "Tarnwell Instruments"},
                                   {"Model", "TC-8840 Embedded"},
                                   {"EntryBridgeSlotPath", "08,F0"}}),
            IdentFile());
}

// The same through the platform's fault injector: the replacing move fails every time, or only
// until the fourth attempt, which then writes the file.
TEST_F(RebuildPxiIdentTest, SaveRetriedWhileTheMoveFails) {
  KOPXIE_REQUIRE_FAULTS();
  model_.SetController("Tarnwell Instruments", "TC-8840 Embedded", "08,F0,null");
  const std::string rebuilt = Section("Controller", {{"Vendor", "Tarnwell Instruments"},
                                                     {"Model", "TC-8840 Embedded"},
                                                     {"EntryBridgeSlotPath", "08,F0"}});
  struct Case {
    uint32_t healedAt;  // the attempt before which the fault goes; 0: never
    HRESULT result;
    uint32_t saves;
    uint32_t failedMoves;
    std::string file;
  } const cases[] = {
      {0, kHrFail, kPxiIdentSaveAttempts, kPxiIdentSaveAttempts, kPreviousIdent},
      {4, kHrOk, 4, 3, rebuilt},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(machine_.PutFile(kIdentPath, kPreviousIdent));
    kopxie_test::ClearFaults();
    ASSERT_TRUE(kopxie_test::ArmFault("MoveFileExW", 1, ERROR_SHARING_VIOLATION, true));
    tCountingDb db;
    db.beforeSave = [&](uint32_t attempt) {
      if (attempt == c.healedAt) {
        kopxie_test::DisarmFault("MoveFileExW");
      }
    };
    EXPECT_EQ(c.result, RebuildPxiIdent(system(), db)) << c.healedAt;
    EXPECT_EQ(c.saves, db.saves) << c.healedAt;
    EXPECT_EQ(c.failedMoves, kopxie_test::FaultFailures("MoveFileExW")) << c.healedAt;
    EXPECT_EQ(c.file, IdentFile()) << c.healedAt;
    kopxie_test::ClearFaults();
  }
}

}  // namespace
}  // namespace exchange_test
