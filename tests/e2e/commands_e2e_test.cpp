// Host events and provider commands through the loaded module, on the mixed sample.
#include "e2e/sample_system.h"
#include "host/host_schema.h"

namespace kopxie_e2e {
namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005);
constexpr HRESULT kInvalid = static_cast<HRESULT>(0x80070057);

// The calls by which a command shows what it did.
const std::initializer_list<const char*> kEffects = {
    "initPXIEx", "ReloadStaticTriggerPropertiesFromPxiIdent", "UpdatePxiSystemInformation",
    "PxiSysInfoGetExtendedSystemDescriptionString", "KoPxiCfgApi_ReenumerateSystem"};

// The mixed sample after one refresh, with its journal cleared.
class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine.ok());
    ASSERT_EQ(machine.Refresh(), 0);
    kopxistack::ClearJournal();
  }
  // A profile edit whose effect starts with the next refresh.
  void RefreshWithProfile(const std::string& profile) {
    ASSERT_TRUE(machine.SetProfile(profile));
    ASSERT_EQ(machine.Refresh(), 0);
    kopxistack::ClearJournal();
  }
  SampleMachine machine{"mixed"};
};

TEST_F(Commands, TranslateZvsToPxiIdentRewritesPxiIdentAndDoesNothingElse) {
  ASSERT_TRUE(machine.system().RemoveFile(kPxiIdentPath));
  EXPECT_EQ(machine.Command("PXI Provider 2.4", "TranslateZvsToPxiIdent"), 0);
  ExpectMatchesFile("mixed/refresh1.pxiident.ini", machine.PxiIdent());
  EXPECT_EQ(JournalOf(kEffects), std::vector<std::string>{});
}

TEST_F(Commands, BlastPxiIdentReinitializesOnlyUnderItsOwnProvider) {
  ASSERT_TRUE(machine.system().RemoveFile(kPxiIdentPath));
  EXPECT_EQ(machine.Command("PXI Provider 2.4", "BlastPxiIdent"), 0);
  EXPECT_EQ(machine.PxiIdent(), "<missing>");
  EXPECT_EQ(JournalOf(kEffects), std::vector<std::string>{});

  EXPECT_EQ(machine.Command("PXI Provider 2.0", "BlastPxiIdent"), 0);
  ExpectMatchesFile("mixed/refresh1.pxiident.ini", machine.PxiIdent());
  // After the re-initialization a chassis synchronization pass runs (no longer the first
  // refresh): it loads pxiesys.ini (initPXIEx mode 0), and its own rewrite reloads the trigger
  // properties.
  EXPECT_EQ(JournalOf(kEffects),
            (std::vector<std::string>{"initPXIEx(-1, 3, status=0) -> status=0",
                                      "initPXIEx(-1, 0, status=0) -> status=0",
                                      "ReloadStaticTriggerPropertiesFromPxiIdent() -> 0"}));
}

TEST_F(Commands, AFailedReinitializationFails) {
  std::string profile = machine.SampleProfile();
  profile.replace(profile.find("InitPXIEx.3 = 0"), 15, "InitPXIEx.3 = -26999");
  ASSERT_TRUE(machine.SetProfile(profile));
  EXPECT_EQ(machine.Command("PXI Provider 2.0", "BlastPxiIdent"), kFail);
}

TEST_F(Commands, TheTriggerCommandsAnswerTheLastTriggerReload) {
  std::string profile = machine.SampleProfile() + "\n[ResourceManager]\nReloadResult = 7\n";
  RefreshWithProfile(profile);
  const std::pair<const char*, const char*> commands[] = {
      {"PXI Provider 1.4", "RefreshStaticTriggerProperties"},
      {"PXI Provider 1.3", "CreateStaticTriggerReservations"},
      {"PXI Provider 1.3", "SendStaticTriggerRoutesFromZVS"}};
  for (const auto& [provider, command] : commands)
    EXPECT_EQ(machine.Command(provider, command), 7) << command;
  EXPECT_EQ(JournalOf(kEffects), std::vector<std::string>{});
}

TEST_F(Commands, UpdatePxiSystemInformationAsksTheResourceManager) {
  EXPECT_EQ(machine.Command("PXI Provider 1.3", "UpdatePxiSystemInformation"), 0);
  EXPECT_EQ(JournalOf(kEffects),
            std::vector<std::string>{
                "UpdatePxiSystemInformation(0, \"c:\\ko-rt\\system\\pxisys.ini\") -> 0"});
  ASSERT_TRUE(
      machine.SetProfile(machine.SampleProfile() + "\n[ResourceManager]\nUpdateResult = -5\n"));
  EXPECT_EQ(machine.Command("PXI Provider 1.3", "UpdatePxiSystemInformation"), kFail);
}

TEST_F(Commands, RefreshBridgeRewritesTheSegmentValueOfABridge) {
  tComPtr<IzvsObject> bridge =
      machine.FindObject(kClassBridge, kAttrBridgeSlotPathKey, "00,E0,null");
  ASSERT_TRUE(bridge);
  EXPECT_EQ(machine.GetU32(bridge.get(), kAttrBridgeSegmentInfo), 0x30004u);
  machine.SetU32(bridge.get(), kAttrBridgeSegmentInfo, 0);
  GUID id{};
  ASSERT_EQ(bridge->GetID(&id), 0);
  EXPECT_EQ(machine.Command("PXI Provider", "Refresh Bridge", id), 0);
  EXPECT_EQ(machine.GetU32(bridge.get(), kAttrBridgeSegmentInfo), 0x30004u);
}

// The module-wide list of PXI bridge slot paths is empty when the module is loaded: before the
// first bridge synchronization, Refresh Bridge gives a PXI bridge 0; once a refresh has filled
// the list, the same bridge gets the configuration API's values.
TEST(FreshModule, RefreshBridgeBeforeTheFirstRefreshGivesZero) {
  SampleMachine machine("mixed");
  ASSERT_TRUE(machine.ok());
  tComPtr<IzvsObject> bridge = machine.host().Create(kClassBridge);
  ASSERT_TRUE(bridge);
  machine.SetText(bridge.get(), kAttrBridgeSlotPathKey, "00,E0,null");
  machine.SetU32(bridge.get(), kAttrBridgeSegmentInfo, 7);
  GUID id{};
  ASSERT_EQ(bridge->GetID(&id), 0);
  EXPECT_EQ(machine.Command("PXI Provider", "Refresh Bridge", id), 0);
  EXPECT_EQ(machine.GetU32(bridge.get(), kAttrBridgeSegmentInfo), 0u);
  ASSERT_EQ(machine.Refresh(), 0);
  EXPECT_EQ(machine.Command("PXI Provider", "Refresh Bridge", id), 0);
  EXPECT_EQ(machine.GetU32(bridge.get(), kAttrBridgeSegmentInfo), 0x30004u);
}

TEST_F(Commands, RefreshBridgeWritesNothingToAnotherClassOrAMissingObject) {
  tComPtr<IzvsObject> chassis =
      machine.FindObject(kClassChassis, kAttrChassisSlotPathKey, "00,E0,null");
  ASSERT_TRUE(chassis);
  GUID id{};
  ASSERT_EQ(chassis->GetID(&id), 0);
  // A chassis has a 0x58C00019 of its own (another attribute of another type would do too).
  std::string before = machine.Dump();
  EXPECT_EQ(machine.Command("PXI Provider", "Refresh Bridge", id), 0);
  GUID missing = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(machine.Command("PXI Provider", "Refresh Bridge", missing), 0);
  EXPECT_EQ(machine.Dump(), before);
}

TEST_F(Commands, ProvidersAndCommandsAreMatchedExactly) {
  struct Case {
    const char* provider;
    const char* command;
    HRESULT expected;
  };
  const Case cases[] = {
      {"PXI Provider 5.0", "TranslateZvsToPxiIdent", kInvalid},  // a later provider version
      {"pxi provider 2.4", "TranslateZvsToPxiIdent", kInvalid},  // letter case
      {"PXI Provider 2.4", "translatezvstopxiident", 0},         // known provider, no command
      {"PXI Provider 1.3", "RefreshStaticTriggerProperties", 0},
      {"PXI Provider", "BlastPxiIdent", 0},
      {"", "", kInvalid},
  };
  std::string before = machine.PxiIdent();
  ASSERT_TRUE(machine.system().RemoveFile(kPxiIdentPath));
  for (const Case& c : cases)
    EXPECT_EQ(machine.Command(c.provider, c.command), c.expected) << c.provider << "/" << c.command;
  EXPECT_EQ(machine.PxiIdent(), "<missing>");
  EXPECT_EQ(JournalOf(kEffects), std::vector<std::string>{});
}

TEST_F(Commands, EventsOfOtherShapes) {
  auto run = [&](const zvshost::EventDescription& wanted) {
    auto event = zvshost::MakeEvent(wanted);
    return machine.expert()->HandleEvent(machine.configuration(), event.get());
  };
  zvshost::EventDescription other;
  other.kind = 2;
  other.kindResult = 5;
  EXPECT_EQ(run(other), 5);

  zvshost::EventDescription withValue;
  withValue.kind = 1;
  withValue.value = 3;
  withValue.valueResult = 6;
  withValue.payload = zvshost::CommandPayload("PXI Provider 2.4", GUID{}, "TranslateZvsToPxiIdent");
  EXPECT_EQ(run(withValue), 6);

  zvshost::EventDescription shortPayload;
  shortPayload.kind = 1;
  shortPayload.payload =
      zvshost::CommandPayload("PXI Provider 2.4", GUID{}, "TranslateZvsToPxiIdent");
  shortPayload.payload.resize(79);
  EXPECT_EQ(run(shortPayload), kInvalid);
  EXPECT_EQ(JournalOf(kEffects), std::vector<std::string>{});

  // A refresh request, and an empty payload, refresh with the event's value as the mode.
  for (int32_t kind : {0, 1}) {
    zvshost::EventDescription mode1;
    mode1.kind = kind;
    mode1.value = 1;
    machine.host().faults().ResetCounters();
    EXPECT_EQ(run(mode1), 0) << kind;
    EXPECT_EQ(machine.host().faults().counters().size(), 0u) << kind;
  }
  zvshost::EventDescription emptyMode0;
  emptyMode0.kind = 1;
  EXPECT_EQ(run(emptyMode0), 0);
  EXPECT_EQ(JournalOf({"PxiSysInfoGetExtendedSystemDescriptionString"}).size(), 1u);

  EXPECT_EQ(machine.expert()->HandleEvent(nullptr, nullptr), static_cast<HRESULT>(0x80004003));
}

// ---- "RmUpdateTimestamp"

constexpr uint64_t kAttribute1 = 0x0001000000000101;  // the sample's configuration API
constexpr uint64_t kAttribute2 = 0x21;

HRESULT Timestamp(SampleMachine& machine, uint64_t a, uint64_t b) {
  auto event = zvshost::MakeEvent(
      1, 0, zvshost::TimestampPayload("PXI Provider 4.0", "RmUpdateTimestamp", a, b));
  return machine.expert()->HandleEvent(machine.configuration(), event.get());
}

TEST_F(Commands, TimestampEqualToTheRememberedAttributesDoesNotRefresh) {
  EXPECT_EQ(Timestamp(machine, kAttribute1, kAttribute2), 0);
  EXPECT_EQ(JournalOf(kEffects), std::vector<std::string>{});
}

TEST_F(Commands, ADifferentTimestampReenumeratesAndRefreshesOnlyWhenTheAttributesChanged) {
  EXPECT_EQ(Timestamp(machine, kAttribute1 + 1, kAttribute2), 0);
  EXPECT_EQ(JournalOf(kEffects), std::vector<std::string>{"KoPxiCfgApi_ReenumerateSystem(1) -> 0"});

  // The configuration API sees the change at its next re-enumeration.
  std::string profile = machine.SampleProfile() + "\n[Reenumerated]\nComponent 0/2 = 0x22\n";
  ASSERT_TRUE(machine.SetProfile(profile));
  EXPECT_EQ(Timestamp(machine, kAttribute1, kAttribute2 + 1), 0);
  auto effects = JournalOf(kEffects);
  ASSERT_FALSE(effects.empty());
  EXPECT_EQ(effects[0], "KoPxiCfgApi_ReenumerateSystem(1) -> 0");
  EXPECT_EQ(JournalOf({"PxiSysInfoGetExtendedSystemDescriptionString"}).size(), 1u);

  // The refresh remembered the new attributes: the same timestamp again changes nothing.
  kopxistack::ClearJournal();
  EXPECT_EQ(Timestamp(machine, kAttribute1, 0x22), 0);
  EXPECT_EQ(JournalOf(kEffects), std::vector<std::string>{});
}

TEST_F(Commands, TimestampPayloadAndConfigurationApiFailures) {
  auto event = zvshost::MakeEvent(
      1, 0, zvshost::CommandPayload("PXI Provider 4.0", GUID{}, "RmUpdateTimestamp"));
  EXPECT_EQ(machine.expert()->HandleEvent(machine.configuration(), event.get()), kInvalid);
  std::string profile = machine.SampleProfile();
  size_t section = profile.find("[Component 0]");
  ASSERT_NE(section, std::string::npos);
  profile.insert(profile.find('\n', section) + 1, "1.Result = -313099\r\n");
  // Seen from the re-enumeration on, which a different timestamp asks for.
  ASSERT_TRUE(machine.SetProfile(profile));
  EXPECT_EQ(Timestamp(machine, kAttribute1 + 1, kAttribute2), kFail);
  // And at once on a later refresh's session.
  machine.RecreateExpert();
  ASSERT_EQ(machine.Refresh(), 0);
  EXPECT_EQ(Timestamp(machine, kAttribute1, kAttribute2), kFail);
}

TEST(Timestamp, WithoutTheConfigurationApiAnswersWithoutWork) {
  SampleMachine machine("mixed");
  ASSERT_TRUE(machine.ok());
  // No refresh yet: no configuration API wrapper.
  EXPECT_EQ(Timestamp(machine, kAttribute1, kAttribute2), 0);
  EXPECT_EQ(JournalOf(kEffects), std::vector<std::string>{});
  EXPECT_EQ(machine.host().database().size(), 0u);
}

}  // namespace
}  // namespace kopxie_e2e
