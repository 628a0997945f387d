// QueryRoutingSupport through the PXI service library's stand-in, and AddDescribedChassis with
// chassis description files.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/number_list.h"
#include "files/pxi_paths.h"
#include "ident/chassis_description.h"
#include "ident/identification_db_ini.h"
#include "kopxistack/stand_in.h"
#include "kopxistack/testkit.h"
#include "unit/ident/ident_files.h"
#include "unit/ident/ident_test_util.h"

namespace {

class RoutingSupportTest : public ::testing::Test {
 protected:
  void SetUp() override { machine_.Reset(); }
  void TearDown() override { kopxistack::RemoveProfile(); }
  tIdentTestMachine machine_;
};

// Routing counts as supported when attribute 0 reads 1 and the low eight bits of attribute 3 are
// all set. 0x3FF passes because its low byte is 0xFF, while 0xFE lacks one line and 0xFF00 has a
// low byte of 0.
TEST_F(RoutingSupportTest, AnswersFromTheChassisAttributes) {
  struct Case {
    const char* name;
    const char* profile;
    int32_t status;
    bool supported;
    // Shows where the query stops: an attribute 0 that fails or isn't 1 ends it after one read, so
    // attribute 3 is never asked for.
    size_t attributeReads;
  } const cases[] = {
      {"eight lines", "[Chassis 4]\n0 = 1\n3 = 0xFF\n", 0, true, 2},
      {"low eight bits", "[Chassis 4]\n0 = 1\n3 = 0x3FF\n", 0, true, 2},
      {"seven lines", "[Chassis 4]\n0 = 1\n3 = 0xFE\n", 0, false, 2},
      {"upper bits only", "[Chassis 4]\n0 = 1\n3 = 0xFF00\n", 0, false, 2},
      {"not capable", "[Chassis 4]\n0 = 0\n3 = 0xFF\n", 0, false, 1},
      {"other kind", "[Chassis 4]\n0 = 2\n3 = 0xFF\n", 0, false, 1},
      {"no such chassis", "[Chassis 5]\n0 = 1\n3 = 0xFF\n", kopxistack::kSvcNotFound, false, 1},
      {"attribute 3 fails", "[Chassis 4]\n0 = 1\n3 = 0xFF\n3.Status = -26399\n", -26399, false, 2},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(kopxistack::WriteProfile(c.profile));
    // Starts as the opposite of the expected answer, so the check passes only if the query writes
    // the output, on failures too.
    bool supported = !c.supported;
    EXPECT_EQ(c.status, QueryRoutingSupport(4, &supported)) << c.name;
    EXPECT_EQ(c.supported, supported) << c.name;
    // The count is for this row alone, so the journal has to start afresh with each written
    // profile.
    EXPECT_EQ(c.attributeReads,
              kopxistack::JournalCalls("nKOPXIINIT100_getChassisU32Attribute").size())
        << c.name;
    // One close is expected in every row, including those where an attribute read fails.
    EXPECT_EQ(1u, kopxistack::JournalCalls("nKOPXIINIT100_closePXISession").size()) << c.name;
  }
}

// A session that does not open is never closed, and the chassis is written without routing.
TEST_F(RoutingSupportTest, FailedSessionOpen) {
  // Chassis 1 would qualify by its attributes (255 is 0xFF), so a false answer can only come from
  // the failed open.
  ASSERT_TRUE(
      kopxistack::WriteProfile("[Service]\nOpenStatus = -26301\n[Chassis 1]\n0 = 1\n3 = 255\n"));
  bool supported = true;
  EXPECT_EQ(-26301, QueryRoutingSupport(1, &supported));
  EXPECT_FALSE(supported);
  EXPECT_EQ(0u, kopxistack::JournalCalls("nKOPXIINIT100_closePXISession").size());
  EXPECT_EQ(0u, kopxistack::JournalCalls("nKOPXIINIT100_getChassisU32Attribute").size());

  sIdentifiedChassis chassis;
  chassis.number = 1;
  chassis.TriggerBusList = "1";
  // The real query, not the test double's.
  tIdentificationDbIni real;
  ASSERT_EQ(0, real.Open("C:\\koPXIe-ident-tests\\absent\\pxiident.ini"));
  // The query's status is returned, yet the chassis is stored, as the reads below succeed.
  EXPECT_EQ(-26301, real.AddIdentifiedChassis(chassis));
  std::string routing;
  EXPECT_EQ(0, real.GetChassisProperty(1, kIdentChassisSupportsRouting, &routing));
  EXPECT_EQ("false", routing);
  // Starts as routed, so dynamic must come from the call.
  eLineReservation reservation = kLineRouted;
  EXPECT_EQ(0, real.GetLineReservation(1, 1, "PXI_Trig0", &reservation));
  EXPECT_EQ(kLineDynamic, reservation);
}

const char kDescriptions[] = "C:\\koPXIe-ident-tests\\described";

class DescribedChassisTest : public ::testing::Test {
 protected:
  // The folder is emptied so that descriptions from an earlier test can't match, and the registry
  // caches are reset after the value is set so that a cached older value isn't used.
  void SetUp() override {
    machine_.Reset();
    ASSERT_TRUE(MakeDirectories(kDescriptions));
    RemoveFilesIn(kDescriptions);
    ASSERT_TRUE(SetMachineText(kChassisDescriptionKey, kChassisDescriptionValue, kDescriptions));
    ResetRegistryCachesForTesting();
    ASSERT_EQ(0, db_.Open("C:\\koPXIe-ident-tests\\absent\\pxiident.ini"));
  }
  // `buses` is raw text appended to the [Chassis] section, so it needs its own key and line end;
  // empty leaves the key out. A failed write marks the test as failed but returns only from this
  // helper.
  void Describe(const std::string& file, const std::string& model, const std::string& buses) {
    std::string text =
        "[Version]\r\nMajor = 1\r\nMinor = 0\r\n[Chassis]\r\nVendor = Kestrel\r\n"
        "Model = " +
        model + "\r\n" + buses;
    ASSERT_TRUE(WriteFileBytes(std::string(kDescriptions) + "\\" + file, text));
  }
  // The vendor must stay the same as the one Describe writes.
  sDescribedChassis Chassis(uint32_t number, const std::string& model) {
    sDescribedChassis chassis;
    chassis.number = number;
    chassis.Vendor = "Kestrel";
    chassis.Model = model;
    chassis.EntryBridgeSlotPath = "08,F0";
    return chassis;
  }

  tIdentTestMachine machine_;
  tTestIdentDb db_;
};

TEST_F(DescribedChassisTest, TakesTheTriggerBusListOfTheDescription) {
  Describe("kd4.ini", "KD-4", "TriggerBusList = 1,2\r\n");
  // Sets the test double's answer for chassis 6; chassis 2 in Failures has no entry and gets
  // "false".
  db_.routing[6] = true;
  ASSERT_EQ(0, db_.AddDescribedChassis(Chassis(6, "KD-4")));
  const std::string dynamic =
      "PXI_Trig0=\"dynamic\"\nPXI_Trig1=\"dynamic\"\nPXI_Trig2=\"dynamic\"\nPXI_Trig3=\"dynamic\"\n"
      "PXI_Trig4=\"dynamic\"\nPXI_Trig5=\"dynamic\"\nPXI_Trig6=\"dynamic\"\nPXI_Trig7="
      "\"dynamic\"\n";
  // The list "1,2" yields one reservations section per bus, each with all eight lines dynamic,
  // while the routing sources appear once per chassis.
  EXPECT_EQ(
      "[Chassis6]\nVendor=\"Kestrel\"\nModel=\"KD-4\"\nEntryBridgeSlotPath=\"08,F0\"\n"
      "TriggerBusList=\"1,2\"\nSupportsRouting=\"true\"\n[Chassis6TriggerRoutingSource]\n"
      "PXI_Trig0=\"none\"\nPXI_Trig1=\"none\"\nPXI_Trig2=\"none\"\nPXI_Trig3=\"none\"\n"
      "PXI_Trig4=\"none\"\nPXI_Trig5=\"none\"\nPXI_Trig6=\"none\"\nPXI_Trig7=\"none\"\n"
      "[Chassis6TriggerBus1Reservations]\n" +
          dynamic + "[Chassis6TriggerBus2Reservations]\n" + dynamic,
      db_.Dump());
  bool has = true;
  EXPECT_EQ(0, db_.HasSerialNumber(6, &has));
  EXPECT_FALSE(has);
}

// A description without a bus list still adds the chassis, with an empty list and no line
// sections. The trailing comma in "1," is malformed, and "kd-0" isn't found because the model's
// case counts.
TEST_F(DescribedChassisTest, Failures) {
  Describe("empty.ini", "KD-0", "");
  Describe("bad.ini", "KD-9", "TriggerBusList = 1,\r\n");
  struct Case {
    const char* model;
    int32_t result;
    const char* dump;
  } const cases[] = {
      {"KD-0", 0,
       "[Chassis2]\nVendor=\"Kestrel\"\nModel=\"KD-0\"\nEntryBridgeSlotPath=\"08,F0\"\n"
       "TriggerBusList=\"\"\nSupportsRouting=\"false\"\n"},
      {"KD-9", kNumberListMalformed, ""},
      {"KD-7", kChassisDescErrNotFound, ""},
      {"kd-0", kChassisDescErrNotFound, ""},
  };
  for (const Case& c : cases) {
    // Clearing first keeps an earlier row's chassis out of the dump, so the empty dumps prove that
    // a failed add writes nothing.
    ASSERT_EQ(0, db_.Clear());
    EXPECT_EQ(c.result, db_.AddDescribedChassis(Chassis(2, c.model))) << c.model;
    EXPECT_EQ(c.dump, db_.Dump()) << c.model;
  }
}

}  // namespace
