// A realistic description string broken at every position: cut short there, or with the
// character there replaced. Whatever the string, the synchronization never crashes and either
// creates nothing (the hierarchy rejects the string) or leaves the tree that the walk found up
// to the mismatch, every object of it linked and committed.
#include <string>
#include <vector>

#include "bridges/bridge_hierarchy.h"
#include "bridges/bridge_sync_expert.h"
#include "unit/bridges/bridge_sync_fixture.h"
#include "unit/bridges/description_strings.h"

namespace bridge_test {
namespace {

using nKOPXIRM100::tPciBridgeHierarchy;
using nKOPXIRM100::tPxiModuleException;

enum class eOutcome { kRejected, kWhole, kPartial };

class BrokenDescription : public tBridgeHostTest {
 protected:
  // Runs the synchronization on `description` and checks the outcome against the hierarchy
  // and the plain walk of the same text.
  eOutcome Check(const std::string& description, const std::string& label) {
    SCOPED_TRACE(label + ": " + description);
    bool rejected = false;
    int32_t code = 0;
    try {
      tPciBridgeHierarchy hierarchy(description);
    } catch (const tPxiModuleException& e) {
      rejected = true;
      code = e.code();
    }
    tSystemDescriptionTree walk;
    bool mismatch = false;
    try {
      walk.Walk(description);
    } catch (const tSystemDescriptionWalker::CPxiSystemDescriptionStringParseException&) {
      mismatch = true;
    }

    UseDescription(description);
    tPciBridgeSynchronizationExpert expert(host_.configuration(), system_);
    try {
      expert.Run(0);
      EXPECT_FALSE(rejected) << "the hierarchy rejects it with " << code;
    } catch (const tPxiModuleException& e) {
      EXPECT_TRUE(rejected);
      EXPECT_EQ(e.code(), code);
    }
    EXPECT_EQ(Text(systemId_, kAttrSystemDescriptionString), description);
    if (rejected) {
      EXPECT_EQ(db().size(), 1u);
      EXPECT_TRUE(Children(systemId_).empty());
      return eOutcome::kRejected;
    }
    EXPECT_EQ(Tree(), ExpectedFromWalk(walk));
    ExpectConsistentTree();
    return mismatch ? eOutcome::kPartial : eOutcome::kWhole;
  }
};

TEST_F(BrokenDescription, TheWholeStringBuildsEveryBridge) {
  ASSERT_EQ(Check(description_strings::kDesktop, "whole"), eOutcome::kWhole);
  EXPECT_EQ(Tree(),
            "\"PCI Host Bridge\" null bus=0 sub=7 flags=0x1 seg=-\n"
            "  \"PCI Bridge\" 08,null bus=1 sub=5 flags=0x1 seg=0x0\n"
            "    \"PCI Bridge\" 00,08,null bus=2 sub=5 flags=0x1 seg=0x0\n"
            "      \"PCI Bridge\" 40,00,08,null bus=3 sub=3 flags=0x1 seg=0x0\n"
            "      \"PCI Bridge\" 48,00,08,null bus=4 sub=5 flags=0x1 seg=0x0\n"
            "        \"PCI Bridge\" 00,48,00,08,null bus=5 sub=5 flags=0x1 seg=0x0\n"
            "  \"PCI Bridge\" E0,null bus=6 sub=6 flags=0x1 seg=0x0\n"
            "  \"PCI Bridge\" E4,null bus=7 sub=7 flags=0x1 seg=0x0\n");
}

TEST_F(BrokenDescription, EveryPrefix) {
  const std::string& whole = description_strings::kDesktop;
  size_t built = 0;
  for (size_t length = 0; length < whole.size(); ++length) {
    built +=
        Check(whole.substr(0, length), "prefix " + std::to_string(length)) != eOutcome::kRejected
            ? 1
            : 0;
    if (HasFatalFailure()) {
      return;
    }
  }
  // A string cut short ends before the ")" of an open bus body, which the hierarchy rejects;
  // only the empty text passes it (and the walk builds nothing from it).
  EXPECT_EQ(built, 1u);
}

// Characters of the grammar in the wrong place, and characters it does not have. Replacing at
// every position with each in turn makes every kind of mismatch happen somewhere.
TEST_F(BrokenDescription, EveryPositionCorrupted) {
  const std::string& whole = description_strings::kDesktop;
  const std::string replacements = "x)(}]{[=b:;&0dfZ ";
  size_t partial = 0;
  size_t rejected = 0;
  for (size_t at = 0; at < whole.size(); ++at) {
    std::string broken = whole;
    broken[at] = replacements[at % replacements.size()];
    if (broken == whole) {
      broken[at] = 'x';
    }
    const eOutcome outcome = Check(broken, "replaced at " + std::to_string(at));
    partial += outcome == eOutcome::kPartial ? 1 : 0;
    rejected += outcome == eOutcome::kRejected ? 1 : 0;
    if (HasFatalFailure()) {
      return;
    }
  }
  // Both ends are reached: corruptions that the hierarchy rejects, and corruptions that pass
  // it and stop the walk half way.
  EXPECT_GT(partial, 0u);
  EXPECT_GT(rejected, 0u);
}

// A few breaks at places worth naming.
TEST_F(BrokenDescription, NamedBreaks) {
  const std::string& whole = description_strings::kDesktop;
  // The "}" after the body of the bridge on bus 3: the walk stops with 40,00,08,null built
  // and its subordinate bus written, the bridges whose bodies were open without theirs.
  const std::string marker = "dF=[f0={1093&75A2}])}]";
  const size_t brace = whole.find(marker) + marker.size() - 2;
  ASSERT_EQ(whole[brace], '}');
  std::string broken = whole;
  broken[brace] = 'x';
  ASSERT_EQ(Check(broken, "missing }"), eOutcome::kPartial);
  EXPECT_EQ(Tree(),
            "\"PCI Host Bridge\" null bus=0 sub=0 flags=0x1 seg=-\n"
            "  \"PCI Bridge\" 08,null bus=1 sub=- flags=0x1 seg=0x0\n"
            "    \"PCI Bridge\" 00,08,null bus=2 sub=- flags=0x1 seg=0x0\n"
            "      \"PCI Bridge\" 40,00,08,null bus=3 sub=3 flags=0x1 seg=0x0\n");
  // Text after the host bridge's bus body is not read.
  EXPECT_EQ(Check(whole + "garbage)", "trailing text"), eOutcome::kWhole);
  // A bus body nested deeper than 256 levels is malformed, not walked.
  EXPECT_EQ(Check(description_strings::Nested(300), "nested 300"), eOutcome::kRejected);
}

}  // namespace
}  // namespace bridge_test
