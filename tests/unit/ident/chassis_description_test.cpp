#include "ident/chassis_description.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/number_list.h"
#include "files/pxi_paths.h"
#include "unit/ident/ident_files.h"

namespace {

const char kDir[] = "C:\\koPXIe-ident-tests\\descriptions";

std::string Description(const std::string& vendor, const std::string& model,
                        const std::string& extra = "TriggerBusList = 1,2,3\r\n") {
  return "[Version]\r\nMajor = 1\r\nMinor = 0\r\n[Chassis]\r\nVendor = " + vendor +
         "\r\nModel = " + model + "\r\n" + extra;
}

class ChassisDescriptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_.Reset();
    ASSERT_TRUE(MakeDirectories(kDir));
    RemoveFilesIn(kDir);
  }
  std::string Put(const std::string& name, const std::string& text) {
    std::string path = std::string(kDir) + "\\" + name;
    EXPECT_TRUE(WriteFileBytes(path, text)) << path;
    return path;
  }

  tIdentTestMachine machine_;
};

TEST_F(ChassisDescriptionTest, LoadFileAcceptsOnlyCompleteDescriptions) {
  struct Case {
    const char* name;
    std::string text;
    int32_t result;
  };
  const Case cases[] = {
      {"complete", Description("Tarnwell", "TC-18"), 0},
      {"quoted values",
       "[Version]\r\nMajor = \"2\"\r\nMinor = \"1\"\r\n[Chassis]\r\nModel = "
       "\"TC-18\"\r\nVendor = \"Tarnwell\"\r\n",
       0},
      {"no Version", "[Chassis]\r\nVendor = Tarnwell\r\nModel = TC-18\r\n",
       kChassisDescErrIncomplete},
      {"no Major", "[Version]\r\nMinor = 0\r\n[Chassis]\r\nVendor = T\r\nModel = M\r\n",
       kChassisDescErrIncomplete},
      {"no Minor", "[Version]\r\nMajor = 0\r\n[Chassis]\r\nVendor = T\r\nModel = M\r\n",
       kChassisDescErrIncomplete},
      {"no Vendor", "[Version]\r\nMajor = 1\r\nMinor = 0\r\n[Chassis]\r\nModel = M\r\n",
       kChassisDescErrIncomplete},
      {"empty Model",
       "[Version]\r\nMajor = 1\r\nMinor = 0\r\n[Chassis]\r\nVendor = T\r\nModel =\r\n",
       kChassisDescErrIncomplete},
      {"no Chassis", "[Version]\r\nMajor = 1\r\nMinor = 0\r\n", kChassisDescErrIncomplete},
      {"UTF-16", std::string("\xff\xfe[\0V\0", 6), kChassisDescErrLoad},
  };
  for (const Case& c : cases) {
    std::string path = Put("case.ini", c.text);
    tChassisIni description;
    EXPECT_EQ(c.result, description.LoadFile(path.c_str())) << c.name;
    EXPECT_EQ(c.result == 0 ? path : "", description.GetFilePath()) << c.name;
    // An incomplete description is unloaded; a failed read leaves an empty object.
    EXPECT_EQ(c.result != kChassisDescErrIncomplete, description.Ini() != nullptr) << c.name;
    if (c.result == kChassisDescErrLoad) {
      EXPECT_EQ(0u, IniSectionCount(description.Ini())) << c.name;
    }
  }
  tChassisIni description;
  EXPECT_EQ(kChassisDescErrLoad, description.LoadFile((std::string(kDir) + "\\none.ini").c_str()));
  EXPECT_EQ("", description.GetFilePath());
  EXPECT_EQ(kChassisDescErrLoad, description.LoadFile(nullptr));
}

TEST_F(ChassisDescriptionTest, Properties) {
  tChassisIni description;
  std::string text = "untouched";
  uint32_t count = 99;
  EXPECT_EQ(kChassisDescErrNotLoaded, description.GetStringProperty(kChassisPropVendor, text));
  EXPECT_EQ(kChassisDescErrNotLoaded, description.GetU32Property(kChassisPropSlotCount, count));

  std::string path = Put("full.ini", Description("Tarnwell", "TC-18",
                                                 "TriggerBusList = 1,2,3\r\nTriggerBridgeList = "
                                                 "1-2,2-3\r\nSlotList = 1,2,3,4\r\n"));
  ASSERT_EQ(0, description.LoadFile(path.c_str()));
  struct Case {
    uint32_t id;
    int32_t result;
    const char* value;
  } const cases[] = {
      {kChassisPropVendor, 0, "Tarnwell"},
      {kChassisPropModel, 0, "TC-18"},
      {kChassisPropTriggerBusList, 0, "1,2,3"},
      {kChassisPropTriggerBridgeList, 0, "1-2,2-3"},
      {kChassisPropSlotCount, kChassisDescErrProperty, "untouched"},
      {9002, kChassisDescErrProperty, "untouched"},
  };
  for (const Case& c : cases) {
    text = "untouched";
    EXPECT_EQ(c.result, description.GetStringProperty(c.id, text)) << c.id;
    EXPECT_EQ(c.value, text) << c.id;
  }
  EXPECT_EQ(0, description.GetU32Property(kChassisPropSlotCount, count));
  EXPECT_EQ(4u, count);
  EXPECT_EQ(kChassisDescErrProperty, description.GetU32Property(kChassisPropVendor, count));
}

TEST_F(ChassisDescriptionTest, OptionalAndMalformedLists) {
  struct Case {
    const char* extra;
    int32_t slots;
    uint32_t count;
    const char* buses;
  } const cases[] = {
      {"", kChassisDescErrIncomplete, 0, ""},
      {"SlotList = 1\r\n", 0, 1, ""},
      {"SlotList = 1,,3\r\n", kNumberListMalformed, 0, ""},
      {"SlotList = 2,3,4,5,6,7,8,9\r\nTriggerBusList = 1\r\n", 0, 8, "1"},
  };
  for (const Case& c : cases) {
    std::string path = Put("lists.ini", Description("V", "M", c.extra));
    tChassisIni description;
    ASSERT_EQ(0, description.LoadFile(path.c_str())) << c.extra;
    uint32_t count = 0;
    EXPECT_EQ(c.slots, description.GetU32Property(kChassisPropSlotCount, count)) << c.extra;
    EXPECT_EQ(c.count, count) << c.extra;
    std::string text = "untouched";
    EXPECT_EQ(0, description.GetStringProperty(kChassisPropTriggerBusList, text)) << c.extra;
    EXPECT_EQ(c.buses, text) << c.extra;
    EXPECT_EQ(0, description.GetStringProperty(kChassisPropTriggerBridgeList, text)) << c.extra;
    EXPECT_EQ("", text) << c.extra;
  }
}

TEST_F(ChassisDescriptionTest, UnloadAndSave) {
  tChassisIni description;
  EXPECT_EQ(kChassisDescErrNotLoaded, description.SaveFile(Put("x.ini", "").c_str()));
  std::string path = Put("model.ini", Description("Tarnwell", "TC-18"));
  ASSERT_EQ(0, description.LoadFile(path.c_str()));
  std::string copy = std::string(kDir) + "\\copy.ini";
  EXPECT_EQ(0, description.SaveFile(copy.c_str()));
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(copy, &bytes));
  EXPECT_EQ(
      "[Version]\r\nMajor = 1\r\nMinor = 0\r\n\r\n[Chassis]\r\nVendor = Tarnwell\r\nModel = "
      "TC-18\r\nTriggerBusList = 1,2,3\r\n\r\n",
      bytes);
  EXPECT_EQ(kChassisDescErrSave, description.SaveFile(nullptr));
  EXPECT_EQ(kChassisDescErrSave,
            description.SaveFile("C:\\koPXIe-ident-tests\\no such folder\\x.ini"));
  EXPECT_EQ(0, description.UnloadFile());
  EXPECT_EQ("", description.GetFilePath());
  EXPECT_EQ(nullptr, description.Ini());
  EXPECT_EQ(kChassisDescErrNotLoaded, description.SaveFile(copy.c_str()));
}

TEST_F(ChassisDescriptionTest, LoadDirectorySkipsIncompleteFilesAndKeepsTheFirstOfTwo) {
  Put("a.ini", Description("Tarnwell", "TC-18", "TriggerBusList = 1\r\n"));
  Put("b.ini", Description("Tarnwell", "TC-18", "TriggerBusList = 2\r\n"));
  Put("c.ini", Description("Kestrel", "KD-6"));
  Put("noversion.ini", "[Chassis]\r\nVendor = Orphan\r\nModel = O-1\r\n");
  Put("notes.txt", Description("Text", "T-1"));
  ASSERT_TRUE(MakeDirectories(std::string(kDir) + "\\folder.ini"));

  tChassisDescriptionDb db;
  ASSERT_EQ(0, db.LoadDirectory(kDir));
  EXPECT_EQ(kDir, db.Directory());
  EXPECT_EQ(2u, db.Count());

  // Which of a.ini and b.ini comes first is the file system's order.
  std::vector<std::string> names;
  ListMatchingFiles((std::string(kDir) + "\\*.ini").c_str(), names);
  std::string first;
  for (const std::string& name : names) {
    if (name == "a.ini" || name == "b.ini") {
      first = name;
      break;
    }
  }
  ASSERT_FALSE(first.empty());
  tChassisIni* found = nullptr;
  ASSERT_EQ(0, db.FindByVendorModel("Tarnwell", "TC-18", &found));
  ASSERT_NE(nullptr, found);
  EXPECT_EQ(std::string(kDir) + "\\" + first, found->GetFilePath());

  struct Case {
    const char* vendor;
    const char* model;
    int32_t result;
  } const cases[] = {
      {"Kestrel", "KD-6", 0},
      {"kestrel", "KD-6", kChassisDescErrNotFound},
      {"Kestrel", "kd-6", kChassisDescErrNotFound},
      {"Orphan", "O-1", kChassisDescErrNotFound},
      {"Text", "T-1", kChassisDescErrNotFound},
      {nullptr, "KD-6", kChassisDescErrNotFound},
  };
  for (const Case& c : cases) {
    tChassisIni* description = nullptr;
    EXPECT_EQ(c.result, db.FindByVendorModel(c.vendor, c.model, &description)) << c.model;
    EXPECT_EQ(c.result == 0, description != nullptr) << c.model;
  }
}

TEST_F(ChassisDescriptionTest, LoadDirectoryOfMissingFolderIsEmpty) {
  tChassisDescriptionDb db;
  EXPECT_EQ(kChassisDescErrNoDirectory, db.LoadDirectory(nullptr));
  EXPECT_EQ(0, db.LoadDirectory("C:\\koPXIe-ident-tests\\nowhere"));
  EXPECT_EQ(0u, db.Count());
  tChassisIni* found = nullptr;
  EXPECT_EQ(kChassisDescErrNotFound, db.FindByVendorModel("Tarnwell", "TC-18", &found));
}

}  // namespace
