// Several processes save the same file at once, many times each, while this process reads it:
// every read finds one whole version, a save either succeeds or fails cleanly (-13, when
// another process holds the file as the move needs it), and at the end the file is one
// writer's version, whole, with no temporary file left. Natively the writers are forked; under
// Wine they are copies of this executable started with an argument.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "reliability_util.h"
#include "support/win32.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace reliability {
namespace {

constexpr uint32_t kWriters = 4;
constexpr uint32_t kSavesEach = 50;
constexpr char kWriterArgument[] = "--reliability-writer=";

struct tIniDeleter {
  void operator()(IniFile* ini) const { IniDestroy(ini); }
};
using tIni = std::unique_ptr<IniFile, tIniDeleter>;

// Writer i's version: sizes differ, so that a mix of two versions is never one of them.
IniFile* WriterModel(uint32_t i) {
  return MakeModel("Writer" + std::to_string(i) + "-", 40 + 23 * i, 50 + i);
}

// Exit code: 0 when every save succeeded or failed cleanly and at least one succeeded; 1 when a
// save failed otherwise; 2 when none succeeded.
int RunWriter(uint32_t index, uint32_t saves, const std::string& target) {
  tIni model(WriterModel(index));
  uint32_t succeeded = 0;
  for (uint32_t n = 0; n < saves; ++n) {
    const int32_t r = IniSave(model.get(), target.c_str());
    if (r == 0) {
      ++succeeded;
    } else if (r != kIniErrNotWritable) {
      std::fprintf(stderr, "writer %u: save %u gave %d\n", index, n, r);
      return 1;
    }
  }
  return succeeded != 0 ? 0 : 2;
}

#ifdef _WIN32
// A copy started as a writer runs before the tests are set up and ends the process.
const int kWriterEntry = [] {
  const char* line = GetCommandLineA();
  const char* at = line != nullptr ? std::strstr(line, kWriterArgument) : nullptr;
  if (at == nullptr)
    return 0;
  unsigned index = 0, saves = 0;
  int used = 0;
  if (std::sscanf(at + sizeof kWriterArgument - 1, "%u|%u|%n", &index, &saves, &used) != 2) {
    ExitProcess(3);
  }
  std::string target = at + sizeof kWriterArgument - 1 + used;
  if (!target.empty() && target.back() == '"')
    target.pop_back();
  ExitProcess(static_cast<UINT>(RunWriter(index, saves, target)));
  return 0;
}();
#endif

// A started writer; Wait gives its exit code (-1 when it did not end normally).
class tWriter {
 public:
  tWriter(uint32_t index, const std::string& target) {
#ifdef _WIN32
    char self[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = std::string("\"") + self + "\" " + kWriterArgument +
                          std::to_string(index) + "|" + std::to_string(kSavesEach) + "|" + target;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &info)) {
      CloseHandle(info.hThread);
      process_ = info.hProcess;
    }
#else
    pid_ = fork();
    if (pid_ == 0) {
      _exit(RunWriter(index, kSavesEach, target));
    }
#endif
  }

  bool started() const {
#ifdef _WIN32
    return process_ != nullptr;
#else
    return pid_ > 0;
#endif
  }

  // Whether it still runs.
  bool Running() {
#ifdef _WIN32
    return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
#else
    if (pid_ <= 0 || done_)
      return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      done_ = true;
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return !done_;
#endif
  }

  int Wait() {
#ifdef _WIN32
    if (process_ == nullptr)
      return -1;
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    CloseHandle(process_);
    process_ = nullptr;
    return static_cast<int>(code);
#else
    while (Running()) {
      usleep(1000);
    }
    return code_;
#endif
  }

 private:
#ifdef _WIN32
  HANDLE process_ = nullptr;
#else
  pid_t pid_ = -1;
  bool done_ = false;
  int code_ = -1;
#endif
};

TEST(ConcurrentSaveTest, EveryReadAndTheEndFindOneWholeVersion) {
  tFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string target = folder.File("pxiident.ini");

  tIni initial(MakeModel("Initial-", 30, 40));
  const std::string initialText = SavedText(initial.get());
  std::vector<std::string> versions;
  for (uint32_t i = 0; i < kWriters; ++i) {
    tIni model(WriterModel(i));
    versions.push_back(SavedText(model.get()));
    ASSERT_FALSE(versions.back().empty());
  }
  ASSERT_EQ(IniSave(initial.get(), target.c_str()), 0);

  std::vector<std::unique_ptr<tWriter>> writers;
  for (uint32_t i = 0; i < kWriters; ++i) {
    writers.push_back(std::make_unique<tWriter>(i, target));
    ASSERT_TRUE(writers.back()->started()) << "writer " << i;
  }

  // Read while they write.
  uint32_t reads = 0, whole = 0;
  std::set<std::string> mismatches;
  for (;;) {
    bool running = false;
    for (auto& w : writers)
      running = w->Running() || running;
    const std::optional<std::string> now = ReadBytes(target);
    ++reads;
    if (now) {
      bool known = *now == initialText;
      for (const std::string& v : versions)
        known = known || *now == v;
      if (known) {
        ++whole;
      } else {
        mismatches.insert(now->substr(0, 40) + "... (" + std::to_string(now->size()) + " bytes)");
      }
    }
    if (!running)
      break;
  }
  for (uint32_t i = 0; i < kWriters; ++i) {
    EXPECT_EQ(writers[i]->Wait(), 0) << "writer " << i;
  }

  EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " reads found no whole version, e.g. "
                                  << *mismatches.begin();
  EXPECT_GT(whole, 0u) << reads << " reads";
  const std::optional<std::string> end = ReadBytes(target);
  ASSERT_TRUE(end.has_value());
  bool oneVersion = false;
  for (const std::string& v : versions)
    oneVersion = oneVersion || *end == v;
  EXPECT_TRUE(oneVersion) << "the file ends as one writer's version, whole";
  EXPECT_TRUE(TemporaryNames(folder).empty()) << "no temporary file is left";
}

}  // namespace
}  // namespace reliability
