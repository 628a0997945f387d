/*
 * Checks the yes or no answer that IsSingleBoxSystem draws from sbconfig.ini in the PXI directory,
 * and the result code it leaves in its in-out argument. A table of file contents runs through one
 * parameterised test, which asks twice per case. Separate tests cover a missing directory setting
 * and a result that is not 0 on entry. The test machine supplies the directory and the file, so
 * both must be set up before the question is asked.
 */
#include "files/single_box_config.h"

#include <gtest/gtest.h>

#include <string>

#include "support/win32.h"
#include "unit/chassis_sync/chassis_test_machine.h"

namespace {

using chassis_test::tTestMachine;

constexpr char kPxiDirectory[] = "C:\\Orvane PXI";

struct SingleBoxCase {
  const char* name;
  std::string file;  // bytes of sbconfig.ini; "<none>" for no file
  bool answer;
  int32_t result;
  // Placed last with a default, so that only the case with a locked file has to mention it.
  bool locked = false;  // another holder keeps the file open without sharing it
};

class SingleBoxQuery : public ::testing::TestWithParam<SingleBoxCase> {
 protected:
  tTestMachine machine_;
};

TEST_P(SingleBoxQuery, AnswersFromTheFile) {
  const SingleBoxCase& c = GetParam();
  machine_.SetPxiDirectory(kPxiDirectory);
  if (c.file != "<none>") {
    machine_.Put(std::string(kPxiDirectory) + "\\sbconfig.ini", c.file);
  }
  HANDLE holder = INVALID_HANDLE_VALUE;
  if (c.locked) {
    // A share mode of 0 makes other opens fail for as long as this handle is open, so it is closed
    // only after both questions.
    holder = CreateFileA((std::string(kPxiDirectory) + "\\sbconfig.ini").c_str(), GENERIC_READ, 0,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
  }
  int32_t result = 0;
  EXPECT_EQ(c.answer, IsSingleBoxSystem(result));
  EXPECT_EQ(c.result, result);
  // Read anew at every call: the same answer again.
  result = 0;
  // The result was put back to 0 because a negative one left by the first call would stop this one
  // from reading the file.
  EXPECT_EQ(c.answer, IsSingleBoxSystem(result));
  if (holder != INVALID_HANDLE_VALUE) {
    CloseHandle(holder);
  }
}

// Any whole number but 0 means yes, so -3 does too. 2147483648 is one above the largest 32-bit
// signed value and is refused like "yes", while a blank value is simply a no without an error. The
// UTF-16 bytes need their explicit count of 8 because they contain zeros.
const SingleBoxCase kCases[] = {
    {"NoFile", "<none>", false, 0},
    {"ConfiguredOne", "[SingleBoxSystem]\r\nConfigured = 1\r\n", true, 0},
    {"ConfiguredNegative", "[SingleBoxSystem]\r\nConfigured = -3\r\n", true, 0},
    {"ConfiguredZero", "[SingleBoxSystem]\r\nConfigured = 0\r\n", false, 0},
    {"ConfiguredYes", "[SingleBoxSystem]\r\nConfigured = yes\r\n", false, kSingleBoxErrNotNumber},
    {"ConfiguredTooLarge", "[SingleBoxSystem]\r\nConfigured = 2147483648\r\n", false,
     kSingleBoxErrNotNumber},
    {"ConfiguredBlank", "[SingleBoxSystem]\r\nConfigured =\r\n", false, 0},
    {"SectionWithoutKey", "[SingleBoxSystem]\r\nOther = 1\r\n", false, 0},
    {"KeyInAnotherSection", "[Other]\r\nConfigured = 1\r\n", false, 0},
    {"NamesIgnoreCase", "[singleboxsystem]\r\nconfigured = 1\r\n", true, 0},
    {"EmptyFile", "", false, 0},
    {"Utf16File", std::string("\xFF\xFE[\0S\0]\0", 8), false, kSingleBoxErrUnreadable},
    // A file that exists but cannot be opened answers no, and is no failure.
    {"LockedFile", "[SingleBoxSystem]\r\nConfigured = 1\r\n", false, 0, true},
};

INSTANTIATE_TEST_SUITE_P(Files, SingleBoxQuery, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SingleBoxQueryFailures, NoPxiDirectoryInTheRegistry) {
  tTestMachine machine;
  int32_t result = 0;
  EXPECT_FALSE(IsSingleBoxSystem(result));
  EXPECT_EQ(kPathsErrNoPxiDirectory, result);
}

// The file's "yes" would give kSingleBoxErrNotNumber on a clean start. The incoming -5 must
// survive instead.
TEST(SingleBoxQueryFailures, NegativeResultReadsNothing) {
  tTestMachine machine;
  machine.SetPxiDirectory(kPxiDirectory);
  machine.Put(std::string(kPxiDirectory) + "\\sbconfig.ini",
              "[SingleBoxSystem]\r\nConfigured = yes\r\n");
  int32_t result = -5;
  EXPECT_FALSE(IsSingleBoxSystem(result));
  EXPECT_EQ(-5, result);
}

TEST(SingleBoxQueryFailures, WarningGivesWayToAFailure) {
  tTestMachine machine;
  machine.SetPxiDirectory(kPxiDirectory);
  machine.Put(std::string(kPxiDirectory) + "\\sbconfig.ini",
              "[SingleBoxSystem]\r\nConfigured = 1\r\n");
  // A positive number on entry does not stop the read as -5 does, so the file's yes still comes
  // through.
  int32_t result = 4;  // a warning stays when the answer is clear
  EXPECT_TRUE(IsSingleBoxSystem(result));
  EXPECT_EQ(4, result);
}

}  // namespace
