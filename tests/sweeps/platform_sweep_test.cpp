// Platform calls failing one at a time (natively, through the platform layer's fault injector):
// loading libraries and resolving their functions, files and folders, the registry, the Windows
// directory, text conversion and error information. Every call that the unfaulted action makes
// to one of these functions fails in turn, whoever makes it: the module, or the host and the PXI
// stand-ins serving it (a stand-in whose profile cannot be read answers with its defaults).
//
// The stand-ins' journal is replaced by a folder for these runs, so that the journal's own file
// calls (four for each call the stand-ins receive) shrink to one failed open each.
#include "sweeps/sweep_machine.h"

namespace kopxie_sweep {
namespace {

constexpr DWORD kErrorAccessDenied = 5;
constexpr DWORD kErrorNotEnoughMemory = 8;
constexpr DWORD kErrorModNotFound = 126;
constexpr DWORD kErrorProcNotFound = 127;

struct sFunction {
  const char* name;
  DWORD error;
};

// Every function the injector knows, with the error a real system gives most plausibly.
constexpr sFunction kFunctions[] = {
    {"LoadLibraryA", kErrorModNotFound},
    {"LoadLibraryW", kErrorModNotFound},
    {"LoadLibraryExA", kErrorModNotFound},
    {"LoadLibraryExW", kErrorModNotFound},
    {"GetProcAddress", kErrorProcNotFound},
    {"FreeLibrary", kErrorAccessDenied},
    {"GetModuleHandleA", kErrorModNotFound},
    {"GetModuleFileNameA", kErrorAccessDenied},
    {"FindResourceA", kErrorAccessDenied},
    {"FindResourceExA", kErrorAccessDenied},
    {"LoadResource", kErrorAccessDenied},
    {"SizeofResource", kErrorAccessDenied},
    {"CreateFileA", kErrorAccessDenied},
    {"CreateFileW", kErrorAccessDenied},
    {"ReadFile", kErrorAccessDenied},
    {"WriteFile", kErrorAccessDenied},
    {"FlushFileBuffers", kErrorAccessDenied},
    {"GetFileSize", kErrorAccessDenied},
    {"GetFileSizeEx", kErrorAccessDenied},
    {"SetFilePointer", kErrorAccessDenied},
    {"SetEndOfFile", kErrorAccessDenied},
    {"CloseHandle", kErrorAccessDenied},
    {"GetFileAttributesA", kErrorAccessDenied},
    {"GetFileAttributesW", kErrorAccessDenied},
    {"SetFileAttributesA", kErrorAccessDenied},
    {"SetFileAttributesW", kErrorAccessDenied},
    {"MoveFileExA", kErrorAccessDenied},
    {"MoveFileExW", kErrorAccessDenied},
    {"CopyFileA", kErrorAccessDenied},
    {"DeleteFileA", kErrorAccessDenied},
    {"DeleteFileW", kErrorAccessDenied},
    {"CreateDirectoryA", kErrorAccessDenied},
    {"CreateDirectoryW", kErrorAccessDenied},
    {"RemoveDirectoryA", kErrorAccessDenied},
    {"FindFirstFileA", kErrorAccessDenied},
    {"FindNextFileA", kErrorAccessDenied},
    {"FindClose", kErrorAccessDenied},
    {"RegOpenKeyExA", kErrorAccessDenied},
    {"RegCreateKeyExA", kErrorAccessDenied},
    {"RegQueryValueExA", kErrorAccessDenied},
    {"RegSetValueExA", kErrorAccessDenied},
    {"RegDeleteValueA", kErrorAccessDenied},
    {"RegDeleteKeyA", kErrorAccessDenied},
    {"RegCloseKey", kErrorAccessDenied},
    {"GetWindowsDirectoryA", kErrorAccessDenied},
    {"GetCurrentDirectoryA", kErrorAccessDenied},
    {"MultiByteToWideChar", kErrorNotEnoughMemory},
    {"WideCharToMultiByte", kErrorNotEnoughMemory},
    {"FormatMessageA", kErrorNotEnoughMemory},
    {"LocalAlloc", kErrorNotEnoughMemory},
    {"SysAllocString", kErrorNotEnoughMemory},
    {"SysAllocStringLen", kErrorNotEnoughMemory},
    {"SysAllocStringByteLen", kErrorNotEnoughMemory},
    {"CoTaskMemAlloc", kErrorNotEnoughMemory},
    {"GetErrorInfo", kErrorNotEnoughMemory},
    {"SetErrorInfo", kErrorNotEnoughMemory},
    {"CreateErrorInfo", kErrorNotEnoughMemory},
};

// Calls per action: a few hundred on the small samples, thousands on the large one.
uint32_t DefaultStride(const std::string& sample) {
  return sample == "large" ? 397 : 31;
}

void QuietJournal(SweepMachine& m) {
  m.system().RemoveFile(kJournalPath);
  m.system().MakeDirectory(kJournalPath);
}

class PlatformSweep : public ::testing::TestWithParam<std::string> {};

TEST_P(PlatformSweep, EveryPlatformCallFailingInTurn) {
  KOPXIE_REQUIRE_FAULTS();
  const std::string sample = GetParam();
  for (const sAction& action : SelectedActions()) {
    const std::string name = sample + " \"" + action.name + "\"";
    std::vector<std::pair<const sFunction*, uint32_t>> calls;
    sFaultPlan counting;
    counting.arm = [](SweepMachine& m) {
      QuietJournal(m);
      kopxie_test::ClearFaults();
    };
    counting.disarm = [&](SweepMachine&) {
      for (const sFunction& f : kFunctions) {
        for (uint32_t n = 1, count = kopxie_test::FaultCalls(f.name); n <= count; ++n)
          calls.emplace_back(&f, n);
      }
    };
    const sOutcome unfaulted = RunAction(sample, action, counting);
    if (!ExpectSound(unfaulted, AllowedResults(action, unfaulted.result, nullptr),
                     name + " unfaulted"))
      continue;
    const std::set<HRESULT> allowed = AllowedResults(action, unfaulted.result, nullptr);
    SweepTally tally("platform calls", sample, action.name);
    tally.SetPoints(calls.size());
    int unsound = 0;
    for (uint32_t i : SampledNumbers(static_cast<uint32_t>(calls.size()), DefaultStride(sample))) {
      const sFunction& f = *calls[i - 1].first;
      const uint32_t n = calls[i - 1].second;
      bool fired = false;
      sFaultPlan plan;
      plan.arm = [&](SweepMachine& m) {
        QuietJournal(m);
        kopxie_test::ClearFaults();
        ASSERT_TRUE(kopxie_test::ArmFault(f.name, n, f.error)) << f.name;
      };
      plan.disarm = [&](SweepMachine&) {
        fired = kopxie_test::FaultFailures(f.name) > 0;
        kopxie_test::ClearFaults();
      };
      const sOutcome outcome = RunAction(sample, action, plan);
      tally.Add(outcome, fired);
      if (!ExpectSound(outcome, allowed, name + ": " + f.name + " call " + std::to_string(n)) &&
          ++unsound >= kMaxUnsoundRuns)
        break;
    }
    tally.Report();
  }
}

#ifdef _WIN32
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PlatformSweep);
#else
INSTANTIATE_TEST_SUITE_P(Samples, PlatformSweep, ::testing::ValuesIn(SampleNames()),
                         [](const auto& info) { return ParamName(info.param); });
#endif

}  // namespace
}  // namespace kopxie_sweep
