/*
 * Checks how the text of pxiesys.ini becomes chassis records, and what missing or malformed keys
 * do to them. The fixture writes a text into the test machine's Windows directory and loads it
 * through ini_; ReadChassisInfo then fills an sChassisInfo, which Dump flattens into text so that
 * one comparison covers the whole record. An int32_t result runs through the calls: a negative one
 * makes an operation do nothing, a positive one is a warning that lets it go on. Load has to come
 * before the reads, and a further Load replaces the earlier contents. Slot rules are a table, one
 * row per slot section.
 */
#include "files/pxiesys_ini.h"

#include <gtest/gtest.h>

#include <string>

#include "unit/chassis_sync/chassis_test_machine.h"

namespace {

using chassis_test::tTestMachine;

// One line per chassis, trigger bus and slot record, with every field.
std::string Dump(const sChassisInfo& c) {
  // The texts are quoted so that an empty field shows as "". The expected strings in this file
  // repeat this layout literally, so a changed label or order has to be changed in them too.
  std::string out = "chassis " + std::to_string(c.number) + " vendor=\"" + c.vendor +
                    "\" model=\"" + c.model + "\" serial=\"" + c.serialNumber + "\" key=\"" +
                    c.slotPathKey + "\" slots=" + c.slotList.FormatNumberList() + "\n";
  for (const sTriggerBusInfo& bus : c.triggerBuses) {
    out += "bus " + std::to_string(bus.number) + " slots=" + bus.slotList.FormatNumberList() + "\n";
  }
  auto n = [](uint32_t v) { return std::to_string(v); };
  for (const auto& slot : c.slots) {
    out += "slot " + std::to_string(slot->chassisNumber) + "/" + std::to_string(slot->slotNumber) +
           " type=" + n(slot->slotType) + " model=\"" + slot->model + "\" vendor=\"" +
           slot->vendor + "\" instance=" + std::to_string(slot->modelInstance);
    // The slots are held through their base type, so the dynamic type decides which widths are
    // printed. The suffix therefore also proves which record class the reader made: "system=" for
    // a system slot, "origin=" for a peripheral one.
    if (const auto* s = dynamic_cast<const sSystemSlotInfo*>(slot.get())) {
      out += " system=" + n(s->systemSlotLinkWidth1) + "," + n(s->systemSlotLinkWidth2) + "," +
             n(s->systemSlotLinkWidth3) + "," + n(s->systemSlotLinkWidth4) +
             " controller=" + n(s->controllerModuleLinkWidth1) + "," +
             n(s->controllerModuleLinkWidth2) + "," + n(s->controllerModuleLinkWidth3) + "," +
             n(s->controllerModuleLinkWidth4) + " style=" + n(s->controllerModuleStyle);
    } else if (const auto* p = dynamic_cast<const sPeripheralSlotInfo*>(slot.get())) {
      out += " origin=" + n(p->systemSlotLinkOrigin1) + "," + n(p->systemSlotLinkOrigin2) +
             " width=" + n(p->peripheralSlotLinkWidth1) + "," + n(p->peripheralSlotLinkWidth2) +
             " module=" + n(p->peripheralModuleLinkWidthMax) + "," +
             n(p->peripheralModuleLinkWidthNegotiated);
    }
    out += "\n";
  }
  return out;
}

// A two-chassis system: chassis 1 with an embedded controller, a peripheral, a hybrid and a
// timing slot; chassis 2 with a remote controller (extender) and a PXI-1 slot.
const char kSystemFile[] =
    "[System]\r\n"
    "ChassisList = 1,2\r\n"
    "\r\n"
    "[Chassis1]\r\n"
    "Vendor = \"Tarnwick Systems\"\r\n"
    "Model = TW-1085e\r\n"
    "SerialNumber = 01A2B3C4\r\n"
    "SlotList = 1,2,3,4,5\r\n"
    "TriggerBusList = 1,2\r\n"
    "\r\n"
    "[Chassis1TriggerBus1]\r\n"
    "SlotList = 1,2,3\r\n"
    "[Chassis1TriggerBus2]\r\n"
    "SlotList = 4,5\r\n"
    "\r\n"
    "[Chassis1Slot1]\r\n"
    "SlotType = PXIeSystemSlot4Link\r\n"
    "Model = TW-8840 Controller\r\n"
    "Vendor = Tarnwick Systems\r\n"
    "ModelInstance = 0\r\n"
    "SystemSlotLinkWidth1 = 4\r\n"
    "SystemSlotLinkWidth2 = 4\r\n"
    "SystemSlotLinkWidth3 = 1\r\n"
    "SystemSlotLinkWidth4 = 1\r\n"
    "ControllerModuleLinkWidth1 = 4\r\n"
    "ControllerModuleLinkWidth2 = 4\r\n"
    "ControllerModuleLinkWidth3 = 1\r\n"
    "ControllerModuleLinkWidth4 = 1\r\n"
    "ControllerModuleStyle = Embedded\r\n"
    "\r\n"
    "[Chassis1Slot2]\r\n"
    "SlotType = PXIePeripheralSlot\r\n"
    "SystemSlotLinkOrigin1 = 1\r\n"
    "SystemSlotLinkOrigin2 = 0\r\n"
    "PeripheralSlotLinkWidth1 = 4\r\n"
    "PeripheralSlotLinkWidth2 = 0\r\n"
    "Model = Quillon DAQ-6\r\n"
    "Vendor = Quillon\\x20Labs\r\n"
    "ModelInstance = 7\r\n"
    "PeripheralModuleLinkWidthMax = 4\r\n"
    "PeripheralModuleLinkWidthNegotiated = 2\r\n"
    "\r\n"
    "[Chassis1Slot3]\r\n"
    "SlotType = PXIeHybridSlot\r\n"
    "SystemSlotLinkOrigin1 = 2\r\n"
    "SystemSlotLinkOrigin2 = 0\r\n"
    "PeripheralSlotLinkWidth1 = 1\r\n"
    "PeripheralSlotLinkWidth2 = 0\r\n"
    "\r\n"
    "[Chassis1Slot4]\r\n"
    "SlotType = PXIeSystemTimingSlot\r\n"
    "SystemSlotLinkOrigin1 = 3\r\n"
    "SystemSlotLinkOrigin2 = 4\r\n"
    "PeripheralSlotLinkWidth1 = 4\r\n"
    "PeripheralSlotLinkWidth2 = 4\r\n"
    "PeripheralModuleLinkWidthMax = 8\r\n"
    "\r\n"
    "[Chassis1Slot5]\r\n"
    "SlotType = PXI-1Slot\r\n"
    "SystemSlotLinkOrigin1 = 0\r\n"
    "SystemSlotLinkOrigin2 = 0\r\n"
    "PeripheralSlotLinkWidth1 = 0\r\n"
    "PeripheralSlotLinkWidth2 = 0\r\n"
    "\r\n"
    "[Chassis2]\r\n"
    "Vendor = Tarnwick Systems\r\n"
    "Model = TW-1062e\r\n"
    "SerialNumber = 0F00BA12\r\n"
    "SlotList = 1,2\r\n"
    "TriggerBusList = 1\r\n"
    "[Chassis2TriggerBus1]\r\n"
    "SlotList = 1,2\r\n"
    "[Chassis2Slot1]\r\n"
    "SlotType = PXIeSystemSlot2Link\r\n"
    "SystemSlotLinkWidth1 = 8\r\n"
    "SystemSlotLinkWidth2 = 0\r\n"
    "SystemSlotLinkWidth3 = 0\r\n"
    "SystemSlotLinkWidth4 = 0\r\n"
    "ControllerModuleLinkWidth1 = 8\r\n"
    "ControllerModuleLinkWidth2 = 0\r\n"
    "ControllerModuleStyle = Extender\r\n"
    "[Chassis2Slot2]\r\n"
    "SlotType = PXIePeripheralSlot\r\n"
    "SystemSlotLinkOrigin1 = 1\r\n"
    "SystemSlotLinkOrigin2 = 0\r\n"
    "PeripheralSlotLinkWidth1 = 8\r\n"
    "PeripheralSlotLinkWidth2 = 0\r\n";

// Each case gets its own test machine and its own unloaded tPxiesysIni, so no file or service
// profile carries over from another case.
class PxiesysIniTest : public ::testing::Test {
 protected:
  // Places the file as the system's pxiesys.ini and loads it; the load's result.
  int32_t LoadFile(const std::string& text) {
    // The file has to be in place before Load, which reads it at once. The result starts at 0, so
    // what comes back is Load's own outcome, including a warning or failure of the PXI service
    // library.
    machine_.Put(Path(), text);
    int32_t result = 0;
    ini_.Load(Path().c_str(), result);
    return result;
  }

  // Chassis c of a one-chassis file: [Chassis1] as given, followed by `rest`.
  int32_t ReadOne(const std::string& chassisKeys, const std::string& rest, sChassisInfo* info) {
    // No [System] section is written: ReadChassisInfo finds the chassis by its own section and
    // does not need ChassisList. When chassisKeys ends inside another section, as kChassisKeys
    // does, `rest` has to open with a section header, or its keys would land in that section.
    int32_t result = LoadFile("[Chassis1]\r\n" + chassisKeys + rest);
    // This is an EXPECT because gtest's ASSERT macros return without a value and cannot be used in
    // a function that returns int32_t.
    EXPECT_EQ(0, result);
    ini_.ReadChassisInfo(1, info, result);
    return result;
  }

  static std::string Path() { return tTestMachine::WindowsFile("pxiesys.ini"); }

  tTestMachine machine_;
  tPxiesysIni ini_;
};

TEST_F(PxiesysIniTest, ReadsEveryFieldOfARealisticSystem) {
  ASSERT_EQ(0, LoadFile(kSystemFile));
  int32_t result = 0;
  // One result runs through all three reads. A failure in one of them would stay in it, so the
  // single check for 0 after the last read covers them all.
  std::set<int32_t> numbers;
  ini_.ReadChassisNumbers(&numbers, result);
  EXPECT_EQ((std::set<int32_t>{1, 2}), numbers);

  sChassisInfo one;
  ini_.ReadChassisInfo(1, &one, result);
  sChassisInfo two;
  ini_.ReadChassisInfo(2, &two, result);
  EXPECT_EQ(0, result);
  // In slot 2, "Quillon\\x20Labs" is unescaped to "Quillon Labs". Slot 3 has no Model, so its
  // instance stays at -1. Slot 4 gives a maximum module width but no negotiated one, hence
  // module=8,0. None of these gaps changes the result.
  EXPECT_EQ(
      "chassis 1 vendor=\"Tarnwick Systems\" model=\"TW-1085e\" serial=\"01A2B3C4\" key=\"\" "
      "slots=1,2,3,4,5\n"
      "bus 1 slots=1,2,3\n"
      "bus 2 slots=4,5\n"
      "slot 1/1 type=2 model=\"TW-8840 Controller\" vendor=\"Tarnwick Systems\" instance=0 "
      "system=4,4,1,1 controller=4,4,1,1 style=1\n"
      "slot 1/2 type=3 model=\"Quillon DAQ-6\" vendor=\"Quillon Labs\" instance=7 origin=1,0 "
      "width=4,0 module=4,2\n"
      "slot 1/3 type=4 model=\"\" vendor=\"\" instance=-1 origin=2,0 width=1,0 module=0,0\n"
      "slot 1/4 type=5 model=\"\" vendor=\"\" instance=-1 origin=3,4 width=4,4 module=8,0\n"
      "slot 1/5 type=6 model=\"\" vendor=\"\" instance=-1 origin=0,0 width=0,0 module=0,0\n",
      Dump(one));
  // Slot 1 lacks ControllerModuleLinkWidth3 and 4, which stay 0, yet its style is still read:
  // Extender gives 2. The missing optional pair does not stop the key after it.
  EXPECT_EQ(
      "chassis 2 vendor=\"Tarnwick Systems\" model=\"TW-1062e\" serial=\"0F00BA12\" key=\"\" "
      "slots=1,2\n"
      "bus 1 slots=1,2\n"
      "slot 2/1 type=1 model=\"\" vendor=\"\" instance=-1 system=8,0,0,0 controller=8,0,0,0 "
      "style=2\n"
      "slot 2/2 type=3 model=\"\" vendor=\"\" instance=-1 origin=1,0 width=8,0 module=0,0\n",
      Dump(two));
}

// Numbers that identify something start at -1, which tells "not read" from a real 0, while the
// slot type starts at 0. The cases below rely on these defaults to show which keys were left
// unread.
TEST_F(PxiesysIniTest, NewRecordsHoldTheirDefaults) {
  sChassisInfo info;
  EXPECT_EQ("chassis -1 vendor=\"\" model=\"\" serial=\"\" key=\"\" slots=\n", Dump(info));
  sSystemSlotInfo system;
  sPeripheralSlotInfo peripheral;
  for (const sSlotInfo* slot :
       {static_cast<const sSlotInfo*>(&system), static_cast<const sSlotInfo*>(&peripheral)}) {
    EXPECT_EQ(-1, slot->chassisNumber);
    EXPECT_EQ(-1, slot->slotNumber);
    EXPECT_EQ(0u, slot->slotType);
    EXPECT_EQ(-1, slot->modelInstance);
  }
}

// The chassis keys every case below shares, with a one-slot SlotList.
const char kChassisKeys[] =
    "Vendor = V\r\nModel = M\r\nSerialNumber = S\r\nSlotList = 1\r\nTriggerBusList = 1\r\n"
    "[Chassis1TriggerBus1]\r\nSlotList = 1\r\n";
// Each key has a value of its own, 1 to 6, so swapped fields would show in the dump.
// ControllerModuleLinkWidth3 and 4 are left out because they form an optional pair that single
// rows add.
const char kSystemWidths[] =
    "SystemSlotLinkWidth1 = 1\r\nSystemSlotLinkWidth2 = 2\r\nSystemSlotLinkWidth3 = 3\r\n"
    "SystemSlotLinkWidth4 = 4\r\nControllerModuleLinkWidth1 = 5\r\n"
    "ControllerModuleLinkWidth2 = 6\r\n";
// Again the values differ, so the dump reads origin=1,2 width=3,4 when each key reaches its own
// field. The optional module widths are left to the rows.
const char kPeripheralWidths[] =
    "SystemSlotLinkOrigin1 = 1\r\nSystemSlotLinkOrigin2 = 2\r\nPeripheralSlotLinkWidth1 = 3\r\n"
    "PeripheralSlotLinkWidth2 = 4\r\n";
// This is the dump of kChassisKeys, so the two have to change together.
const char kHead[] =
    "chassis 1 vendor=\"V\" model=\"M\" serial=\"S\" key=\"\" slots=1\nbus 1 slots=1\n";

// One row of the slot table. The result and the dump are both checked, because a failed read still
// leaves the fields it had filled before the failure.
struct SlotCase {
  const char* name;
  std::string slotSection;  // the keys of [Chassis1Slot1]
  int32_t result;
  std::string slotLines;  // the dump after kHead
};

// Deriving from the fixture gives each row a fresh machine and ini_, so the rows do not depend on
// their order.
class PxiesysSlotRules : public PxiesysIniTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(PxiesysSlotRules, ReadAsDescribed) {
  const SlotCase& c = GetParam();
  sChassisInfo info;
  // ReadOne has to run before the dump is taken, since it fills info. The one slot of kChassisKeys
  // is slot 1, which is why the row's keys go under [Chassis1Slot1].
  EXPECT_EQ(c.result, ReadOne(kChassisKeys, "[Chassis1Slot1]\r\n" + c.slotSection, &info));
  EXPECT_EQ(kHead + c.slotLines, Dump(info));
}

// Model, Vendor and ModelInstance are read in that order as one optional group. In
// SystemSlotWithoutModel the file holds Vendor = W and ModelInstance = 3, but the missing Model
// ends the group, so the dump shows vendor="" and instance=-1 with result 0. An unknown SlotType
// makes no record at all and is no failure either, hence the empty dump. In
// MissingRequiredSystemKey width 1 is stored, width 2 is missing, and widths 3 and 4 stay unread
// although present: system=1,0,0,0.
const SlotCase kSlotCases[] = {
    {"SystemSlotComplete",
     std::string("SlotType = PXIeSystemSlot2Link\r\nModel = C\r\nVendor = W\r\n"
                 "ModelInstance = 3\r\n") +
         kSystemWidths +
         "ControllerModuleLinkWidth3 = 7\r\nControllerModuleLinkWidth4 = 8\r\n"
         "ControllerModuleStyle = Embedded\r\n",
     0,
     "slot 1/1 type=1 model=\"C\" vendor=\"W\" instance=3 system=1,2,3,4 controller=5,6,7,8 "
     "style=1\n"},
    // A missing Model leaves the rest of the optional group unread, without failure.
    {"SystemSlotWithoutModel",
     std::string("SlotType = PXIeSystemSlot2Link\r\nVendor = W\r\nModelInstance = 3\r\n") +
         kSystemWidths,
     0,
     "slot 1/1 type=1 model=\"\" vendor=\"\" instance=-1 system=1,2,3,4 controller=5,6,0,0 "
     "style=0\n"},
    {"PeripheralSlotWithoutModel",
     std::string("SlotType = PXIePeripheralSlot\r\nVendor = W\r\nModelInstance = 3\r\n") +
         kPeripheralWidths +
         "PeripheralModuleLinkWidthMax = 4\r\nPeripheralModuleLinkWidthNegotiated = 2\r\n",
     0, "slot 1/1 type=3 model=\"\" vendor=\"\" instance=-1 origin=1,2 width=3,4 module=4,2\n"},
    // 2147483648 is no signed 32-bit number: the instance is unknown, the texts stay.
    {"ModelInstanceOutOfRange",
     std::string("SlotType = PXIeHybridSlot\r\nModel = C\r\nVendor = W\r\n"
                 "ModelInstance = 2147483648\r\n") +
         kPeripheralWidths + "PeripheralModuleLinkWidthMax = 4\r\n",
     0, "slot 1/1 type=4 model=\"C\" vendor=\"W\" instance=-1 origin=1,2 width=3,4 module=4,0\n"},
    {"SystemModelInstanceOutOfRange",
     std::string("SlotType = PXIeSystemSlot4Link\r\nModel = C\r\nVendor = W\r\n"
                 "ModelInstance = 2147483648\r\n") +
         kSystemWidths,
     0,
     "slot 1/1 type=2 model=\"C\" vendor=\"W\" instance=-1 system=1,2,3,4 controller=5,6,0,0 "
     "style=0\n"},
    {"NegativeModelInstance",
     std::string("SlotType = PXIePeripheralSlot\r\nModel = C\r\nVendor = W\r\n"
                 "ModelInstance = -2147483648\r\n") +
         kPeripheralWidths,
     0,
     "slot 1/1 type=3 model=\"C\" vendor=\"W\" instance=-2147483648 origin=1,2 width=3,4 "
     "module=0,0\n"},
    // Slot type names and styles compare exactly, letter case included.
    {"LowerCaseSlotTypeIsUnknown",
     std::string("SlotType = pxiesystemslot2link\r\n") + kSystemWidths, 0, ""},
    {"UnknownSlotType", std::string("SlotType = PXIeStarSlot\r\n") + kPeripheralWidths, 0, ""},
    {"LowerCaseStyle",
     std::string("SlotType = PXIeSystemSlot2Link\r\n") + kSystemWidths +
         "ControllerModuleStyle = embedded\r\n",
     0,
     "slot 1/1 type=1 model=\"\" vendor=\"\" instance=-1 system=1,2,3,4 controller=5,6,0,0 "
     "style=0\n"},
    // In an optional pair, a missing first key leaves the second unread.
    {"SecondOfPairWithoutFirst",
     std::string("SlotType = PXIeSystemSlot2Link\r\n") + kSystemWidths +
         "ControllerModuleLinkWidth4 = 8\r\n",
     0,
     "slot 1/1 type=1 model=\"\" vendor=\"\" instance=-1 system=1,2,3,4 controller=5,6,0,0 "
     "style=0\n"},
    {"NegotiatedWithoutMax",
     std::string("SlotType = PXIePeripheralSlot\r\n") + kPeripheralWidths +
         "PeripheralModuleLinkWidthNegotiated = 2\r\n",
     0, "slot 1/1 type=3 model=\"\" vendor=\"\" instance=-1 origin=1,2 width=3,4 module=0,0\n"},
    // A missing required key fails the chassis and leaves the keys after it unread.
    {"MissingRequiredSystemKey",
     "SlotType = PXIeSystemSlot2Link\r\nSystemSlotLinkWidth1 = 1\r\n"
     "SystemSlotLinkWidth3 = 3\r\nSystemSlotLinkWidth4 = 4\r\n"
     "ControllerModuleLinkWidth1 = 5\r\nControllerModuleLinkWidth2 = 6\r\n",
     kPxiesysErrMissing,
     "slot 1/1 type=1 model=\"\" vendor=\"\" instance=-1 system=1,0,0,0 controller=0,0,0,0 "
     "style=0\n"},
    {"RequiredNumberNotANumber",
     "SlotType = PXIePeripheralSlot\r\nSystemSlotLinkOrigin1 = x1\r\n"
     "SystemSlotLinkOrigin2 = 2\r\nPeripheralSlotLinkWidth1 = 3\r\nPeripheralSlotLinkWidth2 = 4\r\n"
     "Model = C\r\n",
     kPxiesysErrNotNumber,
     // The optional group has a result of its own: it is still read.
     "slot 1/1 type=3 model=\"C\" vendor=\"\" instance=-1 origin=0,0 width=0,0 module=0,0\n"},
    {"MissingSlotType", std::string(kPeripheralWidths), kPxiesysErrMissing, ""},
};

// The row's name becomes part of the test's name, so a new row needs one that is unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Slots, PxiesysSlotRules, ::testing::ValuesIn(kSlotCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PxiesysIniTest, EmptySlotListIsMissing) {
  // An empty value is not stored: the key is missing, nothing after it is read.
  sChassisInfo info;
  EXPECT_EQ(kPxiesysErrMissing,
            ReadOne("Vendor = V\r\nModel = M\r\nSerialNumber = S\r\nSlotList =\r\n"
                    "TriggerBusList = 1\r\n",
                    "[Chassis1TriggerBus1]\r\nSlotList = 1\r\n[Chassis1Slot1]\r\n"
                    "SlotType = PXIePeripheralSlot\r\n",
                    &info));
  // Vendor, Model and SerialNumber come before SlotList and keep their values. TriggerBusList
  // comes after it, so there is no bus line although the file has one.
  EXPECT_EQ("chassis 1 vendor=\"V\" model=\"M\" serial=\"S\" key=\"\" slots=\n", Dump(info));
}

// Trigger buses are read before slots. Bus 1 sets the error, and from then on each text read does
// nothing: buses 2 and 3 are still added with their numbers, but their lists "1" and "2" are not
// read. Slot 1 is complete in the file and still gets no record.
TEST_F(PxiesysIniTest, AFailureStopsLaterSlotsButNotTriggerBuses) {
  sChassisInfo info;
  EXPECT_EQ(kPxiesysErrMissing,
            ReadOne("Vendor = V\r\nModel = M\r\nSerialNumber = S\r\nSlotList = 1,2\r\n"
                    "TriggerBusList = 1,2,3\r\n",
                    // Trigger bus 1 has no section: the buses after it get empty lists.
                    std::string("[Chassis1TriggerBus2]\r\nSlotList = 1\r\n"
                                "[Chassis1TriggerBus3]\r\nSlotList = 2\r\n"
                                "[Chassis1Slot1]\r\nSlotType = PXIePeripheralSlot\r\n") +
                        kPeripheralWidths,
                    &info));
  EXPECT_EQ(
      "chassis 1 vendor=\"V\" model=\"M\" serial=\"S\" key=\"\" slots=1,2\n"
      "bus 1 slots=\nbus 2 slots=\nbus 3 slots=\n",
      Dump(info));
}

TEST_F(PxiesysIniTest, MissingFileLoadsAsEmpty) {
  int32_t result = 0;
  // No file was placed on this machine. The load succeeds all the same, and the object then
  // behaves like one holding an empty file.
  ini_.Load(Path().c_str(), result);
  EXPECT_EQ(0, result);
  std::set<int32_t> numbers;
  ini_.ReadChassisNumbers(&numbers, result);
  EXPECT_EQ(0, result);
  EXPECT_TRUE(numbers.empty());
  // Zero and a negative number get the same answer as an ordinary number without a section.
  for (int32_t c : {0, 1, -1}) {
    sChassisInfo info;
    // Each round needs its own result: a negative one left from the round before would make the
    // read do nothing and the check pass without testing anything.
    int32_t r = 0;
    ini_.ReadChassisInfo(c, &info, r);
    EXPECT_EQ(kPxiesysErrNoChassis, r) << c;
  }
}

TEST_F(PxiesysIniTest, ChassisNumbersCollapseAndMayBeAbsent) {
  // The duplicate 2 collapses and the order of the list is lost, because the numbers go into a
  // set.
  ASSERT_EQ(0, LoadFile("[System]\r\nChassisList = 3,1,2,2\r\n"));
  int32_t result = 0;
  std::set<int32_t> numbers;
  ini_.ReadChassisNumbers(&numbers, result);
  EXPECT_EQ(0, result);
  EXPECT_EQ((std::set<int32_t>{1, 2, 3}), numbers);

  ASSERT_EQ(0, LoadFile("[System]\r\nOther = 1\r\n"));
  // Emptied first, so the check below shows that the second file added no numbers. The missing
  // ChassisList is not an error here.
  numbers.clear();
  ini_.ReadChassisNumbers(&numbers, result);
  EXPECT_EQ(0, result);
  EXPECT_TRUE(numbers.empty());
}

// 0x80004005 is E_FAIL, given when a read comes before any Load, and 0x80004003 is E_POINTER,
// given for a null path or output argument. The result is set back to 0 between the calls, since a
// negative one would make the next call do nothing and keep the old code.
TEST_F(PxiesysIniTest, ArgumentsAndOrder) {
  tPxiesysIni fresh;
  int32_t result = 0;
  sChassisInfo info;
  fresh.ReadChassisInfo(1, &info, result);
  EXPECT_EQ(static_cast<int32_t>(0x80004005), result);
  result = 0;
  std::set<int32_t> numbers;
  fresh.ReadChassisNumbers(&numbers, result);
  EXPECT_EQ(static_cast<int32_t>(0x80004005), result);
  result = 0;
  fresh.Load(nullptr, result);
  EXPECT_EQ(static_cast<int32_t>(0x80004003), result);

  ASSERT_EQ(0, LoadFile(kSystemFile));
  result = 0;
  ini_.ReadChassisInfo(1, nullptr, result);
  EXPECT_EQ(static_cast<int32_t>(0x80004003), result);
  result = 0;
  ini_.ReadChassisNumbers(nullptr, result);
  EXPECT_EQ(static_cast<int32_t>(0x80004003), result);

  // A negative result makes every operation do nothing.
  result = -7;
  // A file is loaded and chassis 1 exists in it, so the untouched info and numbers are due to the
  // -7 alone.
  ini_.ReadChassisInfo(1, &info, result);
  ini_.ReadChassisNumbers(&numbers, result);
  EXPECT_EQ(-7, result);
  EXPECT_EQ(-1, info.number);
  EXPECT_TRUE(numbers.empty());
  // With a negative result the static readers return an empty text or 0 and keep the -7, even for
  // a null object.
  EXPECT_EQ("", tPxiesysIni::ReadText(nullptr, "System", "ChassisList", result));
  EXPECT_EQ(0, tPxiesysIni::ReadNumber(nullptr, "System", "ChassisList", result));
  EXPECT_EQ(-7, result);
}

TEST_F(PxiesysIniTest, LoadAsksThePxiServiceLibraryFirst) {
  // initPXIEx mode 0 reports a failure: the file is not read.
  machine_.PutProfile("[Service]\r\nInitPXIEx.0 = -26001\r\n");
  // The library's own code comes back as the result of Load, not one of the reader's codes.
  EXPECT_EQ(-26001, LoadFile(kSystemFile));
  int32_t result = 0;
  std::set<int32_t> numbers;
  ini_.ReadChassisNumbers(&numbers, result);
  EXPECT_TRUE(numbers.empty());
  sChassisInfo info;
  ini_.ReadChassisInfo(1, &info, result);
  // The error is "no chassis" and not the E_FAIL of an object that was never loaded: after the
  // failed service call the object counts as loaded, but holds nothing. The reads start from a
  // result of 0 because the -26001 would have stopped them.
  EXPECT_EQ(kPxiesysErrNoChassis, result);

  // A warning of the library is kept and the file is read.
  machine_.PutProfile("[Service]\r\nInitPXIEx.0 = 17\r\n");
  // The 17 is positive, so it does not stop the read, and it is still there when Load returns.
  EXPECT_EQ(17, LoadFile(kSystemFile));
  numbers.clear();
  result = 0;
  ini_.ReadChassisNumbers(&numbers, result);
  EXPECT_EQ((std::set<int32_t>{1, 2}), numbers);
}

TEST_F(PxiesysIniTest, TextsAndNumbers) {
  ASSERT_EQ(0, LoadFile("[S]\r\nT = a\\tb\r\nN = -12\r\nX = 12x\r\nB =   \r\n"));
  // The static readers work on an IniFile given by the caller, so the file that LoadFile placed is
  // parsed again into one that this test owns and has to destroy.
  IniFile* ini = IniCreate();
  ASSERT_EQ(0, IniLoad(ini, Path().c_str()));
  // Each key is read as text and as a number, because the two can differ. T holds a backslash and
  // a t in the file, which unescape to one tab. X is a valid text, but as a number the trailing x
  // rejects it whole: the value is 0, not 12. B holds only spaces, which counts as missing, just
  // like a key that is not there.
  struct Case {
    const char* key;
    std::string text;
    int32_t textResult;
    int32_t number;
    int32_t numberResult;
  } cases[] = {
      {"T", "a\tb", 0, 0, kPxiesysErrNotNumber},
      {"N", "-12", 0, -12, 0},
      {"X", "12x", 0, 0, kPxiesysErrNotNumber},
      {"B", "", kPxiesysErrMissing, 0, kPxiesysErrMissing},
      {"Missing", "", kPxiesysErrMissing, 0, kPxiesysErrMissing},
  };
  for (const Case& c : cases) {
    int32_t r = 0;
    EXPECT_EQ(c.text, tPxiesysIni::ReadText(ini, "S", c.key, r)) << c.key;
    EXPECT_EQ(c.textResult, r) << c.key;
    // The text read may have left an error, which would keep the number read from running.
    r = 0;
    EXPECT_EQ(c.number, tPxiesysIni::ReadNumber(ini, "S", c.key, r)) << c.key;
    EXPECT_EQ(c.numberResult, r) << c.key;
  }
  // A section that does not exist gives the same code as a missing key, even though T exists in
  // [S].
  int32_t r = 0;
  EXPECT_EQ("", tPxiesysIni::ReadText(ini, "NoSection", "T", r));
  EXPECT_EQ(kPxiesysErrMissing, r);
  IniDestroy(ini);
}

}  // namespace
