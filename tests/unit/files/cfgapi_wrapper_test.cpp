// cCfgApiWrapper and its operations against the configuration API stand-in.
#include "files/cfgapi_wrapper.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/pxistack/pxistack_fixture.h"

namespace {

// Exercises the wrapper that loads the configuration API library and opens a session, and the Cfg
// functions that work through the global gCfgApiWrapper. A test writes a profile that scripts the
// library's answers, creates the wrapper with Create or Ready, runs operations and compares the
// journal of library calls. Every operation reports through an sStatus, and an error already in it
// makes the following operations do nothing. A test that wants to go on after an error therefore
// starts a fresh status.
sStatus Fresh() {
  sStatus status;
  InitStatus(status);
  return status;
}

class CfgApiWrapperTest : public PxiStackTest {
 protected:
  void TearDown() override {
    // Deleting the wrapper still calls Finalize in the library, so it comes before the base
    // fixture's own teardown. It also catches wrappers left by a test that stopped early.
    Drop();
    PxiStackTest::TearDown();
  }

  // Creates gCfgApiWrapper as the refresh does: kept only when the status holds no error.
  sStatus Create() {
    sStatus status = Fresh();
    gCfgApiWrapper = new cCfgApiWrapper(status);
    // Dropping the wrapper on error makes a null gCfgApiWrapper mean "not usable". The returned
    // status still carries the reason.
    if (StatusHasError(status))
      Drop();
    return status;
  }
  // Can be called repeatedly, since deleting null does nothing. The reset to null matters:
  // operations and the next Drop look at the pointer.
  void Drop() {
    delete gCfgApiWrapper;
    gCfgApiWrapper = nullptr;
  }
  // Creates the wrapper and forgets the journal of its creation.
  void Ready() {
    // Asks for code 0, so a warning would fail here as well. A failed assertion leaves only this
    // helper, not the test that called it.
    ASSERT_EQ(Create().code, 0);
    kopxistack::ClearJournal();
  }
};

TEST_F(CfgApiWrapperTest, OpensASessionAndFinalizesItOnDestruction) {
  // The session number differs from the 1 seen in the other journals, so a wrapper that ignored
  // the library's answer would be caught.
  UseProfile("[ConfigurationApi]\nSession = 77\n");
  sStatus status = Create();
  EXPECT_EQ(status.code, 0);
  ASSERT_NE(gCfgApiWrapper, nullptr);
  EXPECT_EQ(gCfgApiWrapper->session(), 77u);
  // The enum and kFunctionNames are parallel lists. An entry out of step in either would make the
  // wrapper call one function through the slot of another.
  for (uint32_t i = 0; i < cCfgApiWrapper::kFunctionCount; ++i) {
    EXPECT_EQ(gCfgApiWrapper->function(static_cast<cCfgApiWrapper::eFunction>(i)),
              GetProcAddress(gCfgApiWrapper->module(), cCfgApiWrapper::kFunctionNames[i]))
        << cCfgApiWrapper::kFunctionNames[i];
  }
  Drop();
  // A null handle shows that the wrapper gave up its library reference as well as its session.
  EXPECT_EQ(GetModuleHandleA("kopxicfgapi.dll"), nullptr);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"KoPxiCfgApi_Initialize() -> 0 session=77",
                                                 "KoPxiCfgApi_Finalize(77) -> 0"}));
}

TEST_F(CfgApiWrapperTest, ErrorOnEntryLoadsNothing) {
  sStatus status = Fresh();
  status.code = -1;
  // A local object rather than the global one, so its members can be inspected although the status
  // holds an error.
  cCfgApiWrapper wrapper(status);
  EXPECT_EQ(status.code, -1);
  EXPECT_EQ(wrapper.module(), nullptr);
  EXPECT_EQ(wrapper.session(), 0u);
  EXPECT_EQ(GetModuleHandleA("kopxicfgapi.dll"), nullptr);
}

TEST_F(CfgApiWrapperTest, FailedInitializeLeavesItsCode) {
  UseProfile("[ConfigurationApi]\nInitializeResult = -313005\n");
  sStatus status = Create();
  EXPECT_EQ(status.code, -313005);
  EXPECT_STREQ(status.component, "koPXIe");
  EXPECT_EQ(gCfgApiWrapper, nullptr);
  // No Finalize follows, because a failed Initialize leaves no session to close.
  EXPECT_EQ(Journal(), std::vector<std::string>{"KoPxiCfgApi_Initialize() -> -313005"});
}

// Each parameter is a complete profile that makes either the library or one of its functions
// unavailable.
class CfgApiUnusable : public CfgApiWrapperTest,
                       public ::testing::WithParamInterface<const char*> {};

// Without the library, or with any one of its 31 names missing (even one never called), the
// wrapper is not used at all: -52005, no session, nothing called.
TEST_P(CfgApiUnusable, LeavesTheWrapperUnusable) {
  UseProfile(GetParam());
  sStatus status = Create();
  EXPECT_EQ(status.code, -52005);
  EXPECT_STREQ(status.component, "koPXIe");
  EXPECT_EQ(gCfgApiWrapper, nullptr);
  EXPECT_EQ(Journal(), std::vector<std::string>{});
  // Every operation then takes the path for a missing wrapper.
  sStatus later = Fresh();
  std::vector<uint32_t> list;
  // The load error is not kept for later: an operation without a wrapper reports
  // kCfgApiErrNoSession, not -52005.
  CfgGetComponentList(4, list, later);
  EXPECT_EQ(later.code, kCfgApiErrNoSession);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, CfgApiUnusable,
    ::testing::Values("[Faults]\nMissingLibraries = kopxicfgapi.dll\n",
                      "[Faults]\nMissingFunctions = KoPxiCfgApi_Initialize\n",
                      "[Faults]\nMissingFunctions = KoPxiCfgApi_GetChassis\n",
                      "[Faults]\nMissingFunctions = KoPxiCfgApi_GetAttribute\n",
                      "[Faults]\nMissingFunctions = KoPxiCfgApi_ClearStatus\n"));

TEST_F(CfgApiWrapperTest, CreatedAgainWhenTheLibraryIsBack) {
  UseProfile("[Faults]\nMissingLibraries = kopxicfgapi.dll\n");
  EXPECT_EQ(Create().code, -52005);
  UseProfile("");
  // A failed attempt leaves nothing behind that would stop the next one from loading the library.
  EXPECT_EQ(Create().code, 0);
  EXPECT_NE(gCfgApiWrapper, nullptr);
}

TEST_F(CfgApiWrapperTest, OperationsWithoutWrapperOrWithAnErrorDoNothing) {
  uint32_t u32 = 5;
  uint64_t u64 = 6;
  std::string text = "kept";
  std::vector<uint32_t> list{1};
  sStatus status = Fresh();
  // Has to run before Ready, while no wrapper exists yet.
  CfgGetAttributeU32(1, 264, u32, status);
  EXPECT_EQ(status.code, kCfgApiErrNoSession);
  EXPECT_STREQ(status.component, "koPXIe");

  Ready();
  status = Fresh();
  // With a usable wrapper and an error on entry, all six operations must leave the code, their
  // outputs and the journal alone. The outputs were preset to values that a write would change.
  status.code = -7;
  CfgReenumerateSystem(status);
  CfgGetComponentList(4, list, status);
  CfgGetAttributeU32(1, 264, u32, status);
  CfgGetAttributeU64(1, u64, status);
  CfgGetAttributeText(1, 257, text, status);
  CfgGetContainingChassis(1, u32, status);
  EXPECT_EQ(status.code, -7);
  EXPECT_EQ(u32, 5u);
  EXPECT_EQ(u64, 6u);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(list, std::vector<uint32_t>{1});
  EXPECT_EQ(Journal(), std::vector<std::string>{});
}

TEST_F(CfgApiWrapperTest, GrowingComponentListIsFetchedWhole) {
  UseProfile("[Components 8]\nList = 200 201\nGrow = 202 203\n");
  Ready();
  sStatus status = Fresh();
  // The 9 that is already in the list must survive: the components found are appended, not
  // assigned.
  std::vector<uint32_t> list{9};
  // The profile adds one component after each answer to a call with too little room, so the room
  // offered goes 0, 2, 3, 4. Each retry uses the count just reported, and the intermediate -313032
  // answers do not reach the status.
  CfgGetComponentList(8, list, status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(list, (std::vector<uint32_t>{9, 200, 201, 202, 203}));
  EXPECT_EQ(Journal(),
            (std::vector<std::string>{
                "KoPxiCfgApi_GetComponentList(1, 8, count=0) -> -313032 count=2",
                "KoPxiCfgApi_GetComponentList(1, 8, count=2) -> -313032 count=3",
                "KoPxiCfgApi_GetComponentList(1, 8, count=3) -> -313032 count=4",
                "KoPxiCfgApi_GetComponentList(1, 8, count=4) -> 0 count=4 200,201,202,203",
            }));
}

// A success that reports more components than the room it was given: only what the buffer
// holds is taken.
TEST_F(CfgApiWrapperTest, CountBeyondTheRoomIsNotReadPastTheBuffer) {
  UseProfile("[Components 8]\nList = 200 201\nOvercount = 64\n");
  Ready();
  sStatus status = Fresh();
  std::vector<uint32_t> list{9};
  CfgGetComponentList(8, list, status);
  EXPECT_EQ(status.code, 0);
  // The library reports 2 + 64 = 66 components but had room for 2, so just 200 and 201 are taken.
  EXPECT_EQ(list, (std::vector<uint32_t>{9, 200, 201}));
  EXPECT_EQ(Journal(), (std::vector<std::string>{
                           "KoPxiCfgApi_GetComponentList(1, 8, count=0) -> -313032 count=2",
                           "KoPxiCfgApi_GetComponentList(1, 8, count=2) -> 0 count=66 200,201",
                       }));
}

TEST_F(CfgApiWrapperTest, EmptyComponentListTakesOneCall) {
  Ready();
  sStatus status = Fresh();
  std::vector<uint32_t> list;
  // Success with count 0 already answers the question, so no buffer is allocated and no second
  // call is made.
  CfgGetComponentList(4, list, status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(list, std::vector<uint32_t>{});
  EXPECT_EQ(Journal(),
            std::vector<std::string>{"KoPxiCfgApi_GetComponentList(1, 4, count=0) -> 0 count=0"});
}

TEST_F(CfgApiWrapperTest, EndlesslyGrowingAnswersStopAfterTheLastTry) {
  UseProfile(
      "[Components 4]\nList = 100\nEndless = 1\n"
      "[Component 100]\n257 = abc\n257.Endless = 1\n");
  Ready();
  sStatus status = Fresh();
  std::vector<uint32_t> list;
  CfgGetComponentList(4, list, status);
  EXPECT_EQ(status.code, kCfgApiErrTooSmall);
  // Nothing is appended unless a try succeeds, so the caller never sees a partial list.
  EXPECT_EQ(list, std::vector<uint32_t>{});
  // Without a fresh status the text read would be skipped because of the error just recorded.
  status = Fresh();
  std::string text = "kept";
  CfgGetAttributeText(100, 257, text, status);
  EXPECT_EQ(status.code, kCfgApiErrTooSmall);
  EXPECT_EQ(text, "kept");
  // The list and the text read each give up after kCfgApiMaxTries calls, and the journal holds
  // both.
  EXPECT_EQ(Journal().size(), 2 * kCfgApiMaxTries);
}

TEST_F(CfgApiWrapperTest, CountBeyondThirtyTwoBitsOfBytesIsOutOfMemory) {
  // 0x40000000 components of 4 bytes each need 0x100000000 bytes, one more than 32 bits can hold.
  UseProfile("[Components 4]\nList = 100\nClaim = 0x40000000\n");
  Ready();
  sStatus status = Fresh();
  std::vector<uint32_t> list;
  CfgGetComponentList(4, list, status);
  // The size is refused after the first answer; the single journal line shows that no call with a
  // wrapped-around, far too small buffer follows.
  EXPECT_EQ(status.code, kStatusErrNoMemory);
  EXPECT_EQ(list, std::vector<uint32_t>{});
  EXPECT_EQ(Journal(),
            std::vector<std::string>{"KoPxiCfgApi_GetComponentList(1, 4, count=0) -> -313032 "
                                     "count=1073741824"});
}

struct TextCase {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  const char* component;  // the [Component 100] section's keys
  int32_t code;
  // "kept" here means that the operation must leave the caller's text untouched.
  const char* text;
  // Library calls made by the read alone, since Ready clears the journal first.
  size_t calls;
};

class CfgApiText : public CfgApiWrapperTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(CfgApiText, IsReadWithinWhatTheLibraryGave) {
  UseProfile(std::string("[Component 100]\n") + GetParam().component);
  Ready();
  sStatus status = Fresh();
  // A preset text tells an empty result, which overwrites it, from a failure, which does not.
  std::string text = "kept";
  CfgGetAttributeText(100, 257, text, status);
  EXPECT_EQ(status.code, GetParam().code);
  EXPECT_EQ(text, GetParam().text);
  EXPECT_EQ(Journal().size(), GetParam().calls);
}

// "Growing" needs room for 3, then 4, then 5 bytes with the terminator, so the call with room for
// 5 is the fourth. "Warning" and "Failing" both stop after one call, but the positive code 5
// counts as success with no text and empties the output, while the negative code leaves it as it
// was.
INSTANTIATE_TEST_SUITE_P(
    Texts, CfgApiText,
    ::testing::Values(
        TextCase{"SecondCall", "257 = Cx Chassis 18\n", 0, "Cx Chassis 18", 2},
        TextCase{"Growing", "257 = ab\n257.Grow = cd\n", 0, "abcd", 4},
        TextCase{"Empty", "257 = \"\"\n", 0, "", 2},
        // Success with size 0 on the first call: the empty text.
        TextCase{"SizeZeroSuccess", "257 = \"\"\n257.Unterminated = 1\n", 0, "", 1},
        // No terminator: the text ends where the library's size says.
        TextCase{"Unterminated", "257 = Cx 9\n257.Unterminated = 1\n", 0, "Cx 9", 2},
        // A success whose size is shorter than the text: the whole text.
        TextCase{"ShortSize", "257 = Cx Chassis 18\n257.ReportedSize = 3\n", 0, "Cx Chassis 18", 2},
        // A size beyond the buffer: never read past the buffer.
        TextCase{"OversizeUnterminated",
                 "257 = Cx 9\n257.Unterminated = 1\n257.ReportedSize = 4096\n", 0, "Cx 9", 2},
        TextCase{"Missing", "256 = other\n", -313020, "kept", 1},
        TextCase{"Failing", "257 = x\n257.Result = -313099\n", -313099, "kept", 1},
        TextCase{"Warning", "257 = x\n257.Result = 5\n", 5, "", 1}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

TEST_F(CfgApiWrapperTest, NumbersAndContainingChassis) {
  // Attribute 1 fills all eight bytes, so a read cut to 32 bits would show.
  UseProfile(
      "[Component 0]\n1 = 0x1122334455667788\n2 = 3\n"
      "[Component 200]\n264 = 0x10\n273 = 9\n273.Result = -313099\nChassis = 300\n"
      "[Component 300]\n261 = Segment A\n");
  Ready();
  sStatus status = Fresh();
  uint64_t a1 = 0, a2 = 0;
  uint32_t bus = 0, chassis = 0;
  std::string name;
  CfgGetAttributeU64(1, a1, status);
  CfgGetAttributeU64(2, a2, status);
  CfgGetAttributeU32(200, 264, bus, status);
  CfgGetContainingChassis(200, chassis, status);
  // Uses the chassis number found by the call before. All five reads share one status, so a
  // failure in any of them would skip the rest and still be seen in the single check below. The
  // name takes 9 characters plus the terminator, hence the size 10 in the journal.
  CfgGetAttributeText(chassis, 261, name, status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(a1, 0x1122334455667788u);
  EXPECT_EQ(a2, 3u);
  EXPECT_EQ(bus, 0x10u);
  EXPECT_EQ(chassis, 300u);
  EXPECT_EQ(name, "Segment A");
  uint32_t kept = 1;
  // The section does hold a 9 for this attribute, but the failing result must keep it from
  // reaching the output, which stays 1.
  CfgGetAttributeU32(200, 273, kept, status);
  EXPECT_EQ(status.code, -313099);
  EXPECT_STREQ(status.component, "koPXIe");
  EXPECT_EQ(kept, 1u);
  EXPECT_EQ(Journal(),
            (std::vector<std::string>{
                "KoPxiCfgApi_GetAttribute(1, 0, 1, size=8) -> 0 value=0x1122334455667788",
                "KoPxiCfgApi_GetAttribute(1, 0, 2, size=8) -> 0 value=0x3",
                "KoPxiCfgApi_GetAttribute(1, 200, 264, size=4) -> 0 value=0x10",
                "KoPxiCfgApi_GetContainingChassis(1, 200) -> 0 chassis=300",
                "KoPxiCfgApi_GetAttribute(1, 300, 261, size=0) -> -313032 size=10",
                "KoPxiCfgApi_GetAttribute(1, 300, 261, size=10) -> 0 size=10 "
                "\"Segment A\"",
                "KoPxiCfgApi_GetAttribute(1, 200, 273, size=4) -> -313099",
            }));
}

TEST_F(CfgApiWrapperTest, ReenumerationMergesItsResultAndChangesTheAnswers) {
  UseProfile(
      "[Component 0]\n1 = 1\n"
      "[Reenumerated]\nComponent 0/1 = 2\nConfigurationApi/ReenumerateResult = 52011\n");
  // The [Reenumerated] values replace the others only once the system is re-enumerated, so the
  // first read still sees 1.
  Ready();
  sStatus status = Fresh();
  uint64_t before = 0, after = 0;
  CfgGetAttributeU64(1, before, status);
  CfgReenumerateSystem(status);
  // A positive code is a warning: it is stored in the status but does not block the next
  // operation, so the second read runs and finds 2.
  EXPECT_EQ(status.code, 52011);
  CfgGetAttributeU64(1, after, status);
  EXPECT_EQ(before, 1u);
  EXPECT_EQ(after, 2u);
}

}  // namespace
