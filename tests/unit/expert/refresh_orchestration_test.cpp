// Refresh: its fixed order, the configuration API wrapper's lifetime, the controller identity on
// the first refresh only, and a result that the host always sees as success.
#include "expert_machine.h"
#include "files/cfgapi_wrapper.h"
#include "host/host_schema.h"

namespace expert_test {
namespace {

class Refresh : public ExpertMachine {};

TEST_F(Refresh, ANullConfigurationIsRefusedAndAnotherModeDoesNothing) {
  EXPECT_EQ(expert->Refresh(nullptr, 0), kHrNullArgument);
  host.faults().ResetCounters();
  EXPECT_EQ(expert->Refresh(host.configuration(), 1), 0);
  EXPECT_EQ(expert->Refresh(host.configuration(), -1), 0);
  EXPECT_TRUE(host.faults().counters().empty());
  EXPECT_EQ(kopxistack::ReadJournal(), std::vector<std::string>{});
  EXPECT_TRUE(object()->firstRefresh());
}

TEST_F(Refresh, WithoutAStoredConfigurationThereIsNothingToRefresh) {
  ASSERT_EQ(expert->SetConfiguration(nullptr, 0), 0);
  EXPECT_EQ(expert->Refresh(host.configuration(), 0), 0);
  EXPECT_TRUE(host.faults().counters().empty());
  EXPECT_EQ(host.database().size(), 0u);
}

TEST_F(Refresh, TheFirstRefreshImportsTheControllerAndReinitializesOnce) {
  EXPECT_EQ(expert->Refresh(host.configuration(), 0), 0);
  EXPECT_FALSE(object()->firstRefresh());
  // Imported with the first-refresh marker: no re-enumeration; the push that follows starts no
  // chassis pass of its own, so pxiesys.ini (initPXIEx mode 0) is loaded once.
  EXPECT_EQ(Calls("KoPxiCfgApi_ReenumerateSystem"), 0u);
  EXPECT_EQ(kopxistack::JournalCalls("initPXIEx"),
            (std::vector<std::string>{"initPXIEx(-1, 3, status=0) -> status=0",
                                      "initPXIEx(-1, 0, status=0) -> status=0"}));
  EXPECT_TRUE(object()->rememberedAttributesKnown());
  EXPECT_EQ(object()->rememberedAttribute1(), 5u);
  EXPECT_EQ(object()->rememberedAttribute2(), 6u);
  auto ident = system.ReadFile(kPxiIdent);
  ASSERT_TRUE(ident);
  EXPECT_NE(ident->find("Model = \"AW-10\""), std::string::npos);

  kopxistack::ClearJournal();
  EXPECT_EQ(expert->Refresh(host.configuration(), 0), 0);
  // The controller is identified now: the import stops before it asks the configuration API.
  EXPECT_EQ(kopxistack::JournalCalls("initPXIEx"),
            std::vector<std::string>{"initPXIEx(-1, 0, status=0) -> status=0"});
}

TEST_F(Refresh, LaterRefreshesImportWithoutTheFirstRefreshMarker) {
  // A controller the import refuses (266 not 0): the system stays unidentified, so every
  // refresh tries the import again.
  std::string profile = kProfile;
  profile.replace(profile.find("266 = 0"), 7, "266 = 2");
  ASSERT_TRUE(kopxistack::WriteProfile(profile));
  EXPECT_EQ(expert->Refresh(host.configuration(), 0), 0);
  EXPECT_EQ(Calls("KoPxiCfgApi_ReenumerateSystem"), 0u);
  EXPECT_EQ(Calls("initPXIEx"), 1u);  // only the pass's pxiesys.ini
  kopxistack::ClearJournal();
  EXPECT_EQ(expert->Refresh(host.configuration(), 0), 0);
  EXPECT_EQ(Calls("KoPxiCfgApi_ReenumerateSystem"), 1u);
}

TEST_F(Refresh, WithoutTheConfigurationApiBothExpertsRunAndTheNextRefreshTriesAgain) {
  ASSERT_TRUE(kopxistack::WriteProfile(std::string(kProfile) +
                                       "[Faults]\nMissingLibraries = kopxicfgapi.dll\n"));
  EXPECT_EQ(expert->Refresh(host.configuration(), 0), 0);
  EXPECT_EQ(gCfgApiWrapper, nullptr);
  EXPECT_FALSE(object()->rememberedAttributesKnown());
  EXPECT_EQ(Calls("PxiSysInfoGetExtendedSystemDescriptionString"), 1u);
  EXPECT_EQ(Calls("initPXIEx"), 1u);
  EXPECT_TRUE(system.Exists(kPxiIdent));

  ASSERT_TRUE(kopxistack::WriteProfile(kProfile));
  EXPECT_EQ(expert->Refresh(host.configuration(), 0), 0);
  EXPECT_NE(gCfgApiWrapper, nullptr);
  EXPECT_EQ(Calls("KoPxiCfgApi_Initialize"), 1u);
  EXPECT_TRUE(object()->rememberedAttributesKnown());
}

TEST_F(Refresh, AFailedBridgeRunStillLetsTheChassisSynchronizationRun) {
  ASSERT_TRUE(kopxistack::WriteProfile(std::string(kProfile) +
                                       "[ResourceManager]\nDescriptionResult = -26999\n"));
  EXPECT_EQ(expert->Refresh(host.configuration(), 0), 0);
  EXPECT_EQ(Calls("PxiSysInfoGetExtendedSystemDescriptionString"), 1u);
  EXPECT_EQ(Calls("ReloadStaticTriggerPropertiesFromPxiIdent"), 1u);
}

TEST_F(Refresh, AFailureBeforeTheExpertsMakesBothDoNothingAndStillAnswersZero) {
  zvshost::Fault fault;
  host.faults().FailCall("IzvsConfiguration::CreateObjectQuery", 1, fault);
  EXPECT_EQ(expert->Refresh(host.configuration(), 0), 0);
  EXPECT_EQ(Calls("PxiSysInfoGetExtendedSystemDescriptionString"), 0u);
  EXPECT_EQ(Calls("initPXIEx"), 0u);
  EXPECT_EQ(host.database().size(), 0u);
}

TEST_F(Refresh, ReleasingTheExpertAfterARefreshFinalizesTheConfigurationApi) {
  EXPECT_EQ(expert->Refresh(host.configuration(), 0), 0);
  ASSERT_NE(gCfgApiWrapper, nullptr);
  EXPECT_EQ(expert->Release(), 0u);
  expert = nullptr;
  EXPECT_EQ(gCfgApiWrapper, nullptr);
  EXPECT_EQ(Calls("KoPxiCfgApi_Finalize"), 1u);
}

}  // namespace
}  // namespace expert_test
