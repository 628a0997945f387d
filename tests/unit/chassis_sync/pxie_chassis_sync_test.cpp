/*
 * Feeds the chassis synchronization expert pxiesys.ini texts built in memory and checks the
 * objects it leaves in a test host's database. Small builders put a file together section by
 * section; Synchronize stores it, loads it into a new expert and runs one pass, so what carries
 * over between passes is the host's state. Summary prints that state as text, where the number
 * after # identifies an object and so shows whether it was kept or replaced. The parameterized
 * tests at the end call trigger bridge provisioning directly and also compare the journal of
 * service library calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>

#include "chassis_sync/chassis_synchronization_expert.h"
#include "chassis_sync/host_text.h"
#include "chassis_sync/pxi_chassis_info.h"
#include "kopxistack/testkit.h"
#include "unit/chassis_sync/chassis_host_fixture.h"

namespace {

using chassis_test::tChassisHostTest;
using chassis_test::tTestMachine;

// Chassis 1 routes triggers (attribute 0 is 1, attribute 3 has its low eight bits set);
// chassis 2 lacks line 7; chassis 3 routes.
const char kProfile[] =
    "[Chassis 1]\r\n0 = 1\r\n3 = 0x1FF\r\n"
    "[Chassis 2]\r\n0 = 1\r\n3 = 0x7F\r\n"
    "[Chassis 3]\r\n0 = 1\r\n3 = 0xFF\r\n";

// The keys in `extra` land in the middle of the section, so each of its lines has to end in \r\n
// or it would run into SystemSlotLinkWidth1. The fixed widths come back as the 4,4,0,0,4,1 of each
// SystemSlot line in the summaries.
std::string SystemSlot(int c, int s, const std::string& type, const std::string& extra) {
  return "[Chassis" + std::to_string(c) + "Slot" + std::to_string(s) + "]\r\nSlotType = " + type +
         "\r\n" + extra +
         "SystemSlotLinkWidth1 = 4\r\nSystemSlotLinkWidth2 = 4\r\nSystemSlotLinkWidth3 = 0\r\n"
         "SystemSlotLinkWidth4 = 0\r\nControllerModuleLinkWidth1 = 4\r\n"
         "ControllerModuleLinkWidth2 = 1\r\n";
}

// The fixed origins and widths read back as 1,0,4,0. With an empty `extra` the slot has no module,
// which the summaries show as two empty texts and -1.
std::string PeripheralSlot(int c, int s, const std::string& type, const std::string& extra) {
  return "[Chassis" + std::to_string(c) + "Slot" + std::to_string(s) + "]\r\nSlotType = " + type +
         "\r\n" + extra +
         "SystemSlotLinkOrigin1 = 1\r\nSystemSlotLinkOrigin2 = 0\r\n"
         "PeripheralSlotLinkWidth1 = 4\r\nPeripheralSlotLinkWidth2 = 0\r\n";
}

std::string Chassis(int c, const std::string& model, const std::string& slots,
                    const std::string& buses) {
  std::string text = "[Chassis" + std::to_string(c) +
                     "]\r\nVendor = Tarnwick Systems\r\nModel = " + model +
                     "\r\nSerialNumber = SN" + std::to_string(c) + "\r\nSlotList = " + slots +
                     "\r\nTriggerBusList = " + buses + "\r\n";
  size_t start = 0;
  // Writes one section per bus number, each with the chassis's whole slot list. For "2,3" the
  // first turn takes "2" and moves start to 2, the second takes "3" and moves it to 4, past the
  // size of 3.
  while (start < buses.size()) {
    size_t end = buses.find(',', start);
    // The last number has no comma after it. Left at npos, end + 1 would wrap to 0 and the loop
    // would never finish.
    if (end == std::string::npos) {
      end = buses.size();
    }
    text += "[Chassis" + std::to_string(c) + "TriggerBus" + buses.substr(start, end - start) +
            "]\r\nSlotList = " + slots + "\r\n";
    start = end + 1;
  }
  return text;
}

// The first file: two chassis, an embedded controller in chassis 1.
std::string FirstFile() {
  return "[System]\r\nChassisList = 1,2\r\n" + Chassis(1, "TW-1085e", "1,2,3", "1,2") +
         SystemSlot(1, 1, "PXIeSystemSlot4Link",
                    "Model = TW-8840\r\nVendor = Tarnwick Systems\r\nModelInstance = 0\r\n"
                    "ControllerModuleStyle = Embedded\r\n") +
         PeripheralSlot(1, 2, "PXIePeripheralSlot",
                        "Model = Quillon DAQ-6\r\nVendor = Quillon\r\n"
                        "ModelInstance = 4\r\n") +
         PeripheralSlot(1, 3, "PXIeHybridSlot", "") + Chassis(2, "TW-1062e", "1,2", "1") +
         SystemSlot(2, 1, "PXIeSystemSlot2Link", "ControllerModuleStyle = Extender\r\n") +
         PeripheralSlot(2, 2, "PXIePeripheralSlot", "");
}

// The second: chassis 1 with a new model, trigger buses 2 and 3, slot 2 now a system slot and
// its controller no longer embedded; chassis 2 as before; chassis 3 new.
std::string SecondFile() {
  // ChassisList runs 3, 2, 1 and the pass works in that order: chassis 3 receives objects #16 to
  // #20 before chassis 1 receives its new bus #21 and slot #22.
  return "[System]\r\nChassisList = 3,2,1\r\n" + Chassis(1, "TW-1085f", "1,2,3", "2,3") +
         SystemSlot(1, 1, "PXIeSystemSlot4Link",
                    "Model = TW-8840\r\nVendor = Tarnwick Systems\r\nModelInstance = 0\r\n"
                    "ControllerModuleStyle = Extender\r\n") +
         SystemSlot(1, 2, "PXIeSystemSlot2Link", "") + PeripheralSlot(1, 3, "PXIeHybridSlot", "") +
         Chassis(2, "TW-1062e", "1,2", "1") +
         SystemSlot(2, 1, "PXIeSystemSlot2Link", "ControllerModuleStyle = Extender\r\n") +
         PeripheralSlot(2, 2, "PXIePeripheralSlot", "") + Chassis(3, "TW-1031e", "1", "1") +
         PeripheralSlot(3, 1, "PXI-1Slot", "");
}

// The third: only chassis 3.
std::string ThirdFile() {
  return "[System]\r\nChassisList = 3\r\n" + Chassis(3, "TW-1031e", "1", "1") +
         PeripheralSlot(3, 1, "PXI-1Slot", "");
}

// The host, the machine's files and system_ come from the base fixture and last for a whole test,
// so several Synchronize calls in one test act on the same database.
class PxiExpressSync : public tChassisHostTest {
 protected:
  // One synchronization over `file` as pxiesys.ini; the pass's result.
  int32_t Synchronize(const std::string& file, int32_t result = 0) {
    machine_.Put(tTestMachine::WindowsFile("pxiesys.ini"), file);
    tChassisSynchronizationExpert expert(nullptr, configuration(), system_);
    // Load and the pass share one result, so the pass starts from whatever the caller's value has
    // become. Failures come back as this number, except a failed host call, which can leave as a
    // CzvsException.
    expert.pxiesys().Load(tTestMachine::WindowsFile("pxiesys.ini").c_str(), result);
    expert.SynchronizePxiExpressChassis(result);
    return result;
  }

  // Makes the system a single-box system.
  void MakeSingleBox() {
    machine_.SetPxiDirectory("C:\\Orvane PXI");
    machine_.Put("C:\\Orvane PXI\\sbconfig.ini", "[SingleBoxSystem]\r\nConfigured = 1\r\n");
  }

  // A chassis of the pxisys.ini kind (flags without 4) with number n and one trigger bus.
  GUID AddPxiChassis(uint32_t n) {
    tComPtr<IzvsObject> chassis = host_.Create(kClassChassis);
    ZvsSetU32(chassis.get(), kAttrChassisNumber, n);
    // Without bit 4 the pass does not count this chassis as its own, so it may neither rewrite nor
    // remove it, even when no file lists its number.
    ZvsSetU32(chassis.get(), kAttrChassisFlags, kChassisFromSlotPathKey);
    tComPtr<IzvsObject> bus = host_.Create(kClassTriggerBus);
    ZvsSetU32(bus.get(), kAttrTriggerBusNumber, 1);
    ZvsAddToReferenceArray(chassis.get(), kAttrChassisTriggerBuses, bus.get());
    ZvsAddToReferenceArray(system_.object(), kAttrSystemChassisList, chassis.get());
    return ZvsGetID(chassis.get());
  }
};

TEST_F(PxiExpressSync, ChassisAddedChangedAndRemovedThroughThreeFiles) {
  machine_.PutProfile(kProfile);
  // Added before the first pass, so it takes index 0 of the system's chassis list and objects #2
  // and #3. It has to come through all three passes unchanged.
  const GUID other = AddPxiChassis(5);

  ASSERT_EQ(0, Synchronize(FirstFile()));
  // Object numbers follow creation: chassis 1 is #4, its buses #5 and #6, its slots #7 to #9, and
  // its bridges #10 and #11 come last. Chassis 2 gets no bridges, because its attribute 3 is 0x7F
  // and lacks bit 7.
  EXPECT_EQ(
      "system model=\"TW-8840\" vendor=\"Tarnwick Systems\" embedded=1\n"
      "chassis #2 n=5 flags=1 key=\"\" model=\"\" vendor=\"\" serial=\"\" slots=\n"
      "  bus #3 n=1 lines= slots=\n"
      "chassis #4 n=1 flags=4 key=\"\" model=\"TW-1085e\" vendor=\"Tarnwick Systems\" "
      "serial=\"SN1\" slots=1,2,3\n"
      "  bus #5 n=1 lines=00000000 slots=1,2,3\n"
      "  bus #6 n=2 lines=00000000 slots=1,2,3\n"
      "  bridge #10 0,1,2\n"
      "  bridge #11 1,2,3\n"
      "  SystemSlot #7 1,1,2 \"TW-8840\" \"Tarnwick Systems\" 0 4,4,0,0,4,1,0,0,1\n"
      "  PeripheralSlot #8 1,2,3 \"Quillon DAQ-6\" \"Quillon\" 4 1,0,4,0,0,0\n"
      "  PeripheralSlot #9 1,3,4 \"\" \"\" -1 1,0,4,0,0,0\n"
      "chassis #12 n=2 flags=4 key=\"\" model=\"TW-1062e\" vendor=\"Tarnwick Systems\" "
      "serial=\"SN2\" slots=1,2\n"
      "  bus #13 n=1 lines=00000000 slots=1,2\n"
      "  SystemSlot #14 2,1,1 \"\" \"\" -1 4,4,0,0,4,1,0,0,2\n"
      "  PeripheralSlot #15 2,2,3 \"\" \"\" -1 1,0,4,0,0,0\n"
      "objects Chassis=3 PeripheralSlot=3 PxiSystem=1 SystemSlot=2 TriggerBridge=2 "
      "TriggerBus=4\n",
      Summary());

  // The user reserves lines 0 and 2 of chassis 1's trigger bus 2.
  const GUID sys = ZvsGetID(system_.object());
  // Index 1, since chassis 5 holds index 0. The buses lie in file order, so index 1 of theirs is
  // bus number 2, object #6.
  const GUID chassis1 = Refs(sys, kAttrSystemChassisList).at(1);
  tComPtr<IzvsObject> bus2 = host_.Object(Refs(chassis1, kAttrChassisTriggerBuses).at(1));
  ASSERT_TRUE(bus2);
  ZvsSetU32Array(bus2.get(), kAttrTriggerBusReservations, {1, 0, 1, 0, 0, 0, 0, 0});

  // Objects that still match keep their numbers, so #6 and #7 survive while #5 and #8 disappear.
  // The last value of slot 1 goes from 1 to 2 as its controller turns from Embedded to Extender,
  // and the new slot 2, whose section names no style, shows 0.
  ASSERT_EQ(0, Synchronize(SecondFile()));
  EXPECT_EQ(
      // No embedded controller any more: the system is unidentified again.
      "system model=\"Unidentified\" vendor=\"\" embedded=0\n"
      "chassis #2 n=5 flags=1 key=\"\" model=\"\" vendor=\"\" serial=\"\" slots=\n"
      "  bus #3 n=1 lines= slots=\n"
      // Bus 1 is gone, bus 2 kept with its reservations, bus 3 new; slot 2 is a new system
      // slot object; the two trigger bridges stay.
      "chassis #4 n=1 flags=4 key=\"\" model=\"TW-1085f\" vendor=\"Tarnwick Systems\" "
      "serial=\"SN1\" slots=1,2,3\n"
      "  bus #6 n=2 lines=10100000 slots=1,2,3\n"
      "  bus #21 n=3 lines=00000000 slots=1,2,3\n"
      "  bridge #10 0,1,2\n"
      "  bridge #11 1,2,3\n"
      "  SystemSlot #7 1,1,2 \"TW-8840\" \"Tarnwick Systems\" 0 4,4,0,0,4,1,0,0,2\n"
      "  SystemSlot #22 1,2,1 \"\" \"\" -1 4,4,0,0,4,1,0,0,0\n"
      "  PeripheralSlot #9 1,3,4 \"\" \"\" -1 1,0,4,0,0,0\n"
      "chassis #12 n=2 flags=4 key=\"\" model=\"TW-1062e\" vendor=\"Tarnwick Systems\" "
      "serial=\"SN2\" slots=1,2\n"
      "  bus #13 n=1 lines=00000000 slots=1,2\n"
      "  SystemSlot #14 2,1,1 \"\" \"\" -1 4,4,0,0,4,1,0,0,2\n"
      "  PeripheralSlot #15 2,2,3 \"\" \"\" -1 1,0,4,0,0,0\n"
      "chassis #16 n=3 flags=4 key=\"\" model=\"TW-1031e\" vendor=\"Tarnwick Systems\" "
      "serial=\"SN3\" slots=1\n"
      "  bus #17 n=1 lines=00000000 slots=1\n"
      "  bridge #19 0,1,2\n"
      "  bridge #20 1,2,3\n"
      "  PeripheralSlot #18 3,1,6 \"\" \"\" -1 1,0,4,0,0,0\n"
      "objects Chassis=4 PeripheralSlot=3 PxiSystem=1 SystemSlot=3 TriggerBridge=4 "
      "TriggerBus=5\n",
      Summary());

  ASSERT_EQ(0, Synchronize(ThirdFile()));
  // Chassis 1 and 2 leave with everything in them; chassis 5 is not a PXI Express chassis.
  EXPECT_EQ(
      "system model=\"Unidentified\" vendor=\"\" embedded=0\n"
      "chassis #2 n=5 flags=1 key=\"\" model=\"\" vendor=\"\" serial=\"\" slots=\n"
      "  bus #3 n=1 lines= slots=\n"
      "chassis #16 n=3 flags=4 key=\"\" model=\"TW-1031e\" vendor=\"Tarnwick Systems\" "
      "serial=\"SN3\" slots=1\n"
      "  bus #17 n=1 lines=00000000 slots=1\n"
      "  bridge #19 0,1,2\n"
      "  bridge #20 1,2,3\n"
      "  PeripheralSlot #18 3,1,6 \"\" \"\" -1 1,0,4,0,0,0\n"
      "objects Chassis=2 PeripheralSlot=1 PxiSystem=1 TriggerBridge=2 TriggerBus=2\n",
      Summary());
  EXPECT_EQ("Chassis", ClassName(other));
}

// A rewrite confirms the chassis; one that fails leaves it unconfirmed.
TEST_F(PxiExpressSync, RewrittenChassisIsConfirmed) {
  machine_.PutProfile(kProfile);
  ASSERT_EQ(0, Synchronize(ThirdFile()));
  const GUID sys = ZvsGetID(system_.object());
  const GUID chassis = Refs(sys, kAttrSystemChassisList).at(0);
  tComPtr<IzvsObject> object = host_.Object(chassis);
  ZvsSetU32(object.get(), kAttrChassisFlags, 0x12);  // unconfirmed, another bit, no bit 4
  ASSERT_EQ(0, Synchronize(ThirdFile()));
  // 0x12 is 0x10 plus the unconfirmed bit 2. The pass clears 2, sets 4 and leaves 0x10 alone,
  // which gives 0x14. The same object is updated, so an existing chassis is found even when bit 4
  // is not set.
  EXPECT_EQ(0x14u, U32(chassis, kAttrChassisFlags));

  // The file lacks a required key; the chassis is written but the service library fails.
  std::string noSerial = ThirdFile();
  // The erased line is 20 characters: 12 for the key, 3 for the equals sign with its spaces, 3 for
  // SN3 and 2 for the line end.
  noSerial.erase(noSerial.find("SerialNumber = SN3\r\n"), 20);
  // From here on the session does not open. The file without a serial number still yields
  // kPxiesysErrMissing, so that failure comes first; the complete file gets as far as -26001.
  machine_.PutProfile("[Service]\r\nOpenStatus = -26001\r\n");
  for (const auto& [file, result] :
       {std::pair<std::string, int32_t>{noSerial, kPxiesysErrMissing}, {ThirdFile(), -26001}}) {
    // 0x16 is 0x10, 4 and 2 together. It has to be written anew, because the pass above left 0x14
    // with the unconfirmed bit already cleared.
    ZvsSetU32(object.get(), kAttrChassisFlags, 0x16);
    EXPECT_EQ(result, Synchronize(file));
    EXPECT_EQ(0x16u, U32(chassis, kAttrChassisFlags)) << result;
  }
}

// A slot is matched by its number and its type: a type change within the peripheral kinds
// (hybrid to peripheral) replaces the object all the same.
TEST_F(PxiExpressSync, ASlotWhoseTypeChangesWithinItsKindGetsANewObject) {
  machine_.PutProfile(kProfile);
  ASSERT_EQ(0, Synchronize(FirstFile()));
  const GUID chassis1 = Refs(ZvsGetID(system_.object()), kAttrSystemChassisList).at(0);
  const std::vector<GUID> before = Refs(chassis1, kAttrChassisSlots);
  std::string file = FirstFile();
  // PXIeHybridSlot is 14 characters long and occurs once in the file, for slot 3 of chassis 1, so
  // the other slots stay as they were.
  file.replace(file.find("PXIeHybridSlot"), 14, "PXIePeripheralSlot");
  ASSERT_EQ(0, Synchronize(file));
  const std::vector<GUID> after = Refs(chassis1, kAttrChassisSlots);
  ASSERT_EQ(3u, before.size());
  ASSERT_EQ(3u, after.size());
  EXPECT_TRUE(SameGuid(before[0], after[0]));
  EXPECT_TRUE(SameGuid(before[1], after[1]));
  EXPECT_EQ("<gone>", ClassName(before[2]));
  EXPECT_EQ("PeripheralSlot", ClassName(after[2]));
  // 3 is the type of a PXIePeripheralSlot; the hybrid slot before it had type 4.
  EXPECT_EQ(3u, U32(after[2], kAttrSlotType));
}

// The bus starts with all eight lines set, where the same file gives 00000000 on a system that is
// not a single box. The single-box configuration has to be there before the pass that creates the
// bus.
TEST_F(PxiExpressSync, NewTriggerBusesOfASingleBoxSystemStartStatic) {
  machine_.PutProfile(kProfile);
  MakeSingleBox();
  ASSERT_EQ(0, Synchronize(ThirdFile()));
  EXPECT_EQ(
      "system model=\"Unidentified\" vendor=\"\" embedded=0\n"
      "chassis #2 n=3 flags=4 key=\"\" model=\"TW-1031e\" vendor=\"Tarnwick Systems\" "
      "serial=\"SN3\" slots=1\n"
      "  bus #3 n=1 lines=11111111 slots=1\n"
      "  bridge #5 0,1,2\n"
      "  bridge #6 1,2,3\n"
      "  PeripheralSlot #4 3,1,6 \"\" \"\" -1 1,0,4,0,0,0\n"
      "objects Chassis=1 PeripheralSlot=1 PxiSystem=1 TriggerBridge=2 TriggerBus=1\n",
      Summary());
}

TEST_F(PxiExpressSync, AFailedFillCreatesNoChassis) {
  // Chassis 1 lacks its SerialNumber: nothing is created for it, and the failure stops the
  // chassis after it.
  const std::string file =
      "[System]\r\nChassisList = 1,3\r\n[Chassis1]\r\nVendor = V\r\nModel = M\r\n"
      "SlotList = 1\r\nTriggerBusList = 1\r\n[Chassis1TriggerBus1]\r\nSlotList = 1\r\n" +
      Chassis(3, "TW-1031e", "1", "1");
  EXPECT_EQ(kPxiesysErrMissing, Synchronize(file));
  EXPECT_EQ(
      "system model=\"Unidentified\" vendor=\"\" embedded=0\n"
      "objects PxiSystem=1\n",
      Summary());
  // Pass after pass.
  EXPECT_EQ(kPxiesysErrMissing, Synchronize(file));
  EXPECT_EQ(1u, db().size());
}

TEST_F(PxiExpressSync, AChassisLeftHalfWrittenIsRewrittenByTheNextPass) {
  machine_.PutProfile(kProfile);
  // The first write of the model fails after the chassis was created.
  host_.faults().ResetCounters();
  // The counters were just reset, so the 2 means the second SetString of this pass, whatever the
  // set-up wrote before.
  host_.faults().FailCall("IzvsObject::SetString", 2, zvshost::Fault{});
  EXPECT_THROW(Synchronize(ThirdFile()), CzvsException);
  host_.faults().Clear();
  const GUID sys = ZvsGetID(system_.object());
  ASSERT_EQ(1u, Refs(sys, kAttrSystemChassisList).size());
  // The chassis is in the system's list and carries flag 4 before its texts are complete. That
  // lets the next pass find and finish it instead of creating a second one: the summary below
  // still shows it as #2.
  EXPECT_EQ(4u, U32(Refs(sys, kAttrSystemChassisList)[0], kAttrChassisFlags));

  ASSERT_EQ(0, Synchronize(ThirdFile()));
  EXPECT_EQ(
      "system model=\"Unidentified\" vendor=\"\" embedded=0\n"
      "chassis #2 n=3 flags=4 key=\"\" model=\"TW-1031e\" vendor=\"Tarnwick Systems\" "
      "serial=\"SN3\" slots=1\n"
      "  bus #3 n=1 lines=00000000 slots=1\n"
      "  bridge #5 0,1,2\n"
      "  bridge #6 1,2,3\n"
      "  PeripheralSlot #4 3,1,6 \"\" \"\" -1 1,0,4,0,0,0\n"
      "objects Chassis=1 PeripheralSlot=1 PxiSystem=1 TriggerBridge=2 TriggerBus=1\n",
      Summary());
}

TEST_F(PxiExpressSync, ANegativeResultDoesNothing) {
  // The file is a good one, so the given -9 alone keeps the pass from creating chassis, and it
  // comes back unchanged.
  EXPECT_EQ(-9, Synchronize(FirstFile(), -9));
  EXPECT_EQ("system model=\"Unidentified\" vendor=\"\" embedded=0\nobjects PxiSystem=1\n",
            Summary());
}

TEST_F(PxiExpressSync, AnEmbeddedControllerLeftAsItWasWhenThereIsNone) {
  machine_.PutProfile(kProfile);
  const GUID sys = ZvsGetID(system_.object());
  // After SecondFile in the first test an embedded controller has gone and the model returns to
  // Unidentified. Here there was none before the pass either, so a model set by someone else has
  // to stay.
  ZvsSetString(system_.object(), kAttrSystemControllerModel, WideForHost("External PC"));
  ZvsSetString(system_.object(), kAttrSystemControllerVendor, tWideString());
  ASSERT_EQ(0, Synchronize(ThirdFile()));
  EXPECT_EQ("External PC", Text(sys, kAttrSystemControllerModel));
  EXPECT_EQ(0u, U32(sys, kAttrSystemEmbeddedController));
}

// ---- Trigger bridge provisioning

struct BridgeCase {
  // Becomes the last part of the test's name, so it has to be unique in the table and made of
  // letters, digits and underscores.
  const char* name;
  const char* profile;
  const char* machine;  // "plain": a PXI directory without sbconfig.ini; "single box"; "bare"
  int existing;         // trigger bridges the chassis has before
  int32_t result;
  const char* bridges;  // what it has after: "old" entries are the existing ones
  std::string calls;    // the service library's session calls, in order
  int32_t before = 0;   // the result given to it
};

class TriggerBridgeProvisioning : public PxiExpressSync,
                                  public ::testing::WithParamInterface<BridgeCase> {};

TEST_P(TriggerBridgeProvisioning, AsTheServiceLibraryAnswers) {
  const BridgeCase& c = GetParam();
  machine_.PutProfile(c.profile);
  // A "bare" machine matches neither branch and so has no PXI directory, which makes the
  // single-box query fail with kPathsErrNoPxiDirectory.
  if (std::string(c.machine) == "single box") {
    MakeSingleBox();
  } else if (std::string(c.machine) == "plain") {
    machine_.SetPxiDirectory("C:\\Orvane PXI");
  }
  tComPtr<IzvsObject> object = host_.Create(kClassChassis);
  tZvsChassis chassis(object.get());
  chassis.number.Set(7);
  for (int i = 0; i < c.existing; ++i) {
    tComPtr<IzvsObject> bridge = host_.Create(kClassTriggerBridge);
    // Indexes from 40 up mark the bridges made here. Those the expert makes get 0 and 1, so the
    // check below can tell them apart.
    ZvsSetU32(bridge.get(), kAttrTriggerBridgeIndex, 40 + i);
    ZvsAddToReferenceArray(object.get(), kAttrChassisTriggerBridges, bridge.get());
  }
  // Emptied after the set-up, so the journal holds the calls of the provisioning alone.
  kopxistack::ClearJournal();
  tChassisSynchronizationExpert expert(nullptr, configuration(), system_);
  int32_t result = c.before;
  expert.ProvisionTriggerBridges(chassis, result);
  EXPECT_EQ(c.result, result);

  std::string bridges;
  for (const GUID& b : Refs(ZvsGetID(object.get()), kAttrChassisTriggerBridges)) {
    const uint32_t index = U32(b, kAttrTriggerBridgeIndex);
    // A new bridge is written as its three numbers, for example 0,1,2. Each entry, old or new,
    // contains exactly one space, which the last check relies on.
    bridges += index >= 40 ? "old " : Numbers(b, kAttrTriggerBridgeIndex, 0, 2) + " ";
  }
  EXPECT_EQ(c.bridges, bridges);
  std::string calls;
  for (const std::string& line : kopxistack::ReadJournal()) {
    calls += line.substr(0, line.find(" ->")) + "\n";
  }
  EXPECT_EQ(c.calls, calls);
  // Removed bridges are gone from the database.
  size_t count = 0;
  for (const zvshost::Object* o : db().Objects()) {
    count += ClassName(o->id) == "TriggerBridge";
  }
  // One space per listed bridge makes the number of spaces the length of the list. If it equals
  // the bridges in the database, replaced ones were deleted and not just unlinked.
  EXPECT_EQ(std::count(bridges.begin(), bridges.end(), ' '), static_cast<long>(count));
}

// In the attribute calls 1 is the session, 7 the chassis number and the third argument the
// attribute; the same 1 goes to the close call.
constexpr char kOpen[] = "nKOPXIINIT100_openPXISession(status=0)\n";
constexpr char kAttr0[] = "nKOPXIINIT100_getChassisU32Attribute(1, 7, 0, status=0)\n";
constexpr char kAttr3[] = "nKOPXIINIT100_getChassisU32Attribute(1, 7, 3, status=0)\n";
constexpr char kClose[] = "nKOPXIINIT100_closePXISession(1)\n";

std::string Calls(std::initializer_list<const char*> lines) {
  std::string out;
  for (const char* l : lines) {
    out += l;
  }
  return out;
}

// A chassis is capable when attribute 0 is exactly 1 and attribute 3 has its low eight bits set:
// 0x1FF passes, 0x7F does not. Attribute 3 is not asked for if attribute 0 has another value or
// its call fails. A capable chassis with exactly two bridges keeps them and otherwise gets a new
// pair; one that is not capable loses its bridges only on a single-box system. A session that
// opened is closed even after a failed call.
const BridgeCase kBridgeCases[] = {
    {"CapableGetsTwo", "[Chassis 7]\r\n0 = 1\r\n3 = 0x1FF\r\n", "plain", 0, 0, "0,1,2 1,2,3 ",
     Calls({kOpen, kAttr0, kAttr3, kClose})},
    {"CapableKeepsExactlyTwo", "[Chassis 7]\r\n0 = 1\r\n3 = 0xFF\r\n", "plain", 2, 0, "old old ",
     Calls({kOpen, kAttr0, kAttr3, kClose})},
    {"CapableReplacesOne", "[Chassis 7]\r\n0 = 1\r\n3 = 0xFF\r\n", "plain", 1, 0, "0,1,2 1,2,3 ",
     Calls({kOpen, kAttr0, kAttr3, kClose})},
    {"CapableReplacesThree", "[Chassis 7]\r\n0 = 1\r\n3 = 0xFF\r\n", "single box", 3, 0,
     "0,1,2 1,2,3 ", Calls({kOpen, kAttr0, kAttr3, kClose})},
    {"LineSevenMissing", "[Chassis 7]\r\n0 = 1\r\n3 = 0x7F\r\n", "plain", 1, 0, "old ",
     Calls({kOpen, kAttr0, kAttr3, kClose})},
    {"NoRouting", "[Chassis 7]\r\n0 = 0\r\n3 = 0xFF\r\n", "plain", 0, 0, "",
     Calls({kOpen, kAttr0, kClose})},
    {"NotCapableSingleBoxLosesThem", "[Chassis 7]\r\n0 = 1\r\n3 = 0x7F\r\n", "single box", 2, 0, "",
     Calls({kOpen, kAttr0, kAttr3, kClose})},
    {"NotCapableSingleBoxWithoutBridges", "[Chassis 7]\r\n0 = 2\r\n", "single box", 0, 0, "",
     Calls({kOpen, kAttr0, kClose})},
    // A failing single-box query reaches the pass's result; the bridges stay.
    {"SingleBoxQueryFails", "[Chassis 7]\r\n0 = 1\r\n3 = 0x7F\r\n", "bare", 1,
     kPathsErrNoPxiDirectory, "old ", Calls({kOpen, kAttr0, kAttr3, kClose})},
    {"UnknownChassisFails", "[Chassis 8]\r\n0 = 1\r\n", "plain", 1, -26310, "old ",
     Calls({kOpen, kAttr0, kClose})},
    {"SessionDoesNotOpen", "[Service]\r\nOpenStatus = -26001\r\n", "plain", 1, -26001, "old ",
     Calls({kOpen})},
    // A warning in the result stays unless the service library fails.
    {"WarningKeptWhenCapable", "[Chassis 7]\r\n0 = 1\r\n3 = 0xFF\r\n", "plain", 0, 5,
     "0,1,2 1,2,3 ", Calls({kOpen, kAttr0, kAttr3, kClose}), 5},
    {"WarningReplacedByAFailingSession", "[Service]\r\nOpenStatus = -26001\r\n", "plain", 1, -26001,
     "old ", Calls({kOpen}), 5},
};

// The lambda names each test after its case instead of by index, as in
// Chassis/TriggerBridgeProvisioning.AsTheServiceLibraryAnswers/NoRouting.
INSTANTIATE_TEST_SUITE_P(Chassis, TriggerBridgeProvisioning, ::testing::ValuesIn(kBridgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
