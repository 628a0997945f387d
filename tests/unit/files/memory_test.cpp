// The files' readers when memory runs out. This executable's global operator new fails on
// request (support/failing_new.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/ini_file.h"
#include "files/pxiesys_ini.h"
#include "kopxistack/testkit.h"
#include "support/failing_new.h"
#include "unit/chassis_sync/chassis_test_machine.h"

namespace {

using chassis_test::tTestMachine;

// No INI object can be made: the result says so, and the PXI service library is still asked
// to bring the file up to date, with that result.
TEST(PxiesysMemory, AnObjectThatCannotBeMadeStillAsksTheServiceLibrary) {
  tTestMachine machine;
  const std::string path = tTestMachine::WindowsFile("pxiesys.ini");
  machine.PutProfile("");
  machine.Put(path, "[System]\r\nChassisList = 1\r\n");
  kopxistack::ClearJournal();
  tPxiesysIni ini;
  int32_t result = 0;
  failing_new::Arm(1);
  ini.Load(path.c_str(), result);
  EXPECT_FALSE(failing_new::Armed());
  EXPECT_EQ(kPxiesysErrNoMemory, result);
  EXPECT_EQ(std::vector<std::string>{"initPXIEx(-1, 0, status=-50352) -> status=-50352"},
            kopxistack::JournalCalls("initPXIEx"));
}

// A text whose unescaped copy finds no memory: -50352, not "missing".
TEST(PxiesysMemory, ATextWithoutMemoryIsMinus50352) {
  IniFile* ini = IniCreate();
  ASSERT_NE(nullptr, ini);
  const std::string longValue(4000, 'v');
  ASSERT_EQ(1, IniSetValue(ini, "Chassis1", "Vendor", longValue.c_str(), 0));
  int32_t result = 0;
  failing_new::Arm(1);
  EXPECT_EQ(std::string(), tPxiesysIni::ReadText(ini, "Chassis1", "Vendor", result));
  EXPECT_FALSE(failing_new::Armed());
  EXPECT_EQ(kPxiesysErrNoMemory, result);
  result = 0;
  EXPECT_EQ(longValue, tPxiesysIni::ReadText(ini, "Chassis1", "Vendor", result));
  EXPECT_EQ(0, result);
  IniDestroy(ini);
}

}  // namespace
