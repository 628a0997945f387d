#include "ident/trigger_configuration.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/ini_file.h"
#include "unit/ident/ident_test_util.h"

namespace {

TEST(DeriveRoutingSource, EveryCombinationOfTheFourDirections) {
  // Bit 3 of the index: bridge 0 toward its first bus; bit 2: bridge 0 toward its second;
  // bit 1: bridge 1 toward its first; bit 0: bridge 1 toward its second.
  const uint32_t expected[16] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 3, 0, 0, 0, 0, 0};
  for (uint32_t bits = 0; bits < 16; ++bits) {
    auto value = [&](uint32_t bit) { return (bits & bit) ? 0x10u : 0x0Fu; };
    EXPECT_EQ(expected[bits], DeriveRoutingSource(value(8), value(4), value(2), value(1))) << bits;
  }
  // Only bit 0x10 counts.
  EXPECT_EQ(2u, DeriveRoutingSource(0x31, 0xEF, 0x00, 0xFFFFFFFF));
}

sTriggerBridgeLines Bridge(std::vector<std::pair<uint32_t, bool>> driven) {
  // (line, toward the first bus?) pairs that are driven.
  sTriggerBridgeLines bridge;
  for (const auto& d : driven) {
    (d.second ? bridge.towardFirstBus : bridge.towardSecondBus)[d.first] = 0x10;
  }
  return bridge;
}

TEST(DeriveRoutingSources, NeedsTwoBridges) {
  // Line 3 driven on bus 2, line 0 on bus 1, line 7 on bus 3; line 5 both ways on bridge 0.
  sTriggerBridgeLines bridge0 = Bridge({{3, true}, {0, false}, {7, true}, {5, true}, {5, false}});
  sTriggerBridgeLines bridge1 = Bridge({{3, false}, {0, false}, {7, true}, {5, false}});
  using Sources = std::array<uint32_t, kTriggerLineCount>;
  EXPECT_EQ((Sources{}), DeriveRoutingSources({}));
  EXPECT_EQ((Sources{}), DeriveRoutingSources({bridge0}));
  EXPECT_EQ((Sources{1, 0, 0, 2, 0, 0, 0, 3}), DeriveRoutingSources({bridge0, bridge1}));
  EXPECT_EQ((Sources{1, 0, 0, 2, 0, 0, 0, 3}),
            DeriveRoutingSources({bridge0, bridge1, Bridge({{1, true}})}));
}

class DeriveLineSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, db_.Open("C:\\koPXIe-ident-tests\\absent\\pxiident.ini"));
    db_.routing[1] = true;
    sIdentifiedChassis chassis;
    chassis.number = 1;
    chassis.TriggerBusList = "1,2,3";
    ASSERT_EQ(0, db_.AddIdentifiedChassis(chassis));
    chassis.number = 2;
    ASSERT_EQ(0, db_.AddIdentifiedChassis(chassis));  // no routing support
  }
  // Each line's reservation on bus `bus`, one letter per line: d, s, r.
  std::string Letters(uint32_t chassis, uint32_t bus) {
    std::string letters;
    for (uint32_t line = 0; line < kTriggerLineCount; ++line) {
      eLineReservation value = kLineDynamic;
      EXPECT_EQ(0, db_.GetLineReservation(chassis, bus, TriggerLineName(line), &value));
      letters += "dsr"[value];
    }
    return letters;
  }
  std::string Sources(uint32_t chassis) {
    std::string digits;
    for (uint32_t line = 0; line < kTriggerLineCount; ++line) {
      uint32_t bus = 9;
      digits += db_.GetLineRoutingSource(chassis, TriggerLineName(line), &bus) == 0
                    ? static_cast<char>('0' + bus)
                    : '-';
    }
    return digits;
  }

  tTestIdentDb db_;
};

TEST_F(DeriveLineSettingsTest, RoutedLinesAndReservations) {
  sChassisTriggers triggers;
  triggers.bridges = {Bridge({{3, true}, {0, false}, {7, true}}),
                      Bridge({{3, false}, {0, false}, {7, true}})};
  // Bus 2's array is short: lines 4 to 7 count as dynamic. 2 is no static reservation.
  triggers.buses = {
      {1, {0, 0, 0, 1, 0, 1, 0, 1}}, {2, {1, 2, 0, 1}}, {3, {1, 1, 1, 1, 1, 1, 1, 1}}};
  DeriveLineSettings(triggers, 1, db_);
  EXPECT_EQ("10020003", Sources(1));
  EXPECT_EQ("dddrdsdr", Letters(1, 1));
  EXPECT_EQ("rddsdddr", Letters(1, 2));
  EXPECT_EQ("rssrssss", Letters(1, 3));
}

// A chassis with one trigger bridge routes nothing; the arrays still give the reservations.
TEST_F(DeriveLineSettingsTest, OneBridgeRoutesNothing) {
  sChassisTriggers triggers;
  triggers.bridges = {Bridge({{3, true}, {0, false}})};
  triggers.buses = {{1, {1}}, {2, {}}, {3, {0, 1}}};
  DeriveLineSettings(triggers, 1, db_);
  EXPECT_EQ("00000000", Sources(1));
  EXPECT_EQ("sddddddd", Letters(1, 1));
  EXPECT_EQ("dddddddd", Letters(1, 2));
  EXPECT_EQ("dsdddddd", Letters(1, 3));
}

TEST_F(DeriveLineSettingsTest, ChassisWithoutRoutingSupportKeepsItsReservations) {
  sChassisTriggers triggers;
  triggers.bridges = {Bridge({{3, true}}), Bridge({{3, false}})};
  triggers.buses = {{1, {0, 0, 0, 1}}, {2, {0, 0, 0, 1}}, {3, {}}};
  DeriveLineSettings(triggers, 2, db_);
  EXPECT_EQ("--------", Sources(2));
  // Line 3 would be routed from bus 2; without routing its reservations are written as such.
  EXPECT_EQ("dddrdddd", Letters(2, 1));
  EXPECT_EQ("dddsdddd", Letters(2, 2));
  EXPECT_EQ("dddrdddd", Letters(2, 3));
}

TEST(IsAcceptedChassisNumber, Rules) {
  const std::vector<uint32_t> others = {3, kChassisNumberNone, 200};
  struct Case {
    uint32_t number;
    bool modelEmpty;
    bool accepted;
  } const cases[] = {
      {0, true, false},
      {1, false, true},
      {255, false, true},
      {256, false, false},
      {3, false, false},
      {200, true, false},
      {4, true, true},
      {kChassisNumberNone, true, true},
      {kChassisNumberNone, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.accepted, IsAcceptedChassisNumber(c.number, c.modelEmpty, others)) << c.number;
  }
}

}  // namespace
