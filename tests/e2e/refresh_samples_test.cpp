// The first and the second refresh of every bundled sample: the whole database and pxiident.ini
// after each, compared with the expected files. From the second refresh on a sample is at its
// fixed point: a third refresh changes nothing.
#include <map>
#include <regex>

#include "e2e/sample_system.h"

namespace kopxie_e2e {
namespace {

// The dump with every object identifier replaced by the order of its first appearance. Each
// refresh builds the bridge tree anew, under new identifiers; two databases that differ only in
// those give the same text.
std::string WithoutIdentifiers(const std::string& dump) {
  static const std::regex kIdentifier(
      "\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
  std::map<std::string, size_t> labels;
  std::string out;
  auto last = dump.cbegin();
  for (std::sregex_iterator it(dump.begin(), dump.end(), kIdentifier), end; it != end; ++it) {
    out.append(last, dump.cbegin() + it->position());
    const size_t label = labels.emplace(it->str(), labels.size() + 1).first->second;
    out += "#" + std::to_string(label);
    last = dump.cbegin() + it->position() + it->length();
  }
  out.append(last, dump.cend());
  return out;
}

TEST(WithoutIdentifiers, NumbersObjectsInTheOrderTheyAppear) {
  EXPECT_EQ("object #1 A\n  refs [#2 #1]\nobject #2 B\n",
            WithoutIdentifiers("object {0000000A-0000-0000-7A76-73686F737400} A\n"
                               "  refs [{00000003-0000-0000-7A76-73686F737400} "
                               "{0000000A-0000-0000-7A76-73686F737400}]\n"
                               "object {00000003-0000-0000-7A76-73686F737400} B\n"));
}

class SampleRefresh : public ::testing::TestWithParam<const char*> {};

TEST_P(SampleRefresh, FirstAndSecondGiveTheExpectedFilesAndTheThirdChangesNothing) {
  const std::string sample = GetParam();
  SampleMachine machine(sample);
  ASSERT_TRUE(machine.ok());
  EXPECT_EQ(machine.Refresh(), 0);
  ExpectMatchesFile(sample + "/refresh1.dump", machine.Dump());
  ExpectMatchesFile(sample + "/refresh1.pxiident.ini", machine.PxiIdent());
  EXPECT_EQ(machine.Refresh(), 0);
  const std::string second = machine.Dump();
  ExpectMatchesFile(sample + "/refresh2.dump", second);
  ExpectMatchesFile(sample + "/refresh2.pxiident.ini", machine.PxiIdent());
  EXPECT_EQ(machine.Refresh(), 0);
  EXPECT_EQ(WithoutIdentifiers(second), WithoutIdentifiers(machine.Dump()));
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
