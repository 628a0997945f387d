// Refreshes through the loaded module while host calls fail and while the configuration API is
// missing: every refresh answers 0, nothing crashes, and no host reference is left behind.
#include <cstdlib>
#include <string>

#include "e2e/sample_system.h"

namespace kopxie_e2e {
namespace {

// KOPXIE_E2E_SHARD=k/n runs every n-th refresh of the sweep from the k-th on, so that the sweep
// can be split over several processes (under Wine every process can load and free a library
// only about a thousand times: each time costs a thread-local storage index).
struct sShard {
  uint32_t index = 0;
  uint32_t count = 1;
};

sShard ShardOfThisProcess() {
  sShard shard;
  if (const char* text = std::getenv("KOPXIE_E2E_SHARD")) {
    std::string value = text;
    size_t slash = value.find('/');
    if (slash != std::string::npos) {
      shard.index =
          static_cast<uint32_t>(std::strtoul(value.substr(0, slash).c_str(), nullptr, 10));
      shard.count =
          static_cast<uint32_t>(std::strtoul(value.substr(slash + 1).c_str(), nullptr, 10));
    }
  }
  if (shard.count == 0 || shard.index >= shard.count)
    shard = sShard{};
  return shard;
}

TEST(CfgApiMissing, ARefreshWithoutTheConfigurationApiAndTheNextWithIt) {
  if (ShardOfThisProcess().index != 0)
    GTEST_SKIP() << "run by the first shard";
  SampleMachine machine("mixed");
  ASSERT_TRUE(machine.ok());
  ASSERT_TRUE(machine.SetProfile(machine.SampleProfile() +
                                 "\n[Faults]\nMissingLibraries = kopxicfgapi.dll\n"));
  EXPECT_EQ(machine.Refresh(), 0);
  ExpectMatchesFile("mixed/no-cfgapi.dump", machine.Dump());
  ExpectMatchesFile("mixed/no-cfgapi.pxiident.ini", machine.PxiIdent());
  EXPECT_EQ(JournalOf({"KoPxiCfgApi_Initialize"}), std::vector<std::string>{});

  ASSERT_TRUE(machine.SetProfile(machine.SampleProfile()));
  EXPECT_EQ(machine.Refresh(), 0);
  EXPECT_EQ(JournalOf({"KoPxiCfgApi_Initialize"}),
            std::vector<std::string>{"KoPxiCfgApi_Initialize() -> 0 session=1"});
  ExpectMatchesFile("mixed/cfgapi-back.dump", machine.Dump());
  ExpectMatchesFile("mixed/cfgapi-back.pxiident.ini", machine.PxiIdent());
}

// Every host call of a clean first refresh, failed in turn (call n of method m, on a fresh
// database and expert each time), and then every method failing from its first call on. The
// sweep is split into four test cases (natively each its own test); under KOPXIE_E2E_SHARD the
// first case runs that shard and the others stand aside.
constexpr uint32_t kSweepParts = 4;

class HostFaults : public ::testing::TestWithParam<uint32_t> {};

TEST_P(HostFaults, EveryFailingHostCallStillGivesZeroAndLeavesNoReference) {
  sShard shard = ShardOfThisProcess();
  if (shard.count > 1) {
    if (GetParam() != 0)
      GTEST_SKIP() << "the process runs shard " << shard.index << " in its first part";
  } else {
    shard = sShard{GetParam(), kSweepParts};
  }
  SampleMachine machine("mixed");
  ASSERT_TRUE(machine.ok());
  ASSERT_EQ(machine.Refresh(), 0);
  machine.ResetHost();
  machine.host().faults().ResetCounters();
  ASSERT_EQ(machine.Refresh(), 0);
  const std::map<std::string, uint32_t> counters = machine.host().faults().counters();
  ASSERT_FALSE(counters.empty());

  zvshost::Fault fault;
  fault.description = "injected";
  size_t planned = 0;
  size_t runs = 0;
  auto run = [&](const std::string& method, uint32_t n, bool from) {
    if (planned++ % shard.count != shard.index)
      return;
    machine.ResetHost();
    const uint32_t live = machine.host().LiveInterfaces();
    if (from)
      machine.host().faults().FailFrom(method, n, fault);
    else
      machine.host().faults().FailCall(method, n, fault);
    EXPECT_EQ(machine.Refresh(), 0) << method << " call " << n << (from ? " on" : "");
    machine.ReleaseExpert();
    EXPECT_EQ(machine.host().LiveInterfaces(), live)
        << method << " call " << n << (from ? " on" : "");
    ++runs;
  };
  for (const auto& [method, count] : counters) {
    for (uint32_t n = 1; n <= count; ++n)
      run(method, n, false);
    run(method, 1, true);
  }
  EXPECT_GT(planned, counters.size());
  EXPECT_GE(runs, planned / shard.count);
}

INSTANTIATE_TEST_SUITE_P(Parts, HostFaults, ::testing::Range(0u, kSweepParts));

}  // namespace
}  // namespace kopxie_e2e
