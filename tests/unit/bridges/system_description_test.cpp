#include "bridges/system_description.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridges/bridge_hierarchy.h"
#include "unit/bridges/description_strings.h"

namespace {

using tParseException = tSystemDescriptionWalker::CPxiSystemDescriptionStringParseException;

// A bridge as one line: "<parent> <key> bus <secondary>..<subordinate or ?>".
std::vector<std::string> Describe(const tSystemDescriptionTree& tree) {
  std::vector<std::string> lines;
  for (const sDescribedBridge& b : tree.bridges()) {
    char line[128];
    char sub[16] = "?";
    if (b.subordinateKnown) {
      std::snprintf(sub, sizeof sub, "%u", b.subordinateBus);
    }
    const int parent = b.parent == sDescribedBridge::kNoParent ? -1 : static_cast<int>(b.parent);
    std::snprintf(line, sizeof line, "%d %s bus %u..%s", parent, b.slotPathKey.c_str(),
                  b.secondaryBus, sub);
    lines.push_back(line);
  }
  return lines;
}

using tLines = std::vector<std::string>;

struct sWalkCase {
  const char* description;
  tLines bridges;
};

class Walks : public testing::TestWithParam<sWalkCase> {};

TEST_P(Walks, ReportsEveryBridge) {
  tSystemDescriptionTree tree;
  ASSERT_NO_THROW(tree.Walk(GetParam().description));
  EXPECT_EQ(Describe(tree), GetParam().bridges);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Walks,
    testing::Values(
        sWalkCase{"b0=()", {"-1 null bus 0..0"}},
        sWalkCase{"b1F=()trailing text is not read", {"-1 null bus 31..31"}},
        sWalkCase{"b0=(d0=[])", {"-1 null bus 0..0"}},
        sWalkCase{"b0=(d0=[]d1=[])", {"-1 null bus 0..0"}},
        // Functions with pairs only create nothing.
        sWalkCase{"b0=(d1F=[f0={1A2B&3C40}f3={1A2B&3C43;1A2B&0001}])", {"-1 null bus 0..0"}},
        // Both pairs and ":b": a bridge.
        sWalkCase{"b0=(d2=[f1={1A2B&3C43;1A2B&0001:b4=()}])",
                  {"-1 null bus 0..4", "0 11,null bus 4..4"}},
        sWalkCase{"b0=(d1E=[f0={1A2B&3C4D:b1=(d0=[f0={5E6F&7A8B}])}]d1F=[f0={1A2B&3C40}f3={1A2B&"
                  "3C43;1A2B&0001}])",
                  {"-1 null bus 0..1", "0 F0,null bus 1..1"}},
        // Numbers need no fixed width in the walk, and lower-case digits read too.
        sWalkCase{"b0=(d1=[f0={1&2:ba=(d0=[f7={3&4:b10=()}])}])",
                  {"-1 null bus 0..16", "0 08,null bus 10..16", "1 07,08,null bus 16..16"}},
        // The scans skip white space before a number (but see the pairs below).
        sWalkCase{"b 0=(d 1=[f 0={1&2:b 5=()}])", {"-1 null bus 0..5", "0 08,null bus 5..5"}},
        // Maxima are compared signed: a bus of 0x80000000 counts as the lowest.
        sWalkCase{"b0=(d1=[f0={1&2:b80000000=()}])",
                  {"-1 null bus 0..0", "0 08,null bus 2147483648..2147483648"}},
        // Device numbers past 31 make keys of more than two digits.
        sWalkCase{"b0=(d20=[f0={1&2:b1=()}])", {"-1 null bus 0..1", "0 100,null bus 1..1"}}));

TEST(Walk, RealisticSystem) {
  tSystemDescriptionTree tree;
  tree.Walk(description_strings::kDesktop);
  EXPECT_EQ(Describe(tree), (tLines{
                                "-1 null bus 0..7",
                                "0 08,null bus 1..5",
                                "1 00,08,null bus 2..5",
                                "2 40,00,08,null bus 3..3",
                                "2 48,00,08,null bus 4..5",
                                "4 00,48,00,08,null bus 5..5",
                                "0 E0,null bus 6..6",
                                "0 E4,null bus 7..7",
                            }));
}

TEST(Walk, AgreesWithTheHierarchyOnWellFormedStrings) {
  for (const std::string& s :
       {description_strings::kDesktop, description_strings::Nested(3), std::string("b0=()"),
        std::string(
            "b2=(d1=[f0={1111&2222:b9=(d0=[f0={1111&2222:b4=()}])}f1={1111&2222:b3=()}])")}) {
    tSystemDescriptionTree tree;
    tree.Walk(s);
    const nKOPXIRM100::tPciBridgeHierarchy hierarchy(s);
    ASSERT_EQ(tree.bridges().size(), hierarchy.size()) << s;
    for (size_t i = 0; i < hierarchy.size(); ++i) {
      EXPECT_EQ(tree.bridges()[i].slotPathKey, hierarchy[i].path.SlotPathKey()) << s;
      EXPECT_EQ(tree.bridges()[i].secondaryBus, hierarchy[i].secondaryBus) << s;
      EXPECT_EQ(tree.bridges()[i].subordinateBus,
                static_cast<uint32_t>(hierarchy[i].subordinateBus))
          << s;
    }
  }
}

struct sFailCase {
  const char* description;
  uint32_t position;
  tLines bridges;  // what was reported before the mismatch
};

class Fails : public testing::TestWithParam<sFailCase> {};

TEST_P(Fails, AtThePositionKeepingWhatWasFound) {
  tSystemDescriptionTree tree;
  try {
    tree.Walk(GetParam().description);
    ADD_FAILURE() << "no exception for " << GetParam().description;
  } catch (const tParseException& e) {
    EXPECT_EQ(e.position(), GetParam().position) << GetParam().description;
  }
  EXPECT_EQ(Describe(tree), GetParam().bridges) << GetParam().description;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Fails,
    testing::Values(
        // Not a host bridge: nothing is reported.
        sFailCase{"", 0, {}}, sFailCase{"x0=()", 0, {}}, sFailCase{"b=()", 0, {}},
        sFailCase{"b0=", 0, {}}, sFailCase{"b0=(", 0, {}}, sFailCase{"b0)", 0, {}},
        // Bus bodies and function lists.
        sFailCase{"b0=(x", 4, {"-1 null bus 0..?"}}, sFailCase{"b0=( )", 4, {"-1 null bus 0..?"}},
        sFailCase{"b0=(d0=[)", 8, {"-1 null bus 0..?"}},
        sFailCase{"b0=(d0=[f0=x])", 8, {"-1 null bus 0..?"}},
        sFailCase{"b0=(d0=[]", 9, {"-1 null bus 0..?"}},
        sFailCase{"b0=(d0=[]]", 9, {"-1 null bus 0..?"}},
        // The first pair must scan at "{".
        sFailCase{"b0=(d0=[f0={1A2B}])", 11, {"-1 null bus 0..?"}},
        sFailCase{"b0=(d0=[f0={1A2B&3C4D", 11, {"-1 null bus 0..?"}},
        sFailCase{"b0=(d0=[f0={&3C4D}])", 11, {"-1 null bus 0..?"}},
        // After the pairs comes "}" or ":b".
        sFailCase{"b0=(d0=[f0={1A2B&3C4D]", 21, {"-1 null bus 0..?"}},
        sFailCase{"b0=(d0=[f0={1A2B&3C4D:c1=()}])", 21, {"-1 null bus 0..?"}},
        // The walk steps over hexadecimal digits only, so white space there is a mismatch.
        sFailCase{"b0=(d0=[f0={ 1A&2B}])", 15, {"-1 null bus 0..?"}},
        // A missing "}" after a bridge's bus body: the bridge and its subtree stay, and its
        // subordinate bus was set; the host bridge's was not.
        sFailCase{"b0=(d1E=[f0={1A2B&3C4D:b1=(d0=[f0={5E6F&7A8B:b2=()}])]d1F=[])",
                  53,
                  {"-1 null bus 0..?", "0 F0,null bus 1..2", "1 00,F0,null bus 2..2"}},
        // ":b" needs a character after its "(" to be a bridge.
        sFailCase{"b0=(d1E=[f0={1A2B&3C4D:b1=(d0=[f0={5E6F&7A8B:b2=(",
                  44,
                  {"-1 null bus 0..?", "0 F0,null bus 1..?"}},
        // The text ends inside a bridge's body: no subordinate bus for any open body.
        sFailCase{"b0=(d1E=[f0={1A2B&3C4D:b1=(d0=[f0={5E6F&7A8B:b2=(d",
                  49,
                  {"-1 null bus 0..?", "0 F0,null bus 1..?", "1 00,F0,null bus 2..?"}}));

TEST(Walk, NeverReadsPastTheText) {
  const std::string buffer = "b0=(d0=[f0={1A2B&3C4D:b1=()}])";
  for (size_t length = 0; length < buffer.size(); ++length) {
    tSystemDescriptionTree tree;
    EXPECT_THROW(tree.Walk(std::string_view(buffer.data(), length)), tParseException)
        << "length " << length;
  }
  tSystemDescriptionTree tree;
  EXPECT_NO_THROW(tree.Walk(buffer));
}

TEST(Walk, NestingOf256BusBodiesIsAccepted) {
  tSystemDescriptionTree tree;
  tree.Walk(description_strings::Nested(255));
  ASSERT_EQ(tree.bridges().size(), 256u);
  EXPECT_EQ(tree.bridges()[0].subordinateBus, 255u);
  EXPECT_EQ(tree.bridges()[255].parent, 254u);
  EXPECT_EQ(tree.bridges()[255].slotPathKey.size(), 255u * 3 + 4);
}

TEST(Walk, DeeperNestingIsMalformedBeforeTheTooDeepBridgeIsReported) {
  const std::string s = description_strings::Nested(256);
  tSystemDescriptionTree tree;
  try {
    tree.Walk(s);
    FAIL() << "no exception";
  } catch (const tParseException& e) {
    // The "(" of the 257th bus body.
    size_t open = 0;
    for (int i = 0; i < 257; ++i) {
      open = s.find('(', open + 1);
    }
    EXPECT_EQ(e.position(), open);
  }
  ASSERT_EQ(tree.bridges().size(), 256u);
  for (const sDescribedBridge& b : tree.bridges()) {
    EXPECT_FALSE(b.subordinateKnown);
  }
  EXPECT_THROW(tree.Walk(description_strings::Nested(5000)), tParseException);
}

// A walker whose hook fails on a chosen bridge, as a failing host call does.
class tFailingTree : public tSystemDescriptionTree {
 public:
  explicit tFailingTree(size_t failAt) : failAt_(failAt) {}

 protected:
  tBridgeToken OnBridge(tBridgeToken parent, const std::string& key, uint32_t bus) override {
    if (++seen_ == failAt_) {
      throw std::runtime_error("host call failed");
    }
    return tSystemDescriptionTree::OnBridge(parent, key, bus);
  }

 private:
  size_t failAt_;
  size_t seen_ = 0;
};

TEST(Walk, HookExceptionsPassThroughAndTheWalkerStaysUsable) {
  tFailingTree tree(200);
  EXPECT_THROW(tree.Walk(description_strings::Nested(255)), std::runtime_error);
  EXPECT_EQ(tree.bridges().size(), 200u);
  // The open bodies of the failed walk do not count against the next one.
  EXPECT_NO_THROW(tree.Walk(description_strings::Nested(255)));
  EXPECT_EQ(tree.bridges().size(), 256u);
}

// The walk used directly through its parsing methods, as an expert that keeps its own tokens
// does.
class tTokenRecorder : public tSystemDescriptionWalker {
 public:
  std::vector<std::string> events;

  size_t WalkBody(std::string_view s, size_t p, int32_t& maximum) {
    return ParseBusBody(100, "0A,null", s, p, maximum);
  }

 protected:
  tBridgeToken OnHostBridge(uint32_t rootBus) override {
    events.push_back("host " + std::to_string(rootBus));
    return 100;
  }
  tBridgeToken OnBridge(tBridgeToken parent, const std::string& key, uint32_t bus) override {
    events.push_back("bridge " + std::to_string(parent) + " " + key + " " + std::to_string(bus));
    return 200 + events.size();
  }
  void OnSubordinateBus(tBridgeToken bridge, uint32_t bus) override {
    events.push_back("sub " + std::to_string(bridge) + " " + std::to_string(bus));
  }
};

TEST(Walk, TokensAreTheHooksOwn) {
  tTokenRecorder walker;
  EXPECT_EQ(walker.ParseHostBridge("b1=(d0=[f0={1&2:b2=(d3=[f0={1&2:b3=()}])}])"), 43u);
  EXPECT_EQ(walker.events,
            (std::vector<std::string>{"host 1", "bridge 100 00,null 2", "bridge 202 18,00,null 3",
                                      "sub 203 3", "sub 202 3", "sub 100 3"}));
}

TEST(Walk, BusBodyFromAnyPosition) {
  tTokenRecorder walker;
  int32_t maximum = 1;
  EXPECT_EQ(walker.WalkBody("xx(d1=[f2={1&2:b0=()}])yy", 2, maximum), 23u);
  EXPECT_EQ(maximum, 1);
  EXPECT_EQ(walker.events, (std::vector<std::string>{"bridge 100 0A,0A,null 0", "sub 201 0"}));
}

}  // namespace
