// PushIdentification: pxiident.ini rewritten, then the PXI system re-initialized (with the
// previous file put back when the PXI service asks for it) or the static trigger properties
// reloaded; the follow-up chassis pass; the expert's last trigger reload result.
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ident/identification_exchange.h"
#include "unit/ident/exchange_fixture.h"

namespace exchange_test {
namespace {

const std::string kPreviousIdent =
    Section("Controller", {{"Vendor", "Old Vendor"}, {"Model", "Old Model"}}) +
    Section("Chassis9", {{"Vendor", "Old Vendor"}, {"Model", "Old Chassis"}});

const std::string kRebuiltIdent =
    Section("Controller", {{"Vendor", "Tarnwell Instruments"},
                           {"Model", "TC-8840 Embedded"},
                           {"EntryBridgeSlotPath", "08,F0"}}) +
    Section("Chassis1", {{"Vendor", "Tarnwell Instruments"},
                         {"Model", "TC-18 Routing"},
                         {"SerialNumber", "TW18-000417"},
                         {"TriggerBusList", "1,2,3"},
                         {"SupportsRouting", "true"}}) +
    RoutingSection(1, {0, 0, 2, 0, 0, 0, 0, 0}) + ReservationSection(1, 1, "ddrddddd") +
    ReservationSection(1, 2, "ddsddddd") + ReservationSection(1, 3, "ddrddddd");

// The expert's state as the exchange sees it.
class tTestOwner : public tIdentExchangeOwner {
 public:
  bool firstRefresh() const override { return first; }
  void setLastTriggerReloadResult(int32_t value) override { last.push_back(value); }
  CPxiResourceExpert* expert() const override { return nullptr; }

  bool first = false;
  std::vector<int32_t> last;  // every value written, in order
};

// What the follow-up chassis pass was called with; `action` runs inside it.
struct sPassCalls {
  uint32_t count = 0;
  IzvsConfiguration* configuration = nullptr;
  IzvsObject* system = nullptr;
  std::function<void()> action;
};
sPassCalls gPass;

void RecordingPass(CPxiResourceExpert*, IzvsConfiguration* configuration,
                   const tZvsPxiSystem& system) {
  ++gPass.count;
  gPass.configuration = configuration;
  gPass.system = system.object();
  if (gPass.action) {
    gPass.action();
  }
}

class PushIdentificationTest : public tExchangeTest {
 protected:
  void SetUp() override {
    tExchangeTest::SetUp();
    gPass = sPassCalls();
    previousRunner_ = SetChassisPassRunnerForTesting(RecordingPass);
    model_.SetController("Tarnwell Instruments", "TC-8840 Embedded", "08,F0,null");
    tZvsChassis chassis = model_.AddChassis(1, "Tarnwell Instruments", "TC-18 Routing",
                                            kChassisPxiExpress, "", "TW18-000417");
    tHostModel::sRoutingObjects objects = model_.AddRoutingObjects(chassis, "", "ddsddddd");
    tHostModel::Route(objects, 2, 2);
    ASSERT_TRUE(machine_.PutFile(kIdentPath, kPreviousIdent));
  }
  void TearDown() override {
    SetChassisPassRunnerForTesting(previousRunner_);
    gPass = sPassCalls();
    tExchangeTest::TearDown();
  }

  void UseProfile(const std::string& more) { ASSERT_TRUE(kopxistack::WriteProfile(Profile(more))); }
  static std::vector<std::string> Calls(const char* function) {
    return kopxistack::JournalCalls(function);
  }
  static std::vector<std::string> InitCalls() { return Calls("initPXIEx"); }
  static std::vector<std::string> ReloadCalls() {
    return Calls("ReloadStaticTriggerPropertiesFromPxiIdent");
  }

  tTestOwner owner_;
  tChassisPassRunner previousRunner_ = nullptr;
};

// "TranslateZvsToPxiIdent": the file is rewritten and nothing else happens.
TEST_F(PushIdentificationTest, WithoutFlagsOnlyRewrites) {
  EXPECT_EQ(kHrOk, PushIdentification(owner_, configuration(), 0));
  EXPECT_EQ(kRebuiltIdent, IdentFile());
  EXPECT_EQ(std::vector<std::string>{}, InitCalls());
  EXPECT_EQ(std::vector<std::string>{}, ReloadCalls());
  EXPECT_EQ(std::vector<int32_t>{}, owner_.last);
  EXPECT_EQ(0u, gPass.count);
}

// The reload's answer is what the trigger commands report; the push itself succeeds.
TEST_F(PushIdentificationTest, ReloadTriggers) {
  for (int32_t answer : {0, 7, -26501}) {
    UseProfile("[ResourceManager]\r\nReloadResult = " + std::to_string(answer) + "\r\n");
    owner_.last.clear();
    EXPECT_EQ(kHrOk, PushIdentification(owner_, configuration(), kIdentReloadTriggers)) << answer;
    EXPECT_EQ(kRebuiltIdent, IdentFile()) << answer;
    EXPECT_EQ(std::vector<std::string>{"ReloadStaticTriggerPropertiesFromPxiIdent() -> " +
                                       std::to_string(answer)},
              ReloadCalls())
        << answer;
    EXPECT_EQ(std::vector<int32_t>{answer}, owner_.last) << answer;
    EXPECT_EQ(std::vector<std::string>{}, InitCalls()) << answer;
  }
  EXPECT_EQ(0u, gPass.count);
}

// A resource manager library (or reload function) that cannot be had fails the push and the
// trigger commands after it; no exception leaves.
TEST_F(PushIdentificationTest, ReloadWithoutTheLibrary) {
  for (const char* faults : {"MissingLibraries = kopxirmu.dll",
                             "MissingFunctions = _ReloadStaticTriggerPropertiesFromPxiIdent@0"}) {
    UseProfile(std::string("[Faults]\r\n") + faults + "\r\n");
    owner_.last.clear();
    EXPECT_EQ(kHrFail, PushIdentification(owner_, configuration(), kIdentReloadTriggers)) << faults;
    EXPECT_EQ(std::vector<int32_t>{kHrFail}, owner_.last) << faults;
    EXPECT_EQ(kRebuiltIdent, IdentFile()) << faults;
    EXPECT_EQ(std::vector<std::string>{}, ReloadCalls()) << faults;
  }
}

// A successful re-initialization clears the last trigger reload result and, outside the first
// refresh, runs the chassis pass on the configuration and its PXI system; it reloads nothing,
// also with both flags. A warning of the PXI service counts as success.
TEST_F(PushIdentificationTest, Reinitialize) {
  struct Case {
    bool first;
    uint32_t flags;
    int32_t status;
    uint32_t passes;
  } const cases[] = {
      {false, kIdentReinitialize, 0, 1},
      {true, kIdentReinitialize, 0, 0},
      {false, kIdentReinitialize | kIdentReloadTriggers, 0, 1},
      {false, kIdentReinitialize, 26, 1},
  };
  for (const Case& c : cases) {
    UseProfile("[Service]\r\nInitPXIEx.3 = " + std::to_string(c.status) + "\r\n");
    owner_.first = c.first;
    owner_.last.clear();
    gPass = sPassCalls();
    EXPECT_EQ(kHrOk, PushIdentification(owner_, configuration(), c.flags)) << c.first;
    EXPECT_EQ(kRebuiltIdent, IdentFile());
    EXPECT_EQ(std::vector<std::string>{"initPXIEx(-1, 3, status=0) -> status=" +
                                       std::to_string(c.status)},
              InitCalls());
    EXPECT_EQ(std::vector<std::string>{}, ReloadCalls());
    EXPECT_EQ(std::vector<int32_t>{0}, owner_.last);
    EXPECT_EQ(c.passes, gPass.count);
    if (c.passes != 0) {
      EXPECT_EQ(configuration(), gPass.configuration);
      EXPECT_EQ(system().object(), gPass.system);
    }
  }
}

// Whatever stops the pass after a successful re-initialization is ignored: the file is
// rewritten and taken up, so the push succeeds; a reload that the pass asks for stays the last
// trigger reload result.
TEST_F(PushIdentificationTest, FollowUpPass) {
  UseProfile("[ResourceManager]\r\nReloadResult = -26502\r\n");
  struct Case {
    const char* name;
    std::function<void()> action;
  } const cases[] = {
      // An attribute the PXI system class does not have: the host call fails.
      {"failed host call", [] { ZvsGetU32(gPass.system, 0x58C000FF); }},
      {"schema mismatch", [] { throw kHrSchemaMismatch; }},
      {"out of memory", [] { throw std::bad_alloc(); }},
      {"other exception", [] { throw std::runtime_error("pass"); }},
  };
  for (const Case& c : cases) {
    owner_.last.clear();
    gPass = sPassCalls();
    gPass.action = c.action;
    EXPECT_EQ(kHrOk, PushIdentification(owner_, configuration(), kIdentReinitialize)) << c.name;
    EXPECT_EQ(1u, gPass.count) << c.name;
    EXPECT_EQ(std::vector<int32_t>{0}, owner_.last) << c.name;
    EXPECT_EQ(kRebuiltIdent, IdentFile()) << c.name;
  }

  owner_.last.clear();
  gPass = sPassCalls();
  gPass.action = [this] {
    EXPECT_EQ(kHrOk, PushIdentification(owner_, configuration(), kIdentReloadTriggers));
  };
  EXPECT_EQ(kHrOk, PushIdentification(owner_, configuration(), kIdentReinitialize));
  EXPECT_EQ(1u, gPass.count);
  EXPECT_EQ((std::vector<int32_t>{0, -26502}), owner_.last);
  EXPECT_EQ(kRebuiltIdent, IdentFile());
}

// -26807 after the rewrite: the previous file comes back byte for byte (the empty file when
// there was none), unless it could not be read; any other failure keeps the new file. Each
// fails with 0x80004005 and leaves the expert's state and the objects alone.
TEST_F(PushIdentificationTest, FailedReinitialization) {
  const std::string utf16 = std::string("\xFF\xFE[\0C\0]\0\r\0\n\0", 12);
  struct Case {
    const char* name;
    int32_t status;
    std::optional<std::string> previous;
    bool unreadableByFault;
    std::optional<std::string> after;
  } const cases[] = {
      {"restored", -26807, kPreviousIdent, false, kPreviousIdent},
      {"no previous file", -26807, std::nullopt, false, std::string()},
      {"previous file in UTF-16", -26807, utf16, false, kRebuiltIdent},
      {"previous file unreadable", -26807, kPreviousIdent, true, kRebuiltIdent},
      {"other failure", -26999, kPreviousIdent, false, kRebuiltIdent},
  };
  for (const Case& c : cases) {
    if (c.unreadableByFault && !kopxie_test::FaultsAvailable()) {
      continue;  // reached through the UTF-16 file on this platform
    }
    UseProfile("[Service]\r\nInitPXIEx.3 = " + std::to_string(c.status) + "\r\n");
    if (c.previous) {
      ASSERT_TRUE(machine_.PutFile(kIdentPath, *c.previous));
    } else {
      ASSERT_TRUE(machine_.RemoveFile(kIdentPath));
    }
    owner_.last.clear();
    const std::string hostBefore = model_.Dump();
    kopxie_test::ClearFaults();
    if (c.unreadableByFault) {
      // The first file opened is the previous pxiident.ini, kept before the rebuild.
      ASSERT_TRUE(kopxie_test::ArmFault("CreateFileW", 1, ERROR_SHARING_VIOLATION));
    }
    EXPECT_EQ(kHrFail, PushIdentification(owner_, configuration(), kIdentReinitialize)) << c.name;
    EXPECT_EQ(c.unreadableByFault ? 1u : 0u, kopxie_test::FaultFailures("CreateFileW")) << c.name;
    kopxie_test::ClearFaults();
    EXPECT_EQ(c.after, IdentFile()) << c.name;
    EXPECT_EQ(1u, InitCalls().size()) << c.name;
    EXPECT_EQ(std::vector<int32_t>{}, owner_.last) << c.name;
    EXPECT_EQ(0u, gPass.count) << c.name;
    EXPECT_EQ(hostBefore, model_.Dump()) << c.name;
  }
}

// Failures before anything is rewritten: nothing is re-initialized and the file stays.
TEST_F(PushIdentificationTest, FailuresBeforeTheRewrite) {
  const HRESULT kCode = static_cast<HRESULT>(0x8004AB02);
  EXPECT_EQ(kHrNullArgument, PushIdentification(owner_, nullptr, kIdentReinitialize));
  for (const char* method : {"IzvsConfiguration::CreateObjectQuery", "IzvsObject::GetString"}) {
    zvshost::Fault fault;
    fault.result = kCode;
    model_.host.faults().ResetCounters();
    model_.host.faults().FailCall(method, 1, fault);
    EXPECT_EQ(kCode, PushIdentification(owner_, configuration(), kIdentReinitialize)) << method;
    model_.host.faults().Clear();
    EXPECT_EQ(kPreviousIdent, IdentFile()) << method;
  }
  EXPECT_EQ(std::vector<std::string>{}, InitCalls());
  EXPECT_EQ(std::vector<int32_t>{}, owner_.last);
}

// A configuration without PXI system object gets an empty file.
TEST_F(PushIdentificationTest, NoPxiSystem) {
  zvshost::Host empty;
  EXPECT_EQ(kHrOk, PushIdentification(owner_, empty.configuration(), 0));
  EXPECT_EQ(std::string(), IdentFile());
}

// The owner that the refresh and the event dispatch hand in: the resource expert, or none.
TEST_F(PushIdentificationTest, NullExpert) {
  UseProfile("[ResourceManager]\r\nReloadResult = -26503\r\n");
  EXPECT_EQ(kHrOk, PushIdentification(static_cast<CPxiResourceExpert*>(nullptr), configuration(),
                                      kIdentReloadTriggers));
  EXPECT_EQ(kHrOk, PushIdentification(static_cast<CPxiResourceExpert*>(nullptr), configuration(),
                                      kIdentReinitialize));
  EXPECT_EQ(1u, gPass.count);  // a null expert is never in its first refresh
  EXPECT_EQ(kRebuiltIdent, IdentFile());
}

// The resource expert's own state: its first-refresh marker is read, its last trigger reload
// result written.
TEST_F(PushIdentificationTest, ResourceExpertState) {
  UseProfile("[ResourceManager]\r\nReloadResult = -26504\r\n");
  CPxiResourceExpert* expert = new CPxiResourceExpert();
  expert->AddRef();
  EXPECT_EQ(kHrOk, PushIdentification(expert, configuration(), kIdentReloadTriggers));
  EXPECT_EQ(-26504, expert->lastTriggerReloadResult());
  ASSERT_TRUE(expert->firstRefresh());
  EXPECT_EQ(kHrOk, PushIdentification(expert, configuration(), kIdentReinitialize));
  EXPECT_EQ(0, expert->lastTriggerReloadResult());
  EXPECT_EQ(0u, gPass.count);
  expert->setFirstRefresh(false);
  EXPECT_EQ(kHrOk, PushIdentification(expert, configuration(), kIdentReinitialize));
  EXPECT_EQ(1u, gPass.count);
  expert->Release();
}

}  // namespace
}  // namespace exchange_test
