// Whole chassis synchronization passes over a small system: the bridge tree as the bridge
// synchronization leaves it, pxisys.ini and pxiesys.ini, chassis descriptions and a hardware
// profile. Each scenario checks the whole database, the rewritten pxiident.ini byte for byte
// and what the PXI libraries were asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kopxistack/testkit.h"
#include "unit/chassis_pass/pass_fixture.h"

namespace {

using pass_test::tPassTest;

// Goes into the pxisys.ini text, the chassis descriptions and, as literals, the expected dumps, so
// a change here has to be carried into those strings as well.
// AChangedVendorAloneDropsTriggerBusesAndBridges also takes it as the vendor that counts as
// unchanged.
constexpr char kVendor[] = "Tarnwick Systems";

// One pxisys.ini chassis: slots 1 to 4, slot 1 (the system slot) without a path, slots 2 to 4
// behind the bridge `bridge` ("1e": paths 0f,1e and so on); bus segment 1 holds every slot.
// With a second segment, slots 5 and 6 sit on segment 2 behind bridge 0a on the first segment.
std::string PxisysChassis(int c, const std::string& model, const std::string& bridge,
                          const std::string& triggerBuses, bool secondSegment = false) {
  // The chassis number prefixes each section name, so several results can be joined into one file
  // without their sections colliding as long as the numbers differ.
  const std::string n = std::to_string(c);
  std::string text = "[Chassis" + n + "]\r\nModel = " + model + "\r\nVendor = " + kVendor +
                     "\r\nSlotList = " + (secondSegment ? "1,2,3,4,5,6" : "1,2,3,4") +
                     "\r\nPCIBusSegmentList = " + (secondSegment ? "1,2" : "1") +
                     "\r\nTriggerBusList = " + triggerBuses + "\r\n";
  // Slots 1 and 4 have no path but spell it differently, None here and n/a for slot 4. Both still
  // count as slots of the chassis: the expected slot list is 1,2,3,4.
  text += "[Chassis" + n + "Slot1]\r\nPCISlotPath = None\r\n";
  // Paths run from the device outwards: 0f,1e is device 0f on the bus behind bridge 1e. The files
  // use lower case and stop at the outermost bridge, while the database keys expected below are
  // upper case and end in null, so the path 1e corresponds to the key 1E,null.
  text += "[Chassis" + n + "Slot2]\r\nPCISlotPath = 0f," + bridge + "\r\n";
  text += "[Chassis" + n + "Slot3]\r\nPCISlotPath = 0e," + bridge + "\r\n";
  text += "[Chassis" + n + "Slot4]\r\nPCISlotPath = n/a\r\n";
  text += "[Chassis" + n + "PCIBusSegment1]\r\nSlotList = 1,2,3,4\r\n";
  // Bridge 0a sits between the slots and the chassis's own bridge. With bridge 1e, slot 5 gets
  // 0f,0a,1e, and a pass over it is expected to leave a bridge object with the key 0A,1E,null.
  // BridgeTree makes no such bridge, so it has to come from the pass.
  if (secondSegment) {
    text += "[Chassis" + n + "Slot5]\r\nPCISlotPath = 0f,0a," + bridge + "\r\n";
    text += "[Chassis" + n + "Slot6]\r\nPCISlotPath = 0e,0a," + bridge + "\r\n";
    text += "[Chassis" + n + "PCIBusSegment2]\r\nSlotList = 5,6\r\n";
  }
  // Splits the list at its commas and writes a section for each number. For "1,2,3" start takes
  // the values 0, 2 and 4, and the last piece ends at the text's end, after which start is 6 and
  // the loop stops. An empty list writes no section, and a comma at the very end adds none. The
  // list must have no spaces, since they would land in the section names.
  size_t start = 0;
  while (start < triggerBuses.size()) {
    size_t end = triggerBuses.find(',', start);
    if (end == std::string::npos) {
      end = triggerBuses.size();
    }
    // Every trigger bus spans all slots of the chassis, so buses differ only in their number. That
    // is why the dumps show the same slot list on each of them.
    text += "[Chassis" + n + "TriggerBus" + triggerBuses.substr(start, end - start) +
            "]\r\nSlotList = " + (secondSegment ? "1,2,3,4,5,6" : "1,2,3,4") + "\r\n";
    start = end + 1;
  }
  return text;
}

// The caller keeps the two arguments in step: each number in chassisList needs its sections in
// chassis, because nothing here compares them.
std::string Pxisys(const std::string& chassisList, const std::string& chassis) {
  return "[System]\r\nChassisList = " + chassisList + "\r\n" + chassis;
}

// Each test gets a fresh database from the base fixture, in which the system object is created
// first. Ids count up in order of creation and are not given out again after a removal, so the
// expected dumps fix the order in which the test and the pass create objects. Creating one more
// object, or the same ones in another order, changes the ids in the dumps that follow.
class PassScenario : public tPassTest {
 protected:
  // The bridge tree of a host bridge with PXI bridges at the given keys ("1E,null"), each
  // directly on the host bridge's bus.
  tComPtr<IzvsObject> BridgeTree(const std::vector<std::string>& pxiBridges) {
    // The host bridge has the key "null" and no PXI flag. In the one-bridge scenarios it becomes
    // object 2 and the bridge 1E object 3.
    tComPtr<IzvsObject> root = AddBridge(system(), "null", kBridgeFlagPresent);
    // The order of the keys decides both the ids and the positions in the root's child list.
    // PassController relies on it when it takes child 0 as the bridge 1E.
    for (const std::string& key : pxiBridges) {
      AddBridge(root.get(), key, kBridgeFlagPresent | kBridgeFlagPxi);
    }
    // Returning the pointer keeps the root's interface alive for a caller that wants to add to the
    // tree. The database keeps the object itself, so callers may ignore the result.
    return root;
  }

  // Removes the bridge tree below the system, as the bridge synchronization does first.
  void DropBridgeTree() {
    // Ids are collected for the whole tree before anything is removed, because the way down to a
    // child is the list held by its parent. Chassis are not reached through this attribute, so
    // they stay in the database with their slot path keys, which is what the moved-chassis
    // scenario needs.
    std::vector<GUID> doomed;
    std::vector<tComPtr<IzvsObject>> pending = ZvsGetReferenceArray(system(), kAttrChildren);
    while (!pending.empty()) {
      tComPtr<IzvsObject> bridge = pending.back();
      pending.pop_back();
      // The loop runs over the array returned for this bridge and appends to pending, a different
      // vector, so growing pending does not disturb the iteration.
      for (tComPtr<IzvsObject>& child : ZvsGetReferenceArray(bridge.get(), kAttrChildren)) {
        pending.push_back(child);
      }
      doomed.push_back(ZvsGetID(bridge.get()));
    }
    // The system's list is emptied before the removals so that it does not refer to objects that
    // are gone. A later BridgeTree then starts from an empty list, with its root as child 0.
    ZvsSetReferenceArray(system(), kAttrChildren, {});
    for (const GUID& id : doomed) {
      db().Remove(id);
    }
  }
};

TEST_F(PassScenario, APxisysChassisBehindBridge1E) {
  // The profile answers the library's attribute queries: key 0 of [Chassis 1] comes back as
  // value=0 for attribute 0 in the journal. With 0 the chassis does not route triggers, so there
  // are no trigger bridges, SupportsRouting is "false" and attribute 3 is not asked for.
  machine_.PutProfile("[Chassis 1]\r\n0 = 0\r\n");
  PutChassisDescription("tw1018.ini", kVendor, "TW-1018", "1");
  BridgeTree({"1E,null"});
  PutPxisys(Pxisys("1", PxisysChassis(1, "TW-1018", "1e", "1")));
  // Starting from -1 makes the check at the end meaningful: the 0 found there must have been
  // stored by this pass and cannot be a value left from before.
  owner_->setLastTriggerReloadResult(-1);

  EXPECT_EQ(0, Run());
  // The bridges carry more flags than the test gave them. The root was made with
  // kBridgeFlagPresent alone, which is 1, and ends at 1543 (0x607); the bridge 1E ends at 1799
  // (0x707). The pass therefore updates flags on existing bridges and does not just read them.
  EXPECT_EQ(
      "objects 5\n"
      "object {00000001-0000-0000-7A76-73686F737400} PxiSystem\n"
      "  0x58C00016 u32 0\n"
      "  0x5AC00009 i32 1\n"
      "  0x5AC0000E i32 1\n"
      "  0x5AC00011 i32 1\n"
      "  0xB8C0000B string \"PXI System (Unidentified)\"\n"
      "  0xB8C00013 string \"Unidentified\"\n"
      "  0xEEC0000C refs [{00000002-0000-0000-7A76-73686F737400}]\n"
      "  0xEEC00017 refs [{00000004-0000-0000-7A76-73686F737400}]\n"
      "object {00000002-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00017 u32 1543\n"
      "  0xB8C00016 string \"null\"\n"
      "  0xEEC0000C refs [{00000003-0000-0000-7A76-73686F737400}]\n"
      "  0xEEC001A4 refs [{00000001-0000-0000-7A76-73686F737400}]\n"
      "object {00000003-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00017 u32 1799\n"
      "  0xB8C00016 string \"1E,null\"\n"
      "  0xEEC001A4 refs [{00000002-0000-0000-7A76-73686F737400}]\n"
      "object {00000004-0000-0000-7A76-73686F737400} Chassis\n"
      "  0x58C0000A u32 1\n"
      "  0x58C0000B u32 1\n"
      "  0x58C00016 u32 2\n"
      "  0x5AC00019 i32 -1\n"
      "  0xB8C00009 string \"added by PXIe\"\n"
      "  0xB8C0000C string \"1E,null\"\n"
      "  0xB8C00012 string \"1,2,3,4\"\n"
      "  0xB8C00013 string \"1\"\n"
      "  0xB8C00015 string \"\"\n"
      "  0xB8C00017 string \"TW-1018\"\n"
      "  0xB8C00018 string \"Tarnwick Systems\"\n"
      "  0xEEC00008 refs [{00000005-0000-0000-7A76-73686F737400}]\n"
      "object {00000005-0000-0000-7A76-73686F737400} TriggerBus\n"
      "  0x58C00008 u32 1\n"
      "  0xB8C0000A string \"1,2,3,4\"\n"
      "  0xE2C04009 u32[] [0 0 0 0 0 0 0 0]\n",
      db().Dump());
  // EntryBridgeSlotPath is the chassis's key without its ",null" end, so 1E,null is written as 1E.
  // A reservation value of 0 in the database is written as "dynamic", one line for each of the
  // eight trigger lines.
  EXPECT_EQ(
      "[Chassis1]\r\n"
      "Vendor = \"Tarnwick Systems\"\r\n"
      "Model = \"TW-1018\"\r\n"
      "EntryBridgeSlotPath = \"1E\"\r\n"
      "TriggerBusList = \"1\"\r\n"
      "SupportsRouting = \"false\"\r\n"
      "\r\n"
      "[Chassis1TriggerBus1Reservations]\r\n"
      "PXI_Trig0 = \"dynamic\"\r\n"
      "PXI_Trig1 = \"dynamic\"\r\n"
      "PXI_Trig2 = \"dynamic\"\r\n"
      "PXI_Trig3 = \"dynamic\"\r\n"
      "PXI_Trig4 = \"dynamic\"\r\n"
      "PXI_Trig5 = \"dynamic\"\r\n"
      "PXI_Trig6 = \"dynamic\"\r\n"
      "PXI_Trig7 = \"dynamic\"\r\n"
      "\r\n",
      PxiIdent());
  // The journal fixes the order of calls as well as their number: initialization, then two
  // separate sessions, each closed before the next step, and the reload last. The reload works
  // from pxiident.ini, so it has to follow the writing of that file.
  EXPECT_EQ(
      "initPXIEx(-1, 0, status=0) -> status=0\n"
      "nKOPXIINIT100_openPXISession(status=0) -> session=1 status=0\n"
      "nKOPXIINIT100_getChassisU32Attribute(1, 1, 0, status=0) -> value=0 status=0\n"
      "nKOPXIINIT100_closePXISession(1)\n"
      "nKOPXIINIT100_openPXISession(status=0) -> session=1 status=0\n"
      "nKOPXIINIT100_getChassisU32Attribute(1, 1, 0, status=0) -> value=0 status=0\n"
      "nKOPXIINIT100_closePXISession(1)\n"
      "ReloadStaticTriggerPropertiesFromPxiIdent() -> 0\n",
      Journal());
  EXPECT_EQ(0, owner_->lastTriggerReloadResult());
}

// Three passes over the same chassis object: the first creates three trigger buses and two trigger
// bridges, the second shortens the bus list under the same model, and the third changes the model.
// Only the last may replace the buses and bridges.
TEST_F(PassScenario, AChangedModelDropsTriggerBusesAndBridges) {
  // Chassis 1 routes triggers: the pass gives it two trigger bridges.
  machine_.PutProfile("[Chassis 1]\r\n0 = 1\r\n3 = 0xFF\r\n");
  PutChassisDescription("tw1018.ini", kVendor, "TW-1018", "1,2,3");
  // The second model needs its own description, since the third pass finds TW-1018B in pxisys.ini.
  // Both files are in place from the start, so that the passes differ only in pxisys.ini.
  PutChassisDescription("tw1018b.ini", kVendor, "TW-1018B", "1,2");
  BridgeTree({"1E,null"});
  PutPxisys(Pxisys("1", PxisysChassis(1, "TW-1018", "1e", "1,2,3")));
  ASSERT_EQ(0, Run());
  // This pointer stays in use across the later passes. It remains right because the pass updates
  // the chassis in place: the final dump still shows it as object 4, with only its buses and
  // bridges replaced.
  tComPtr<IzvsObject> chassis = ZvsGetReferenceArray(system(), kAttrSystemChassisList).at(0);
  ASSERT_EQ(3u, ZvsGetReferenceArray(chassis.get(), kAttrChassisTriggerBuses).size());
  ASSERT_EQ(2u, ZvsGetReferenceArray(chassis.get(), kAttrChassisTriggerBridges).size());
  // The user reserves line 0 of bus 2.
  tComPtr<IzvsObject> bus2 = ZvsGetReferenceArray(chassis.get(), kAttrChassisTriggerBuses).at(1);
  ZvsSetU32Array(bus2.get(), kAttrTriggerBusReservations, {1, 0, 0, 0, 0, 0, 0, 0});

  // The same model with fewer trigger buses keeps every bus and bridge.
  PutPxisys(Pxisys("1", PxisysChassis(1, "TW-1018", "1e", "1,2")));
  // The file now lists only buses 1 and 2, yet bus 3 stays. With the model and vendor unchanged, a
  // shorter list does not remove trigger buses.
  ASSERT_EQ(0, Run());
  ASSERT_EQ(3u, ZvsGetReferenceArray(chassis.get(), kAttrChassisTriggerBuses).size());
  ASSERT_EQ(2u, ZvsGetReferenceArray(chassis.get(), kAttrChassisTriggerBridges).size());

  // Another model in the same place: the buses and bridges are made anew.
  PutPxisys(Pxisys("1", PxisysChassis(1, "TW-1018B", "1e", "1,2")));
  // The library calls of the first two passes are discarded, so the journal checked below covers
  // the third pass alone.
  kopxistack::ClearJournal();
  EXPECT_EQ(0, Run());
  // The old buses were objects 5 to 7 and the old bridges 8 and 9. None of these is left, and the
  // new ones are 0A to 0D. The number of trigger bridges does not follow the bus list: with buses
  // 1 and 2 listed there are again two, one from bus 1 to 2 and one from bus 2 to 3.
  EXPECT_EQ(
      "objects 8\n"
      "object {00000001-0000-0000-7A76-73686F737400} PxiSystem\n"
      "  0x58C00016 u32 0\n"
      "  0x5AC00009 i32 1\n"
      "  0x5AC0000E i32 1\n"
      "  0x5AC00011 i32 1\n"
      "  0xB8C0000B string \"PXI System (Unidentified)\"\n"
      "  0xB8C00013 string \"Unidentified\"\n"
      "  0xEEC0000C refs [{00000002-0000-0000-7A76-73686F737400}]\n"
      "  0xEEC00017 refs [{00000004-0000-0000-7A76-73686F737400}]\n"
      "object {00000002-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00017 u32 1543\n"
      "  0xB8C00016 string \"null\"\n"
      "  0xEEC0000C refs [{00000003-0000-0000-7A76-73686F737400}]\n"
      "  0xEEC001A4 refs [{00000001-0000-0000-7A76-73686F737400}]\n"
      "object {00000003-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00017 u32 1799\n"
      "  0xB8C00016 string \"1E,null\"\n"
      "  0xEEC001A4 refs [{00000002-0000-0000-7A76-73686F737400}]\n"
      "object {00000004-0000-0000-7A76-73686F737400} Chassis\n"
      "  0x58C0000A u32 1\n"
      "  0x58C0000B u32 1\n"
      "  0x58C00016 u32 2\n"
      "  0x5AC00019 i32 -1\n"
      "  0xB8C00009 string \"added by PXIe\"\n"
      "  0xB8C0000C string \"1E,null\"\n"
      "  0xB8C00012 string \"1,2,3,4\"\n"
      "  0xB8C00013 string \"1\"\n"
      "  0xB8C00015 string \"\"\n"
      "  0xB8C00017 string \"TW-1018B\"\n"
      "  0xB8C00018 string \"Tarnwick Systems\"\n"
      "  0xEEC00008 refs [{0000000A-0000-0000-7A76-73686F737400} "
      "{0000000B-0000-0000-7A76-73686F737400}]\n"
      "  0xEEC0001A refs [{0000000C-0000-0000-7A76-73686F737400} "
      "{0000000D-0000-0000-7A76-73686F737400}]\n"
      "object {0000000A-0000-0000-7A76-73686F737400} TriggerBus\n"
      "  0x58C00008 u32 1\n"
      "  0xB8C0000A string \"1,2,3,4\"\n"
      "  0xE2C04009 u32[] [0 0 0 0 0 0 0 0]\n"
      "object {0000000B-0000-0000-7A76-73686F737400} TriggerBus\n"
      "  0x58C00008 u32 2\n"
      "  0xB8C0000A string \"1,2,3,4\"\n"
      "  0xE2C04009 u32[] [0 0 0 0 0 0 0 0]\n"
      "object {0000000C-0000-0000-7A76-73686F737400} TriggerBridge\n"
      "  0x58C00009 u32 0\n"
      "  0x58C0000A u32 1\n"
      "  0x58C0000B u32 2\n"
      "object {0000000D-0000-0000-7A76-73686F737400} TriggerBridge\n"
      "  0x58C00009 u32 1\n"
      "  0x58C0000A u32 2\n"
      "  0x58C0000B u32 3\n",
      db().Dump());
  EXPECT_EQ(
      "[Chassis1]\r\n"
      "Vendor = \"Tarnwick Systems\"\r\n"
      "Model = \"TW-1018B\"\r\n"
      "EntryBridgeSlotPath = \"1E\"\r\n"
      "TriggerBusList = \"1,2\"\r\n"
      "SupportsRouting = \"true\"\r\n"
      "\r\n"
      "[Chassis1TriggerRoutingSource]\r\n"
      "PXI_Trig0 = \"none\"\r\n"
      "PXI_Trig1 = \"none\"\r\n"
      "PXI_Trig2 = \"none\"\r\n"
      "PXI_Trig3 = \"none\"\r\n"
      "PXI_Trig4 = \"none\"\r\n"
      "PXI_Trig5 = \"none\"\r\n"
      "PXI_Trig6 = \"none\"\r\n"
      "PXI_Trig7 = \"none\"\r\n"
      "\r\n"
      "[Chassis1TriggerBus1Reservations]\r\n"
      "PXI_Trig0 = \"dynamic\"\r\n"
      "PXI_Trig1 = \"dynamic\"\r\n"
      "PXI_Trig2 = \"dynamic\"\r\n"
      "PXI_Trig3 = \"dynamic\"\r\n"
      "PXI_Trig4 = \"dynamic\"\r\n"
      "PXI_Trig5 = \"dynamic\"\r\n"
      "PXI_Trig6 = \"dynamic\"\r\n"
      "PXI_Trig7 = \"dynamic\"\r\n"
      "\r\n"
      "[Chassis1TriggerBus2Reservations]\r\n"
      "PXI_Trig0 = \"dynamic\"\r\n"
      "PXI_Trig1 = \"dynamic\"\r\n"
      "PXI_Trig2 = \"dynamic\"\r\n"
      "PXI_Trig3 = \"dynamic\"\r\n"
      "PXI_Trig4 = \"dynamic\"\r\n"
      "PXI_Trig5 = \"dynamic\"\r\n"
      "PXI_Trig6 = \"dynamic\"\r\n"
      "PXI_Trig7 = \"dynamic\"\r\n"
      "\r\n",
      PxiIdent());
  // Because attribute 0 is 1, each session also asks for attribute 3. The profile's 0xFF is
  // reported as 255.
  EXPECT_EQ(
      "initPXIEx(-1, 0, status=0) -> status=0\n"
      "nKOPXIINIT100_openPXISession(status=0) -> session=1 status=0\n"
      "nKOPXIINIT100_getChassisU32Attribute(1, 1, 0, status=0) -> value=1 status=0\n"
      "nKOPXIINIT100_getChassisU32Attribute(1, 1, 3, status=0) -> value=255 status=0\n"
      "nKOPXIINIT100_closePXISession(1)\n"
      "nKOPXIINIT100_openPXISession(status=0) -> session=1 status=0\n"
      "nKOPXIINIT100_getChassisU32Attribute(1, 1, 0, status=0) -> value=1 status=0\n"
      "nKOPXIINIT100_getChassisU32Attribute(1, 1, 3, status=0) -> value=255 status=0\n"
      "nKOPXIINIT100_closePXISession(1)\n"
      "ReloadStaticTriggerPropertiesFromPxiIdent() -> 0\n",
      Journal());
}

// Covers a chassis whose bridge changes between two passes. Chassis are matched by their bridge
// key, so the same model with the same number behind 1C becomes a second chassis object and does
// not update the first.
TEST_F(PassScenario, AChassisMovedBehindAnotherBridge) {
  machine_.PutProfile("[Chassis 1]\r\n0 = 0\r\n");
  PutChassisDescription("tw1018.ini", kVendor, "TW-1018", "1");
  BridgeTree({"1E,null"});
  PutPxisys(Pxisys("1", PxisysChassis(1, "TW-1018", "1e", "1")));
  ASSERT_EQ(0, Run());

  // The chassis's cable now goes to the bridge at 1C: the bridge synchronization has built the
  // new tree, and the PXI software stack has rewritten pxisys.ini.
  DropBridgeTree();
  // Objects 2 and 3 are gone, and the new bridges get ids 6 and 7. The tree has no bridge 1E any
  // more, but the old chassis still has the key 1E,null, so the pass itself adds a bridge for that
  // key under the new root. It comes last, as object 0A, after the new chassis 8 and its trigger
  // bus 9.
  BridgeTree({"1C,null"});
  PutPxisys(Pxisys("1", PxisysChassis(1, "TW-1018", "1c", "1")));
  kopxistack::ClearJournal();
  EXPECT_EQ(0, Run());
  // A new chassis behind 1C takes the file's values; the old one keeps its number and key and
  // stays unconfirmed. Coming first in the chassis list, it is the one that pxiident.ini names.
  EXPECT_EQ(
      "objects 8\n"
      "object {00000001-0000-0000-7A76-73686F737400} PxiSystem\n"
      "  0x58C00016 u32 0\n"
      "  0x5AC00009 i32 1\n"
      "  0x5AC0000E i32 1\n"
      "  0x5AC00011 i32 1\n"
      "  0xB8C0000B string \"PXI System (Unidentified)\"\n"
      "  0xB8C00013 string \"Unidentified\"\n"
      "  0xEEC0000C refs [{00000006-0000-0000-7A76-73686F737400}]\n"
      "  0xEEC00017 refs [{00000004-0000-0000-7A76-73686F737400} "
      "{00000008-0000-0000-7A76-73686F737400}]\n"
      "object {00000004-0000-0000-7A76-73686F737400} Chassis\n"
      "  0x58C0000A u32 1\n"
      "  0x58C0000B u32 3\n"
      "  0x58C00016 u32 2\n"
      "  0x5AC00019 i32 -1\n"
      "  0xB8C00009 string \"added by PXIe\"\n"
      "  0xB8C0000C string \"1E,null\"\n"
      "  0xB8C00012 string \"1,2,3,4\"\n"
      "  0xB8C00013 string \"1\"\n"
      "  0xB8C00015 string \"\"\n"
      "  0xB8C00017 string \"TW-1018\"\n"
      "  0xB8C00018 string \"Tarnwick Systems\"\n"
      "  0xEEC00008 refs [{00000005-0000-0000-7A76-73686F737400}]\n"
      "object {00000005-0000-0000-7A76-73686F737400} TriggerBus\n"
      "  0x58C00008 u32 1\n"
      "  0xB8C0000A string \"1,2,3,4\"\n"
      "  0xE2C04009 u32[] [0 0 0 0 0 0 0 0]\n"
      "object {00000006-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00017 u32 1543\n"
      "  0xB8C00016 string \"null\"\n"
      "  0xEEC0000C refs [{00000007-0000-0000-7A76-73686F737400} "
      "{0000000A-0000-0000-7A76-73686F737400}]\n"
      "  0xEEC001A4 refs [{00000001-0000-0000-7A76-73686F737400}]\n"
      "object {00000007-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00017 u32 1799\n"
      "  0xB8C00016 string \"1C,null\"\n"
      "  0xEEC001A4 refs [{00000006-0000-0000-7A76-73686F737400}]\n"
      "object {00000008-0000-0000-7A76-73686F737400} Chassis\n"
      "  0x58C0000A u32 1\n"
      "  0x58C0000B u32 1\n"
      "  0x58C00016 u32 2\n"
      "  0x5AC00019 i32 -1\n"
      "  0xB8C00009 string \"added by PXIe\"\n"
      "  0xB8C0000C string \"1C,null\"\n"
      "  0xB8C00012 string \"1,2,3,4\"\n"
      "  0xB8C00013 string \"1\"\n"
      "  0xB8C00015 string \"\"\n"
      "  0xB8C00017 string \"TW-1018\"\n"
      "  0xB8C00018 string \"Tarnwick Systems\"\n"
      "  0xEEC00008 refs [{00000009-0000-0000-7A76-73686F737400}]\n"
      "object {00000009-0000-0000-7A76-73686F737400} TriggerBus\n"
      "  0x58C00008 u32 1\n"
      "  0xB8C0000A string \"1,2,3,4\"\n"
      "  0xE2C04009 u32[] [0 0 0 0 0 0 0 0]\n"
      "object {0000000A-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00013 u32 4294967295\n"
      "  0x58C00014 u32 4294967295\n"
      "  0x58C00017 u32 1028\n"
      "  0x5AC00009 i32 1\n"
      "  0x5AC0000E i32 0\n"
      "  0x5AC00011 i32 1\n"
      "  0xB8C0000B string \"Bridge created by insertBridge\"\n"
      "  0xB8C00016 string \"1E,null\"\n"
      "  0xEEC001A4 refs [{00000006-0000-0000-7A76-73686F737400}]\n",
      db().Dump());
  // Both chassis have the number 1 and section names are built from the number, so there is room
  // for one [Chassis1] only. Swapping the order of the two in the chassis list would change
  // EntryBridgeSlotPath to 1C.
  EXPECT_EQ(
      "[Chassis1]\r\n"
      "Vendor = \"Tarnwick Systems\"\r\n"
      "Model = \"TW-1018\"\r\n"
      "EntryBridgeSlotPath = \"1E\"\r\n"
      "TriggerBusList = \"1\"\r\n"
      "SupportsRouting = \"false\"\r\n"
      "\r\n"
      "[Chassis1TriggerBus1Reservations]\r\n"
      "PXI_Trig0 = \"dynamic\"\r\n"
      "PXI_Trig1 = \"dynamic\"\r\n"
      "PXI_Trig2 = \"dynamic\"\r\n"
      "PXI_Trig3 = \"dynamic\"\r\n"
      "PXI_Trig4 = \"dynamic\"\r\n"
      "PXI_Trig5 = \"dynamic\"\r\n"
      "PXI_Trig6 = \"dynamic\"\r\n"
      "PXI_Trig7 = \"dynamic\"\r\n"
      "\r\n",
      PxiIdent());
  EXPECT_EQ(
      "initPXIEx(-1, 0, status=0) -> status=0\n"
      "nKOPXIINIT100_openPXISession(status=0) -> session=1 status=0\n"
      "nKOPXIINIT100_getChassisU32Attribute(1, 1, 0, status=0) -> value=0 status=0\n"
      "nKOPXIINIT100_closePXISession(1)\n"
      "nKOPXIINIT100_openPXISession(status=0) -> session=1 status=0\n"
      "nKOPXIINIT100_getChassisU32Attribute(1, 1, 0, status=0) -> value=0 status=0\n"
      "nKOPXIINIT100_closePXISession(1)\n"
      "ReloadStaticTriggerPropertiesFromPxiIdent() -> 0\n",
      Journal());
}

// Chassis number 1 appears in both files. The values from pxiesys.ini win: they fill chassis
// object 5, while object 4, made for the PXI bridge 1E, gets neither number nor model from
// pxisys.ini.
TEST_F(PassScenario, APxiExpressChassisIsLeftToItsOwnFile) {
  machine_.PutProfile("[Chassis 1]\r\n0 = 0\r\n");
  BridgeTree({"1E,null"});
  // Slot 1 leaves out some keys to pin the defaults: the missing ModelInstance is expected as
  // 4294967295, the missing model and vendor as empty strings, and the controller link widths 3
  // and 4 as 0. Slot 2 gives ModelInstance = 0, which must stay distinct from the missing one. No
  // key in this file names a bridge, so the chassis gets an empty slot path key.
  PutPxiesys(
      "[System]\r\nChassisList = 1\r\n"
      "[Chassis1]\r\nVendor = Tarnwick Systems\r\nModel = TW-1085e\r\nSerialNumber = SN-0042\r\n"
      "SlotList = 1,2\r\nTriggerBusList = 1\r\n"
      "[Chassis1TriggerBus1]\r\nSlotList = 1,2\r\n"
      "[Chassis1Slot1]\r\nSlotType = PXIeSystemSlot2Link\r\nControllerModuleStyle = Extender\r\n"
      "SystemSlotLinkWidth1 = 4\r\nSystemSlotLinkWidth2 = 4\r\nSystemSlotLinkWidth3 = 0\r\n"
      "SystemSlotLinkWidth4 = 0\r\nControllerModuleLinkWidth1 = 4\r\n"
      "ControllerModuleLinkWidth2 = 1\r\n"
      "[Chassis1Slot2]\r\nSlotType = PXIePeripheralSlot\r\nModel = Quillon DAQ-6\r\n"
      "Vendor = Quillon\r\nModelInstance = 0\r\nSystemSlotLinkOrigin1 = 1\r\n"
      "SystemSlotLinkOrigin2 = 0\r\nPeripheralSlotLinkWidth1 = 4\r\n"
      "PeripheralSlotLinkWidth2 = 0\r\n");
  // The PXI software stack describes the same chassis in pxisys.ini too, on two bus segments.
  PutPxisys(Pxisys("1", PxisysChassis(1, "TW-1085e", "1e", "1", true)));

  EXPECT_EQ(0, Run());
  // The number 4294967295 on object 4 is -1 stored unsigned and means that no number was assigned.
  // The pxisys.ini entry is not ignored altogether: its second bus segment still makes the pass
  // add the bridge 0A,1E,null, object 9, below the bridge 1E.
  EXPECT_EQ(
      "objects 9\n"
      "object {00000001-0000-0000-7A76-73686F737400} PxiSystem\n"
      "  0x58C00016 u32 0\n"
      "  0x5AC00009 i32 1\n"
      "  0x5AC0000E i32 1\n"
      "  0x5AC00011 i32 1\n"
      "  0xB8C0000B string \"PXI System (Unidentified)\"\n"
      "  0xB8C00013 string \"Unidentified\"\n"
      "  0xEEC0000C refs [{00000002-0000-0000-7A76-73686F737400}]\n"
      "  0xEEC00017 refs [{00000004-0000-0000-7A76-73686F737400} "
      "{00000005-0000-0000-7A76-73686F737400}]\n"
      "object {00000002-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00017 u32 1543\n"
      "  0xB8C00016 string \"null\"\n"
      "  0xEEC0000C refs [{00000003-0000-0000-7A76-73686F737400}]\n"
      "  0xEEC001A4 refs [{00000001-0000-0000-7A76-73686F737400}]\n"
      "object {00000003-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00017 u32 1799\n"
      "  0xB8C00016 string \"1E,null\"\n"
      "  0xEEC0000C refs [{00000009-0000-0000-7A76-73686F737400}]\n"
      "  0xEEC001A4 refs [{00000002-0000-0000-7A76-73686F737400}]\n"
      "object {00000004-0000-0000-7A76-73686F737400} Chassis\n"
      "  0x58C0000A u32 4294967295\n"
      "  0x58C0000B u32 3\n"
      "  0x58C00016 u32 2\n"
      "  0x5AC00019 i32 -1\n"
      "  0xB8C00009 string \"added by PXIe\"\n"
      "  0xB8C0000C string \"1E,null\"\n"
      "  0xB8C00015 string \"\"\n"
      "object {00000005-0000-0000-7A76-73686F737400} Chassis\n"
      "  0x58C0000A u32 1\n"
      "  0x58C0000B u32 4\n"
      "  0x5AC00019 i32 -1\n"
      "  0xB8C0000C string \"\"\n"
      "  0xB8C00012 string \"1,2\"\n"
      "  0xB8C00017 string \"TW-1085e\"\n"
      "  0xB8C00018 string \"Tarnwick Systems\"\n"
      "  0xB8C0001B string \"SN-0042\"\n"
      "  0xEEC00008 refs [{00000006-0000-0000-7A76-73686F737400}]\n"
      "  0xEEC0001C refs [{00000007-0000-0000-7A76-73686F737400} "
      "{00000008-0000-0000-7A76-73686F737400}]\n"
      "object {00000006-0000-0000-7A76-73686F737400} TriggerBus\n"
      "  0x58C00008 u32 1\n"
      "  0xB8C0000A string \"1,2\"\n"
      "  0xE2C04009 u32[] [0 0 0 0 0 0 0 0]\n"
      "object {00000007-0000-0000-7A76-73686F737400} SystemSlot\n"
      "  0x58C00008 u32 1\n"
      "  0x58C00009 u32 1\n"
      "  0x58C0000A u32 1\n"
      "  0x58C0000D u32 4294967295\n"
      "  0x58C0000E u32 4\n"
      "  0x58C0000F u32 4\n"
      "  0x58C00010 u32 0\n"
      "  0x58C00011 u32 0\n"
      "  0x58C00012 u32 4\n"
      "  0x58C00013 u32 1\n"
      "  0x58C00014 u32 0\n"
      "  0x58C00015 u32 0\n"
      "  0x58C00016 u32 2\n"
      "  0xB8C0000B string \"\"\n"
      "  0xB8C0000C string \"\"\n"
      "object {00000008-0000-0000-7A76-73686F737400} PeripheralSlot\n"
      "  0x58C00008 u32 1\n"
      "  0x58C00009 u32 2\n"
      "  0x58C0000A u32 3\n"
      "  0x58C0000D u32 0\n"
      "  0x58C0000E u32 1\n"
      "  0x58C0000F u32 0\n"
      "  0x58C00010 u32 4\n"
      "  0x58C00011 u32 0\n"
      "  0x58C00012 u32 0\n"
      "  0x58C00013 u32 0\n"
      "  0xB8C0000B string \"Quillon DAQ-6\"\n"
      "  0xB8C0000C string \"Quillon\"\n"
      "object {00000009-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00013 u32 4294967295\n"
      "  0x58C00014 u32 4294967295\n"
      "  0x58C00017 u32 514\n"
      "  0x5AC00009 i32 1\n"
      "  0x5AC0000E i32 0\n"
      "  0x5AC00011 i32 1\n"
      "  0xB8C0000B string \"Bridge created by insertBridge\"\n"
      "  0xB8C00016 string \"0A,1E,null\"\n"
      "  0xEEC001A4 refs [{00000003-0000-0000-7A76-73686F737400}]\n",
      db().Dump());
  // Optional lines follow the chassis's values: the serial number is written because it is set,
  // and EntryBridgeSlotPath is left out because the slot path key is empty. The chassis without a
  // number gets no section.
  EXPECT_EQ(
      "[Chassis1]\r\n"
      "Vendor = \"Tarnwick Systems\"\r\n"
      "Model = \"TW-1085e\"\r\n"
      "SerialNumber = \"SN-0042\"\r\n"
      "TriggerBusList = \"1\"\r\n"
      "SupportsRouting = \"false\"\r\n"
      "\r\n"
      "[Chassis1TriggerBus1Reservations]\r\n"
      "PXI_Trig0 = \"dynamic\"\r\n"
      "PXI_Trig1 = \"dynamic\"\r\n"
      "PXI_Trig2 = \"dynamic\"\r\n"
      "PXI_Trig3 = \"dynamic\"\r\n"
      "PXI_Trig4 = \"dynamic\"\r\n"
      "PXI_Trig5 = \"dynamic\"\r\n"
      "PXI_Trig6 = \"dynamic\"\r\n"
      "PXI_Trig7 = \"dynamic\"\r\n"
      "\r\n",
      PxiIdent());
  EXPECT_EQ(
      "initPXIEx(-1, 0, status=0) -> status=0\n"
      "nKOPXIINIT100_openPXISession(status=0) -> session=1 status=0\n"
      "nKOPXIINIT100_getChassisU32Attribute(1, 1, 0, status=0) -> value=0 status=0\n"
      "nKOPXIINIT100_closePXISession(1)\n"
      "nKOPXIINIT100_openPXISession(status=0) -> session=1 status=0\n"
      "nKOPXIINIT100_getChassisU32Attribute(1, 1, 0, status=0) -> value=0 status=0\n"
      "nKOPXIINIT100_closePXISession(1)\n"
      "ReloadStaticTriggerPropertiesFromPxiIdent() -> 0\n",
      Journal());
}

// Shared layout for the tests in which the controller has a place in the bridge tree. The fixture
// does not name the controller; each test calls SetController before Run, so that the same tree
// can be tried with different controllers.
class PassController : public PassScenario {
 protected:
  // The controller sits at 0F,1E,null behind its own PXI bridge 1E; chassis 1 is behind the
  // PXI bridge 1C.
  void SetUp() override {
    // The base class has to run first: it creates the system object and sets the PXI directory,
    // which the bridge tree and the chassis description below depend on.
    PassScenario::SetUp();
    machine_.PutProfile("[Chassis 1]\r\n0 = 0\r\n");
    PutChassisDescription("tw1018.ini", kVendor, "TW-1018", "1");
    tComPtr<IzvsObject> root = BridgeTree({"1E,null", "1C,null"});
    // Child 0 is the bridge 1E, because it is the first key given to BridgeTree. The bridge added
    // below it has only the present flag, so it does not count as a PXI bridge. Ids at this point:
    // root 2, 1E 3, 1C 4 and 0F,1E 5.
    tComPtr<IzvsObject> entry = ZvsGetReferenceArray(root.get(), kAttrChildren).at(0);
    AddBridge(entry.get(), "0F,1E,null", kBridgeFlagPresent);
    PutPxisys(Pxisys("1", PxisysChassis(1, "TW-1018", "1c", "1")));
  }
};

// With a named controller model, the controller gets a chassis of its own at its slot path, and
// the one first made for the bridge in front of it is removed.
TEST_F(PassController, TheControllersChassisIsSettled) {
  SetController("KX-8840", "Kestrel", "0F,1E,null");
  EXPECT_EQ(0, Run());
  // The gap at id 6 is the chassis made for the bridge 1E and dropped again. Object 9 takes its
  // place with the controller's key 0F,1E,null, flags 1, no number and the origin "Unidentified".
  // The bridges 1E and 1C started with equal flags but end at 1285 (0x505) and 1799 (0x707), so
  // the pass treats the bridge of a chassis from the file differently.
  EXPECT_EQ(
      "objects 8\n"
      "object {00000001-0000-0000-7A76-73686F737400} PxiSystem\n"
      "  0x58C00016 u32 0\n"
      "  0x5AC00009 i32 1\n"
      "  0x5AC0000E i32 1\n"
      "  0x5AC00011 i32 1\n"
      "  0xB8C0000B string \"PXI System (Unidentified)\"\n"
      "  0xB8C00013 string \"KX-8840\"\n"
      "  0xB8C00014 string \"Kestrel\"\n"
      "  0xB8C00018 string \"0F,1E,null\"\n"
      "  0xEEC0000C refs [{00000002-0000-0000-7A76-73686F737400}]\n"
      "  0xEEC00017 refs [{00000007-0000-0000-7A76-73686F737400} "
      "{00000009-0000-0000-7A76-73686F737400}]\n"
      "object {00000002-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00017 u32 1543\n"
      "  0xB8C00016 string \"null\"\n"
      "  0xEEC0000C refs [{00000003-0000-0000-7A76-73686F737400} "
      "{00000004-0000-0000-7A76-73686F737400}]\n"
      "  0xEEC001A4 refs [{00000001-0000-0000-7A76-73686F737400}]\n"
      "object {00000003-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00017 u32 1285\n"
      "  0xB8C00016 string \"1E,null\"\n"
      "  0xEEC0000C refs [{00000005-0000-0000-7A76-73686F737400}]\n"
      "  0xEEC001A4 refs [{00000002-0000-0000-7A76-73686F737400}]\n"
      "object {00000004-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00017 u32 1799\n"
      "  0xB8C00016 string \"1C,null\"\n"
      "  0xEEC001A4 refs [{00000002-0000-0000-7A76-73686F737400}]\n"
      "object {00000005-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00017 u32 1\n"
      "  0xB8C00016 string \"0F,1E,null\"\n"
      "  0xEEC001A4 refs [{00000003-0000-0000-7A76-73686F737400}]\n"
      "object {00000007-0000-0000-7A76-73686F737400} Chassis\n"
      "  0x58C0000A u32 1\n"
      "  0x58C0000B u32 1\n"
      "  0x58C00016 u32 2\n"
      "  0x5AC00019 i32 -1\n"
      "  0xB8C00009 string \"added by PXIe\"\n"
      "  0xB8C0000C string \"1C,null\"\n"
      "  0xB8C00012 string \"1,2,3,4\"\n"
      "  0xB8C00013 string \"1\"\n"
      "  0xB8C00015 string \"\"\n"
      "  0xB8C00017 string \"TW-1018\"\n"
      "  0xB8C00018 string \"Tarnwick Systems\"\n"
      "  0xEEC00008 refs [{00000008-0000-0000-7A76-73686F737400}]\n"
      "object {00000008-0000-0000-7A76-73686F737400} TriggerBus\n"
      "  0x58C00008 u32 1\n"
      "  0xB8C0000A string \"1,2,3,4\"\n"
      "  0xE2C04009 u32[] [0 0 0 0 0 0 0 0]\n"
      "object {00000009-0000-0000-7A76-73686F737400} Chassis\n"
      "  0x58C0000A u32 4294967295\n"
      "  0x58C0000B u32 1\n"
      "  0x58C00016 u32 1\n"
      "  0xB8C00009 string \"Unidentified\"\n"
      "  0xB8C0000C string \"0F,1E,null\"\n"
      "  0xB8C00014 string \"\"\n"
      "  0xB8C00015 string \"\"\n",
      db().Dump());
  // The controller's section comes before the chassis, and its path is again written without
  // ",null". The controller's own chassis has no number and therefore no [Chassis] section.
  EXPECT_EQ(
      "[Controller]\r\n"
      "Vendor = \"Kestrel\"\r\n"
      "Model = \"KX-8840\"\r\n"
      "EntryBridgeSlotPath = \"0F,1E\"\r\n"
      "\r\n"
      "[Chassis1]\r\n"
      "Vendor = \"Tarnwick Systems\"\r\n"
      "Model = \"TW-1018\"\r\n"
      "EntryBridgeSlotPath = \"1C\"\r\n"
      "TriggerBusList = \"1\"\r\n"
      "SupportsRouting = \"false\"\r\n"
      "\r\n"
      "[Chassis1TriggerBus1Reservations]\r\n"
      "PXI_Trig0 = \"dynamic\"\r\n"
      "PXI_Trig1 = \"dynamic\"\r\n"
      "PXI_Trig2 = \"dynamic\"\r\n"
      "PXI_Trig3 = \"dynamic\"\r\n"
      "PXI_Trig4 = \"dynamic\"\r\n"
      "PXI_Trig5 = \"dynamic\"\r\n"
      "PXI_Trig6 = \"dynamic\"\r\n"
      "PXI_Trig7 = \"dynamic\"\r\n"
      "\r\n",
      PxiIdent());
  EXPECT_EQ(
      "initPXIEx(-1, 0, status=0) -> status=0\n"
      "nKOPXIINIT100_openPXISession(status=0) -> session=1 status=0\n"
      "nKOPXIINIT100_getChassisU32Attribute(1, 1, 0, status=0) -> value=0 status=0\n"
      "nKOPXIINIT100_closePXISession(1)\n"
      "nKOPXIINIT100_openPXISession(status=0) -> session=1 status=0\n"
      "nKOPXIINIT100_getChassisU32Attribute(1, 1, 0, status=0) -> value=0 status=0\n"
      "nKOPXIINIT100_closePXISession(1)\n"
      "ReloadStaticTriggerPropertiesFromPxiIdent() -> 0\n",
      Journal());
}

// The same tree as in TheControllersChassisIsSettled with another model text. For "External PC"
// the pass neither removes the chassis behind 1E nor makes one at 0F,1E,null, although the
// controller's slot path is set.
TEST_F(PassController, AnExternalPcKeepsEveryChassis) {
  SetController("External PC", "", "0F,1E,null");
  EXPECT_EQ(0, Run());
  // Ids 6 to 8 follow without a gap, which shows that no chassis was created and dropped on the
  // way. Object 6, behind 1E, stays unconfirmed with flags 3 and without a number.
  EXPECT_EQ(
      "objects 8\n"
      "object {00000001-0000-0000-7A76-73686F737400} PxiSystem\n"
      "  0x58C00016 u32 0\n"
      "  0x5AC00009 i32 1\n"
      "  0x5AC0000E i32 1\n"
      "  0x5AC00011 i32 1\n"
      "  0xB8C0000B string \"PXI System (Unidentified)\"\n"
      "  0xB8C00013 string \"External PC\"\n"
      "  0xB8C00014 string \"\"\n"
      "  0xB8C00018 string \"0F,1E,null\"\n"
      "  0xEEC0000C refs [{00000002-0000-0000-7A76-73686F737400}]\n"
      "  0xEEC00017 refs [{00000006-0000-0000-7A76-73686F737400} "
      "{00000007-0000-0000-7A76-73686F737400}]\n"
      "object {00000002-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00017 u32 1543\n"
      "  0xB8C00016 string \"null\"\n"
      "  0xEEC0000C refs [{00000003-0000-0000-7A76-73686F737400} "
      "{00000004-0000-0000-7A76-73686F737400}]\n"
      "  0xEEC001A4 refs [{00000001-0000-0000-7A76-73686F737400}]\n"
      "object {00000003-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00017 u32 1285\n"
      "  0xB8C00016 string \"1E,null\"\n"
      "  0xEEC0000C refs [{00000005-0000-0000-7A76-73686F737400}]\n"
      "  0xEEC001A4 refs [{00000002-0000-0000-7A76-73686F737400}]\n"
      "object {00000004-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00017 u32 1799\n"
      "  0xB8C00016 string \"1C,null\"\n"
      "  0xEEC001A4 refs [{00000002-0000-0000-7A76-73686F737400}]\n"
      "object {00000005-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00017 u32 1\n"
      "  0xB8C00016 string \"0F,1E,null\"\n"
      "  0xEEC001A4 refs [{00000003-0000-0000-7A76-73686F737400}]\n"
      "object {00000006-0000-0000-7A76-73686F737400} Chassis\n"
      "  0x58C0000A u32 4294967295\n"
      "  0x58C0000B u32 3\n"
      "  0x58C00016 u32 2\n"
      "  0x5AC00019 i32 -1\n"
      "  0xB8C00009 string \"added by PXIe\"\n"
      "  0xB8C0000C string \"1E,null\"\n"
      "  0xB8C00015 string \"\"\n"
      "object {00000007-0000-0000-7A76-73686F737400} Chassis\n"
      "  0x58C0000A u32 1\n"
      "  0x58C0000B u32 1\n"
      "  0x58C00016 u32 2\n"
      "  0x5AC00019 i32 -1\n"
      "  0xB8C00009 string \"added by PXIe\"\n"
      "  0xB8C0000C string \"1C,null\"\n"
      "  0xB8C00012 string \"1,2,3,4\"\n"
      "  0xB8C00013 string \"1\"\n"
      "  0xB8C00015 string \"\"\n"
      "  0xB8C00017 string \"TW-1018\"\n"
      "  0xB8C00018 string \"Tarnwick Systems\"\n"
      "  0xEEC00008 refs [{00000008-0000-0000-7A76-73686F737400}]\n"
      "object {00000008-0000-0000-7A76-73686F737400} TriggerBus\n"
      "  0x58C00008 u32 1\n"
      "  0xB8C0000A string \"1,2,3,4\"\n"
      "  0xE2C04009 u32[] [0 0 0 0 0 0 0 0]\n",
      db().Dump());
  // There is no [Controller] section this time, even though a model and a slot path are set on the
  // system object.
  EXPECT_EQ(
      "[Chassis1]\r\n"
      "Vendor = \"Tarnwick Systems\"\r\n"
      "Model = \"TW-1018\"\r\n"
      "EntryBridgeSlotPath = \"1C\"\r\n"
      "TriggerBusList = \"1\"\r\n"
      "SupportsRouting = \"false\"\r\n"
      "\r\n"
      "[Chassis1TriggerBus1Reservations]\r\n"
      "PXI_Trig0 = \"dynamic\"\r\n"
      "PXI_Trig1 = \"dynamic\"\r\n"
      "PXI_Trig2 = \"dynamic\"\r\n"
      "PXI_Trig3 = \"dynamic\"\r\n"
      "PXI_Trig4 = \"dynamic\"\r\n"
      "PXI_Trig5 = \"dynamic\"\r\n"
      "PXI_Trig6 = \"dynamic\"\r\n"
      "PXI_Trig7 = \"dynamic\"\r\n"
      "\r\n",
      PxiIdent());
  // Only chassis 1 is asked about. The chassis behind 1E has no number, and the library's queries
  // go by chassis number.
  EXPECT_EQ(
      "initPXIEx(-1, 0, status=0) -> status=0\n"
      "nKOPXIINIT100_openPXISession(status=0) -> session=1 status=0\n"
      "nKOPXIINIT100_getChassisU32Attribute(1, 1, 0, status=0) -> value=0 status=0\n"
      "nKOPXIINIT100_closePXISession(1)\n"
      "nKOPXIINIT100_openPXISession(status=0) -> session=1 status=0\n"
      "nKOPXIINIT100_getChassisU32Attribute(1, 1, 0, status=0) -> value=0 status=0\n"
      "nKOPXIINIT100_closePXISession(1)\n"
      "ReloadStaticTriggerPropertiesFromPxiIdent() -> 0\n",
      Journal());
}

TEST_F(PassScenario, AFailedExchangeFailsThePassButKeepsWhatItWrote) {
  // Without the resource manager library the trigger settings cannot be reloaded.
  machine_.PutProfile("[Chassis 1]\r\n0 = 0\r\n[Faults]\r\nMissingLibraries = kopxirmu.dll\r\n");
  // Apart from the missing library the setup equals APxisysChassisBehindBridge1E, so the database
  // and pxiident.ini must come out the same as there. The differences are the result, the journal
  // and the recorded reload result.
  PutChassisDescription("tw1018.ini", kVendor, "TW-1018", "1");
  BridgeTree({"1E,null"});
  PutPxisys(Pxisys("1", PxisysChassis(1, "TW-1018", "1e", "1")));
  EXPECT_EQ(kChassisSyncErrIdentification, Run());
  EXPECT_EQ(
      "objects 5\n"
      "object {00000001-0000-0000-7A76-73686F737400} PxiSystem\n"
      "  0x58C00016 u32 0\n"
      "  0x5AC00009 i32 1\n"
      "  0x5AC0000E i32 1\n"
      "  0x5AC00011 i32 1\n"
      "  0xB8C0000B string \"PXI System (Unidentified)\"\n"
      "  0xB8C00013 string \"Unidentified\"\n"
      "  0xEEC0000C refs [{00000002-0000-0000-7A76-73686F737400}]\n"
      "  0xEEC00017 refs [{00000004-0000-0000-7A76-73686F737400}]\n"
      "object {00000002-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00017 u32 1543\n"
      "  0xB8C00016 string \"null\"\n"
      "  0xEEC0000C refs [{00000003-0000-0000-7A76-73686F737400}]\n"
      "  0xEEC001A4 refs [{00000001-0000-0000-7A76-73686F737400}]\n"
      "object {00000003-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00017 u32 1799\n"
      "  0xB8C00016 string \"1E,null\"\n"
      "  0xEEC001A4 refs [{00000002-0000-0000-7A76-73686F737400}]\n"
      "object {00000004-0000-0000-7A76-73686F737400} Chassis\n"
      "  0x58C0000A u32 1\n"
      "  0x58C0000B u32 1\n"
      "  0x58C00016 u32 2\n"
      "  0x5AC00019 i32 -1\n"
      "  0xB8C00009 string \"added by PXIe\"\n"
      "  0xB8C0000C string \"1E,null\"\n"
      "  0xB8C00012 string \"1,2,3,4\"\n"
      "  0xB8C00013 string \"1\"\n"
      "  0xB8C00015 string \"\"\n"
      "  0xB8C00017 string \"TW-1018\"\n"
      "  0xB8C00018 string \"Tarnwick Systems\"\n"
      "  0xEEC00008 refs [{00000005-0000-0000-7A76-73686F737400}]\n"
      "object {00000005-0000-0000-7A76-73686F737400} TriggerBus\n"
      "  0x58C00008 u32 1\n"
      "  0xB8C0000A string \"1,2,3,4\"\n"
      "  0xE2C04009 u32[] [0 0 0 0 0 0 0 0]\n",
      db().Dump());
  EXPECT_EQ(
      "[Chassis1]\r\n"
      "Vendor = \"Tarnwick Systems\"\r\n"
      "Model = \"TW-1018\"\r\n"
      "EntryBridgeSlotPath = \"1E\"\r\n"
      "TriggerBusList = \"1\"\r\n"
      "SupportsRouting = \"false\"\r\n"
      "\r\n"
      "[Chassis1TriggerBus1Reservations]\r\n"
      "PXI_Trig0 = \"dynamic\"\r\n"
      "PXI_Trig1 = \"dynamic\"\r\n"
      "PXI_Trig2 = \"dynamic\"\r\n"
      "PXI_Trig3 = \"dynamic\"\r\n"
      "PXI_Trig4 = \"dynamic\"\r\n"
      "PXI_Trig5 = \"dynamic\"\r\n"
      "PXI_Trig6 = \"dynamic\"\r\n"
      "PXI_Trig7 = \"dynamic\"\r\n"
      "\r\n",
      PxiIdent());
  // The same calls as in a successful pass up to the second closePXISession. The reload line is
  // absent because the library that would log it cannot be loaded.
  EXPECT_EQ(
      "initPXIEx(-1, 0, status=0) -> status=0\n"
      "nKOPXIINIT100_openPXISession(status=0) -> session=1 status=0\n"
      "nKOPXIINIT100_getChassisU32Attribute(1, 1, 0, status=0) -> value=0 status=0\n"
      "nKOPXIINIT100_closePXISession(1)\n"
      "nKOPXIINIT100_openPXISession(status=0) -> session=1 status=0\n"
      "nKOPXIINIT100_getChassisU32Attribute(1, 1, 0, status=0) -> value=0 status=0\n"
      "nKOPXIINIT100_closePXISession(1)\n",
      Journal());
  // The value is E_FAIL. The owner keeps this detailed result, while the pass itself returns the
  // general kChassisSyncErrIdentification.
  EXPECT_EQ(static_cast<int32_t>(0x80004005), owner_->lastTriggerReloadResult());
}

// An empty chassis list is no error: the pass returns 0, but it opens no session, writes no
// pxiident.ini and asks for no reload. Only the library's initialization is logged.
TEST_F(PassScenario, APxisysWithoutChassisLeavesPxiIdentAlone) {
  machine_.PutProfile("; the defaults\r\n");
  BridgeTree({"1E,null"});
  PutPxisys("[System]\r\nChassisList = \r\n");
  EXPECT_EQ(0, Run());
  // ReadBytes returns this text when the file cannot be opened, which keeps a file that was never
  // written apart from an empty one. It depends on TearDown having deleted the file of an earlier
  // test.
  EXPECT_EQ("<missing>", PxiIdent());
  EXPECT_EQ("initPXIEx(-1, 0, status=0) -> status=0\n", Journal());
}

// Returns ids and not interfaces, so a list taken before a pass can still be compared after its
// objects were removed. The order of the reference array is kept, which the direct comparison of
// two lists relies on.
std::vector<GUID> Ids(IzvsObject* object, uint32_t attr) {
  std::vector<GUID> ids;
  for (const tComPtr<IzvsObject>& item : ZvsGetReferenceArray(object, attr)) {
    ids.push_back(ZvsGetID(item.get()));
  }
  return ids;
}

// True if the two lists have no id in common, hence also when either is empty. The caller
// therefore checks the sizes after the pass first, so that a pass that merely lost its buses does
// not look like one that replaced them.
bool NoneShared(const std::vector<GUID>& a, const std::vector<GUID>& b) {
  for (const GUID& x : a) {
    for (const GUID& y : b) {
      if (SameGuid(x, y)) {
        return false;
      }
    }
  }
  return true;
}

// A vendor that differs from the file's, with the model unchanged, drops the trigger buses and
// bridges as a changed model does; the same vendor keeps them.
TEST_F(PassScenario, AChangedVendorAloneDropsTriggerBusesAndBridges) {
  // Key 0 set to 1 makes the chassis route triggers. Without it there would be no trigger bridges,
  // and that half of the test would have nothing to compare.
  machine_.PutProfile("[Chassis 1]\r\n0 = 1\r\n3 = 0xFF\r\n");
  PutChassisDescription("tw1018.ini", kVendor, "TW-1018", "1,2,3");
  BridgeTree({"1E,null"});
  PutPxisys(Pxisys("1", PxisysChassis(1, "TW-1018", "1e", "1,2,3")));
  ASSERT_EQ(0, Run());
  tComPtr<IzvsObject> chassis = ZvsGetReferenceArray(system(), kAttrSystemChassisList).at(0);
  // The unchanged vendor goes first, as a control: it shows that writing the attribute does not
  // cause a replacement by itself. The second round then starts from the original buses.
  for (const std::string& vendor : {std::string(kVendor), std::string("Quillon")}) {
    // Taken anew in each round, before the vendor is altered, so that each pass is compared with
    // the state directly before it.
    const std::vector<GUID> buses = Ids(chassis.get(), kAttrChassisTriggerBuses);
    const std::vector<GUID> bridges = Ids(chassis.get(), kAttrChassisTriggerBridges);
    // The change is made in the database while the file stays as it is. For the pass this is the
    // same difference as a new vendor in pxisys.ini, since it compares the stored value with the
    // file's.
    SetText(chassis.get(), kAttrChassisVendor, vendor);
    ASSERT_EQ(0, Run()) << vendor;
    const std::vector<GUID> busesAfter = Ids(chassis.get(), kAttrChassisTriggerBuses);
    const std::vector<GUID> bridgesAfter = Ids(chassis.get(), kAttrChassisTriggerBridges);
    ASSERT_EQ(3u, busesAfter.size()) << vendor;
    ASSERT_EQ(2u, bridgesAfter.size()) << vendor;
    const bool changed = vendor != kVendor;
    // Read together with the equality check on the buses below, this rules out a partial
    // replacement. If one of three buses were new, NoneShared would be false and fail the changed
    // round, and the lists would differ and fail the unchanged one.
    EXPECT_EQ(changed, NoneShared(buses, busesAfter)) << vendor;
    EXPECT_EQ(changed, NoneShared(bridges, bridgesAfter)) << vendor;
    EXPECT_EQ(!changed, buses == busesAfter) << vendor;
    // After either round the file's vendor is stored again, so "Quillon" does not survive the
    // pass.
    EXPECT_EQ(kVendor, NarrowFromHost(ZvsGetString(chassis.get(), kAttrChassisVendor))) << vendor;
  }
}

// In a single-box system the trigger buses that the pass creates start with every line static.
TEST_F(PassScenario, NewTriggerBusesOfASingleBoxSystemStartStatic) {
  machine_.PutProfile("[Chassis 1]\r\n0 = 0\r\n");
  PutChassisDescription("tw1018.ini", kVendor, "TW-1018", "1,2");
  // The setting is a file in the PXI directory and has to be there before Run. The other tests
  // here do not write it, and their new trigger buses start with eight zeros.
  machine_.Put(std::string(pass_test::kPxiDirectory) + "\\sbconfig.ini",
               "[SingleBoxSystem]\r\nConfigured = 1\r\n");
  BridgeTree({"1E,null"});
  PutPxisys(Pxisys("1", PxisysChassis(1, "TW-1018", "1e", "1,2")));
  ASSERT_EQ(0, Run());
  tComPtr<IzvsObject> chassis = ZvsGetReferenceArray(system(), kAttrSystemChassisList).at(0);
  const std::vector<tComPtr<IzvsObject>> buses =
      ZvsGetReferenceArray(chassis.get(), kAttrChassisTriggerBuses);
  ASSERT_EQ(2u, buses.size());
  for (const tComPtr<IzvsObject>& bus : buses) {
    // One entry for each of the eight trigger lines. Here 1 stands for static, where the other
    // scenarios have 0, written to pxiident.ini as "dynamic".
    EXPECT_EQ(std::vector<uint32_t>(8, 1u), ZvsGetU32Array(bus.get(), kAttrTriggerBusReservations));
  }
}

// The bridges that the pass makes for a path: failed writes of their values are passed over.
TEST_F(PassScenario, FailedWritesOnABridgeThePassMakesAreIgnored) {
  machine_.PutProfile("[Chassis 1]\r\n0 = 0\r\n");
  PutChassisDescription("tw1018.ini", kVendor, "TW-1018", "1");
  PutPxisys(Pxisys("1", PxisysChassis(1, "TW-1018", "1e", "1")));
  // No bridge tree: the first three signed writes are the new root bridge's marks.
  host_.faults().ResetCounters();
  // Calls are counted from 1, starting at the reset above, so the signed writes made during the
  // setup do not shift the numbers. Calls 1 to 3 fail and the fourth succeeds again.
  for (uint32_t n = 1; n <= 3; ++n) {
    host_.faults().FailCall("IzvsObject::SetI32", n, zvshost::Fault{});
  }
  EXPECT_EQ(0, Run());
  // The faults are cleared before the checks so that they cannot affect the reads that follow.
  host_.faults().Clear();
  // The tree began empty, so finding "null" with "1E,null" below it shows that the pass built the
  // whole path although the writes on the root failed. If either bridge were missing, at(0) would
  // throw and fail the test.
  tComPtr<IzvsObject> root = ZvsGetReferenceArray(system(), kAttrChildren).at(0);
  EXPECT_EQ("null", NarrowFromHost(ZvsGetString(root.get(), kAttrBridgeSlotPathKey)));
  tComPtr<IzvsObject> entry = ZvsGetReferenceArray(root.get(), kAttrChildren).at(0);
  EXPECT_EQ("1E,null", NarrowFromHost(ZvsGetString(entry.get(), kAttrBridgeSlotPathKey)));
  // The mark on the entry bridge is written after the three failed calls, so it arrives. This
  // shows that the failures on the root did not end the work on the rest of the path.
  EXPECT_EQ(1, static_cast<int32_t>(ZvsGetU32(entry.get(), kAttrMark09)));
  EXPECT_NE("<missing>", PxiIdent());
}

// Only a chassis whose flags are exactly 1 is taken for the controller's: an unconfirmed chassis
// of a PXI bridge at the controller's entry keeps what it is.
TEST_F(PassController, AnUnconfirmedPxiBridgeChassisAtTheEntryIsNotTheControllers) {
  // Goes down from the host bridge to 1E and on to the bridge at the controller's slot path,
  // 0F,1E,null. Each step takes child 0, following the order in which the fixture's SetUp added
  // them.
  tComPtr<IzvsObject> root = ZvsGetReferenceArray(system(), kAttrChildren).at(0);
  tComPtr<IzvsObject> bridge1E = ZvsGetReferenceArray(root.get(), kAttrChildren).at(0);
  tComPtr<IzvsObject> entry = ZvsGetReferenceArray(bridge1E.get(), kAttrChildren).at(0);
  // The write replaces the whole flag value, so the present flag has to be given again. With the
  // PXI flag the pass makes a chassis for this bridge, and that chassis has the same key as the
  // controller's entry.
  ZvsSetU32(entry.get(), kAttrBridgeFlags, kBridgeFlagPresent | kBridgeFlagPxi);
  SetController("KX-8840", "Kestrel", "0F,1E,null");
  EXPECT_EQ(0, Run());
  std::vector<std::string> found;
  for (const tComPtr<IzvsObject>& chassis :
       ZvsGetReferenceArray(system(), kAttrSystemChassisList)) {
    // Collects each chassis with the controller's key and skips the others in the list. Comparing
    // the whole vector afterwards also checks that there is exactly one, so a second chassis made
    // for the controller would fail the test.
    if (NarrowFromHost(ZvsGetString(chassis.get(), kAttrChassisSlotPathKey)) == "0F,1E,null") {
      found.push_back(std::to_string(ZvsGetU32(chassis.get(), kAttrChassisFlags)) + " " +
                      std::to_string(ZvsGetU32(chassis.get(), kAttrChassisReach)) + " " +
                      NarrowFromHost(ZvsGetString(chassis.get(), kAttrChassisOrigin)));
    }
  }
  // The parts are flags 3, reach 2 and the origin. A chassis settled as the controller's would
  // have flags 1, reach 1 and the origin "Unidentified", as object 9 has in
  // TheControllersChassisIsSettled.
  EXPECT_EQ(std::vector<std::string>{"3 2 added by PXIe"}, found);
}

}  // namespace
