// RefreshBridge with the components of one bridge synchronization read once: every bridge gets
// the value that a refresh of its own would give, and the components and their slot paths are
// asked for once however many bridges there are.
#include <string>
#include <vector>

#include "bridges/bridge_refresh.h"
#include "unit/bridges/bridge_sync_fixture.h"

namespace bridge_test {
namespace {

// Two components per slot path for 08,F0 (the last counts), one for 10,F0 whose attribute 273
// fails, one whose slot path fails, and one for 18,F0.
constexpr char kComponents[] =
    "[Components 8]\nList = 200 201 202 203 204 205\n"
    "[Component 200]\n261 = \"08,F0\"\n272 = 1\n273 = 2\n"
    "[Component 201]\n261 = \"10,F0,null\"\n272 = 5\n273.Result = -313099\n"
    "[Component 202]\n261.Result = -313099\n272 = 7\n273 = 2\n"
    "[Component 203]\n261 = \"08,F0,null\"\n272 = 3\n273 = 0\n"
    "[Component 204]\n261 = \"18,F0\"\n272 = 0x44\n273 = 3\n"
    "[Component 205]\n261 = \"28,F0\"\n272 = 6\n273 = 2\n";

// Listed bridges with a component, one listed without a component, and one not listed.
const std::vector<std::string> kListed = {"08,F0", "10,F0", "18,F0,null", "20,F0"};
const std::vector<std::string> kKeys = {"08,F0,null", "10,F0,null", "18,F0,null",
                                        "20,F0,null", "28,F0,null", "08,F0"};

// The journal lines of the configuration API's calls for `what`: the component list, or the
// reads of one attribute (", 261, ").
size_t Calls(const std::string& what) {
  size_t n = 0;
  for (const std::string& line : kopxistack::ReadJournal()) {
    n += line.find(what) != std::string::npos;
  }
  return n;
}

class RefreshComponents : public tBridgeHostTest {
 protected:
  std::vector<tComPtr<IzvsObject>> Bridges() {
    std::vector<tComPtr<IzvsObject>> bridges;
    for (const std::string& key : kKeys) {
      tComPtr<IzvsObject> bridge = host_.Create(kClassBridge);
      ZvsSetString(bridge.get(), kAttrBridgeSlotPathKey, Wide(key));
      ZvsSetU32(bridge.get(), kAttrBridgeSegmentInfo, 0x5A5A);
      bridges.push_back(bridge);
    }
    return bridges;
  }
  std::string Segments(const std::vector<tComPtr<IzvsObject>>& bridges) {
    std::string out;
    for (const tComPtr<IzvsObject>& bridge : bridges) {
      zvshost::Value v;
      out += Stored(ZvsGetID(bridge.get()), kAttrBridgeSegmentInfo, &v) ? Hex(v.u32) : "-";
      out += " ";
    }
    return out;
  }
};

TEST_F(RefreshComponents, EveryBridgeGetsWhatItsOwnRefreshGives) {
  UseProfile(kComponents);
  UseCfgApi();
  gPxiBridgeSlotPaths = kListed;
  const std::vector<tComPtr<IzvsObject>> alone = Bridges();

  kopxistack::ClearJournal();
  RefreshBridge(alone[0].get());
  const size_t listOnce = Calls("KoPxiCfgApi_GetComponentList(");
  const size_t slotPathsOnce = Calls(", 261, ");
  ASSERT_GT(listOnce, 0u);
  ASSERT_GT(slotPathsOnce, 0u);

  kopxistack::ClearJournal();
  for (const tComPtr<IzvsObject>& bridge : alone) {
    RefreshBridge(bridge.get());
  }
  const std::string expected = "0x10003 0x0 0x30044 0x0 0x0 0x10003 ";
  ASSERT_EQ(Segments(alone), expected);
  const size_t values = Calls(", 272, ");
  const size_t flags = Calls(", 273, ");

  kopxistack::ClearJournal();
  const std::vector<tComPtr<IzvsObject>> shared = Bridges();
  tPxiBridgeComponents components;
  for (const tComPtr<IzvsObject>& bridge : shared) {
    RefreshBridge(bridge.get(), components);
  }
  EXPECT_EQ(Segments(shared), expected);
  EXPECT_EQ(Calls("KoPxiCfgApi_GetComponentList("), listOnce);
  EXPECT_EQ(Calls(", 261, "), slotPathsOnce);
  EXPECT_EQ(Calls(", 272, "), values);
  EXPECT_EQ(Calls(", 273, "), flags);
}

// Nothing is asked until a listed bridge needs it, and without the configuration API a listed
// bridge keeps its value as before.
TEST_F(RefreshComponents, ReadOnlyWhenAListedBridgeNeedsThem) {
  UseProfile(kComponents);
  gPxiBridgeSlotPaths = kListed;
  const std::vector<tComPtr<IzvsObject>> bridges = Bridges();
  tPxiBridgeComponents components;
  RefreshBridge(bridges[4].get(), components);  // not listed
  RefreshBridge(bridges[0].get(), components);  // listed, no configuration API
  EXPECT_EQ(Segments(bridges), "0x5A5A 0x5A5A 0x5A5A 0x5A5A 0x0 0x5A5A ");
  EXPECT_EQ(Calls("KoPxiCfgApi_GetComponentList("), 0u);

  UseCfgApi();
  kopxistack::ClearJournal();
  RefreshBridge(bridges[0].get(), components);
  EXPECT_EQ(Segments(bridges), "0x10003 0x5A5A 0x5A5A 0x5A5A 0x0 0x5A5A ");
  EXPECT_GT(Calls("KoPxiCfgApi_GetComponentList("), 0u);
}

// The listed bridges are looked up as gPxiBridgeSlotPaths holds them: a list that grew or
// shrank since the first use is read again.
TEST_F(RefreshComponents, AListThatChangedLengthIsReadAgain) {
  UseProfile(kComponents);
  UseCfgApi();
  gPxiBridgeSlotPaths = {"20,F0"};
  const std::vector<tComPtr<IzvsObject>> bridges = Bridges();
  tPxiBridgeComponents components;
  RefreshBridge(bridges[0].get(), components);
  EXPECT_EQ(Segments(bridges), "0x0 0x5A5A 0x5A5A 0x5A5A 0x5A5A 0x5A5A ");
  gPxiBridgeSlotPaths = kListed;
  RefreshBridge(bridges[0].get(), components);
  RefreshBridge(bridges[2].get(), components);
  EXPECT_EQ(Segments(bridges), "0x10003 0x5A5A 0x30044 0x5A5A 0x5A5A 0x5A5A ");
  gPxiBridgeSlotPaths.clear();
  RefreshBridge(bridges[3].get(), components);
  RefreshBridge(bridges[5].get(), components);
  EXPECT_EQ(Segments(bridges), "0x10003 0x5A5A 0x30044 0x0 0x5A5A 0x0 ");
}

// A list that cannot be had gives 0 to every listed bridge, as each fresh read would.
TEST_F(RefreshComponents, AFailedListGivesZeroToEveryListedBridge) {
  UseProfile(
      "[Components 8]\nList = 200\nResult = -313099\n"
      "[Component 200]\n261 = \"08,F0\"\n272 = 1\n273 = 2\n");
  UseCfgApi();
  gPxiBridgeSlotPaths = kListed;
  const std::vector<tComPtr<IzvsObject>> bridges = Bridges();
  tPxiBridgeComponents components;
  for (const tComPtr<IzvsObject>& bridge : bridges) {
    RefreshBridge(bridge.get(), components);
  }
  EXPECT_EQ(Segments(bridges), "0x0 0x0 0x0 0x0 0x0 0x0 ");
}

}  // namespace
}  // namespace bridge_test
