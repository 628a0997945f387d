// Change notifications through the loaded module: a user identifies a chassis, edits that are
// rejected, a changed chassis losing its contents, and a trigger reload without its library.
#include "e2e/sample_system.h"
#include "host/host_schema.h"

namespace kopxie_e2e {
namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005);

// Starts each test from the mixed sample after one refresh, with one chassis that has no number
// yet and one that is already described.
class Changes : public ::testing::Test {
 protected:
  // The order matters: the lookups need the objects that the refresh creates, and the journal is
  // cleared last so that a test sees only the calls it caused itself.
  void SetUp() override {
    ASSERT_TRUE(machine.ok());
    ASSERT_EQ(machine.Refresh(), 0);
    // Behind the second PXI bridge: a chassis that pxisys.ini does not describe.
    unknown = machine.FindObject(kClassChassis, kAttrChassisSlotPathKey, "00,D8,null");
    described = machine.FindObject(kClassChassis, kAttrChassisSlotPathKey, "00,E0,null");
    ASSERT_TRUE(unknown);
    ASSERT_TRUE(described);
    kopxistack::ClearJournal();
  }
  // Reports one object with the attributes that changed, through the change records; the object
  // list of the same call stays empty. `changes` owns the records and outlives the call.
  HRESULT Notify(IzvsObject* object, std::vector<uint32_t> ids) {
    zvshost::ChangeList changes;
    changes.Add(object, std::move(ids));
    return machine.expert()->ObjectsChanged(0, 0, 0, nullptr, changes.size(), changes.records());
  }
  // Declared before the two pointers, so it is destroyed after them and their references are
  // released while the machine still exists.
  SampleMachine machine{"mixed"};
  tComPtr<IzvsObject> unknown;
  tComPtr<IzvsObject> described;
};

TEST_F(Changes, AChassisIdentifiedByTheUserGetsItsSectionInPxiIdent) {
  EXPECT_EQ(machine.GetU32(unknown.get(), kAttrChassisNumber), 0xFFFFFFFFu);
  machine.SetText(unknown.get(), kAttrChassisModel, "TS-1080");
  machine.SetText(unknown.get(), kAttrChassisVendor, "Tern Systems");
  machine.SetU32(unknown.get(), kAttrChassisNumber, 3);
  // The setters only edit the object; this one notification hands all three edits to the module
  // together.
  EXPECT_EQ(Notify(unknown.get(), {kAttrChassisModel, kAttrChassisVendor, kAttrChassisNumber}), 0);
  ExpectMatchesFile("mixed/user-edit.pxiident.ini", machine.PxiIdent());
  ExpectMatchesFile("mixed/user-edit.dump", machine.Dump());
  EXPECT_EQ(JournalOf({"initPXIEx"}).front(), "initPXIEx(-1, 3, status=0) -> status=0");
  // The next refresh keeps what the user said.
  EXPECT_EQ(machine.Refresh(), 0);
  ExpectMatchesFile("mixed/user-edit.pxiident.ini", machine.PxiIdent());
}

TEST_F(Changes, AChassisNumberThatCannotBeGivenIsRejected) {
  // Compared after the loop to show that no rejected number reached the file.
  const std::string before = machine.PxiIdent();
  machine.SetText(unknown.get(), kAttrChassisModel, "TS-1080");
  machine.SetText(unknown.get(), kAttrChassisVendor, "Tern Systems");
  // 256 is past the last chassis number, 0 before the first, 1 and 2 are taken; a chassis with a
  // model must have a number.
  for (uint32_t number : {256u, 0u, 1u, 2u, 0xFFFFFFFFu}) {
    // Each pass overwrites the number rejected before it, so the cases do not build on one
    // another.
    machine.SetU32(unknown.get(), kAttrChassisNumber, number);
    EXPECT_EQ(Notify(unknown.get(), {kAttrChassisNumber}), kFail) << number;
  }
  EXPECT_EQ(machine.PxiIdent(), before);
  EXPECT_EQ(JournalOf({"initPXIEx", "ReloadStaticTriggerPropertiesFromPxiIdent"}),
            std::vector<std::string>{});
  // 255 is accepted where 256 was not, which pins the upper limit. It also shows that the earlier
  // failures came from the number and not from the model or vendor, which are unchanged.
  machine.SetU32(unknown.get(), kAttrChassisNumber, 255);
  EXPECT_EQ(Notify(unknown.get(), {kAttrChassisNumber}), 0);
  EXPECT_NE(machine.PxiIdent().find("[Chassis255]"), std::string::npos);
}

TEST_F(Changes, AChangedChassisLosesItsContentsAndTheBatchReinitializes) {
  const std::string before = machine.PxiIdent();
  // With the file gone, any rewrite becomes visible: PxiIdent() gives "<missing>" until something
  // writes it again.
  ASSERT_TRUE(machine.system().RemoveFile(kPxiIdentPath));
  EXPECT_EQ(machine.expert()->ObjectChanged(described.get(), 0), 0);
  tZvsChassis chassis(described.get());
  EXPECT_TRUE(chassis.triggerBuses.Get().empty());
  EXPECT_TRUE(chassis.triggerBridges.Get().empty());
  EXPECT_TRUE(chassis.slots.Get().empty());
  // One at a time: pxiident.ini is not touched.
  EXPECT_EQ(machine.PxiIdent(), "<missing>");
  EXPECT_EQ(JournalOf({"initPXIEx"}), std::vector<std::string>{});

  // The same chassis again, now as a batch of one in the object list with no change records. This
  // path does write the file and initialize.
  IzvsObject* objects[] = {described.get()};
  EXPECT_EQ(machine.expert()->ObjectsChanged(0, 0, 1, objects, 0, nullptr), 0);
  EXPECT_NE(machine.PxiIdent(), "<missing>");
  EXPECT_EQ(JournalOf({"initPXIEx"}).front(), "initPXIEx(-1, 3, status=0) -> status=0");
}

TEST_F(Changes, ATriggerReloadWithoutTheResourceManagerFails) {
  tZvsChassis chassis(described.get());
  auto buses = chassis.triggerBuses.Get();
  // Guards buses[0] below, and shows that the refresh gave this chassis trigger buses to begin
  // with.
  ASSERT_FALSE(buses.empty());
  std::string profile = machine.SampleProfile() + "\n[Faults]\nMissingLibraries = kopxirmu.dll\n";
  ASSERT_TRUE(machine.SetProfile(profile));
  // The reload is reached by two routes, a changed reservation attribute and a provider command,
  // and both must report the missing library.
  EXPECT_EQ(Notify(buses[0].get(), {kAttrTriggerBusReservations}), kFail);
  EXPECT_EQ(machine.Command("PXI Provider 1.4", "RefreshStaticTriggerProperties"), kFail);
}

TEST_F(Changes, OtherObjectsAndAttributesAskForNoFollowUp) {
  ASSERT_TRUE(machine.system().RemoveFile(kPxiIdentPath));
  tComPtr<IzvsObject> bridge =
      machine.FindObject(kClassBridge, kAttrBridgeSlotPathKey, "00,E0,null");
  ASSERT_TRUE(bridge);
  EXPECT_EQ(Notify(bridge.get(), {kAttrBridgeSegmentInfo}), 0);
  EXPECT_EQ(Notify(described.get(), {kAttrChassisSerialNumber}), 0);
  // pxiident.ini is rewritten (flags 0) and nothing else happens.
  ExpectMatchesFile("mixed/refresh1.pxiident.ini", machine.PxiIdent());
  EXPECT_EQ(JournalOf({"initPXIEx", "ReloadStaticTriggerPropertiesFromPxiIdent"}),
            std::vector<std::string>{});
}

TEST_F(Changes, ClaimBindingClassesTakesOverTheTriggerObjects) {
  const GUID claim = {0xF298ED1E, 0xD653, 0x4D82, {0xB7, 0xBE, 0x0A, 0x9A, 0xDA, 0x2C, 0x4E, 0x6E}};
  const std::string before = machine.Dump();
  // Each of the three calls before the accepted one differs from it in a single argument: the
  // identifier, the second argument (1 for 0) or the last (7 for 8). Only the foreign identifier
  // answers 1; the other two answer 0 just as the real claim does, so the unchanged dump is what
  // proves that they took nothing over.
  EXPECT_EQ(machine.expert()->ClaimBindingClasses(machine.configuration(), 0, GUID{}, 0, 8), 1);
  EXPECT_EQ(machine.expert()->ClaimBindingClasses(machine.configuration(), 1, claim, 0, 8), 0);
  EXPECT_EQ(machine.expert()->ClaimBindingClasses(machine.configuration(), 0, claim, 0, 7), 0);
  EXPECT_EQ(machine.Dump(), before);
  EXPECT_EQ(machine.expert()->ClaimBindingClasses(machine.configuration(), 0, claim, 0, 8), 0);
  ExpectMatchesFile("mixed/claimed.dump", machine.Dump());
}

}  // namespace
}  // namespace kopxie_e2e
