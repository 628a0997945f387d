// The trigger objects of a host chassis read into their records, and the routing sources and
// reservations derived from them into pxiident.ini.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ident/identification_db_ini.h"
#include "ident/trigger_host.h"
#include "unit/ident/exchange_fixture.h"
#include "unit/ident/ident_test_util.h"

namespace exchange_test {
namespace {

// Opens the database and registers chassis 1 with buses 1, 2 and 3 before a test body runs. The
// tests then build matching trigger objects in the host model and compare either the records read
// from them or the text of the saved file.
class TriggerHostDeriveTest : public tExchangeTest {
 protected:
  void SetUp() override {
    tExchangeTest::SetUp();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with a
    // database that did not open.
    ASSERT_EQ(0, db_.Open(kIdentPath));
    sIdentifiedChassis chassis;
    chassis.number = 1;
    chassis.Vendor = "Tarnwell Instruments";
    chassis.Model = "TC-18 Routing";
    chassis.TriggerBusList = "1,2,3";
    ASSERT_EQ(0, db_.AddIdentifiedChassis(chassis));
  }

  // Saves first because the comparison is with the stored file. EXPECT is used since ASSERT cannot
  // stand in a function that returns a value; an absent file gives a text that matches no expected
  // section.
  std::string Saved() {
    EXPECT_EQ(0, db_.Save());
    return IdentFile().value_or("(no file)");
  }

  // SetUp gives no serial number, so an empty value is expected, and SupportsRouting must come out
  // as true although SetUp never sets it.
  static std::string Chassis1Section() {
    return Section("Chassis1", {{"Vendor", "Tarnwell Instruments"},
                                {"Model", "TC-18 Routing"},
                                {"SerialNumber", ""},
                                {"TriggerBusList", "1,2,3"},
                                {"SupportsRouting", "true"}});
  }

  tIdentificationDbIni db_;
};

// In the model's pattern strings s stands for 1, d for 0 and a digit for itself, so "sd2ddsdd"
// reads back as 1, 0, 2, 0, 0, 1, 0, 0. Arrays keep the host's length: the empty pattern gives no
// entries and "dds" gives three, without padding.
TEST_F(TriggerHostDeriveTest, ReadsBusesAndTheFirstTwoBridges) {
  tZvsChassis chassis = model_.AddChassis(1, "Tarnwell Instruments", "TC-18 Routing");
  tHostModel::sRoutingObjects objects = model_.AddRoutingObjects(chassis, "sd2ddsdd", "", "dds");
  objects.bridges[0].toFirst[3].Set(0x10);
  objects.bridges[0].toSecond[5].Set(0x31);
  objects.bridges[1].toSecond[3].Set(0x0F);
  // A third bridge with a line set, which must not show up in the records below.
  model_.AddBridge(chassis, 2, 3, 1).toFirst[0].Set(0x10);

  const sChassisTriggers triggers = ReadChassisTriggers(chassis);
  ASSERT_EQ(3u, triggers.buses.size());
  EXPECT_EQ(1u, triggers.buses[0].bus);
  EXPECT_EQ((std::vector<uint32_t>{1, 0, 2, 0, 0, 1, 0, 0}), triggers.buses[0].reservations);
  EXPECT_EQ(2u, triggers.buses[1].bus);
  EXPECT_EQ(std::vector<uint32_t>{}, triggers.buses[1].reservations);
  EXPECT_EQ(3u, triggers.buses[2].bus);
  EXPECT_EQ((std::vector<uint32_t>{0, 0, 1}), triggers.buses[2].reservations);
  ASSERT_EQ(2u, triggers.bridges.size());
  using Lines = std::array<uint32_t, kTriggerLineCount>;
  EXPECT_EQ((Lines{0, 0, 0, 0x10, 0, 0, 0, 0}), triggers.bridges[0].towardFirstBus);
  EXPECT_EQ((Lines{0, 0, 0, 0, 0, 0x31, 0, 0}), triggers.bridges[0].towardSecondBus);
  EXPECT_EQ((Lines{}), triggers.bridges[1].towardFirstBus);
  EXPECT_EQ((Lines{0, 0, 0, 0x0F, 0, 0, 0, 0}), triggers.bridges[1].towardSecondBus);
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), ReadTriggerBusNumbers(chassis));
}

// Line 0 driven on bus 1, line 3 on bus 2 (static there), line 7 on bus 3; line 5 both ways on
// bridge 0 (not routed, static on bus 1); a reservation of 2 is dynamic, and so is every entry
// past the end of a short array.
TEST_F(TriggerHostDeriveTest, RoutedLinesAndReservations) {
  tZvsChassis chassis = model_.AddChassis(1, "Tarnwell Instruments", "TC-18 Routing");
  tHostModel::sRoutingObjects objects =
      model_.AddRoutingObjects(chassis, "sd2ddsdd", "dddsdddd", "dds");
  tHostModel::Route(objects, 0, 1);
  tHostModel::Route(objects, 3, 2);
  tHostModel::Route(objects, 7, 3);
  objects.bridges[0].toFirst[5].Set(0x10);
  objects.bridges[0].toSecond[5].Set(0x10);

  DeriveLineSettings(chassis, 1, db_);
  EXPECT_EQ(Chassis1Section() + RoutingSection(1, {1, 0, 0, 2, 0, 0, 0, 3}) +
                ReservationSection(1, 1, "sddrdsdr") + ReservationSection(1, 2, "rddsdddr") +
                ReservationSection(1, 3, "rdsrdddd"),
            Saved());
}

// A chassis with one trigger bridge routes nothing: every line keeps the host's reservation.
TEST_F(TriggerHostDeriveTest, OneBridgeRoutesNothing) {
  tZvsChassis chassis = model_.AddChassis(1, "Tarnwell Instruments", "TC-18 Routing");
  model_.AddBus(chassis, 1, "sddddddd");
  model_.AddBus(chassis, 2, "dsdddddd");
  model_.AddBus(chassis, 3, "ddsddddd");
  tZvsTriggerBridge bridge = model_.AddBridge(chassis, 0, 1, 2);
  bridge.toFirst[0].Set(0x10);
  bridge.toSecond[1].Set(0x10);

  DeriveLineSettings(chassis, 1, db_);
  EXPECT_EQ(Chassis1Section() + RoutingSection(1, {0, 0, 0, 0, 0, 0, 0, 0}) +
                ReservationSection(1, 1, "sddddddd") + ReservationSection(1, 2, "dsdddddd") +
                ReservationSection(1, 3, "ddsddddd"),
            Saved());
}

// A failed host read throws before anything reaches the database.
TEST_F(TriggerHostDeriveTest, FailedReadWritesNothing) {
  tZvsChassis chassis = model_.AddChassis(1, "Tarnwell Instruments", "TC-18 Routing");
  tHostModel::sRoutingObjects objects = model_.AddRoutingObjects(chassis);
  tHostModel::Route(objects, 2, 1);
  const std::string before = DumpIni(db_.Ini());
  // Building the model may already have made counted calls; after the reset, the third array read
  // is counted from the start of the derivation.
  model_.host.faults().ResetCounters();
  model_.host.faults().FailCall("IzvsObject::GetU32Array", 3, zvshost::Fault{});
  EXPECT_THROW(DeriveLineSettings(chassis, 1, db_), CzvsException);
  EXPECT_EQ(before, DumpIni(db_.Ini()));
}

}  // namespace
}  // namespace exchange_test
