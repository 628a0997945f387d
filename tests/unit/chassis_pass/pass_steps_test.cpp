// The steps of the chassis synchronization pass one by one, each checked on the whole database.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kopxistack/testkit.h"
#include "unit/chassis_pass/pass_fixture.h"

namespace {

using pass_test::tPassTest;

// Shared fixture for calling single steps of the expert directly. The steps pass an int32_t result
// by reference, so one call's outcome is the next call's input, and a test checks that value as
// well as the database. Tests that call only Run() never build this fixture's expert.
class PassSteps : public tPassTest {
 protected:
  // Builds the expert on the first call, not in SetUp, so a test can write its profile, Pxisys
  // text and objects before the constructor runs. Later calls return the same instance, so
  // consecutive steps of one test work on one expert.
  tChassisSynchronizationExpert& Expert() {
    if (!expert_) {
      expert_.reset(new tChassisSynchronizationExpert(owner_, configuration(), system_));
    }
    return *expert_;
  }
  // The expert was built from owner_, configuration() and system_, which belong to the base
  // fixture. It is released first because a member would otherwise live until the fixture's
  // destructor, after the base TearDown has already run.
  void TearDown() override {
    expert_.reset();
    tPassTest::TearDown();
  }

  // Null until Expert() is first called, and null again after TearDown.
  std::unique_ptr<tChassisSynchronizationExpert> expert_;
};

// ---- WalkBridgeTree, AddChassisForBridge, MarkChassisUnconfirmed

TEST_F(PassSteps, EveryPxiBridgeOfTheTreeGetsAChassisDepthFirst) {
  // In the dump below the present flag is 1 and the PXI flag is 256. The root has only the first
  // and gets no chassis. The last bridge, "0F,1C,null", has only the second and still counts, so
  // the PXI flag alone decides.
  tComPtr<IzvsObject> root = AddBridge(system(), "null", kBridgeFlagPresent);
  tComPtr<IzvsObject> b1e = AddBridge(root.get(), "1E,null", kBridgeFlagPresent | kBridgeFlagPxi);
  AddBridge(b1e.get(), "08,1E,null", kBridgeFlagPresent | kBridgeFlagPxi);
  tComPtr<IzvsObject> b1c = AddBridge(root.get(), "1C,null", kBridgeFlagPresent | kBridgeFlagPxi);
  AddBridge(b1c.get(), "0F,1C,null", kBridgeFlagPxi);
  // A chassis that is already there for the last PXI bridge is found, not made again.
  tComPtr<IzvsObject> known = AddChassis("0F,1C,null", 3, 0);
  // A marker text that shows what happens to a chassis that is found. In the dump object 7 keeps
  // its number 3, but its text 0xB8C00015 is empty, just as on the chassis newly made.
  SetText(known.get(), kAttrChassisText15, "was here");
  // A child of another class counts as having no flags.
  tComPtr<IzvsObject> slot = host_.Create(kClassSlot);
  LinkObjects(b1c.get(), slot.get(), false);

  // The steps read this value as well as write it: a failure already in it makes them do nothing,
  // so it has to start at 0.
  int32_t result = 0;
  Expert().WalkBridgeTree(system(), result);
  Expert().MarkChassisUnconfirmed(result);
  EXPECT_EQ(0, result);
  // Depth first: 08,1E comes before 1C.
  EXPECT_EQ(
      "objects 11\n"
      "object {00000001-0000-0000-7A76-73686F737400} PxiSystem\n"
      "  0x58C00016 u32 0\n"
      "  0x5AC00009 i32 1\n"
      "  0x5AC0000E i32 1\n"
      "  0x5AC00011 i32 1\n"
      "  0xB8C0000B string \"PXI System (Unidentified)\"\n"
      "  0xB8C00013 string \"Unidentified\"\n"
      "  0xEEC0000C refs [{00000002-0000-0000-7A76-73686F737400}]\n"
      "  0xEEC00017 refs [{00000007-0000-0000-7A76-73686F737400} "
      "{00000009-0000-0000-7A76-73686F737400} {0000000A-0000-0000-7A76-73686F737400} "
      "{0000000B-0000-0000-7A76-73686F737400}]\n"
      "object {00000002-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00017 u32 1\n"
      "  0xB8C00016 string \"null\"\n"
      "  0xEEC0000C refs [{00000003-0000-0000-7A76-73686F737400} "
      "{00000005-0000-0000-7A76-73686F737400}]\n"
      "  0xEEC001A4 refs [{00000001-0000-0000-7A76-73686F737400}]\n"
      "object {00000003-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00017 u32 257\n"
      "  0xB8C00016 string \"1E,null\"\n"
      "  0xEEC0000C refs [{00000004-0000-0000-7A76-73686F737400}]\n"
      "  0xEEC001A4 refs [{00000002-0000-0000-7A76-73686F737400}]\n"
      "object {00000004-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00017 u32 257\n"
      "  0xB8C00016 string \"08,1E,null\"\n"
      "  0xEEC001A4 refs [{00000003-0000-0000-7A76-73686F737400}]\n"
      "object {00000005-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00017 u32 257\n"
      "  0xB8C00016 string \"1C,null\"\n"
      "  0xEEC0000C refs [{00000006-0000-0000-7A76-73686F737400} "
      "{00000008-0000-0000-7A76-73686F737400}]\n"
      "  0xEEC001A4 refs [{00000002-0000-0000-7A76-73686F737400}]\n"
      "object {00000006-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00017 u32 256\n"
      "  0xB8C00016 string \"0F,1C,null\"\n"
      "  0xEEC001A4 refs [{00000005-0000-0000-7A76-73686F737400}]\n"
      "object {00000007-0000-0000-7A76-73686F737400} Chassis\n"
      "  0x58C0000A u32 3\n"
      "  0x58C0000B u32 2\n"
      "  0x58C00016 u32 2\n"
      "  0xB8C0000C string \"0F,1C,null\"\n"
      "  0xB8C00015 string \"\"\n"
      "object {00000008-0000-0000-7A76-73686F737400} Slot\n"
      "  0xEEC001A4 refs [{00000005-0000-0000-7A76-73686F737400}]\n"
      "object {00000009-0000-0000-7A76-73686F737400} Chassis\n"
      "  0x58C0000A u32 4294967295\n"
      "  0x58C0000B u32 3\n"
      "  0x58C00016 u32 2\n"
      "  0xB8C00009 string \"added by PXIe\"\n"
      "  0xB8C0000C string \"1E,null\"\n"
      "  0xB8C00015 string \"\"\n"
      "object {0000000A-0000-0000-7A76-73686F737400} Chassis\n"
      "  0x58C0000A u32 4294967295\n"
      "  0x58C0000B u32 3\n"
      "  0x58C00016 u32 2\n"
      "  0xB8C00009 string \"added by PXIe\"\n"
      "  0xB8C0000C string \"08,1E,null\"\n"
      "  0xB8C00015 string \"\"\n"
      "object {0000000B-0000-0000-7A76-73686F737400} Chassis\n"
      "  0x58C0000A u32 4294967295\n"
      "  0x58C0000B u32 3\n"
      "  0x58C00016 u32 2\n"
      "  0xB8C00009 string \"added by PXIe\"\n"
      "  0xB8C0000C string \"1C,null\"\n"
      "  0xB8C00015 string \"\"\n",
      db().Dump());
}

// The links form the loop 1E -> 08,1E -> 1E and a second loop through the root. A walk that
// followed children without remembering where it had been would not return, so a regression here
// shows as a hang or a stack overflow, not as a failed comparison.
TEST_F(PassSteps, ACycleInTheTreeEndsTheWalk) {
  tComPtr<IzvsObject> root = AddBridge(system(), "null", kBridgeFlagPresent);
  tComPtr<IzvsObject> a = AddBridge(root.get(), "1E,null", kBridgeFlagPresent | kBridgeFlagPxi);
  tComPtr<IzvsObject> b = AddBridge(a.get(), "08,1E,null", kBridgeFlagPresent | kBridgeFlagPxi);
  // The first argument is the parent and the second the child, so this makes 1E a child of its own
  // child.
  LinkObjects(b.get(), a.get(), false);     // back up the tree
  LinkObjects(b.get(), root.get(), false);  // and to the root
  LinkObjects(root.get(), b.get(), false);  // b has two parents

  int32_t result = 0;
  Expert().WalkBridgeTree(system(), result);
  EXPECT_EQ(0, result);
  std::vector<std::string> keys;
  for (const tComPtr<IzvsObject>& chassis :
       ZvsGetReferenceArray(system(), kAttrSystemChassisList)) {
    keys.push_back(NarrowFromHost(ZvsGetString(chassis.get(), kAttrChassisSlotPathKey)));
  }
  // The list order is the order of creation. 08,1E can be reached from 1E and directly from the
  // root, yet its key appears once, after that of 1E.
  EXPECT_EQ((std::vector<std::string>{"1E,null", "08,1E,null"}), keys);
}

// The database holds something for the steps to act on: a PXI bridge without a chassis, and a
// chassis that belongs to no bridge. With a result of 0 the walk would add a chassis for 1E,null,
// so an unchanged dump means that the steps really held back.
TEST_F(PassSteps, StepsGivenAFailureDoNothing) {
  tComPtr<IzvsObject> root = AddBridge(system(), "null", kBridgeFlagPresent);
  AddBridge(root.get(), "1E,null", kBridgeFlagPresent | kBridgeFlagPxi);
  AddChassis("0F,null", 1, 0);
  // The dump is text of the whole database, so comparing it later also catches a changed
  // attribute, not just an added or removed object.
  const std::string before = db().Dump();

  // Any failure value would serve. It must come out unchanged, which shows that no step overwrites
  // an earlier error with its own result.
  int32_t result = -7;
  Expert().WalkBridgeTree(system(), result);
  Expert().MarkChassisUnconfirmed(result);
  Expert().SynchronizePxiChassis(result);
  // The complete pass is given the same failure, and it must return that value and leave the
  // database alone too.
  EXPECT_EQ(-7, Run(-7));
  EXPECT_EQ(-7, result);
  EXPECT_EQ(before, db().Dump());
}

// ---- Run: the configuration API's attributes

class PassAttributes : public PassSteps {
 protected:
  // Call this after PutProfile and before Run. The ASSERT inside leaves only this helper, not the
  // calling test, so after a failure here the test body still goes on.
  void MakeCfgApiWrapper() {
    sStatus status;
    InitStatus(status);
    // The pass gets at the wrapper through this global and not through a parameter, which is why
    // Run() takes nothing extra and why a test that skips this helper runs without the
    // configuration API.
    gCfgApiWrapper = new cCfgApiWrapper(status);
    ASSERT_FALSE(StatusHasError(status));
    // Drops whatever creating the wrapper wrote to the journal, so that a test can compare
    // Journal() with the calls of the pass alone.
    kopxistack::ClearJournal();
  }
};

// The journal is compared as one exact text, so the order of the calls is part of what is checked:
// attribute 2, then initPXIEx, then attribute 1.
TEST_F(PassAttributes, AttributeTwoBeforePxiesysAndOneBeforePxisys) {
  // The value of attribute 1 has bits above the low 32. Cut to 32 bits it would read as 1, so the
  // check below also proves that all 8 bytes survive.
  machine_.PutProfile("[Component 0]\r\n1 = 0x0001000000000001\r\n2 = 7\r\n");
  MakeCfgApiWrapper();
  EXPECT_FALSE(owner_->rememberedAttributesKnown());
  EXPECT_EQ(0, Run());
  EXPECT_TRUE(owner_->rememberedAttributesKnown());
  EXPECT_EQ(0x0001000000000001u, owner_->rememberedAttribute1());
  EXPECT_EQ(7u, owner_->rememberedAttribute2());
  EXPECT_EQ(
      "KoPxiCfgApi_GetAttribute(1, 0, 2, size=8) -> 0 value=0x7\n"
      "initPXIEx(-1, 0, status=0) -> status=0\n"
      "KoPxiCfgApi_GetAttribute(1, 0, 1, size=8) -> 0 value=0x1000000000001\n",
      Journal());
}

// A failed attribute read does not fail the pass: Run() still returns 0, and only the attribute
// that could not be read keeps its old value.
TEST_F(PassAttributes, AFailedReadKeepsTheValueBefore) {
  machine_.PutProfile("[Component 0]\r\n1 = 0x10\r\n1.Result = -313020\r\n2 = 7\r\n");
  MakeCfgApiWrapper();
  // 5 and 6 differ from the profile's 0x10 and 7, so each result is unambiguous: attribute 1
  // staying 5 means the failed read stored nothing, and attribute 2 going from 6 to 7 means the
  // good read was taken over.
  owner_->RememberAttributes(5, 6);
  EXPECT_EQ(0, Run());
  EXPECT_EQ(5u, owner_->rememberedAttribute1());
  EXPECT_EQ(7u, owner_->rememberedAttribute2());
}

// Attribute 2 read and attribute 1 not: the pair is not known yet, so a timestamp event still
// refreshes.
TEST_F(PassAttributes, OnlyBothReadMakeThePairKnown) {
  // Same profile as in the test before, but without RememberAttributes first, so there is no older
  // value for attribute 1 to fall back on. The 7 is stored even though the pair stays unknown.
  machine_.PutProfile("[Component 0]\r\n1 = 0x10\r\n1.Result = -313020\r\n2 = 7\r\n");
  MakeCfgApiWrapper();
  EXPECT_EQ(0, Run());
  EXPECT_FALSE(owner_->rememberedAttributesKnown());
  EXPECT_EQ(7u, owner_->rememberedAttribute2());
}

// The profile does offer both values, so it is the missing wrapper that keeps them unknown. The
// journal shows that no attribute was even asked for, while initPXIEx is still called.
TEST_F(PassAttributes, WithoutTheConfigurationApiNothingIsKnown) {
  machine_.PutProfile("[Component 0]\r\n1 = 1\r\n2 = 2\r\n");
  EXPECT_EQ(0, Run());
  EXPECT_FALSE(owner_->rememberedAttributesKnown());
  EXPECT_EQ("initPXIEx(-1, 0, status=0) -> status=0\n", Journal());
}

// ---- SynchronizePxiChassis: the entry slot

struct sEntryCase {
  // Becomes the suffix of the test's name, where GoogleTest accepts only letters, digits and
  // underscores.
  const char* name;
  const char* path;  // PCISlotPath of slot 5
  // The expected entry slot, with -1 for none. The attribute is unsigned and holds 0xFFFFFFFF in
  // that case, hence the casts in the test.
  int32_t slot;
};

class PassEntrySlot : public PassSteps, public ::testing::WithParamInterface<sEntryCase> {};

// The chassis key "0F,1E,null" is matched with the slot path "0F,1E". Slot 2 has "0E,1E" and must
// never be chosen. The chassis has number 7 while the slots are listed under Chassis1, so the
// match goes by path and not by chassis number.
TEST_P(PassEntrySlot, TheSlotWhoseDeviceIsTheChassisEntry) {
  machine_.PutProfile("; the defaults\r\n");
  // Slot 5 is in no bus segment: it is in the slot device table but gets no visit.
  PutPxisys(std::string("[System]\r\nChassisList = 1\r\n[Chassis1]\r\nSlotList = 2,5\r\n") +
            "[Chassis1Slot2]\r\nPCISlotPath = 0E,1E\r\n[Chassis1Slot5]\r\nPCISlotPath = " +
            GetParam().path + "\r\n");
  tComPtr<IzvsObject> chassis = AddChassis("0F,1E,null", 7, 0);
  // An empty key matches no slot, so this chassis has to end with -1 in each case, including the
  // one where the other chassis finds slot 5.
  tComPtr<IzvsObject> other = AddChassis("", 8, kChassisPxiExpress);
  int32_t result = 0;
  Expert().SynchronizePxiChassis(result);
  EXPECT_EQ(0, result);
  EXPECT_EQ(GetParam().slot, static_cast<int32_t>(ZvsGetU32(chassis.get(), kAttrChassisEntrySlot)));
  EXPECT_EQ(-1, static_cast<int32_t>(ZvsGetU32(other.get(), kAttrChassisEntrySlot)));
  // Every chassis's path carries 0x404, the empty key's only on the root bridge.
  tComPtr<IzvsObject> root = ZvsGetReferenceArray(system(), kAttrChildren).at(0);
  tComPtr<IzvsObject> b1e = ZvsGetReferenceArray(root.get(), kAttrChildren).at(0);
  tComPtr<IzvsObject> entry = ZvsGetReferenceArray(b1e.get(), kAttrChildren).at(0);
  EXPECT_EQ("0F,1E,null", NarrowFromHost(ZvsGetString(entry.get(), kAttrBridgeSlotPathKey)));
  for (const tComPtr<IzvsObject>& bridge : {root, b1e, entry}) {
    // The comparison is for equality, so bridges made for a path carry neither the present nor the
    // PXI flag. The root lies on the paths of both chassis and still has the plain value, because
    // flags are ORed and not added.
    EXPECT_EQ(kBridgePathToChassisEntry, ZvsGetU32(bridge.get(), kAttrBridgeFlags));
  }
}

// The paths are compared as text: "0f,1e" names the same numbers as "0F,1E" but does not match.
INSTANTIATE_TEST_SUITE_P(Paths, PassEntrySlot,
                         ::testing::Values(sEntryCase{"SameText", "0F,1E", 5},
                                           sEntryCase{"OtherLetterCase", "0f,1e", -1},
                                           sEntryCase{"NoPath", "None", -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- InsertBridgePath

TEST_F(PassSteps, BridgePathFromTheRootToTheWholeKey) {
  // Keys list the deepest bridge first, so the path is built from the tail: "null", "1E,null",
  // then "0F,1E,null", which become objects 2, 3 and 4. The bridge returned is the one for the
  // whole key.
  tComPtr<IzvsObject> whole = Expert().InsertBridgePath("0F,1E,null", kBridgePathToBusSegment);
  ASSERT_TRUE(whole);
  EXPECT_EQ("0F,1E,null", NarrowFromHost(ZvsGetString(whole.get(), kAttrBridgeSlotPathKey)));
  // A second path over the same bridges creates only what is missing and ORs its flags in.
  Expert().InsertBridgePath("1E,null", kBridgePathToChassisEntry);
  // Shares "null" and "1E,null" with the first path, so only "08,1E,null" is new, as object 5 and
  // second child of 1E.
  Expert().InsertBridgePath("08,1E,null", kBridgePathToChassisEntry);
  // The flags in 0x58C00017 show which paths crossed a bridge. The bus segment path gives 0x202
  // and the chassis entry path 0x404. The root and 1E lie on both: 0x202 | 0x404 = 0x606 = 1542.
  // 0F,1E has only the first, 514, and 08,1E only the second, 1028.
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
      "object {00000002-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00013 u32 4294967295\n"
      "  0x58C00014 u32 4294967295\n"
      "  0x58C00017 u32 1542\n"
      "  0x5AC00009 i32 1\n"
      "  0x5AC0000E i32 0\n"
      "  0x5AC00011 i32 1\n"
      "  0xB8C0000B string \"Bridge created by insertBridge\"\n"
      "  0xB8C00016 string \"null\"\n"
      "  0xEEC0000C refs [{00000003-0000-0000-7A76-73686F737400}]\n"
      "  0xEEC001A4 refs [{00000001-0000-0000-7A76-73686F737400}]\n"
      "object {00000003-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00013 u32 4294967295\n"
      "  0x58C00014 u32 4294967295\n"
      "  0x58C00017 u32 1542\n"
      "  0x5AC00009 i32 1\n"
      "  0x5AC0000E i32 0\n"
      "  0x5AC00011 i32 1\n"
      "  0xB8C0000B string \"Bridge created by insertBridge\"\n"
      "  0xB8C00016 string \"1E,null\"\n"
      "  0xEEC0000C refs [{00000004-0000-0000-7A76-73686F737400} "
      "{00000005-0000-0000-7A76-73686F737400}]\n"
      "  0xEEC001A4 refs [{00000002-0000-0000-7A76-73686F737400}]\n"
      "object {00000004-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00013 u32 4294967295\n"
      "  0x58C00014 u32 4294967295\n"
      "  0x58C00017 u32 514\n"
      "  0x5AC00009 i32 1\n"
      "  0x5AC0000E i32 0\n"
      "  0x5AC00011 i32 1\n"
      "  0xB8C0000B string \"Bridge created by insertBridge\"\n"
      "  0xB8C00016 string \"0F,1E,null\"\n"
      "  0xEEC001A4 refs [{00000003-0000-0000-7A76-73686F737400}]\n"
      "object {00000005-0000-0000-7A76-73686F737400} Bridge\n"
      "  0x58C00013 u32 4294967295\n"
      "  0x58C00014 u32 4294967295\n"
      "  0x58C00017 u32 1028\n"
      "  0x5AC00009 i32 1\n"
      "  0x5AC0000E i32 0\n"
      "  0x5AC00011 i32 1\n"
      "  0xB8C0000B string \"Bridge created by insertBridge\"\n"
      "  0xB8C00016 string \"08,1E,null\"\n"
      "  0xEEC001A4 refs [{00000003-0000-0000-7A76-73686F737400}]\n",
      db().Dump());
}

// An empty key does not mean "no bridge": the path still starts at the root bridge and simply ends
// there. The existing root is reused, and its own flags survive the OR: 0x001 | 0x100 | 0x404 =
// 0x505.
TEST_F(PassSteps, TheEmptyKeyTouchesOnlyTheRootBridge) {
  tComPtr<IzvsObject> root = AddBridge(system(), "null", kBridgeFlagPresent | kBridgeFlagPxi);
  tComPtr<IzvsObject> touched = Expert().InsertBridgePath("", kBridgePathToChassisEntry);
  EXPECT_EQ(root.get(), touched.get());
  EXPECT_EQ(kBridgeFlagPresent | kBridgeFlagPxi | kBridgePathToChassisEntry,
            ZvsGetU32(root.get(), kAttrBridgeFlags));
  EXPECT_EQ(2u, db().size());  // the system and the root bridge
}

// ---- SettleControllerChassis

struct sSettleCase {
  const char* name;
  const char* model;
  // Written to kAttrSystemEmbeddedController; a nonzero value alone is enough to make the step
  // leave the chassis alone.
  uint32_t embedded;
};

class PassSettleUntouched : public PassSteps, public ::testing::WithParamInterface<sSettleCase> {};

// The chassis "1E,null" lies between the host bridge and the entry "0F,1E,null", so it would be
// removed if the step acted. The equal dumps also show that no chassis is made for the controller.
TEST_P(PassSettleUntouched, LeavesEveryChassisInPlace) {
  SetController(GetParam().model, "Kestrel", "0F,1E,null");
  ZvsSetU32(system(), kAttrSystemEmbeddedController, GetParam().embedded);
  tComPtr<IzvsObject> between = AddChassis("1E,null", 1, 0);
  AddToChassis(between.get(), kClassTriggerBus, kAttrChassisTriggerBuses);
  const std::string before = db().Dump();
  Expert().SettleControllerChassis();
  EXPECT_EQ(before, db().Dump());
}

// The embedded case uses the model KX-8840, for which the tests below do expect removals, so there
// the embedded value makes the difference and not the model.
INSTANTIATE_TEST_SUITE_P(Controllers, PassSettleUntouched,
                         ::testing::Values(sSettleCase{"Unidentified", "Unidentified", 0},
                                           sSettleCase{"ExternalPc", "External PC", 0},
                                           sSettleCase{"Embedded", "KX-8840", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Only "1E,null" lies strictly between. "0F,1E,null" is the controller's own chassis, "null" is
// the host bridge and the empty key names no place in the tree, so these three stay. As the
// controller already has its chassis, no other is made.
TEST_F(PassSteps, ChassisBetweenHostBridgeAndControllerAreRemovedWithTheirContents) {
  SetController("KX-8840", "Kestrel", "0F,1E,null");
  AddChassis("", 2, kChassisPxiExpress);
  tComPtr<IzvsObject> between = AddChassis("1E,null", 1, kChassisFromSlotPathKey);
  // Contents of three classes, in three different reference lists, two of them in the same list.
  // Together with the chassis they are objects 3 to 7, which are missing from the dump, so no part
  // is left behind without its owner.
  AddToChassis(between.get(), kClassTriggerBus, kAttrChassisTriggerBuses);
  AddToChassis(between.get(), kClassTriggerBus, kAttrChassisTriggerBuses);
  AddToChassis(between.get(), kClassTriggerBridge, kAttrChassisTriggerBridges);
  AddToChassis(between.get(), kClassPeripheralSlot, kAttrChassisSlots);
  AddChassis("0F,1E,null", 3, 0);
  AddChassis("null", 4, 0);
  Expert().SettleControllerChassis();
  EXPECT_EQ(
      "objects 4\n"
      "object {00000001-0000-0000-7A76-73686F737400} PxiSystem\n"
      "  0x58C00016 u32 0\n"
      "  0x5AC00009 i32 1\n"
      "  0x5AC0000E i32 1\n"
      "  0x5AC00011 i32 1\n"
      "  0xB8C0000B string \"PXI System (Unidentified)\"\n"
      "  0xB8C00013 string \"KX-8840\"\n"
      "  0xB8C00014 string \"Kestrel\"\n"
      "  0xB8C00018 string \"0F,1E,null\"\n"
      "  0xEEC00017 refs [{00000002-0000-0000-7A76-73686F737400} "
      "{00000008-0000-0000-7A76-73686F737400} {00000009-0000-0000-7A76-73686F737400}]\n"
      "object {00000002-0000-0000-7A76-73686F737400} Chassis\n"
      "  0x58C0000A u32 2\n"
      "  0x58C0000B u32 4\n"
      "  0xB8C0000C string \"\"\n"
      "object {00000008-0000-0000-7A76-73686F737400} Chassis\n"
      "  0x58C0000A u32 3\n"
      "  0x58C0000B u32 0\n"
      "  0xB8C0000C string \"0F,1E,null\"\n"
      "object {00000009-0000-0000-7A76-73686F737400} Chassis\n"
      "  0x58C0000A u32 4\n"
      "  0x58C0000B u32 0\n"
      "  0xB8C0000C string \"null\"\n",
      db().Dump());
}

// With no chassis at the controller's entry, the step makes one with that key. It is unnumbered,
// 4294967295 being 0xFFFFFFFF, and its 0x58C0000B is 1, whereas the chassis the bridge walk adds
// show 3 there after both of its steps.
TEST_F(PassSteps, TheControllerGetsAChassisOfItsOwn) {
  SetController("KX-8840", "Kestrel", "0F,1E,null");
  Expert().SettleControllerChassis();
  EXPECT_EQ(
      "objects 2\n"
      "object {00000001-0000-0000-7A76-73686F737400} PxiSystem\n"
      "  0x58C00016 u32 0\n"
      "  0x5AC00009 i32 1\n"
      "  0x5AC0000E i32 1\n"
      "  0x5AC00011 i32 1\n"
      "  0xB8C0000B string \"PXI System (Unidentified)\"\n"
      "  0xB8C00013 string \"KX-8840\"\n"
      "  0xB8C00014 string \"Kestrel\"\n"
      "  0xB8C00018 string \"0F,1E,null\"\n"
      "  0xEEC00017 refs [{00000002-0000-0000-7A76-73686F737400}]\n"
      "object {00000002-0000-0000-7A76-73686F737400} Chassis\n"
      "  0x58C0000A u32 4294967295\n"
      "  0x58C0000B u32 1\n"
      "  0x58C00016 u32 1\n"
      "  0xB8C00009 string \"Unidentified\"\n"
      "  0xB8C0000C string \"0F,1E,null\"\n"
      "  0xB8C00014 string \"\"\n"
      "  0xB8C00015 string \"\"\n",
      db().Dump());
}

TEST_F(PassSteps, ChassisAreRemovedAsObjectsNotByTheirNumbers) {
  // Both chassis are unnumbered; removing "the chassis of number 0xFFFFFFFF" would take the
  // first of the list, which lies outside the controller's path.
  SetController("KX-8840", "Kestrel", "0F,1E,null");
  // Added first on purpose, so that a lookup by number would hit this chassis before the two that
  // should go.
  tComPtr<IzvsObject> outside = AddChassis("null", 0xFFFFFFFF, kChassisFromSlotPathKey);
  AddToChassis(outside.get(), kClassTriggerBus, kAttrChassisTriggerBuses);
  // The ids are kept instead of the objects, so the database can be asked later whether it still
  // knows them. Two chassis share the key "1E,null", which shows that removal does not stop at the
  // first match.
  const GUID between = ZvsGetID(AddChassis("1E,null", 0xFFFFFFFF, kChassisFromSlotPathKey).get());
  const GUID second = ZvsGetID(AddChassis("1E,null", 0xFFFFFFFF, kChassisFromSlotPathKey).get());
  Expert().SettleControllerChassis();
  std::vector<GUID> left;
  for (const tComPtr<IzvsObject>& chassis :
       ZvsGetReferenceArray(system(), kAttrSystemChassisList)) {
    left.push_back(ZvsGetID(chassis.get()));
  }
  ASSERT_EQ(2u, left.size());  // "null" and the controller's own chassis
  EXPECT_EQ(ZvsGetID(outside.get()), left[0]);
  EXPECT_EQ(nullptr, db().Find(between));
  EXPECT_EQ(nullptr, db().Find(second));
  // Checks the contents as well: a removal aimed at the wrong chassis could leave it in the list
  // but strip its trigger bus.
  EXPECT_EQ(1u, ZvsGetReferenceArray(outside.get(), kAttrChassisTriggerBuses).size());
}

struct sKeyCase {
  const char* name;
  const char* key;
  // Whether the chassis must be gone after the step, given the entry "0F,1E,null".
  bool removed;
};

class PassSettleKeys : public PassSteps, public ::testing::WithParamInterface<sKeyCase> {};

// A key is between when its path, without "null", is a shorter, nonempty tail of the controller's
// path. "1E" is such a tail of "0F,1E"; "1C" is not, and "08,0F,1E" is longer, so it lies below
// the controller.
TEST_P(PassSettleKeys, KeyPathsAgainstTheControllersEntry) {
  SetController("KX-8840", "Kestrel", "0F,1E,null");
  // The controller's chassis exists beforehand, so the step makes none, and the final count
  // depends on the tested key alone: 1 if it was removed, 2 if not.
  AddChassis("0F,1E,null", 1, 0);
  tComPtr<IzvsObject> chassis = AddChassis(GetParam().key, 2, 0);
  const GUID id = ZvsGetID(chassis.get());
  Expert().SettleControllerChassis();
  // The local pointer may still hold the object after its removal, so the test asks the database
  // by id instead of looking at the pointer.
  EXPECT_EQ(GetParam().removed, db().Find(id) == nullptr);
  EXPECT_EQ(GetParam().removed ? 1u : 2u,
            ZvsGetReferenceArray(system(), kAttrSystemChassisList).size());
}

// "1Enull" loses its "null" and reads as "1E", so it is removed like "1E,null". "zz" is no
// hexadecimal number, and a key that cannot be read leaves its chassis in place.
INSTANTIATE_TEST_SUITE_P(Keys, PassSettleKeys,
                         ::testing::Values(sKeyCase{"Between", "1E,null", true},
                                           sKeyCase{"Controller", "0F,1E", false},
                                           sKeyCase{"HostBridge", "null", false},
                                           sKeyCase{"Empty", "", false},
                                           sKeyCase{"Sideways", "1C,null", false},
                                           sKeyCase{"BelowTheController", "08,0F,1E,null", false},
                                           // Only a comma before "null" goes with it.
                                           sKeyCase{"NoCommaBeforeNull", "1Enull", true},
                                           sKeyCase{"NullFirst", "nullx", false},
                                           sKeyCase{"Unreadable", "zz,null", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// An entry of "null" has no path left once "null" is taken off, so nothing can lie between it and
// the host bridge. The same chassis "1E,null" is removed in the tests above, where the entry is
// "0F,1E,null".
TEST_F(PassSteps, AnEntryThatDoesNotReadRemovesNothing) {
  SetController("KX-8840", "Kestrel", "null");
  AddChassis("1E,null", 1, 0);
  Expert().SettleControllerChassis();
  // The controller's chassis "null" is made; the other stays.
  EXPECT_EQ(2u, ZvsGetReferenceArray(system(), kAttrSystemChassisList).size());
}

}  // namespace
