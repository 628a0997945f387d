// Host calls failing one at a time: every call that the unfaulted action makes (call n of
// method m, for every m and every n up to m's count), then every method failing from its first
// call on. Each run on a fresh machine, host and module.
#include <utility>

#include "sweeps/sweep_machine.h"

namespace kopxie_sweep {
namespace {

// A code no host method gives on its own, so that the answers that pass it on can be told.
constexpr HRESULT kInjected = static_cast<HRESULT>(0x80040F01);
// Host calls per action: a few hundred to a few thousand on the small samples, tens of thousands
// on the large one. CI takes every 149th (every 4999th); scripts/sweep.sh takes every one.
uint32_t DefaultStride(const std::string& sample) {
  return sample == "large" ? 4999 : 149;
}
// Of the methods failing from their first call on: every one, on the large sample every fourth.
uint32_t DefaultMethodStride(const std::string& sample) {
  return sample == "large" ? 4 : 1;
}

class HostCallSweep : public ::testing::TestWithParam<std::string> {};

TEST_P(HostCallSweep, EveryHostCallFailingInTurn) {
  const std::string sample = GetParam();
  zvshost::Fault fault;
  fault.result = kInjected;
  fault.description = "injected";
  for (const sAction& action : SelectedActions()) {
    const std::string name = sample + " \"" + action.name + "\"";
    std::map<std::string, uint32_t> counters;
    sFaultPlan counting;
    counting.arm = [](SweepMachine& m) { m.host().faults().ResetCounters(); };
    counting.disarm = [&](SweepMachine& m) { counters = m.host().faults().counters(); };
    const sOutcome unfaulted = RunAction(sample, action, counting);
    if (!ExpectSound(unfaulted, AllowedResults(action, unfaulted.result, nullptr),
                     name + " unfaulted"))
      continue;
    const std::set<HRESULT> allowed = AllowedResults(action, unfaulted.result, &kInjected);

    // Every call of the unfaulted run, by method and its number among that method's calls.
    std::vector<std::pair<std::string, uint32_t>> calls;
    for (const auto& [method, count] : counters) {
      for (uint32_t n = 1; n <= count; ++n)
        calls.emplace_back(method, n);
    }
    SweepTally tally("host calls", sample, action.name);
    tally.SetPoints(calls.size());
    int unsound = 0;
    auto run = [&](const std::string& method, uint32_t n, bool from) {
      bool fired = false;
      sFaultPlan plan;
      plan.arm = [&](SweepMachine& m) {
        m.host().faults().ResetCounters();
        if (from)
          m.host().faults().FailFrom(method, n, fault);
        else
          m.host().faults().FailCall(method, n, fault);
      };
      plan.disarm = [&](SweepMachine& m) {
        fired = m.host().faults().Calls(method) >= n;
        m.host().faults().Clear();
      };
      const sOutcome outcome = RunAction(sample, action, plan);
      tally.Add(outcome, fired);
      const std::string what =
          name + ": " + method + " call " + std::to_string(n) + (from ? " and every later" : "");
      if (!ExpectSound(outcome, allowed, what))
        ++unsound;
    };
    for (uint32_t i : SampledNumbers(static_cast<uint32_t>(calls.size()), DefaultStride(sample))) {
      run(calls[i - 1].first, calls[i - 1].second, false);
      if (unsound >= kMaxUnsoundRuns)
        break;
    }
    std::vector<std::string> methods;
    for (const auto& entry : counters)
      methods.push_back(entry.first);
    for (uint32_t i :
         SampledNumbers(static_cast<uint32_t>(methods.size()), DefaultMethodStride(sample))) {
      if (unsound >= kMaxUnsoundRuns)
        break;
      run(methods[i - 1], 1, true);
    }
    tally.Report();
  }
}

#ifdef _WIN32
// Under Wine one sample: each run loads the module into the Wine process again.
INSTANTIATE_TEST_SUITE_P(Samples, HostCallSweep, ::testing::Values(std::string("mixed")),
                         [](const auto& info) { return ParamName(info.param); });
#else
INSTANTIATE_TEST_SUITE_P(Samples, HostCallSweep, ::testing::ValuesIn(SampleNames()),
                         [](const auto& info) { return ParamName(info.param); });
#endif

}  // namespace
}  // namespace kopxie_sweep
