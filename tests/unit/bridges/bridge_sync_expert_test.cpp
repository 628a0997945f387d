// tPciBridgeSynchronizationExpert against the configuration host and the PXI library stand-ins.
#include "bridges/bridge_sync_expert.h"

#include <string>
#include <vector>

#include "unit/bridges/bridge_sync_fixture.h"
#include "unit/bridges/description_strings.h"

namespace bridge_test {
namespace {

using nKOPXIRM100::tPxiModuleException;

// b0=(d1E=[f0={1A2B&3C4D:b1=(d0=[f0={5E6F&7A8B}])}]d1F=[f0={1A2B&3C40}f3={1A2B&3C43;1A2B&0001}])
constexpr char kOneBridge[] =
    "[Pci]\n"
    "RootBus = 0\n"
    "[Pci Bus 0]\n"
    "1E.0 = 1A2B&3C4D bus 1\n"
    "1F.0 = 1A2B&3C40\n"
    "1F.3 = 1A2B&3C43;1A2B&0001\n"
    "[Pci Bus 1]\n"
    "0.0 = 5E6F&7A8B\n";

// A host bridge on bus 0 with two chassis segments behind a switch: 08,null on bus 1 leads to
// 00,08,null (bus 2) and 08,08,null (bus 3); 00,08,08,null is on bus 4.
constexpr char kSwitch[] =
    "b0=(d1=[f0={8086&1901:b1=(d0=[f0={10B5&8733:b2=()}]"
    "d1=[f0={10B5&8733:b3=(d0=[f0={10B5&8733:b4=()}])}])}])";

// The PXI bridge components 200 (chassis 300) and 201 (chassis 301), with their attributes.
std::string Components(const std::string& slotPath200, const std::string& slotPath201) {
  // The slot path is written twice because the expert reads 261 in two places: the chassis' copy
  // decides which bridge gets the name, and the component's own copy is needed to read 272 and
  // 273. The two components differ in both values, so a mix-up between them shows in the segment
  // value.
  return "[Components 8]\nList = 200 201\n"
         "[Component 200]\n257 = \"Segment A\"\n264 = 0\n261 = \"" +
         slotPath200 + "\"\n272 = 4\n273 = 2\nChassis = 300\n" + "[Component 300]\n261 = \"" +
         slotPath200 + "\"\n" + "[Component 201]\n257 = \"Segment B\"\n264 = 0\n261 = \"" +
         slotPath201 + "\"\n272 = 7\n273 = 1\nChassis = 301\n" + "[Component 301]\n261 = \"" +
         slotPath201 + "\"\n";
}

// Only a function with a bus behind it becomes a bridge object. Here that is 1E.0 alone: 1F.0,
// 1F.3 and the device on bus 1 stay in the description string and create nothing, hence three
// objects with the system object and the host bridge.
TEST_F(tBridgeHostTest, BuildsTheTreeThatTheProfileDescribes) {
  UseProfile(kOneBridge);
  Run();
  // The slot path key starts with the device number shifted left by three, so device 1E on bus 0
  // gives F0 and the key "F0,null". The host bridge has no 0x58C00019, whereas a bridge below it
  // has it even when the value is 0.
  EXPECT_EQ(NormalizedDump(),
            "objects 3\n"
            "object #1 PxiSystem\n"
            "  0x5AC00009 i32 1\n"
            "  0x5AC0000E i32 1\n"
            "  0x5AC00011 i32 1\n"
            "  0xB8C0001A string \"b0=(d1E=[f0={1A2B&3C4D:b1=(d0=[f0={5E6F&7A8B}])}]"
            "d1F=[f0={1A2B&3C40}f3={1A2B&3C43;1A2B&0001}])\"\n"
            "  0xEEC0000C refs [#2]\n"
            "object #2 Bridge\n"
            "  0x58C00013 u32 0\n"
            "  0x58C00014 u32 1\n"
            "  0x58C00017 u32 1\n"
            "  0x5AC00009 i32 1\n"
            "  0x5AC0000E i32 0\n"
            "  0x5AC00011 i32 1\n"
            "  0xB8C0000B string \"PCI Host Bridge\"\n"
            "  0xB8C00016 string \"null\"\n"
            "  0xEEC0000C refs [#3]\n"
            "  0xEEC001A4 refs [#1]\n"
            "object #3 Bridge\n"
            "  0x58C00013 u32 1\n"
            "  0x58C00014 u32 1\n"
            "  0x58C00017 u32 1\n"
            "  0x58C00019 u32 0\n"
            "  0x5AC00009 i32 1\n"
            "  0x5AC0000E i32 0\n"
            "  0x5AC00011 i32 1\n"
            "  0xB8C0000B string \"PCI Bridge\"\n"
            "  0xB8C00016 string \"F0,null\"\n"
            "  0xEEC001A4 refs [#2]\n");
  ExpectConsistentTree();
  // The library's copy of the string was handed back.
  EXPECT_EQ(kopxistack::JournalCalls("PxiSysInfoDestroySystemDescriptionString").size(), 1u);
}

// The second run removes the first tree and creates new objects, so their identifiers may differ.
// NormalizedDump replaces each identifier by its order of appearance, which leaves the contents
// and the links to compare.
TEST_F(tBridgeHostTest, TwoRunsGiveTheSameTree) {
  UseDescription(description_strings::kDesktop);
  Run();
  const std::string first = NormalizedDump();
  const std::string tree = Tree();
  Run();
  EXPECT_EQ(NormalizedDump(), first);
  EXPECT_EQ(Tree(), tree);
  ExpectConsistentTree();
}

TEST_F(tBridgeHostTest, ARunRemovesTheWholeOldTreeFirst) {
  UseDescription(description_strings::kDesktop);
  Run();
  // Something else hangs below a bridge, two levels down: it goes too.
  const GUID host = Children(systemId_).at(0);
  // at(0) throws when the list is empty, so a first run that built nothing fails the test here
  // instead of reading past the end.
  const GUID bridge = Children(host).at(0);
  tComPtr<IzvsObject> stray = host_.Create(kClassBridge);
  LinkObjects(host_.Object(bridge).get(), stray.get(), true);
  // The identifier is taken while the interface is still held, because after the run it is the
  // only way to ask the database whether the object is gone.
  const GUID strayId = ZvsGetID(stray.get());
  stray.reset();
  UseDescription("b0=()");
  Run();
  EXPECT_EQ(Tree(), "\"PCI Host Bridge\" null bus=0 sub=0 flags=0x1 seg=-\n");
  EXPECT_EQ(db().Find(strayId), nullptr);
  // What remains is the system object and the one host bridge that "b0=()" describes.
  EXPECT_EQ(db().size(), 2u);
  ExpectConsistentTree();
}

TEST_F(tBridgeHostTest, ANegativeResultDoesNothing) {
  UseDescription(description_strings::kDesktop);
  Run();
  // The plain dump is compared here, not the normalized one: a run that rebuilt an identical tree
  // under new identifiers has to fail this test.
  const std::string before = db().Dump();
  UseDescription("b0=()");
  // The first run made host calls of its own. Resetting the counters makes the check for zero
  // below speak of the second run alone, and the different description makes a rebuild visible in
  // the dump.
  host_.faults().ResetCounters();
  Run(-1);
  EXPECT_EQ(db().Dump(), before);
  EXPECT_EQ(host_.faults().counters().size(), 0u);
  EXPECT_EQ(kopxistack::ReadJournal().size(), 0u);
}

TEST_F(tBridgeHostTest, RunLeavesTheResultAlone) {
  UseDescription("b0=()");
  // The fixture's Run takes the result by value and would hide a change to it, so the expert is
  // driven directly with a variable that can be compared afterwards.
  for (int32_t given : {0, 1, 52011}) {
    const int32_t result = given;
    tPciBridgeSynchronizationExpert expert(host_.configuration(), system_);
    expert.Run(result);
    EXPECT_EQ(result, given);
  }
}

// The profile does describe PXI components, but gCfgApiWrapper stays null because UseCfgApi is not
// called. The names and segment values must therefore be missing for want of the wrapper and not
// for want of data.
TEST_F(tBridgeHostTest, WithoutTheConfigurationApiEveryBridgeIsAPciBridge) {
  UseDescription(kSwitch, Components("08,null", "08,08,null"));
  Run();
  // A key grows at the front: device 1 on bus 0 is 08,null, and device 0 on the bus behind it is
  // 00,08,null. Bus 1 and bus 3 both have subordinate bus 4, since 00,08,08,null lies behind each
  // of them.
  EXPECT_EQ(Tree(),
            "\"PCI Host Bridge\" null bus=0 sub=4 flags=0x1 seg=-\n"
            "  \"PCI Bridge\" 08,null bus=1 sub=4 flags=0x1 seg=0x0\n"
            "    \"PCI Bridge\" 00,08,null bus=2 sub=2 flags=0x1 seg=0x0\n"
            "    \"PCI Bridge\" 08,08,null bus=3 sub=4 flags=0x1 seg=0x0\n"
            "      \"PCI Bridge\" 00,08,08,null bus=4 sub=4 flags=0x1 seg=0x0\n");
  EXPECT_TRUE(gPxiBridgeSlotPaths.empty());
}

TEST_F(tBridgeHostTest, WithTheConfigurationApiPxiBridgesAreNamedAndRefreshed) {
  UseDescription(kSwitch, Components("08,null", "08,08,null"));
  UseCfgApi();
  // The expert is a local here, unlike in the fixture's Run, so that its list of PXI bridges and
  // its hierarchy can still be examined after the run.
  tPciBridgeSynchronizationExpert expert(host_.configuration(), system_);
  expert.Run(0);
  // A named bridge has 0x100 added to its flags. The low half of its segment value is attribute
  // 272. The high half depends on 273: 2 gives 3 and 1 gives 1, so Segment A (272 = 4, 273 = 2)
  // ends as 0x30004 and Segment B (7 and 1) as 0x10007.
  EXPECT_EQ(Tree(),
            "\"PCI Host Bridge\" null bus=0 sub=4 flags=0x1 seg=-\n"
            "  \"PXI Bridge (Segment A)\" 08,null bus=1 sub=4 flags=0x101 seg=0x30004\n"
            "    \"PCI Bridge\" 00,08,null bus=2 sub=2 flags=0x1 seg=0x0\n"
            "    \"PXI Bridge (Segment B)\" 08,08,null bus=3 sub=4 flags=0x101 seg=0x10007\n"
            "      \"PCI Bridge\" 00,08,08,null bus=4 sub=4 flags=0x1 seg=0x0\n");
  ASSERT_EQ(expert.pxiBridges().size(), 2u);
  EXPECT_EQ(expert.pxiBridges()[0].slotPath, "08,null");
  EXPECT_EQ(expert.pxiBridges()[0].name, "Segment A");
  EXPECT_EQ(expert.pxiBridges()[1].slotPath, "08,08,null");
  EXPECT_EQ(expert.pxiBridges()[1].name, "Segment B");
  EXPECT_EQ(gPxiBridgeSlotPaths, (std::vector<std::string>{"08,null", "08,08,null"}));
  ASSERT_NE(expert.hierarchy(), nullptr);
  // The hierarchy counts the host bridge too: one host bridge and four bridges below it.
  EXPECT_EQ(expert.hierarchy()->size(), 5u);
  ExpectConsistentTree();
}

struct sNamingCase {
  const char* chassisSlotPath;  // attribute 261 of the PXI bridge's chassis
  const char* namedKey;         // the bridge named after it, or "" for none
};

class PxiBridgeNaming : public tBridgeHostTest, public testing::WithParamInterface<sNamingCase> {};

// Naming goes by SameSlotPath: the terminating null element and its comma may be there or not.
TEST_P(PxiBridgeNaming, NamesTheBridgeOfTheSameSlotPath) {
  // The component has no 261 of its own, so a match can come only from its chassis. That also
  // leaves its segment value unreadable, which is why the comparison below covers the name, key
  // and flags only.
  const std::string profile = std::string(
                                  "[Components 8]\nList = 200\n"
                                  "[Component 200]\n257 = \"Chassis 7\"\n264 = 0\nChassis = 300\n"
                                  "[Component 300]\n261 = \"") +
                              GetParam().chassisSlotPath + "\"\n";
  UseDescription(kSwitch, profile);
  UseCfgApi();
  Run();
  std::string expected;
  // The keys stand in depth-first order, parent before child, because the text is compared as a
  // whole with the one that the walk below collects.
  for (const char* key : {"08,null", "00,08,null", "08,08,null", "00,08,08,null"}) {
    const bool named = std::string(key) == GetParam().namedKey;
    expected += std::string(named ? "\"PXI Bridge (Chassis 7)\" " : "\"PCI Bridge\" ") + key +
                (named ? " flags=0x101\n" : " flags=0x1\n");
  }
  std::string got;
  // The walk starts from the children of the host bridge, so the host bridge itself is not
  // compared. Taking from the front and putting the children back at the front visits a bridge,
  // then what is behind it, then its next sibling.
  for (const GUID& host : Children(systemId_)) {
    std::vector<GUID> open = Children(host);
    std::vector<GUID> order;
    while (!open.empty()) {
      const GUID id = open.front();
      open.erase(open.begin());
      order.push_back(id);
      const std::vector<GUID> below = Children(id);
      open.insert(open.begin(), below.begin(), below.end());
    }
    for (const GUID& id : order) {
      got += "\"" + Text(id, kAttrBridgeDisplayName) + "\" " + Text(id, kAttrBridgeSlotPathKey) +
             " flags=" + U32Text(id, kAttrBridgeFlags, true) + "\n";
    }
  }
  EXPECT_EQ(got, expected);
}

// The first five cases differ only in whether the end of the path is spelled out. "08,0" shows
// that a partial element does not match, and "08,08,08" points below a bridge without naming that
// bridge. "null" is the key of the host bridge, which this test does not look at.
INSTANTIATE_TEST_SUITE_P(
    Keys, PxiBridgeNaming,
    testing::Values(sNamingCase{"08,08,null", "08,08,null"}, sNamingCase{"08,08", "08,08,null"},
                    sNamingCase{"08,08,", "08,08,null"}, sNamingCase{"00,08,08", "00,08,08,null"},
                    sNamingCase{"08", "08,null"}, sNamingCase{"08,0", ""},
                    sNamingCase{"08,08,08", ""}, sNamingCase{"", ""}, sNamingCase{"null", ""}));

TEST_F(tBridgeHostTest, ComponentsThatCannotBeReadGiveNoEntry) {
  // 200: attribute 264 non-zero; 201: no name; 202: no chassis; 203: chassis without 261;
  // 204: named, but without 272 (named, not listed for the refresh); 205 and 206: the same
  // slot path (the first one names the bridge).
  UseDescription(kSwitch,
                 "[Components 8]\nList = 200 201 202 203 204 205 206\n"
                 "[Component 200]\n257 = \"Excluded\"\n264 = 3\n272 = 1\nChassis = 300\n"
                 "[Component 201]\n264 = 0\n272 = 1\nChassis = 300\n"
                 "[Component 202]\n257 = \"No chassis\"\n264 = 0\n272 = 1\n"
                 "[Component 203]\n257 = \"Chassis without path\"\n264 = 0\nChassis = 303\n"
                 "[Component 204]\n257 = \"Without 272\"\n264 = 0\nChassis = 304\n"
                 "[Component 205]\n257 = \"First\"\n264 = 0\n272 = 1\nChassis = 305\n"
                 "[Component 206]\n257 = \"Second\"\n264 = 0\n272 = 1\nChassis = 305\n"
                 "[Component 300]\n261 = \"08,null\"\n"
                 "[Component 303]\n1 = 0\n"
                 "[Component 304]\n261 = \"00,08,null\"\n"
                 "[Component 305]\n261 = \"08,08\"\n");
  UseCfgApi();
  tPciBridgeSynchronizationExpert expert(host_.configuration(), system_);
  expert.Run(0);
  // The entries keep the order of the component list: 204, 205, 206. Component 200 is dropped for
  // its attribute 264 although its chassis has a valid path, which is why 08,null stays a plain
  // PCI bridge in the tree below.
  ASSERT_EQ(expert.pxiBridges().size(), 3u);
  EXPECT_EQ(expert.pxiBridges()[0].name, "Without 272");
  EXPECT_EQ(expert.pxiBridges()[1].name, "First");
  EXPECT_EQ(expert.pxiBridges()[2].name, "Second");
  // The refresh list keeps the path as the chassis spells it, without the null element, and does
  // not merge duplicates: 205 and 206 each add "08,08".
  EXPECT_EQ(gPxiBridgeSlotPaths, (std::vector<std::string>{"08,08", "08,08"}));
  // No component 205 or 206 reports its own 261, so their bridge's values are unreadable: 0.
  EXPECT_EQ(Tree(),
            "\"PCI Host Bridge\" null bus=0 sub=4 flags=0x1 seg=-\n"
            "  \"PCI Bridge\" 08,null bus=1 sub=4 flags=0x1 seg=0x0\n"
            "    \"PXI Bridge (Without 272)\" 00,08,null bus=2 sub=2 flags=0x101 seg=0x0\n"
            "    \"PXI Bridge (First)\" 08,08,null bus=3 sub=4 flags=0x101 seg=0x0\n"
            "      \"PCI Bridge\" 00,08,08,null bus=4 sub=4 flags=0x1 seg=0x0\n");
}

// The list still holds a component that could name 08,null. The negative result alone must keep it
// from being used.
TEST_F(tBridgeHostTest, AFailedComponentListGivesNoPxiBridges) {
  UseDescription(kSwitch,
                 "[Components 8]\nList = 200\nResult = -313099\n"
                 "[Component 200]\n257 = \"A\"\n264 = 0\n272 = 1\nChassis = 300\n"
                 "[Component 300]\n261 = \"08,null\"\n");
  UseCfgApi();
  Run();
  EXPECT_TRUE(gPxiBridgeSlotPaths.empty());
  EXPECT_EQ(Text(Children(Children(systemId_).at(0)).at(0), kAttrBridgeDisplayName), "PCI Bridge");
}

// The name is cut so that the whole display name fits 254 characters with its ")".
TEST(PxiBridgeDisplayName, FitsTheBufferWhole) {
  const auto utf8 = [](const tWideString& text) {
    return zvshost::Utf8FromUtf16(std::u16string(text.begin(), text.end()));
  };
  EXPECT_EQ(utf8(PxiBridgeDisplayName("Chassis 1")), "PXI Bridge (Chassis 1)");
  EXPECT_EQ(utf8(PxiBridgeDisplayName("")), "PXI Bridge ()");
  // "PXI Bridge (" takes 12 characters and ")" one more, so 254 - 13 = 241 characters are left for
  // the name. This is the longest name that is not cut.
  const std::string fits(241, 'n');
  EXPECT_EQ(utf8(PxiBridgeDisplayName(fits)), "PXI Bridge (" + fits + ")");
  EXPECT_EQ(PxiBridgeDisplayName(fits).size(), kBridgeNameCapacity - 1);
  // 242 is the first length that has to lose a character; the longer ones show that the result no
  // longer depends on the length.
  for (size_t length : {242u, 300u, 5000u}) {
    const tWideString name = PxiBridgeDisplayName(std::string(length, 'n'));
    EXPECT_EQ(name.size(), kBridgeNameCapacity - 1) << length;
    EXPECT_EQ(utf8(name), "PXI Bridge (" + fits + ")") << length;
  }
  // In the system code page (1252), 0xE9 is U+00E9.
  EXPECT_EQ(utf8(PxiBridgeDisplayName("Ch\xE9ssis")), "PXI Bridge (Ch\xC3\xA9ssis)");
}

// This follows the same limit through a whole run, from the component's attribute 257 to the
// stored display name. The chassis path "08" matches the key 08,null.
TEST_F(tBridgeHostTest, ALongPxiBridgeNameIsCutToFit) {
  const std::string name(400, 'Q');
  UseDescription("b0=(d1=[f0={8086&1901:b1=()}])",
                 "[Components 8]\nList = 200\n"
                 "[Component 200]\n257 = \"" +
                     name + "\"\n264 = 0\nChassis = 300\n[Component 300]\n261 = \"08\"\n");
  UseCfgApi();
  Run();
  const GUID bridge = Children(Children(systemId_).at(0)).at(0);
  EXPECT_EQ(Text(bridge, kAttrBridgeDisplayName), "PXI Bridge (" + std::string(241, 'Q') + ")");
}

TEST_F(tBridgeHostTest, SubordinateBusesOfADeepTree) {
  // Each depth is a chain with one bridge per bus, so depth 254 uses the buses 0 to 254. Every run
  // also has to remove the chain of the previous one, or the consistency check would find objects
  // outside the tree.
  for (int depth : {1, 4, 40, 254}) {
    UseDescription(description_strings::Nested(depth));
    Run();
    const std::string tree = Tree();
    std::string expected;
    for (int level = 0; level <= depth; ++level) {
      sBridgeLine line;
      line.depth = level;
      line.name = level == 0 ? "PCI Host Bridge" : "PCI Bridge";
      std::string key = "null";
      for (int i = 0; i < level; ++i) {
        key = "00," + key;
      }
      line.key = key;
      line.bus = std::to_string(level);
      // In a chain the deepest bus lies behind every bridge, so each line has the same subordinate
      // bus. With depth 4, the bridge at level 2 has bus 2, subordinate bus 4 and the key
      // 00,00,null.
      line.sub = std::to_string(depth);
      line.segment = level == 0 ? "-" : "0x0";
      expected += line.Text() + "\n";
    }
    EXPECT_EQ(tree, expected) << depth;
    ExpectConsistentTree();
  }
}

// The highest bus behind a bridge is the largest in its subtree, wherever in it that is.
TEST_F(tBridgeHostTest, SubordinateBusIsTheLargestInTheSubtree) {
  // The buses are deliberately out of order. Behind bus 1 come 4 and then 2, and bus 3 follows on
  // the root bus, so taking the last bus seen would give 2 for 08,null and 3 for the host bridge
  // instead of 4.
  UseDescription(
      "b0=(d1=[f0={1A2B&0001:b1=(d0=[f0={1A2B&0002:b4=()}]d1=[f0={1A2B&0003:b2=()}])}]"
      "d2=[f0={1A2B&0004:b3=()}])");
  Run();
  EXPECT_EQ(Tree(),
            "\"PCI Host Bridge\" null bus=0 sub=4 flags=0x1 seg=-\n"
            "  \"PCI Bridge\" 08,null bus=1 sub=4 flags=0x1 seg=0x0\n"
            "    \"PCI Bridge\" 00,08,null bus=4 sub=4 flags=0x1 seg=0x0\n"
            "    \"PCI Bridge\" 08,08,null bus=2 sub=2 flags=0x1 seg=0x0\n"
            "  \"PCI Bridge\" 10,null bus=3 sub=3 flags=0x1 seg=0x0\n");
}

// A string that fails at its very start gives -26401; one that opens a root bus properly and
// breaks later gives -26550.
struct sRejectedCase {
  const char* description;
  int32_t code;
};

class RejectedDescription : public tBridgeHostTest,
                            public testing::WithParamInterface<sRejectedCase> {};

// The hierarchy's exception leaves Run after the old tree went and the string was stored, and
// before any bridge is created.
TEST_P(RejectedDescription, CreatesNothing) {
  UseDescription(kSwitch, Components("08,null", "08,08,null"));
  UseCfgApi();
  Run();
  // The first run has to fill the list, otherwise finding it empty after the failed run would
  // prove nothing.
  ASSERT_EQ(gPxiBridgeSlotPaths.size(), 2u);
  UseDescription(GetParam().description, Components("08,null", "08,08,null"));
  UseCfgApi();
  tPciBridgeSynchronizationExpert expert(host_.configuration(), system_);
  // The exception is caught by hand because its code is checked as well as its type; ADD_FAILURE
  // covers a run that returns normally.
  try {
    expert.Run(0);
    ADD_FAILURE() << "no exception";
  } catch (const tPxiModuleException& e) {
    EXPECT_EQ(e.code(), GetParam().code);
  }
  // The fixture's Run makes this check itself, but it is not used here. The library has to be
  // unloaded even when an exception leaves the expert.
  EXPECT_EQ(GetModuleHandleA("kopxirmu.dll"), nullptr);
  EXPECT_EQ(db().size(), 1u);
  EXPECT_TRUE(Children(systemId_).empty());
  EXPECT_EQ(Text(systemId_, kAttrSystemDescriptionString), GetParam().description);
  EXPECT_TRUE(gPxiBridgeSlotPaths.empty());
  EXPECT_TRUE(expert.pxiBridges().empty());
}

// The fourth string describes a complete bridge and lacks only the last parenthesis. It still
// creates nothing, since the whole string is parsed before the first object is made.
INSTANTIATE_TEST_SUITE_P(Strings, RejectedDescription,
                         testing::Values(sRejectedCase{"x0=()", -26401}, sRejectedCase{"b", -26401},
                                         sRejectedCase{"b0=(d1=[f0={1&2:b1=(", -26550},
                                         sRejectedCase{"b0=(d1=[f0={1A2B&3C4D:b1=()}]", -26550},
                                         sRejectedCase{"b0=(dZ=[])", -26550}));

TEST_F(tBridgeHostTest, AnEmptyStringEndsTheWalkQuietly) {
  UseDescription("");
  Run();
  EXPECT_EQ(db().size(), 1u);
  zvshost::Value stored;
  // Stored returns false for an attribute that was never written, so this shows that the store
  // took place before the walk ended.
  ASSERT_TRUE(Stored(systemId_, kAttrSystemDescriptionString, &stored));
  EXPECT_TRUE(stored.text.empty());
}

struct sLibraryCase {
  const char* profile;
  size_t destroyCalls;
};

class LibraryFailure : public tBridgeHostTest, public testing::WithParamInterface<sLibraryCase> {};

// The old tree is gone, nothing new is built and the stored string stays as it was.
TEST_P(LibraryFailure, EndsTheRunQuietly) {
  UseDescription(kSwitch);
  Run();
  // The case's text is appended straight after the description line. A bare entry such as
  // DescriptionResult thus falls into [ResourceManager], while the other cases open their own
  // [Faults] section. The description differs from kSwitch so that an unwanted store would show.
  UseProfile(std::string("[ResourceManager]\nDescriptionString = \"b0=()\"\n") +
             GetParam().profile);
  Run();
  EXPECT_EQ(db().size(), 1u);
  EXPECT_TRUE(Children(systemId_).empty());
  EXPECT_EQ(Text(systemId_, kAttrSystemDescriptionString), kSwitch);
  EXPECT_EQ(kopxistack::JournalCalls("PxiSysInfoDestroySystemDescriptionString").size(),
            GetParam().destroyCalls);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, LibraryFailure,
    testing::Values(sLibraryCase{"[Faults]\nMissingLibraries = kopxirmu.dll\n", 0},
                    sLibraryCase{"[Faults]\nMissingFunctions = "
                                 "_PxiSysInfoGetExtendedSystemDescriptionString@4\n",
                                 0},
                    sLibraryCase{"[Faults]\nMissingFunctions = "
                                 "_PxiSysInfoDestroySystemDescriptionString@4\n",
                                 0},
                    sLibraryCase{"DescriptionResult = -26000\n", 0},
                    sLibraryCase{"DescriptionNull = 1\n", 0}));

// The cast is needed because the literal is above the largest positive HRESULT. As an HRESULT it
// is negative, which is what marks a failure.
zvshost::Fault HostFault() {
  zvshost::Fault fault;
  fault.result = static_cast<HRESULT>(0x80004005);
  fault.description = "injected";
  return fault;
}

TEST_F(tBridgeHostTest, AFailedHostCallEndsTheRunKeepingWhatWasLinked) {
  UseDescription(kSwitch);
  host_.faults().ResetCounters();
  // The host bridge, 08,null, then 00,08,null; the fourth object cannot be created.
  host_.faults().FailCall("IzvsConfiguration::CreateInstance", 4, HostFault());
  Run();
  // A subordinate bus is written once everything behind the bridge is done. 00,08,null was
  // finished and has 2, 08,null was interrupted and has none, and the host bridge still shows the
  // root bus number it got at its creation.
  EXPECT_EQ(Tree(),
            "\"PCI Host Bridge\" null bus=0 sub=0 flags=0x1 seg=-\n"
            "  \"PCI Bridge\" 08,null bus=1 sub=- flags=0x1 seg=0x0\n"
            "    \"PCI Bridge\" 00,08,null bus=2 sub=2 flags=0x1 seg=0x0\n");
  ExpectConsistentTree();
}

TEST_F(tBridgeHostTest, AFailedLinkLeavesTheBridgeUnlinked) {
  UseDescription(kSwitch);
  host_.faults().ResetCounters();
  // Commits: the system and the host bridge when it is linked; the third, the host bridge's
  // when 08,null is linked below it, fails.
  host_.faults().FailCall("IzvsObject::Commit", 3, HostFault());
  Run();
  // 08,null is in its parent's children but was never committed; the run ended there.
  EXPECT_EQ(db().size(), 3u);
  // ExpectConsistentTree is left out on purpose: it requires a commit on every bridge, and 08,null
  // has none.
  EXPECT_EQ(Tree(),
            "\"PCI Host Bridge\" null bus=0 sub=0 flags=0x1 seg=-\n"
            "  \"PCI Bridge\" 08,null bus=1 sub=- flags=0x1 seg=0x0\n");
}

TEST_F(tBridgeHostTest, AFailedFlagsWriteIsIgnored) {
  UseDescription(kSwitch);
  host_.faults().ResetCounters();
  // The host bridge writes 0x58C00013, 0x58C00014, then its flags.
  host_.faults().FailCall("IzvsObject::SetU32", 3, HostFault());
  Run();
  // Only the host bridge's flags are missing. The run goes on to build the whole tree and to write
  // the subordinate buses, unlike after a failed creation or commit.
  EXPECT_EQ(Tree(),
            "\"PCI Host Bridge\" null bus=0 sub=4 flags=- seg=-\n"
            "  \"PCI Bridge\" 08,null bus=1 sub=4 flags=0x1 seg=0x0\n"
            "    \"PCI Bridge\" 00,08,null bus=2 sub=2 flags=0x1 seg=0x0\n"
            "    \"PCI Bridge\" 08,08,null bus=3 sub=4 flags=0x1 seg=0x0\n"
            "      \"PCI Bridge\" 00,08,08,null bus=4 sub=4 flags=0x1 seg=0x0\n");
}

TEST_F(tBridgeHostTest, AFailedStoreOfTheStringBuildsNothing) {
  UseDescription(kSwitch);
  host_.faults().ResetCounters();
  // The first string a run writes is the description on the system object, ahead of any bridge
  // name, so this fault strikes before the first bridge is created.
  host_.faults().FailCall("IzvsObject::SetString", 1, HostFault());
  Run();
  EXPECT_EQ(db().size(), 1u);
}

// The children of a level are read whole before the first of them is removed: a failing read
// leaves that level as it was.
TEST_F(tBridgeHostTest, RemovalReadsTheChildrenBeforeRemovingAny) {
  tComPtr<IzvsObject> system = host_.Object(systemId_);
  std::vector<GUID> ids;
  for (int i = 0; i < 3; ++i) {
    tComPtr<IzvsObject> child = host_.Create(kClassBridge);
    LinkObjects(system.get(), child.get(), true);
    ids.push_back(ZvsGetID(child.get()));
  }
  UseDescription("b0=()");
  host_.faults().ResetCounters();
  // Next: three children, then the end of the system's list.
  host_.faults().FailCall("IzvsEnumID::Next", 4, HostFault());
  Run();
  // Three reads succeeded before the fault, so removing each child as it was read would have
  // emptied this list. The run also stops there: the four objects are the system object and its
  // three children, with no new host bridge.
  EXPECT_EQ(Children(systemId_), ids);
  EXPECT_EQ(db().size(), 4u);
  // With every child read first, they all go.
  host_.faults().Clear();
  Run();
  EXPECT_EQ(db().size(), 2u);
  for (const GUID& id : ids) {
    EXPECT_EQ(db().Find(id), nullptr);
  }
}

// Children references that loop back, or that reach an object twice, end the removal.
TEST_F(tBridgeHostTest, RemovalEndsOnCyclesAndSharedObjects) {
  tComPtr<IzvsObject> system = host_.Object(systemId_);
  tComPtr<IzvsObject> a = host_.Create(kClassBridge);
  tComPtr<IzvsObject> b = host_.Create(kClassBridge);
  tComPtr<IzvsObject> c = host_.Create(kClassBridge);
  tComPtr<IzvsObject> shared = host_.Create(kClassBridge);
  // The removal meets a and c below the system object, b and shared below a, then a and the system
  // object again below b, and shared once more below c. An object already met must not be followed
  // again, and the system object must survive.
  LinkObjects(system.get(), a.get(), true);
  LinkObjects(a.get(), b.get(), true);
  LinkObjects(b.get(), a.get(), true);       // a cycle a -> b -> a
  LinkObjects(b.get(), system.get(), true);  // and one back to the system object
  LinkObjects(system.get(), c.get(), true);
  LinkObjects(a.get(), shared.get(), true);
  LinkObjects(c.get(), shared.get(), true);
  // The children list of c is read before shared goes (it is met first below a).
  a.reset();
  b.reset();
  c.reset();
  shared.reset();
  UseDescription("b0=()");
  Run();
  EXPECT_EQ(Tree(), "\"PCI Host Bridge\" null bus=0 sub=0 flags=0x1 seg=-\n");
  EXPECT_EQ(db().size(), 2u);
  // Linking the system object below b gave it a parent. Removing b has to take that reference
  // back, leaving the attribute present with no entries.
  zvshost::Value parents;
  ASSERT_TRUE(Stored(systemId_, kAttrParents, &parents));
  EXPECT_TRUE(parents.refs.empty());
}

TEST_F(tBridgeHostTest, ReleasesEveryHostReference) {
  UseDescription(description_strings::kDesktop, Components("08,null", "00,08,null"));
  UseCfgApi();
  // The count is taken with the wrapper and the fixture's own interfaces already in place, so
  // these cancel out. The first run only builds a tree; the second also removes one, so references
  // taken during removal are covered too.
  const uint32_t before = host_.LiveInterfaces();
  Run();
  Run();
  EXPECT_EQ(host_.LiveInterfaces(), before);
}

}  // namespace
}  // namespace bridge_test
