// UpdatePxiSystemInformation through the resource manager library, and ImportControllerIdentity
// from the configuration API.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/cfgapi_wrapper.h"
#include "ident/identification_exchange.h"
#include "support/status.h"
#include "unit/ident/exchange_fixture.h"

namespace exchange_test {
namespace {

using UpdatePxiSystemInformationTest = tExchangeTest;

// The sign of the library's answer decides: 0 and the positive 3 give kHrOk, -26999 gives kHrFail.
// A missing library or function fails too, with no call made.
TEST_F(UpdatePxiSystemInformationTest, AnswerOfTheLibrary) {
  struct Case {
    std::string profile;
    HRESULT result;
    // Expected entries in full, so a second call to the library would fail the case; empty means
    // its function was not reached.
    std::vector<std::string> journal;
  } const cases[] = {
      {"[ResourceManager]\r\nUpdateResult = 0\r\n",
       kHrOk,
       {"UpdatePxiSystemInformation(0, \"c:\\ko-rt\\system\\pxisys.ini\") -> 0"}},
      {"[ResourceManager]\r\nUpdateResult = 3\r\n",
       kHrOk,
       {"UpdatePxiSystemInformation(0, \"c:\\ko-rt\\system\\pxisys.ini\") -> 3"}},
      {"[ResourceManager]\r\nUpdateResult = -26999\r\n",
       kHrFail,
       {"UpdatePxiSystemInformation(0, \"c:\\ko-rt\\system\\pxisys.ini\") -> -26999"}},
      {"[Faults]\r\nMissingLibraries = kopxirmu.dll\r\n", kHrFail, {}},
      {"[Faults]\r\nMissingFunctions = _UpdatePxiSystemInformation@8\r\n", kHrFail, {}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(kopxistack::WriteProfile(c.profile));
    EXPECT_EQ(c.result, UpdatePxiSystemInformation()) << c.profile;
    // The loop clears no journal itself, yet expects just this case's call; entries of earlier
    // cases must be gone once the new profile is in place.
    EXPECT_EQ(c.journal, kopxistack::JournalCalls("UpdatePxiSystemInformation")) << c.profile;
  }
}

// One controller component, 100; `list` the controller components, `listExtra` and `extra`
// further keys of the list and of the component.
std::string ControllerProfile(const std::string& list = "100",
                              const std::string& path = "Segment 1", const std::string& kind = "0",
                              const std::string& listExtra = "", const std::string& extra = "") {
  // The order matters: listExtra stands before the [Component 100] header and so belongs to the
  // list section, while extra comes last and belongs to the component.
  return "[Components 4]\r\nList = " + list + "\r\n" + listExtra +
         "[Component 100]\r\n256 = \"Tarnwell Instruments\"\r\n257 = \"TC-8840 Embedded\"\r\n"
         "261 = \"" +
         path + "\"\r\n266 = " + kind + "\r\n" + extra;
}

// Owns gCfgApiWrapper during a test. The wrapper is a global that ImportControllerIdentity reads,
// so each test must leave it null for the next.
class ImportControllerIdentityTest : public tExchangeTest {
 protected:
  void TearDown() override {
    DropWrapper();
    tExchangeTest::TearDown();
  }
  // The module-wide configuration API wrapper on the current profile.
  void MakeWrapper() {
    // Frees the wrapper of the previous case, so that a loop can call this once per profile.
    DropWrapper();
    sStatus status;
    InitStatus(status);
    gCfgApiWrapper = new cCfgApiWrapper(status);
    // Positive codes are warnings and pass.
    ASSERT_GE(status.code, 0);
  }
  static void DropWrapper() {
    // Deleting null does nothing, so this may run before any wrapper was made and again in
    // TearDown.
    delete gCfgApiWrapper;
    gCfgApiWrapper = nullptr;
  }
};

// The controller component's texts become the PXI system's controller identity, and 0x58C00016
// is cleared; every other case changes nothing.
TEST_F(ImportControllerIdentityTest, FromTheOneController) {
  struct Case {
    const char* name;
    const char* model;  // the PXI system's controller model before
    std::string profile;
    // Passed as the first argument. With false, a good result and a model still to be identified,
    // the system is re-enumerated once, even if two controllers then prevent the import.
    bool first;
    // The refresh result handed in: 1 still imports, -50150 stops before the re-enumeration.
    int32_t result;
    bool imported;
    // "Segment 1" becomes "Segment 1,null"; an empty path leaves "null" alone.
    const char* key;  // the slot path key written
    size_t reenumerations;
  } const cases[] = {
      {"unidentified", "Unidentified", ControllerProfile(), true, 0, true, "Segment 1,null", 0},
      {"external PC, later refresh", "External PC", ControllerProfile(), false, 0, true,
       "Segment 1,null", 1},
      {"no slot path", "Unidentified", ControllerProfile("100", ""), true, 1, true, "null", 0},
      {"identified", "TC-8840 Embedded", ControllerProfile(), false, 0, false, "", 0},
      {"unidentified in other case", "unidentified", ControllerProfile(), true, 0, false, "", 0},
      {"failed refresh", "Unidentified", ControllerProfile(), false, -50150, false, "", 0},
      {"two controllers", "Unidentified", ControllerProfile("100 101"), false, 0, false, "", 1},
      {"no controller", "Unidentified", ControllerProfile(""), true, 0, false, "", 0},
      {"list fails", "Unidentified",
       ControllerProfile("100", "Segment 1", "0", "Result = -313099\r\n"), true, 0, false, "", 0},
      {"another kind", "Unidentified", ControllerProfile("100", "Segment 1", "2"), true, 0, false,
       "", 0},
      {"model unreadable", "Unidentified",
       ControllerProfile("100", "Segment 1", "0", "", "257.Result = -313099\r\n"), true, 0, false,
       "", 0},
  };
  for (const Case& c : cases) {
    // The profile has to be written before MakeWrapper, which builds the wrapper on the current
    // one.
    ASSERT_TRUE(kopxistack::WriteProfile(c.profile));
    MakeWrapper();
    // The same system twice: the one imported into, and the one it should become.
    tHostModel actual;
    tHostModel expected;
    for (tHostModel* model : {&actual, &expected}) {
      model->SetController("", c.model, "");
      // Starts at 1 so that the clearing to 0 shows in the dump.
      model->system.embeddedController.Set(1);
    }
    // Without an import, expected keeps its starting state, and the comparison of the dumps then
    // proves that nothing changed.
    if (c.imported) {
      expected.SetController("Tarnwell Instruments", "TC-8840 Embedded", c.key);
      expected.system.embeddedController.Set(0);
    }
    // Cleared after MakeWrapper, so that calls made while building the wrapper are not counted.
    kopxistack::ClearJournal();
    EXPECT_EQ(c.imported, ImportControllerIdentity(c.first, actual.system, c.result)) << c.name;
    EXPECT_EQ(expected.Dump(), actual.Dump()) << c.name;
    EXPECT_EQ(c.reenumerations, kopxistack::JournalCalls("KoPxiCfgApi_ReenumerateSystem").size())
        << c.name;
  }
}

TEST_F(ImportControllerIdentityTest, NothingWithoutWrapperOrSystem) {
  ASSERT_TRUE(kopxistack::WriteProfile(ControllerProfile()));
  tHostModel model;
  const std::string before = model.Dump();
  // No wrapper exists yet, since this test has not called MakeWrapper.
  EXPECT_FALSE(ImportControllerIdentity(true, model.system, 0));
  EXPECT_EQ(before, model.Dump());
  MakeWrapper();
  // Now the wrapper exists, but a default-constructed system stands for no object.
  EXPECT_FALSE(ImportControllerIdentity(true, tZvsPxiSystem(), 0));
  // Covers both calls: neither got as far as asking for the component list.
  EXPECT_EQ(std::vector<std::string>{}, kopxistack::JournalCalls("KoPxiCfgApi_GetComponentList"));
}

// A host write that fails is the caller's to handle.
TEST_F(ImportControllerIdentityTest, FailedHostWriteThrows) {
  ASSERT_TRUE(kopxistack::WriteProfile(ControllerProfile()));
  MakeWrapper();
  // Counting restarts here, so that the 1 below means the first SetString of the import and not
  // one made during set-up.
  model_.host.faults().ResetCounters();
  model_.host.faults().FailCall("IzvsObject::SetString", 1, zvshost::Fault{});
  EXPECT_THROW(ImportControllerIdentity(true, system(), 0), CzvsException);
}

}  // namespace
}  // namespace exchange_test
