// The first and the second refresh of every bundled sample: the whole database and pxiident.ini
// after each, compared with the expected files.
#include "e2e/sample_system.h"

namespace kopxie_e2e {
namespace {

class SampleRefresh : public ::testing::TestWithParam<const char*> {};

TEST_P(SampleRefresh, FirstAndSecondRefreshGiveTheExpectedDatabaseAndPxiIdent) {
  const std::string sample = GetParam();
  SampleMachine machine(sample);
  ASSERT_TRUE(machine.ok());
  EXPECT_EQ(machine.Refresh(), 0);
  ExpectMatchesFile(sample + "/refresh1.dump", machine.Dump());
  ExpectMatchesFile(sample + "/refresh1.pxiident.ini", machine.PxiIdent());
  EXPECT_EQ(machine.Refresh(), 0);
  ExpectMatchesFile(sample + "/refresh2.dump", machine.Dump());
  ExpectMatchesFile(sample + "/refresh2.pxiident.ini", machine.PxiIdent());
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleRefresh,
                         ::testing::Values("pxie-embedded", "mixed", "large"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-')
                               c = '_';
                           return name;
                         });

}  // namespace
}  // namespace kopxie_e2e
