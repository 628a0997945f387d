#include "bridges/bridge_hierarchy.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "unit/bridges/description_strings.h"

namespace {

using nKOPXIRM100::kPxiModuleBadNumber;
using nKOPXIRM100::kPxiModuleNoRootBus;
using nKOPXIRM100::tPciBridge;
using nKOPXIRM100::tPciBridgeHierarchy;
using nKOPXIRM100::tPciSlotPath;
using nKOPXIRM100::tPxiModuleException;
using tBytes = std::vector<uint8_t>;

// A bridge as one line, so that a whole hierarchy compares as one value.
std::string Describe(const tPciBridge& b) {
  char line[96];
  std::snprintf(line, sizeof line, "%04X&%04X bus %u..%d ", b.firstId, b.secondId, b.secondaryBus,
                b.subordinateBus);
  return line + b.path.SlotPathKey();
}

std::vector<std::string> Describe(const tPciBridgeHierarchy& h) {
  std::vector<std::string> lines;
  for (const tPciBridge& b : h.bridges()) {
    lines.push_back(Describe(b));
  }
  return lines;
}

int32_t CodeOf(std::string_view description) {
  try {
    tPciBridgeHierarchy h(description);
  } catch (const tPxiModuleException& e) {
    EXPECT_EQ(e.reserved1(), 0u);
    EXPECT_EQ(e.reserved2(), 0u);
    return e.code();
  }
  return 0;
}

TEST(PciBridgeHierarchy, EmptyStringGivesEmptyHierarchy) {
  EXPECT_TRUE(tPciBridgeHierarchy("").empty());
}

TEST(PciBridgeHierarchy, HostBridgeAlone) {
  EXPECT_EQ(Describe(tPciBridgeHierarchy("b0=()")),
            std::vector<std::string>{"0000&0000 bus 0..0 null"});
  EXPECT_EQ(Describe(tPciBridgeHierarchy("b3=(d0=[f0={1&2}])")),
            std::vector<std::string>{"0000&0000 bus 3..3 null"});
}

TEST(PciBridgeHierarchy, BridgeTwoLevelsDownHasBothBytesOwnFirst) {
  const tPciBridgeHierarchy h("b0=(d1E=[f0={1A2B&3C4D:b1=(d1=[f0={5E6F&7A8B:b2=()}])}])");
  EXPECT_EQ(Describe(h),
            (std::vector<std::string>{"0000&0000 bus 0..2 null", "1A2B&3C4D bus 1..2 F0,null",
                                      "5E6F&7A8B bus 2..2 08,F0,null"}));
  EXPECT_EQ(h[2].path.bytes(), (tBytes{0x08, 0xF0}));
}

TEST(PciBridgeHierarchy, ExampleOfTheDescriptionFormat) {
  const tPciBridgeHierarchy h(
      "b0=(d1E=[f0={1A2B&3C4D:b1=(d0=[f0={5E6F&7A8B}])}]d1F=[f0={1A2B&3C40}f3={1A2B&3C43;1A2B&"
      "0001}])");
  EXPECT_EQ(Describe(h),
            (std::vector<std::string>{"0000&0000 bus 0..1 null", "1A2B&3C4D bus 1..1 F0,null"}));
}

TEST(PciBridgeHierarchy, RealisticSystem) {
  EXPECT_EQ(Describe(tPciBridgeHierarchy(description_strings::kDesktop)),
            (std::vector<std::string>{
                "0000&0000 bus 0..7 null",
                "8086&1901 bus 1..5 08,null",
                "10B5&8733 bus 2..5 00,08,null",
                "10B5&8733 bus 3..3 40,00,08,null",
                "10B5&8733 bus 4..5 48,00,08,null",
                // The pair read is the one right in front of ":b", here the second.
                "1A2B&0002 bus 5..5 00,48,00,08,null",
                "8086&A338 bus 6..6 E0,null",
                "8086&A33C bus 7..7 E4,null",
            }));
}

TEST(PciBridgeHierarchy, SubordinateBusIsTheSubtreeMaximum) {
  // Bus numbers need not grow in string order: the maximum is taken over the subtree.
  const tPciBridgeHierarchy h(
      "b2=(d1=[f0={1111&2222:b9=(d0=[f0={1111&2222:b4=()}])}f1={1111&2222:b3=()}])");
  EXPECT_EQ(Describe(h), (std::vector<std::string>{
                             "0000&0000 bus 2..9 null", "1111&2222 bus 9..9 08,null",
                             "1111&2222 bus 4..4 00,08,null", "1111&2222 bus 3..3 09,null"}));
}

TEST(PciBridgeHierarchy, TagsOutsideTheirPlaceAreReadLeniently) {
  // Only the tags "d", "f", "b" and ")" count; the rest is passed over, and device and function
  // keep their last values within one bus body.
  const tPciBridgeHierarchy h("b0=  xx (d2 f1 ..{1A2B&3C4D:b5=(zz) f3 {1A2B&3C4D:b6=( ) )");
  EXPECT_EQ(Describe(h),
            (std::vector<std::string>{"0000&0000 bus 0..6 null", "1A2B&3C4D bus 5..5 11,null",
                                      "1A2B&3C4D bus 6..6 13,null"}));
}

struct sRejectCase {
  const char* description;
  int32_t code;
};

class Rejects : public testing::TestWithParam<sRejectCase> {};

TEST_P(Rejects, WithTheCode) {
  EXPECT_EQ(CodeOf(GetParam().description), GetParam().code) << GetParam().description;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Rejects,
    testing::Values(
        // No root bus.
        sRejectCase{"x0=()", kPxiModuleNoRootBus}, sRejectCase{"b", kPxiModuleNoRootBus},
        sRejectCase{"b=()", kPxiModuleNoRootBus}, sRejectCase{"bz=()", kPxiModuleNoRootBus},
        sRejectCase{"b0=", kPxiModuleNoRootBus}, sRejectCase{"b0(", kPxiModuleNoRootBus},
        sRejectCase{" b0=()", kPxiModuleNoRootBus}, sRejectCase{"B0=()", kPxiModuleNoRootBus},
        // Numbers that do not read.
        sRejectCase{"b0=(d=[])", kPxiModuleBadNumber},
        sRejectCase{"b0=(d0=[f=])", kPxiModuleBadNumber},
        sRejectCase{"b0=(d0=[f0={1A2B-3C4D:b1=()}])", kPxiModuleBadNumber},
        sRejectCase{"b0=(d0=[f0={1A2B&3C4D:b=()}])", kPxiModuleBadNumber},
        sRejectCase{"b0=(d0=[f0={1A2B&3C4D:b1()}])", kPxiModuleBadNumber},
        sRejectCase{"b0=(d0=[f0={1A2B&3C4D:b1=)}])", kPxiModuleBadNumber},
        // The pair is read exactly ten characters before the "b".
        sRejectCase{"b0=(d0=[f0={1A2B&3C:b1=()}])", kPxiModuleBadNumber},
        // A "b" with fewer than ten characters before it.
        sRejectCase{"b0=(b1=()", kPxiModuleBadNumber},
        sRejectCase{"b0=(:b1=()", kPxiModuleBadNumber},
        sRejectCase{"b0=(1&2:b1=()", kPxiModuleBadNumber},
        // The text ends before the ")" of the current level.
        sRejectCase{"b0=(", kPxiModuleBadNumber}, sRejectCase{"b0=x", kPxiModuleBadNumber},
        sRejectCase{"b0=(d0=[f0={1A2B&3C4D}]", kPxiModuleBadNumber},
        sRejectCase{"b0=(d0=[f0={1A2B&3C4D:b1=(d0=[])}]", kPxiModuleBadNumber},
        sRejectCase{"b0=(d0=[f0={1A2B&3C4D:b1=(", kPxiModuleBadNumber},
        // A "(" as the last character: %c after it has nothing to read.
        sRejectCase{"b0=(d0=[f0={1A2B&3C4D:b1=(d", kPxiModuleBadNumber}));

TEST(PciBridgeHierarchy, NeverReadsPastTheText) {
  // Each view ends right before the character that would make it valid; a read past the end
  // would find it in the buffer.
  const std::string buffer = "b0=(d0=[f0={1A2B&3C4D:b1=()}])";
  EXPECT_EQ(CodeOf(std::string_view(buffer).substr(0, buffer.size() - 1)), kPxiModuleBadNumber);
  EXPECT_EQ(CodeOf(std::string_view(buffer).substr(0, 5)), kPxiModuleBadNumber);   // "b0=(d"
  EXPECT_EQ(CodeOf(std::string_view(buffer).substr(0, 25)), kPxiModuleBadNumber);  // ...":b1=("
  EXPECT_EQ(CodeOf(std::string_view(buffer).substr(0, 2)), kPxiModuleNoRootBus);   // "b0"
  EXPECT_EQ(CodeOf(buffer), 0);
}

TEST(PciBridgeHierarchy, NestingOf256BusBodiesIsAccepted) {
  const tPciBridgeHierarchy h(description_strings::Nested(255));
  ASSERT_EQ(h.size(), 256u);
  EXPECT_EQ(h[0].subordinateBus, 255);
  EXPECT_EQ(h[255].path.size(), 255u);
  EXPECT_EQ(h[255].secondaryBus, 255u);
  EXPECT_EQ(h[1].subordinateBus, 255);
}

TEST(PciBridgeHierarchy, DeeperNestingIsMalformed) {
  EXPECT_EQ(CodeOf(description_strings::Nested(256)), kPxiModuleBadNumber);
  EXPECT_EQ(CodeOf(description_strings::Nested(100000)), kPxiModuleBadNumber);
}

TEST(PciBridgeHierarchy, CopiesByValue) {
  const tPciBridgeHierarchy h(description_strings::kDesktop);
  const tPciBridgeHierarchy copy = h;
  EXPECT_EQ(Describe(copy), Describe(h));
  EXPECT_EQ(copy[5].path, tPciSlotPath(tBytes{0x00, 0x48, 0x00, 0x08}));
}

}  // namespace
