// A save killed at any step leaves the target whole: the old file (or none) until the move onto
// it has returned, the new file after it. Temporary files that a killed save left behind are
// skipped by the next save and left as they are.
//
// Natively only: a forked child saves and is stopped with SIGKILL right before or right after
// each platform call the save makes, and in the middle of each write (save_steps.h).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reliability_util.h"
#include "save_steps.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace reliability {
namespace {

struct tIniDeleter {
  void operator()(IniFile* ini) const { IniDestroy(ini); }
};
using tIni = std::unique_ptr<IniFile, tIniDeleter>;

#ifndef _WIN32
struct sStep {
  uint32_t call;
  eStop where;
};

std::string Describe(const sStep& step) {
  const char* where = step.where == eStop::kBefore  ? "before"
                      : step.where == eStop::kAfter ? "after"
                                                    : "in the middle of";
  return std::string("killed ") + where + " call " + std::to_string(step.call) + " (" +
         WrappedCallName(step.call) + ")";
}
#endif

class CrashSafetyTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "a save is stopped at its platform calls through the platform layer's "
                    "wrappers, which exist natively only";
#else
    ASSERT_FALSE(folder_.path().empty());
    // More than one write chunk (1 MiB), so that a kill can fall between two writes.
    old_.reset(MakeModel("Old", 200, 60));
    new_.reset(MakeModel("New", 8000, 60));
    oldText_ = SavedText(old_.get());
    newText_ = SavedText(new_.get());
    ASSERT_FALSE(oldText_.empty());
    ASSERT_GT(newText_.size(), 1u << 20);
    target_ = folder_.File("pxiident.ini");
#endif
  }

  bool TargetExistsBefore() const {
    return GetParam();
  }

  // The folder as a save finds it: the old file, or none.
  void Reset() {
    folder_.RemoveAll();
    if (TargetExistsBefore()) {
      ASSERT_TRUE(WriteBytes(target_, oldText_));
    }
  }

  tFolder folder_;
  tIni old_, new_;
  std::string oldText_, newText_, target_;
};

#ifndef _WIN32

// Runs the save in a child stopped at `step`; true when the child was killed there.
bool SaveInChild(IniFile* model, const std::string& target, const sStep& step, int* exitCode) {
  const pid_t child = fork();
  if (child == 0) {
    ArmStop(step.call, step.where);
    const int32_t r = IniSave(model, target.c_str());
    DisarmStop();
    _exit(r == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

#endif

TEST_P(CrashSafetyTest, TargetIsOldOrNewWholeAtEveryStep) {
#ifndef _WIN32
  // The calls of one undisturbed save, and where its move onto the target is.
  Reset();
  ResetCalls();
  ASSERT_EQ(IniSave(new_.get(), target_.c_str()), 0);
  const uint32_t calls = WrappedCalls();
  uint32_t move = 0;
  std::vector<sStep> steps;
  for (uint32_t n = 1; n <= calls; ++n) {
    steps.push_back({n, eStop::kBefore});
    steps.push_back({n, eStop::kAfter});
    const std::string name = WrappedCallName(n);
    if (name == "WriteFile")
      steps.push_back({n, eStop::kMidWrite});
    if (name == "MoveFileExA")
      move = n;
  }
  ASSERT_NE(move, 0u);
  ASSERT_EQ(ReadBytes(target_), newText_);

  for (const sStep& step : steps) {
    SCOPED_TRACE(Describe(step));
    Reset();
    int exitCode = 0;
    ASSERT_TRUE(SaveInChild(new_.get(), target_, step, &exitCode)) << "exit " << exitCode;

    const std::optional<std::string> now = ReadBytes(target_);
    const bool moved = step.call > move || (step.call == move && step.where == eStop::kAfter);
    if (moved) {
      EXPECT_EQ(now, newText_) << "the new file, whole, once the move returned";
    } else if (TargetExistsBefore()) {
      EXPECT_EQ(now, oldText_) << "the old file, whole, until the move";
    } else {
      EXPECT_FALSE(now.has_value()) << "no file until the move; found " << now->size() << " bytes";
    }

    // The next save skips what was left behind and leaves it alone.
    std::vector<std::pair<std::string, std::optional<std::string>>> left;
    for (const std::string& name : TemporaryNames(folder_)) {
      left.emplace_back(name, ReadBytes(folder_.File(name)));
    }
    ASSERT_EQ(IniSave(new_.get(), target_.c_str()), 0);
    EXPECT_EQ(ReadBytes(target_), newText_);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : left) {
      names.push_back(name);
      EXPECT_EQ(ReadBytes(folder_.File(name)), bytes) << name << " is left as it was";
    }
    EXPECT_EQ(TemporaryNames(folder_), names) << "the next save leaves no file of its own";
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Target, CrashSafetyTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Existing" : "Missing";
                         });

}  // namespace
}  // namespace reliability
