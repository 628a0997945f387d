// RefreshBridge: the segment value (0x58C00019) of one bridge object from gPxiBridgeSlotPaths and
// the configuration API's components of type 8.
#include "bridges/bridge_refresh.h"

#include <string>
#include <vector>

#include "unit/bridges/bridge_sync_fixture.h"

namespace bridge_test {
namespace {

constexpr uint32_t kUnset = 0xFFFFFFFF;  // the bridge starts without the attribute
constexpr uint32_t kOld = 0x5A5A;        // the value the bridge starts with otherwise

// Components 200 to 202 of type 8 and what they answer; the stand-in reads "<attr>.Result"
// as a forced failure of that attribute.
constexpr char kComponents[] =
    "[Components 8]\nList = 200 201 202\n"
    "[Component 200]\n261 = \"08,F0,null\"\n272 = 4\n273 = 2\n"
    "[Component 201]\n261 = \"10,F0\"\n272 = 4\n273 = 1\n"
    "[Component 202]\n261 = \"18,F0,\"\n272 = 9\n273.Result = -313099\n";

struct sRefreshCase {
  const char* label;
  std::vector<std::string> slotPaths;  // gPxiBridgeSlotPaths
  const char* key;                     // the bridge's 0xB8C00016
  const char* profile;
  bool cfgApi;
  uint32_t initial;   // kUnset or a value
  uint32_t expected;  // kUnset: nothing written
};

class RefreshValues : public tBridgeHostTest, public testing::WithParamInterface<sRefreshCase> {};

TEST_P(RefreshValues, WritesWhatTheConfigurationApiReports) {
  const sRefreshCase& c = GetParam();
  UseProfile(c.profile);
  if (c.cfgApi) {
    UseCfgApi();
  }
  gPxiBridgeSlotPaths = c.slotPaths;
  tComPtr<IzvsObject> bridge = host_.Create(kClassBridge);
  const GUID id = ZvsGetID(bridge.get());
  ZvsSetString(bridge.get(), kAttrBridgeSlotPathKey, Wide(c.key));
  if (c.initial != kUnset) {
    ZvsSetU32(bridge.get(), kAttrBridgeSegmentInfo, c.initial);
  }
  RefreshBridge(bridge.get());
  zvshost::Value value;
  const bool written = Stored(id, kAttrBridgeSegmentInfo, &value);
  if (c.expected == kUnset) {
    EXPECT_FALSE(written) << Hex(value.u32);
  } else {
    ASSERT_TRUE(written);
    EXPECT_EQ(Hex(value.u32), Hex(c.expected));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefreshValues,
    testing::Values(
        sRefreshCase{"NotListed", {"10,F0"}, "08,F0,null", kComponents, true, kOld, 0},
        sRefreshCase{"Bit2Set", {"08,F0,null"}, "08,F0,null", kComponents, true, kOld, 0x30004},
        sRefreshCase{"Bit2Clear", {"10,F0"}, "10,F0,null", kComponents, true, kOld, 0x10004},
        // The key with or without its null element matches the same entry.
        sRefreshCase{"StrippedKey", {"08,F0,null"}, "08,F0", kComponents, true, kOld, 0x30004},
        sRefreshCase{"StrippedEntry", {"08,F0"}, "08,F0,null", kComponents, true, kOld, 0x30004},
        sRefreshCase{"CommaEntry", {"08,F0,"}, "08,F0,null", kComponents, true, kOld, 0x30004},
        // Before the first synchronization the list is empty: every bridge gets 0.
        sRefreshCase{"EmptyList", {}, "08,F0,null", kComponents, true, kOld, 0},
        sRefreshCase{"EmptyListUnset", {}, "08,F0,null", kComponents, true, kUnset, 0},
        // Without the configuration API a listed bridge keeps its value, or its absence.
        sRefreshCase{"NoCfgApiKept", {"08,F0,null"}, "08,F0,null", kComponents, false, kOld, kOld},
        sRefreshCase{
            "NoCfgApiUnset", {"08,F0,null"}, "08,F0,null", kComponents, false, kUnset, kUnset},
        // Without it an unlisted bridge still gets 0.
        sRefreshCase{"NoCfgApiNotListed", {}, "08,F0,null", kComponents, false, kOld, 0},
        // Listed, but no component reports that slot path.
        sRefreshCase{"NoComponent", {"20,F0"}, "20,F0,null", kComponents, true, kOld, 0},
        // A matching component whose attribute 273 cannot be read.
        sRefreshCase{"Unreadable273", {"18,F0"}, "18,F0,null", kComponents, true, kOld, 0},
        sRefreshCase{"Unreadable272",
                     {"08,F0"},
                     "08,F0,null",
                     "[Components 8]\nList = 200\n[Component 200]\n261 = \"08,F0\"\n"
                     "272.Result = -313099\n273 = 2\n",
                     true,
                     kOld,
                     0},
        // Several components of the same slot path: the last one counts, also when its values
        // cannot be read.
        sRefreshCase{"LastMatchWins",
                     {"08,F0"},
                     "08,F0,null",
                     "[Components 8]\nList = 200 201 202\n"
                     "[Component 200]\n261 = \"08,F0\"\n272 = 1\n273 = 2\n"
                     "[Component 201]\n261 = \"10,F0\"\n272 = 5\n273 = 2\n"
                     "[Component 202]\n261 = \"08,F0,null\"\n272 = 3\n273 = 0\n",
                     true,
                     kOld,
                     0x10003},
        sRefreshCase{"LastMatchUnreadable",
                     {"08,F0"},
                     "08,F0,null",
                     "[Components 8]\nList = 200 202\n"
                     "[Component 200]\n261 = \"08,F0\"\n272 = 1\n273 = 2\n"
                     "[Component 202]\n261 = \"08,F0,null\"\n272 = 3\n",
                     true,
                     kOld,
                     0},
        // A component whose slot path cannot be read is passed over.
        sRefreshCase{"UnreadableSlotPath",
                     {"08,F0"},
                     "08,F0,null",
                     "[Components 8]\nList = 200 201\n"
                     "[Component 200]\n261 = \"08,F0\"\n272 = 6\n273 = 0\n"
                     "[Component 201]\n261.Result = -313099\n272 = 7\n273 = 2\n",
                     true,
                     kOld,
                     0x10006},
        sRefreshCase{"FailedList",
                     {"08,F0"},
                     "08,F0,null",
                     "[Components 8]\nList = 200\nResult = -313099\n"
                     "[Component 200]\n261 = \"08,F0\"\n272 = 6\n273 = 0\n",
                     true,
                     kOld,
                     0}),
    [](const testing::TestParamInfo<sRefreshCase>& info) { return info.param.label; });

class RefreshBridgeTest : public tBridgeHostTest {
 protected:
  // A bridge object listed in gPxiBridgeSlotPaths, with component 200 answering for it.
  tComPtr<IzvsObject> ListedBridge() {
    UseProfile(kComponents);
    UseCfgApi();
    gPxiBridgeSlotPaths = {"08,F0,null"};
    tComPtr<IzvsObject> bridge = host_.Create(kClassBridge);
    ZvsSetString(bridge.get(), kAttrBridgeSlotPathKey, Wide("08,F0,null"));
    ZvsSetU32(bridge.get(), kAttrBridgeSegmentInfo, kOld);
    host_.faults().ResetCounters();
    return bridge;
  }
  uint32_t Segment(IzvsObject* object) {
    zvshost::Value v;
    EXPECT_TRUE(db().Get(ZvsGetID(object), kAttrBridgeSegmentInfo, &v).ok());
    return v.u32;
  }
};

// The refresh takes a reference of its own and gives it back; the caller's stays.
TEST_F(RefreshBridgeTest, LeavesTheCallersReferenceAlone) {
  tComPtr<IzvsObject> bridge = ListedBridge();
  IzvsObject* raw = bridge.get();
  const ULONG before = raw->AddRef();
  raw->Release();
  const uint32_t live = host_.LiveInterfaces();
  RefreshBridge(raw);
  RefreshBridge(raw);
  EXPECT_EQ(raw->AddRef(), before);
  raw->Release();
  EXPECT_EQ(host_.LiveInterfaces(), live);
  EXPECT_EQ(Segment(raw), 0x30004u);
}

// An object of another class keeps its 0x58C00019, which there means something else.
TEST_F(RefreshBridgeTest, WritesNothingToAnObjectOfAnotherClass) {
  ListedBridge();
  tComPtr<IzvsObject> other = host_.Create(kClassTriggerBridge);
  const GUID id = ZvsGetID(other.get());
  ZvsSetU32(other.get(), kAttrBridgeSegmentInfo, 7);
  const std::string before = db().Dump();
  host_.faults().ResetCounters();
  RefreshBridge(other.get());
  EXPECT_EQ(db().Dump(), before);
  EXPECT_EQ(host_.faults().Calls("IzvsObject::SetU32"), 0u);
  zvshost::Value v;
  ASSERT_TRUE(db().Get(id, kAttrBridgeSegmentInfo, &v).ok());
  EXPECT_EQ(v.u32, 7u);
  RefreshBridge(nullptr);
}

zvshost::Fault HostFault() {
  zvshost::Fault fault;
  fault.description = "injected";
  return fault;
}

TEST_F(RefreshBridgeTest, AFailedReadOfTheKeyGivesZero) {
  tComPtr<IzvsObject> bridge = ListedBridge();
  host_.faults().FailCall("IzvsObject::GetString", 1, HostFault());
  RefreshBridge(bridge.get());
  EXPECT_EQ(Segment(bridge.get()), 0u);
}

TEST_F(RefreshBridgeTest, AFailedClassCheckWritesNothing) {
  tComPtr<IzvsObject> bridge = ListedBridge();
  host_.faults().FailCall("IzvsObject::IsType", 1, HostFault());
  RefreshBridge(bridge.get());
  EXPECT_EQ(Segment(bridge.get()), kOld);
}

TEST_F(RefreshBridgeTest, AFailedWriteIsIgnored) {
  tComPtr<IzvsObject> bridge = ListedBridge();
  host_.faults().FailCall("IzvsObject::SetU32", 1, HostFault());
  RefreshBridge(bridge.get());
  EXPECT_EQ(Segment(bridge.get()), kOld);
  RefreshBridge(bridge.get());
  EXPECT_EQ(Segment(bridge.get()), 0x30004u);
}

// The bridge synchronization refreshes every bridge it creates; a later refresh of the same
// bridge, after the configuration API changed its answer, writes the new value.
TEST_F(RefreshBridgeTest, FollowsTheConfigurationApi) {
  UseDescription("b0=(d1E=[f0={1A2B&3C4D:b1=()}])",
                 "[Components 8]\nList = 200\n"
                 "[Component 200]\n257 = \"A\"\n264 = 0\n261 = \"F0\"\n272 = 4\n273 = 2\n"
                 "Chassis = 300\n[Component 300]\n261 = \"F0,null\"\n"
                 "[Reenumerated]\nComponent 200/273 = 0\nComponent 200/272 = 0x21\n");
  UseCfgApi();
  Run();
  const GUID id = Children(Children(systemId_).at(0)).at(0);
  tComPtr<IzvsObject> bridge = host_.Object(id);
  EXPECT_EQ(Segment(bridge.get()), 0x30004u);
  sStatus status;
  InitStatus(status);
  CfgReenumerateSystem(status);
  ASSERT_EQ(status.code, 0);
  RefreshBridge(bridge.get());
  EXPECT_EQ(Segment(bridge.get()), 0x10021u);
  // Without the configuration API the value stays.
  DropCfgApi();
  RefreshBridge(bridge.get());
  EXPECT_EQ(Segment(bridge.get()), 0x10021u);
}

}  // namespace
}  // namespace bridge_test
