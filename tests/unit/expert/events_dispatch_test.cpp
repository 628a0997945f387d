// Provider commands and change notifications dispatched by the expert.
#include <utility>

#include "expert_machine.h"
#include "files/cfgapi_wrapper.h"
#include "host/host_schema.h"
#include "ident/trigger_configuration.h"
#include "zvshost/event.h"

namespace expert_test {
namespace {

// Drives one resource expert through the calls a host makes on it: HandleEvent with built
// payloads, the two change notifications, and ClaimBindingClasses. The fixture stores the
// configuration but runs no refresh, so a test that needs a populated database calls Refresh
// itself. Effects are read back from three places: the host's object database, the journal of PXI
// stack calls, and pxiident.ini. The journal accumulates, so a test that counts the calls of one
// step clears it just before that step.
constexpr GUID kClaim = {
    0xF298ED1E, 0xD653, 0x4D82, {0xB7, 0xBE, 0x0A, 0x9A, 0xDA, 0x2C, 0x4E, 0x6E}};

class Events : public ExpertMachine {
 protected:
  // Answers HandleEvent's result unchanged, so callers can compare successes and failures alike.
  // The local keeps the event alive until the call has returned.
  HRESULT Send(const std::vector<uint8_t>& payload, int32_t value = 0) {
    auto event = zvshost::MakeEvent(1, value, payload);
    return expert->HandleEvent(host.configuration(), event.get());
  }
  HRESULT Timestamp(uint64_t a, uint64_t b) {
    return Send(zvshost::TimestampPayload("PXI Provider 4.0", "RmUpdateTimestamp", a, b));
  }
  // The configuration API wrapper as a refresh creates it, without a refresh.
  void OpenCfgApi() {
    sStatus status;
    InitStatus(status);
    // Nothing here deletes the wrapper: destroying an expert releases the module-wide one, which
    // happens when the fixture's TearDown drops the last reference.
    gCfgApiWrapper = new cCfgApiWrapper(status);
    ASSERT_FALSE(StatusHasError(status));
  }
};

TEST_F(Events, TimestampRefreshesUntilAPassHasRememberedTheAttributes) {
  // The configuration API reports 5 and 6; nothing is remembered yet (the fields hold 0).
  OpenCfgApi();
  ASSERT_FALSE(object()->rememberedAttributesKnown());
  // Attributes equal to the payload, remembered values unknown: refreshed.
  EXPECT_EQ(Timestamp(5, 6), 0);
  // The database was empty before the event, so objects in it show that a refresh pass really ran.
  EXPECT_NE(host.database().size(), 0u);
  EXPECT_EQ(Calls("KoPxiCfgApi_ReenumerateSystem"), 0u);
  EXPECT_TRUE(object()->rememberedAttributesKnown());
  // Now known and equal: nothing happens.
  const size_t objects = host.database().size();
  // Cleared so that the zero expected below speaks of the next event alone.
  kopxistack::ClearJournal();
  EXPECT_EQ(Timestamp(5, 6), 0);
  EXPECT_EQ(kopxistack::JournalCalls("PxiSysInfoGetExtendedSystemDescriptionString").size(), 0u);
  // Either remembered value that differs makes it refresh.
  for (const auto& remembered : {std::pair<uint64_t, uint64_t>{5, 7}, {4, 6}}) {
    // In the first round only the second value differs (7 against 6), in the second only the first
    // (4 against 5). The pass of each round remembers 5 and 6 again, so the values have to be
    // planted anew every time.
    kopxistack::ClearJournal();
    object()->RememberAttributes(remembered.first, remembered.second);
    EXPECT_EQ(Timestamp(5, 6), 0) << remembered.first;
    EXPECT_EQ(kopxistack::JournalCalls("PxiSysInfoGetExtendedSystemDescriptionString").size(), 1u)
        << remembered.first;
    // A repeated refresh finds its objects again instead of adding duplicates.
    EXPECT_EQ(host.database().size(), objects) << remembered.first;
  }
}

TEST_F(Events, AnEventWhoseKindCannotBeReadIsNotActedOn) {
  zvshost::EventDescription wanted;
  wanted.kind = 0;  // would be a refresh request
  wanted.kindResult = static_cast<HRESULT>(0x8000FFFF);
  auto event = zvshost::MakeEvent(wanted);
  // The error met while reading the kind comes back as the result of HandleEvent, although the
  // kind itself holds a usable 0.
  EXPECT_EQ(expert->HandleEvent(host.configuration(), event.get()), wanted.kindResult);
  EXPECT_EQ(host.database().size(), 0u);
  // A success other than 0 is a kind all the same.
  wanted.kindResult = 1;
  event = zvshost::MakeEvent(wanted);
  EXPECT_EQ(expert->HandleEvent(host.configuration(), event.get()), 0);
  EXPECT_NE(host.database().size(), 0u);
}

TEST_F(Events, OneRememberedAttributeIsNotEnough) {
  std::string profile = kProfile;
  // The text "1 = 5" first occurs in the [Component 0] section, so this changes attribute 1 and
  // leaves attribute 2 at 6.
  profile.replace(profile.find("1 = 5"), 5, "1 = 0");
  ASSERT_TRUE(kopxistack::WriteProfile(profile));
  OpenCfgApi();
  // Attribute 1 reads 0 as the unset field does, but only attribute 2 was stored.
  object()->RememberAttribute2(6);
  EXPECT_FALSE(object()->rememberedAttributesKnown());
  // Both payload values equal the fields (0 unset, 6 stored). Comparing values alone would skip
  // the refresh; the one description call below shows that the missing attribute 1 forces it.
  EXPECT_EQ(Timestamp(0, 6), 0);
  EXPECT_EQ(kopxistack::JournalCalls("PxiSysInfoGetExtendedSystemDescriptionString").size(), 1u);
}

TEST_F(Events, RefreshBridgeTouchesOnlyBridgeObjects) {
  ASSERT_EQ(expert->Refresh(host.configuration(), 0), 0);
  // An object of another class with a U32 attribute 0x58C00019 of its own (a trigger bridge's
  // line 5 toward its second bus).
  tComPtr<IzvsObject> chassis = host.Create(kClassTriggerBridge);
  ASSERT_TRUE(chassis);
  // 77 is a marker: if it is still there after the command, the object was not written.
  ASSERT_EQ(chassis->SetU32(kAttrBridgeSegmentInfo, 77), 0);
  GUID id{};
  ASSERT_EQ(chassis->GetID(&id), 0);
  EXPECT_EQ(Send(zvshost::CommandPayload("PXI Provider", id, "Refresh Bridge")), 0);
  uint32_t value = 0;
  ASSERT_EQ(chassis->GetU32(kAttrBridgeSegmentInfo, &value), 0);
  EXPECT_EQ(value, 77u);
  // A bridge that is no known PXI bridge gets 0.
  tComPtr<IzvsObject> bridge = host.Create(kClassBridge);
  // Starting from 77 rather than from nothing proves that the command wrote the 0 read below.
  ASSERT_EQ(bridge->SetU32(kAttrBridgeSegmentInfo, 77), 0);
  ASSERT_EQ(bridge->GetID(&id), 0);
  EXPECT_EQ(Send(zvshost::CommandPayload("PXI Provider", id, "Refresh Bridge")), 0);
  ASSERT_EQ(bridge->GetU32(kAttrBridgeSegmentInfo, &value), 0);
  EXPECT_EQ(value, 0u);
}

TEST_F(Events, ObjectsChangedAskingForATriggerReloadWithoutTheLibraryFails) {
  ASSERT_EQ(expert->Refresh(host.configuration(), 0), 0);
  tComPtr<IzvsObject> bus = host.Create(kClassTriggerBus);
  // The library goes missing only after the refresh, so the refresh runs normally and the failure
  // belongs to the reload alone.
  ASSERT_TRUE(kopxistack::WriteProfile(std::string(kProfile) +
                                       "[Faults]\nMissingLibraries = kopxirmu.dll\n"));
  zvshost::ChangeList changes;
  changes.Add(bus.get(), {kAttrTriggerBusReservations});
  EXPECT_EQ(expert->ObjectsChanged(0, 0, 0, nullptr, changes.size(), changes.records()), kHrFail);
  EXPECT_EQ(object()->lastTriggerReloadResult(), kHrFail);
  // The command takes the same reload path as the attribute change and hands back the same
  // failure.
  EXPECT_EQ(
      Send(zvshost::CommandPayload("PXI Provider 1.3", GUID{}, "CreateStaticTriggerReservations")),
      kHrFail);
}

TEST_F(Events, ObjectChangedClassifiesWithoutWritingPxiIdent) {
  ASSERT_EQ(expert->Refresh(host.configuration(), 0), 0);
  // The refresh wrote this file. With it removed, its presence later tells whether a notification
  // wrote it again.
  ASSERT_TRUE(system.RemoveFile(kPxiIdent));
  tComPtr<IzvsObject> bridge = host.Create(kClassTriggerBridge);
  tComPtr<IzvsObject> slot = host.Create(kClassSlot);
  uint32_t flags = 0;
  // Classification reports through flags: a slot leaves them at 0, while a trigger bridge sets
  // kIdentReinitialize. Neither call writes the file.
  EXPECT_EQ(object()->ProcessChangedObject(slot.get(), flags), 0);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(object()->ProcessChangedObject(bridge.get(), flags), 0);
  EXPECT_EQ(flags, kIdentReinitialize);
  // A change reported for a single object stops at classification, even for a trigger bridge that
  // asks for re-initialization.
  EXPECT_EQ(expert->ObjectChanged(bridge.get(), 0), 0);
  EXPECT_FALSE(system.Exists(kPxiIdent));
  // A batch with the trigger bridge rewrites and re-initializes.
  kopxistack::ClearJournal();
  IzvsObject* objects[] = {bridge.get()};
  EXPECT_EQ(expert->ObjectsChanged(0, 0, 1, objects, 0, nullptr), 0);
  EXPECT_TRUE(system.Exists(kPxiIdent));
  // Only the first initPXIEx call since the journal was cleared is compared; it has to be the one
  // with mode 3.
  EXPECT_EQ(kopxistack::JournalCalls("initPXIEx").front(),
            "initPXIEx(-1, 3, status=0) -> status=0");
}

TEST_F(Events, ClaimBindingClassesWritesTheComponentIntoTriggerObjectsOnly) {
  tComPtr<IzvsObject> bus = host.Create(kClassTriggerBus);
  tComPtr<IzvsObject> bridge = host.Create(kClassTriggerBridge);
  tComPtr<IzvsObject> chassis = host.Create(kClassChassis);
  // Snapshot of the whole database, to show that none of the three calls that follow changes an
  // object.
  const std::string before = host.database().Dump();
  EXPECT_EQ(expert->ClaimBindingClasses(nullptr, 0, kClaim, 0, 8), kHrNullArgument);
  EXPECT_EQ(expert->ClaimBindingClasses(host.configuration(), 0, GUID{}, 0, 8), kHrFalse);
  // With 9 instead of 8 as the last argument the call still answers 0 but claims nothing, so the
  // result alone does not tell whether objects were written.
  EXPECT_EQ(expert->ClaimBindingClasses(host.configuration(), 0, kClaim, 0, 9), 0);
  EXPECT_EQ(host.database().Dump(), before);
  EXPECT_EQ(expert->ClaimBindingClasses(host.configuration(), 0, kClaim, 0, 8), 0);
  for (IzvsObject* claimed : {bus.get(), bridge.get()}) {
    GUID id{};
    ASSERT_EQ(claimed->GetID(&id), 0);
    zvshost::Value value;
    ASSERT_TRUE(host.database().Get(id, kAttrComponentId, &value).ok());
    // The value written is the expert's own kComponentId, not the kClaim identifier passed in.
    EXPECT_TRUE(SameGuid(value.guid, kComponentId));
  }
  GUID id{};
  ASSERT_EQ(chassis->GetID(&id), 0);
  EXPECT_EQ(host.database().Find(id)->attributes.count(kAttrComponentId), 0u);
  // A failed host call answers its own result.
  zvshost::Fault fault;
  fault.result = static_cast<HRESULT>(0x8000FFFF);
  // The claim above already used SetGuid, so the counters restart to make "call 1" mean the first
  // one of the next claim. That this call is reached also shows that objects claimed before are
  // written again.
  host.faults().ResetCounters();
  host.faults().FailCall("IzvsObject::SetGuid", 1, fault);
  EXPECT_EQ(expert->ClaimBindingClasses(host.configuration(), 0, kClaim, 0, 8), fault.result);
}

}  // namespace
}  // namespace expert_test
