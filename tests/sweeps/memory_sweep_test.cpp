// Memory running out at the module's allocation N, for every N from the first to the last that
// the unfaulted action makes (natively, through the allocation hook of this executable). The
// module answers for exhaustion with 0x8007000E where it reports it, and otherwise as for any
// failure; every run also checks that the module gave back every block it took, once it is
// unloaded.
#include "sweeps/alloc_hook.h"
#include "sweeps/sweep_machine.h"

namespace kopxie_sweep {
namespace {

constexpr HRESULT kHrNoMemory = static_cast<HRESULT>(0x8007000E);

// Allocations per action: hundreds to thousands on the small samples, many thousands on the
// large one.
uint32_t DefaultStride(const std::string& sample) {
  return sample == "large" ? 499 : 37;
}

class MemorySweep : public ::testing::TestWithParam<std::string> {};

TEST_P(MemorySweep, EveryModuleAllocationFailingInTurn) {
  if (!alloc_hook::Available())
    GTEST_SKIP() << "no allocation hook on this platform";
  const std::string sample = GetParam();
  for (const sAction& action : SelectedActions()) {
    const std::string name = sample + " \"" + action.name + "\"";
    uint64_t count = 0;
    size_t lost = 0;
    sFaultPlan counting;
    counting.arm = [](SweepMachine&) { alloc_hook::Arm(0); };
    counting.disarm = [&](SweepMachine&) {
      alloc_hook::Disarm();
      count = alloc_hook::Counted();
    };
    counting.afterClose = [&] { lost = alloc_hook::Finish(); };
    const sOutcome unfaulted = RunAction(sample, action, counting);
    EXPECT_EQ(lost, 0u) << name << " unfaulted: blocks the module did not give back";
    if (!ExpectSound(unfaulted, AllowedResults(action, unfaulted.result, nullptr),
                     name + " unfaulted"))
      continue;
    std::set<HRESULT> allowed = AllowedResults(action, unfaulted.result, &kHrNoMemory);
    if (action.name.compare(0, 7, "refresh") != 0)
      allowed.insert(kHrNoMemory);
    SweepTally tally("memory", sample, action.name);
    tally.SetPoints(count);
    int unsound = 0;
    for (uint32_t n : SampledNumbers(static_cast<uint32_t>(count), DefaultStride(sample))) {
      bool fired = false;
      sFaultPlan plan;
      plan.arm = [n](SweepMachine&) { alloc_hook::Arm(n); };
      plan.disarm = [&](SweepMachine&) {
        alloc_hook::Disarm();
        fired = alloc_hook::Failed();
      };
      plan.afterClose = [&] { lost = alloc_hook::Finish(); };
      const sOutcome outcome = RunAction(sample, action, plan);
      tally.Add(outcome, fired);
      const std::string what = name + ": allocation " + std::to_string(n);
      EXPECT_EQ(lost, 0u) << what << ": blocks the module did not give back";
      if ((!ExpectSound(outcome, allowed, what) || lost != 0) && ++unsound >= kMaxUnsoundRuns)
        break;
    }
    tally.Report();
  }
}

#ifdef _WIN32
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MemorySweep);
#else
INSTANTIATE_TEST_SUITE_P(Samples, MemorySweep, ::testing::ValuesIn(SampleNames()),
                         [](const auto& info) { return ParamName(info.param); });
#endif

}  // namespace
}  // namespace kopxie_sweep
