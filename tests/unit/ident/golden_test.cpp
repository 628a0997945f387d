// pxiident.ini built through the database, compared byte for byte with the files in golden/.
// The routing answers come from the PXI service library's stand-in and the described chassis'
// trigger buses from a chassis description file.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "files/pxi_paths.h"
#include "ident/identification_db_ini.h"
#include "kopxistack/testkit.h"
#include "unit/ident/ident_files.h"

const std::map<std::string, std::string>& GoldenFiles();

namespace {

const char kFolder[] = "C:\\koPXIe-ident-tests\\golden";
const char kDescriptions[] = "C:\\koPXIe-ident-tests\\golden\\Chassis";
const char kIdentPath[] = "C:\\koPXIe-ident-tests\\golden\\pxiident.ini";

// Chassis 1 and 3 route all eight lines; chassis 2 only seven.
const char kProfile[] =
    "[Chassis 1]\r\n0 = 1\r\n3 = 0xFF\r\n"
    "[Chassis 2]\r\n0 = 1\r\n3 = 0x7F\r\n"
    "[Chassis 3]\r\n0 = 1\r\n3 = 0xFF\r\n";

const char kDescription[] =
    "[Version]\r\nMajor = 1\r\nMinor = 2\r\n"
    "[Chassis]\r\nVendor = Tarnwell Instruments\r\nModel = TC-14 Express\r\n"
    "SlotList = 1,2,3,4,5,6,7,8,9,10,11,12,13,14\r\nTriggerBusList = 1,2\r\n"
    "TriggerBridgeList = 1\r\n";

class GoldenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_.Reset();
    ASSERT_TRUE(MakeDirectories(kDescriptions));
    RemoveFilesIn(kFolder);
    RemoveFilesIn(kDescriptions);
    ASSERT_TRUE(WriteFileBytes(std::string(kDescriptions) + "\\tc14.ini", kDescription));
    ASSERT_TRUE(SetMachineText(kChassisDescriptionKey, kChassisDescriptionValue, kDescriptions));
    ResetRegistryCachesForTesting();
    ASSERT_TRUE(kopxistack::WriteProfile(kProfile));
    ASSERT_EQ(0, db_.Open(kIdentPath));
  }
  void TearDown() override { kopxistack::RemoveProfile(); }

  void AddController() {
    EXPECT_EQ(0, db_.SetControllerProperty(kIdentControllerVendor, "Tarnwell Instruments"));
    EXPECT_EQ(0, db_.SetControllerProperty(kIdentControllerModel, "TC-8840 Embedded"));
    EXPECT_EQ(0, db_.SetControllerProperty(kIdentControllerEntryBridgeSlotPath, "08,F0"));
  }
  // Three buses; PXI_Trig0 driven on bus 1, PXI_Trig3 on bus 2 (static there), PXI_Trig7 on
  // bus 3; PXI_Trig5 static on bus 1.
  void AddRoutingChassis() {
    sIdentifiedChassis chassis;
    chassis.number = 1;
    chassis.Vendor = "Tarnwell Instruments";
    chassis.Model = "TC-18 Routing";
    chassis.SerialNumber = "TW18-000417";
    chassis.TriggerBusList = "1,2,3";
    EXPECT_EQ(0, db_.AddIdentifiedChassis(chassis));
    EXPECT_EQ(0, db_.SetLineRoutingSource(1, "PXI_Trig0", 1));
    EXPECT_EQ(0, db_.SetLineRoutingSource(1, "PXI_Trig3", 2));
    EXPECT_EQ(0, db_.SetLineRoutingSource(1, "PXI_Trig7", 3));
    EXPECT_EQ(0, db_.SetLineReservation(1, 2, "PXI_Trig3", kLineStatic));
    EXPECT_EQ(0, db_.SetLineReservation(1, 1, "PXI_Trig5", kLineStatic));
  }
  // One bus, no routing; a model long enough to be continued over two lines.
  void AddNonRoutingChassis() {
    sIdentifiedChassis chassis;
    chassis.number = 2;
    chassis.Vendor = "Kestrel Dynamics";
    chassis.Model =
        "KD-6 Compact, six slots, rear trigger I/O, redundant supply and fan tray FT-2 (rev. C)";
    chassis.TriggerBusList = "1";
    EXPECT_EQ(0, db_.AddIdentifiedChassis(chassis));
    EXPECT_EQ(kIdentErrNoRouting, db_.SetLineRoutingSource(2, "PXI_Trig2", 1));
    EXPECT_EQ(0, db_.SetLineReservation(2, 1, "PXI_Trig2", kLineStatic));
    EXPECT_EQ(0, db_.SetLineReservation(2, 1, "PXI_Trig6", kLineStatic));
  }
  // Known by vendor and model: buses 1 and 2 from its description; PXI_Trig1 driven on bus 2.
  void AddDescribedChassis() {
    sDescribedChassis chassis;
    chassis.number = 3;
    chassis.Vendor = "Tarnwell Instruments";
    chassis.Model = "TC-14 Express";
    chassis.EntryBridgeSlotPath = "10,08,F0";
    EXPECT_EQ(0, db_.AddDescribedChassis(chassis));
    EXPECT_EQ(0, db_.SetLineRoutingSource(3, "PXI_Trig1", 2));
    EXPECT_EQ(0, db_.SetLineReservation(3, 2, "PXI_Trig1", kLineStatic));
  }

  // Saves, compares with the golden file, and checks that the file read back and saved again
  // gives the same bytes.
  void ExpectGolden(const std::string& name) {
    ASSERT_EQ(0, db_.Save());
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(kIdentPath, &bytes));
    ASSERT_EQ(1u, GoldenFiles().count(name)) << name;
    EXPECT_EQ(GoldenFiles().at(name), bytes) << name;

    tIdentificationDbIni reread;
    ASSERT_EQ(0, reread.Open(kIdentPath));
    ASSERT_TRUE(WriteFileBytes(kIdentPath, ""));
    ASSERT_EQ(0, reread.Save());
    std::string again;
    ASSERT_TRUE(ReadFileBytes(kIdentPath, &again));
    EXPECT_EQ(bytes, again) << name;
  }

  tIdentTestMachine machine_;
  tIdentificationDbIni db_;
};

TEST_F(GoldenTest, Controller) {
  AddController();
  ExpectGolden("controller.ini");
}

TEST_F(GoldenTest, RoutingChassisWithThreeBuses) {
  AddRoutingChassis();
  ExpectGolden("routing_chassis.ini");
}

TEST_F(GoldenTest, NonRoutingChassis) {
  AddNonRoutingChassis();
  ExpectGolden("non_routing_chassis.ini");
}

TEST_F(GoldenTest, DescribedChassis) {
  AddDescribedChassis();
  ExpectGolden("described_chassis.ini");
}

TEST_F(GoldenTest, WholeSystem) {
  AddController();
  AddRoutingChassis();
  AddNonRoutingChassis();
  AddDescribedChassis();
  ExpectGolden("system.ini");
  // One session per chassis added, each closed.
  EXPECT_EQ(3u, kopxistack::JournalCalls("nKOPXIINIT100_openPXISession").size());
  EXPECT_EQ(3u, kopxistack::JournalCalls("nKOPXIINIT100_closePXISession").size());
}

// Values with line breaks cannot add keys or sections to the file another program reads.
TEST_F(GoldenTest, LineBreaksNeverReachTheFile) {
  EXPECT_EQ(0, db_.SetControllerProperty(kIdentControllerVendor,
                                         "Tarnwell\r\n[Chassis9]\r\nVendor = Evil"));
  ASSERT_EQ(0, db_.Save());
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(kIdentPath, &bytes));
  EXPECT_EQ("[Controller]\r\nVendor = \"Tarnwell  [Chassis9]  Vendor = Evil\"\r\n\r\n", bytes);
  tIdentificationDbIni reread;
  ASSERT_EQ(0, reread.Open(kIdentPath));
  EXPECT_EQ(kIdentErrNoSection, reread.ChassisExists(9));
}

}  // namespace
