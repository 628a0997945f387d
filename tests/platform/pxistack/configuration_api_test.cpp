// The configuration API stand-in called directly: sessions, the "too small" protocols of lists
// and texts, attribute widths, re-enumeration and the journal.
#include <cstring>
#include <string>
#include <vector>

#include "platform/pxistack/pxistack_fixture.h"

namespace {

using tInitialize = int32_t (*)(uint32_t*);
using tSession = int32_t (*)(uint32_t);
using tGetList = int32_t (*)(uint32_t, uint32_t, uint32_t*, uint32_t*);
using tGetAttribute = int32_t (*)(uint32_t, uint32_t, uint32_t, void*, uint32_t*);
using tGetChassis = int32_t (*)(uint32_t, uint32_t, uint32_t*);

// ExportsAllThirtyOneNames looks up each of these, so an export added to the library is not
// covered until it is listed here too.
constexpr const char* kNames[] = {
    "KoPxiCfgApi_Initialize",
    "KoPxiCfgApi_Finalize",
    "KoPxiCfgApi_ReenumerateSystem",
    "KoPxiCfgApi_RegisterNotificationHandler",
    "KoPxiCfgApi_UnregisterNotificationHandler",
    "KoPxiCfgApi_FlushNotificationQueue",
    "KoPxiCfgApi_GetComponentCount",
    "KoPxiCfgApi_GetComponentList",
    "KoPxiCfgApi_CreatePxi1ControllerAndChassis",
    "KoPxiCfgApi_DeleteComponent",
    "KoPxiCfgApi_GetChassisOrControllerRoot",
    "KoPxiCfgApi_GetController",
    "KoPxiCfgApi_GetControllerFromChassis",
    "KoPxiCfgApi_IdentifyPxi1Controller",
    "KoPxiCfgApi_GetDeviceBusDevFunc",
    "KoPxiCfgApi_GetChassis",
    "KoPxiCfgApi_GetContainingChassis",
    "KoPxiCfgApi_IdentifyPxi1Chassis",
    "KoPxiCfgApi_GetContainedPeripherals",
    "KoPxiCfgApi_GetChassisBusList",
    "KoPxiCfgApi_StartBatchUpdate",
    "KoPxiCfgApi_RevertBatchUpdate",
    "KoPxiCfgApi_FinishBatchUpdate",
    "KoPxiCfgApi_GetTriggerRoute",
    "KoPxiCfgApi_SetTriggerRoute",
    "KoPxiCfgApi_GetLineReservation",
    "KoPxiCfgApi_SetLineReservation",
    "KoPxiCfgApi_GetAttribute",
    "KoPxiCfgApi_SetAttribute",
    "KoPxiCfgApi_GetLastStatus",
    "KoPxiCfgApi_ClearStatus",
};

class ConfigurationApiStandIn : public PxiStackTest {
 protected:
  void TearDown() override {
    // The library is let go before the base class removes the profile and, natively, the system
    // root.
    if (module_)
      FreeLibrary(module_);
    PxiStackTest::TearDown();
  }

  // Loads the library (once) and opens a session.
  uint32_t Open() {
    // A second call reuses the loaded module, so one FreeLibrary in TearDown matches the one load.
    if (!module_)
      module_ = LoadLibraryA("kopxicfgapi.dll");
    EXPECT_NE(module_, nullptr) << GetLastError();
    uint32_t session = 0;
    EXPECT_EQ(ProcAs<tInitialize>(module_, "KoPxiCfgApi_Initialize")(&session), 0);
    return session;
  }
  template <class T>
  T Fn(const char* name) {
    // Needs module_ to be loaded already, by Open or by the test itself.
    return ProcAs<T>(module_, name);
  }

  // Tests that load the library without Open also store it here, so that TearDown frees it.
  HMODULE module_ = nullptr;
};

TEST_F(ConfigurationApiStandIn, ExportsAllThirtyOneNames) {
  module_ = LoadLibraryA("kopxicfgapi.dll");
  ASSERT_NE(module_, nullptr) << GetLastError();
  for (const char* name : kNames)
    EXPECT_NE(GetProcAddress(module_, name), nullptr) << name;
  // A lookup that found any name at all would pass the loop above; this name is not in the list
  // and must be missing.
  EXPECT_EQ(GetProcAddress(module_, "CfgInitialize"), nullptr);
}

TEST_F(ConfigurationApiStandIn, GrowingComponentListAnswersTooSmallUntilItFits) {
  UseProfile("[Components 4]\nList = 100 101\nGrow = 102\n");
  uint32_t session = Open();
  auto list = Fn<tGetList>("KoPxiCfgApi_GetComponentList");
  uint32_t buffer[8] = {};
  uint32_t count = 0;
  // count goes in as the room in the buffer and comes back as the number needed: 0 is too small
  // for 100 and 101, so it becomes 2.
  EXPECT_EQ(list(session, 4, buffer, &count), -313032);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(list(session, 4, buffer, &count), -313032);  // 102 joined meanwhile
  EXPECT_EQ(count, 3u);
  // The count of 3 from the last answer now has room for the whole list, and nothing more joins.
  EXPECT_EQ(list(session, 4, buffer, &count), 0);
  EXPECT_EQ(std::vector<uint32_t>(buffer, buffer + count), (std::vector<uint32_t>{100, 101, 102}));
  count = 8;
  EXPECT_EQ(list(session, 8, buffer, &count), 0);  // no bridges: an empty list
  EXPECT_EQ(count, 0u);
  // Session 1 is the one that was opened, so 2 is refused.
  EXPECT_EQ(list(session + 1, 4, buffer, &count), -313010);
  // The count before the arrow is the one passed in, the count after it the one given back; the
  // components follow when a filled list is returned.
  EXPECT_EQ(Journal(), (std::vector<std::string>{
                           "KoPxiCfgApi_Initialize() -> 0 session=1",
                           "KoPxiCfgApi_GetComponentList(1, 4, count=0) -> -313032 count=2",
                           "KoPxiCfgApi_GetComponentList(1, 4, count=2) -> -313032 count=3",
                           "KoPxiCfgApi_GetComponentList(1, 4, count=3) -> 0 count=3 100,101,102",
                           "KoPxiCfgApi_GetComponentList(1, 8, count=8) -> 0 count=0",
                           "KoPxiCfgApi_GetComponentList(2, 4, count=0) -> -313010",
                       }));
}

TEST_F(ConfigurationApiStandIn, TextAttributesFollowTheSizeProtocol) {
  UseProfile(
      "[Component 100]\n257 = \"Cx Model 7\"\n256 = ab\n256.Grow = cd\n"
      "261 = raw\n261.Unterminated = 1\n");
  uint32_t session = Open();
  auto get = Fn<tGetAttribute>("KoPxiCfgApi_GetAttribute");
  char buffer[32];
  uint32_t size = 0;
  EXPECT_EQ(get(session, 100, 257, buffer, &size), -313032);
  // Ten characters and the terminator.
  EXPECT_EQ(size, 11u);
  // The fill makes a missing terminator show: the comparison below would run on into the "#"
  // characters.
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(get(session, 100, 257, buffer, &size), 0);
  EXPECT_STREQ(buffer, "Cx Model 7");
  size = 0;
  // "ab" gains one character after each answer "too small", so the size asked for lags behind
  // until the growth ends.
  EXPECT_EQ(get(session, 100, 256, buffer, &size), -313032);
  // The three sizes are those of "ab", "abc" and "abcd" with their terminator: 3, 4 and 5. After
  // the third answer nothing is left to add, so a size of 5 fits.
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(get(session, 100, 256, buffer, &size), -313032);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(get(session, 100, 256, buffer, &size), -313032);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(get(session, 100, 256, buffer, &size), 0);
  EXPECT_STREQ(buffer, "abcd");
  size = sizeof buffer;
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(get(session, 100, 261, buffer, &size), 0);
  // Without a terminator the size is the bare length of "raw". The "#" still in the fourth place
  // shows that nothing was written after the text, so a reader must rely on the size.
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(std::string(buffer, 4), "raw#");
  // An attribute the component does not list and a component without a section, as in the next
  // call, give the same status.
  EXPECT_EQ(get(session, 100, 266, buffer, &size), -313020);
  EXPECT_EQ(get(session, 7, 257, buffer, &size), -313020);
}

TEST_F(ConfigurationApiStandIn, NumbersHaveTheirWidths) {
  UseProfile(
      "[Component 0]\n1 = 0x0123456789ABCDEF\n2 = 5\n"
      "[Component 200]\n264 = 0x1234\n272 = 7\n272.Result = -313099\nChassis = 300\n");
  uint32_t session = Open();
  auto get = Fn<tGetAttribute>("KoPxiCfgApi_GetAttribute");
  uint64_t wide = 0;
  uint32_t narrow = 0;
  uint32_t size = 8;
  EXPECT_EQ(get(session, 0, 1, &wide, &size), 0);
  EXPECT_EQ(wide, 0x0123456789ABCDEFull);
  size = 4;
  EXPECT_EQ(get(session, 0, 2, &wide, &size), -313021);  // attribute 2 is 64-bit
  // size is still 4 here: the refused call did not change it, as the journal below confirms.
  EXPECT_EQ(get(session, 200, 264, &narrow, &size), 0);
  EXPECT_EQ(narrow, 0x1234u);
  // The Result key wins over the value 7 given for the same attribute, and the journal line then
  // shows no value.
  EXPECT_EQ(get(session, 200, 272, &narrow, &size), -313099);
  uint32_t chassis = 0;
  EXPECT_EQ(Fn<tGetChassis>("KoPxiCfgApi_GetContainingChassis")(session, 200, &chassis), 0);
  EXPECT_EQ(chassis, 300u);
  // 300 is named as the chassis of 200 but has no section of its own, so it is unknown as a
  // component.
  EXPECT_EQ(Fn<tGetChassis>("KoPxiCfgApi_GetContainingChassis")(session, 300, &chassis), -313020);
  // Values are written in hexadecimal without leading zeros, so 0x0123456789ABCDEF loses its first
  // 0.
  EXPECT_EQ(Journal(), (std::vector<std::string>{
                           "KoPxiCfgApi_Initialize() -> 0 session=1",
                           "KoPxiCfgApi_GetAttribute(1, 0, 1, size=8) -> 0 value=0x123456789ABCDEF",
                           "KoPxiCfgApi_GetAttribute(1, 0, 2, size=4) -> -313021",
                           "KoPxiCfgApi_GetAttribute(1, 200, 264, size=4) -> 0 value=0x1234",
                           "KoPxiCfgApi_GetAttribute(1, 200, 272, size=4) -> -313099",
                           "KoPxiCfgApi_GetContainingChassis(1, 200) -> 0 chassis=300",
                           "KoPxiCfgApi_GetContainingChassis(1, 300) -> -313020",
                       }));
}

TEST_F(ConfigurationApiStandIn, ReenumerationRereadsTheProfileAndAppliesItsOverrides) {
  // An override names section and key with a slash between them: "Component 0/1" is key 1 of
  // [Component 0]. The first reads below still give 10 and one component, so overrides wait for
  // the re-enumeration.
  UseProfile(
      "[Component 0]\n1 = 10\n[Components 4]\nList = 100\n"
      "[Reenumerated]\nComponent 0/1 = 11\nComponents 4/List = 100 101\n");
  uint32_t session = Open();
  auto get = Fn<tGetAttribute>("KoPxiCfgApi_GetAttribute");
  auto list = Fn<tGetList>("KoPxiCfgApi_GetComponentList");
  uint64_t value = 0;
  uint32_t size = 8;
  uint32_t buffer[4];
  uint32_t count = 4;
  EXPECT_EQ(get(session, 0, 1, &value, &size), 0);
  EXPECT_EQ(value, 10u);
  EXPECT_EQ(list(session, 4, buffer, &count), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(Fn<tSession>("KoPxiCfgApi_ReenumerateSystem")(session), 0);
  EXPECT_EQ(get(session, 0, 1, &value, &size), 0);
  EXPECT_EQ(value, 11u);
  // The last answer set count to 1, which would be too small for the two components now listed.
  count = 4;
  EXPECT_EQ(list(session, 4, buffer, &count), 0);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(Fn<tSession>("KoPxiCfgApi_Finalize")(session), 0);
  // A finalized session gets the same status as one that was never opened.
  EXPECT_EQ(Fn<tSession>("KoPxiCfgApi_ReenumerateSystem")(session), -313010);
}

TEST_F(ConfigurationApiStandIn, InitializeCanFail) {
  UseProfile("[ConfigurationApi]\nInitializeResult = -313005\nSession = 9\n");
  module_ = LoadLibraryA("kopxicfgapi.dll");
  ASSERT_NE(module_, nullptr);
  uint32_t session = 0;
  EXPECT_EQ(Fn<tInitialize>("KoPxiCfgApi_Initialize")(&session), -313005);
  // The profile names session 9, but a failed call does not hand it out.
  EXPECT_EQ(session, 0u);
  // The library stays loaded, so this also shows that a new profile takes effect without loading
  // it again.
  UseProfile("[ConfigurationApi]\nSession = 9\n");
  EXPECT_EQ(Fn<tInitialize>("KoPxiCfgApi_Initialize")(&session), 0);
  EXPECT_EQ(session, 9u);
}

}  // namespace
