/*
 * Checks how pxisys.ini is read: first the two value parsers on their own, then the walks of
 * tPxisysIni over a file with two chassis, and last a missing file, overlong values and the
 * largest table. The walk fixture writes and loads its file before each test, since the walks find
 * nothing once the file is closed. A slot path yields a device key, by which the slot device table
 * is searched, and a parent key, which a segment visit reports.
 */
#include "chassis_sync/pxisys_ini.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/chassis_sync/chassis_test_machine.h"

namespace {

using chassis_test::tTestMachine;

std::string Join(const std::vector<int32_t>& numbers) {
  std::string out;
  for (int32_t n : numbers) {
    out += (out.empty() ? "" : ",") + std::to_string(n);
  }
  return out;
}

struct ListCase {
  std::string text;
  std::string numbers;
};

// A number may have spaces before it, but the list ends at the first number not followed directly
// by a comma: "1 ,2" gives 1 and "12abc,5" gives 12. Text that does not start with a number gives
// an empty list, and of forty numbers the first 32 are kept.
TEST(PxisysValues, NumberLists) {
  std::string forty;
  std::string first32;
  for (int i = 1; i <= 40; ++i) {
    forty += (i > 1 ? "," : "") + std::to_string(i);
    if (i <= 32) {
      first32 += (i > 1 ? "," : "") + std::to_string(i);
    }
  }
  const ListCase cases[] = {
      {"1, 2", "1,2"}, {"1 ,2", "1"}, {"1,2,3,", "1,2,3"}, {forty, first32}, {"", ""},
      {"x", ""},       {"  7", "7"},  {"-1,4", "-1,4"},    {"3;4", "3"},     {"12abc,5", "12"},
  };
  for (const ListCase& c : cases) {
    EXPECT_EQ(c.numbers, Join(ParsePxisysNumberList(c.text))) << c.text;
  }
}

struct PathCase {
  std::string value;
  bool present;
  std::string deviceKey;
  std::string parentKey;
};

// The device key is the value as written plus ",null". The parent key drops the first element and
// puts the rest in upper case, leaving out an element like zz: "10,1e,zz" gives "1E,null". With
// nothing left after the first element it is "null" alone.
TEST(PxisysValues, SlotPaths) {
  const std::string longValue(300, '1');
  const PathCase cases[] = {
      {"None", false, "", ""},
      {"none", false, "", ""},
      {"n/a", false, "", ""},
      {"", false, "", ""},
      {"0", true, "0,null", "null"},
      {"0f,1e", true, "0f,1e,null", "1E,null"},
      {"1e,08", true, "1e,08,null", "08,null"},
      {"08,F0,10", true, "08,F0,10,null", "F0,10,null"},
      {"zz", true, "zz,null", "null"},
      {"10,1e,zz", true, "10,1e,zz,null", "1E,null"},
      // The device key keeps at most 254 characters of the value: 259 in all.
      {longValue, true, std::string(254, '1') + ",null", "null"},
  };
  for (const PathCase& c : cases) {
    sPxisysSlotPath path;
    ASSERT_EQ(c.present, ParsePxisysSlotPath(c.value, &path)) << c.value;
    if (c.present) {
      EXPECT_EQ(c.deviceKey, path.deviceKey) << c.value;
      EXPECT_EQ(c.parentKey, path.parentKey) << c.value;
    }
  }
}

// Two chassis behind bridge 1E: chassis 1 with two bus segments (the second behind bridge 00 of
// its first), chassis 2 with slots but no bus segment list.
const char kPxisysFile[] =
    "[System]\r\n"
    "ChassisList = 1, 2\r\n"
    "\r\n"
    "[Chassis1]\r\n"
    "Model = \"HX-1408\"\r\n"
    "Vendor = Halloran Test\r\n"
    "SlotList = 1,2,3,4,5,6,7,8\r\n"
    "PCIBusSegmentList = 1,2\r\n"
    "TriggerBusList = 1,2\r\n"
    "\r\n"
    "[Chassis1TriggerBus1]\r\n"
    "SlotList = 1,2,3,4\r\n"
    "[Chassis1TriggerBus2]\r\n"
    "SlotList = 5,6,7,8\r\n"
    "\r\n"
    "[Chassis1PCIBusSegment1]\r\n"
    "SlotList = 1,2,3,4\r\n"
    "[Chassis1PCIBusSegment2]\r\n"
    "SlotList = 5,6,7,8\r\n"
    "\r\n"
    "[Chassis1Slot1]\r\n"
    "PCISlotPath = None\r\n"
    "[Chassis1Slot2]\r\n"
    "PCISlotPath = 08,1E\r\n"
    "[Chassis1Slot3]\r\n"
    "PCISlotPath = 10,1E\r\n"
    "[Chassis1Slot4]\r\n"
    "PCISlotPath = n/a\r\n"
    "[Chassis1Slot5]\r\n"
    "PCISlotPath = 08,00,1e\r\n"
    "[Chassis1Slot6]\r\n"
    "PCISlotPath = 10,00,1e\r\n"
    "[Chassis1Slot7]\r\n"
    "PCISlotPath = 18,00,1e\r\n"
    "[Chassis1Slot8]\r\n"
    "\r\n"
    "[Chassis2]\r\n"
    "Model = HX-1403\r\n"
    "SlotList = 1,2\r\n"
    "[Chassis2Slot1]\r\n"
    "PCISlotPath = 0F\r\n"
    "[Chassis2Slot2]\r\n"
    "PCISlotPath = 0F,1C\r\n";

class PxisysWalks : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_.Put(Path(), kPxisysFile);
    ASSERT_TRUE(ini_.Load(Path().c_str()));
  }
  static std::string Path() { return tTestMachine::WindowsFile("pxisys.ini"); }

  // Walks with a visit that records every call and declines the slots in `decline`.
  std::string Walk(const std::vector<int32_t>& decline, size_t* chassisSeen) {
    // Each visit becomes one line: chassis number, segment index from 0, slot, parent key and the
    // chassis values. Returning false declines the slot, and the walk goes on to the next lower
    // slot with a path in that segment; true completes the segment.
    std::string out;
    *chassisSeen = ini_.WalkSegments([&](const sPxisysSegmentVisit& v) {
      const sPxisysChassisValues& c = *v.values;
      out += "c" + std::to_string(v.chassis) + " j" + std::to_string(v.segmentIndex) + " s" +
             std::to_string(v.slot) + " " + v.parentKey + " model=" + c.model +
             " vendor=" + c.vendor + " slots=" + c.slotListText + " segments=" + c.segmentListText +
             "\n";
      for (int32_t s : decline) {
        if (s == v.slot) {
          return false;
        }
      }
      return true;
    });
    return out;
  }

  tTestMachine machine_;
  tPxisysIni ini_;
};

TEST_F(PxisysWalks, SlotDeviceTableListsEverySlotWithAPath) {
  tSlotDeviceTable table;
  ini_.BuildSlotDeviceTable(&table);
  std::string out;
  for (const auto& e : table.entries()) {
    out += e.deviceKey + " " + std::to_string(e.slotNumber) + "\n";
  }
  // Slots 1 and 4 of chassis 1 say None and n/a and slot 8 has no path key, so they have no
  // entries. Letter case stays as in the file, which is why both 1E and 1e occur.
  EXPECT_EQ(
      "08,1E,null 2\n10,1E,null 3\n08,00,1e,null 5\n10,00,1e,null 6\n18,00,1e,null 7\n"
      "0F,null 1\n0F,1C,null 2\n",
      out);
  EXPECT_EQ(3, table.FindSlot("10,1E,null"));
  EXPECT_EQ(-1, table.FindSlot("10,1e,null"));  // exact texts: letter case counts
  EXPECT_EQ(2, table.FindSlot("08,1E,null"));
}

TEST_F(PxisysWalks, OneCompletedVisitPerSegmentForItsLastSlotWithAPath) {
  size_t seen = 0;
  // In the first segment slot 4 has no path, so slot 3 is visited; in the second it is slot 7, as
  // slot 8 has none. Chassis 2 has no segment list and gets no visit, yet it is counted in the 2
  // below.
  EXPECT_EQ(
      "c1 j0 s3 1E,null model=HX-1408 vendor=Halloran Test slots=1,2,3,4,5,6,7,8 segments=1,2\n"
      "c1 j1 s7 00,1E,null model=HX-1408 vendor=Halloran Test slots=1,2,3,4,5,6,7,8 "
      "segments=1,2\n",
      Walk({}, &seen));
  EXPECT_EQ(2u, seen);
}

TEST_F(PxisysWalks, ADeclinedSlotLetsTheNextOneBeExamined) {
  size_t seen = 0;
  // Here all slots with a path are declined. Each segment is walked downwards, 3 then 2 and 7, 6,
  // 5, and running out of slots does not keep the walk from the next segment.
  EXPECT_EQ(
      "c1 j0 s3 1E,null model=HX-1408 vendor=Halloran Test slots=1,2,3,4,5,6,7,8 segments=1,2\n"
      "c1 j0 s2 1E,null model=HX-1408 vendor=Halloran Test slots=1,2,3,4,5,6,7,8 segments=1,2\n"
      "c1 j1 s7 00,1E,null model=HX-1408 vendor=Halloran Test slots=1,2,3,4,5,6,7,8 "
      "segments=1,2\n"
      "c1 j1 s6 00,1E,null model=HX-1408 vendor=Halloran Test slots=1,2,3,4,5,6,7,8 "
      "segments=1,2\n"
      "c1 j1 s5 00,1E,null model=HX-1408 vendor=Halloran Test slots=1,2,3,4,5,6,7,8 "
      "segments=1,2\n",
      Walk({2, 3, 5, 6, 7}, &seen));
}

TEST_F(PxisysWalks, TriggerBusValuesForThePass) {
  // A missing list and a missing bus section both read as empty.
  EXPECT_EQ("1,2", Join(ini_.ReadTriggerBusList(1)));
  EXPECT_EQ("", Join(ini_.ReadTriggerBusList(2)));
  EXPECT_EQ("5,6,7,8", ini_.ReadTriggerBusSlotList(1, 2));
  EXPECT_EQ("", ini_.ReadTriggerBusSlotList(1, 3));
}

TEST_F(PxisysWalks, ClosedFileVisitsNothing) {
  ini_.Close();
  size_t seen = 0;
  EXPECT_EQ("", Walk({}, &seen));
  EXPECT_EQ(0u, seen);
  tSlotDeviceTable table;
  ini_.BuildSlotDeviceTable(&table);
  EXPECT_EQ(0u, table.size());
}

TEST(PxisysFile, MissingFileIsNotLoaded) {
  tTestMachine machine;
  tPxisysIni ini;
  EXPECT_FALSE(ini.Load(tTestMachine::WindowsFile("pxisys.ini").c_str()));
  EXPECT_FALSE(ini.IsLoaded());
  EXPECT_FALSE(ini.Load(nullptr));
}

TEST(PxisysFile, ValuesAreCutTo254Characters) {
  tTestMachine machine;
  const std::string path = tTestMachine::WindowsFile("pxisys.ini");
  machine.Put(path, "[Chassis1]\r\nModel = " + std::string(300, 'M') + "\r\n");
  tPxisysIni ini;
  ASSERT_TRUE(ini.Load(path.c_str()));
  EXPECT_EQ(std::string(254, 'M'), ini.ReadValue("Chassis1", "Model"));
  // A missing key and a missing section cannot be told apart by the value: both read as empty.
  EXPECT_EQ("", ini.ReadValue("Chassis1", "Vendor"));
  EXPECT_EQ("", ini.ReadValue("Chassis9", "Model"));
}

// The largest table a file can give: 32 chassis of 32 slots, every slot with a path of the
// longest kind. Nothing is dropped past 1000 entries, and every key is whole.
TEST(PxisysFile, SlotDeviceTableKeepsAllOf1024Slots) {
  tTestMachine machine;
  std::string file = "[System]\r\nChassisList = ";
  std::string slots;
  for (int i = 1; i <= 32; ++i) {
    file += (i > 1 ? "," : "") + std::to_string(i);
    slots += (i > 1 ? "," : "") + std::to_string(i);
  }
  file += "\r\n";
  for (int c = 1; c <= 32; ++c) {
    file += "[Chassis" + std::to_string(c) + "]\r\nSlotList = " + slots + "\r\n";
    for (int s = 1; s <= 32; ++s) {
      char path[16];
      // The formatted part is 6 characters, such as "01,02,", and 248 zeros fill the value up to
      // 254, the longest that is kept. Chassis and slot in hexadecimal make every key different.
      std::snprintf(path, sizeof path, "%02X,%02X,", c, s);
      file += "[Chassis" + std::to_string(c) + "Slot" + std::to_string(s) +
              "]\r\nPCISlotPath = " + path + std::string(254 - 6, '0') + "\r\n";
    }
  }
  const std::string iniPath = tTestMachine::WindowsFile("pxisys.ini");
  machine.Put(iniPath, file);
  tPxisysIni ini;
  ASSERT_TRUE(ini.Load(iniPath.c_str()));
  tSlotDeviceTable table;
  ini.BuildSlotDeviceTable(&table);
  ASSERT_EQ(1024u, table.size());
  const auto& last = table.entries().back();
  // Slot 32 of chassis 32, each 20 in hexadecimal; the key is the 254 characters of the value plus
  // 5 for ",null".
  EXPECT_EQ("20,20," + std::string(248, '0') + ",null", last.deviceKey);
  EXPECT_EQ(259u, last.deviceKey.size());
  EXPECT_EQ(32, last.slotNumber);
  // 1F,11 is slot 17 of chassis 31.
  EXPECT_EQ(17, table.FindSlot("1F,11," + std::string(248, '0') + ",null"));
}

}  // namespace
