// Random SIGKILLs during every writing command, against the built tool and a real SQLite file.
// After each kill: pxiident.ini is the old or the new file, whole; the database passes SQLite's
// integrity check; the next read-only command succeeds and reads the old or the new database;
// then a refresh brings pxiident.ini and the database back into agreement and leaves no
// temporary file.
//
// PXICONF_KILL_RUNS sets the kills per command (default 8, as CI runs it), PXICONF_KILL_SEED the
// seed (default: from the clock); both are printed, so a run can be repeated.
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "tools/pxiconf_state/state_fixture.h"

namespace {

using namespace pxiconftest;
using Clock = std::chrono::steady_clock;

unsigned EnvNumber(const char* name, unsigned fallback) {
  const char* v = std::getenv(name);
  return v && *v ? static_cast<unsigned>(std::strtoul(v, nullptr, 10)) : fallback;
}

struct WriterCase {
  const char* name;
  std::vector<std::string> args;
  bool changePxiesys;  // the system's files change first, so that the refresh has work
};

class KillTest : public PxiconfTest {
 protected:
  // A copy of `from` at `to`, replacing what is there.
  void Copy(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::remove_all(to, ec);
    fs::copy(from, to, fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  Result RunIn(const std::string& root, std::vector<std::string> args, const std::string& tag) {
    args.insert(args.begin(), {"--root", root});
    return Finish(Start(dir_, args, tag));
  }
};

TEST_F(KillTest, EveryWriterKilledAtRandomLeavesAWholeState) {
  const unsigned runs = EnvNumber("PXICONF_KILL_RUNS", 8);
  const unsigned seed = EnvNumber("PXICONF_KILL_SEED",
                                  static_cast<unsigned>(Clock::now().time_since_epoch().count()));
  std::printf("kill test: %u kills per command, seed %u (PXICONF_KILL_SEED=%u repeats it)\n", runs,
              seed, seed);
  std::mt19937 random(seed);

  const WriterCase cases[] = {
      {"refresh", {"refresh"}, true},
      {"set serial", {"set", "1", "serial", "SN-KILL"}, false},
      {"reserve", {"reserve", "1", "2", "4", "static"}, false},
      {"route", {"route", "1", "3", "2"}, false},
      {"send", {"send", "PXI Provider 2.4", "TranslateZvsToPxiIdent"}, true},
  };
  std::string base = dir_ + "/base";
  ASSERT_EQ(Run({"init", base, "--sample", "pxie-embedded"}).exit, 0);
  Ok(base, {"refresh"});
  Ok(base, {"refresh"});

  for (const WriterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The state before: the settled root, with the system's files changed where asked.
    std::string before = dir_ + "/before";
    Copy(base, before);
    if (c.changePxiesys)
      ReplaceInFile(before + "/" + kPxiesysFile, "0A1B2C3D", "0A1B2C3E");
    const std::string oldIdent = ReadAll(before + "/" + kIdentFile);
    const std::string oldShow = Ok(before, {"show", "--json"});
    // The state after: the command run to its end, timed.
    std::string after = dir_ + "/after";
    Copy(before, after);
    auto start = Clock::now();
    Result done = RunIn(after, c.args, "done");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_EQ(done.exit, 0) << done.out << done.err;
    const std::string newIdent = ReadAll(after + "/" + kIdentFile);
    const std::string newShow = Ok(after, {"show", "--json"});
    ASSERT_NE(newShow, oldShow);

    unsigned finished = 0, journals = 0, leftovers = 0, oldIdents = 0, oldDbs = 0;
    std::string root = dir_ + "/killed";
    for (unsigned i = 0; i < runs; ++i) {
      Copy(before, root);
      std::vector<std::string> args = {"--root", root};
      args.insert(args.end(), c.args.begin(), c.args.end());
      // Half of the kills at a random time of the command's run; half once the commit has
      // begun (its journal exists), a random moment later.
      const bool inCommit = i % 2 == 1;
      std::uniform_int_distribution<long> anyTime(0, static_cast<long>(seconds * 1.1e6));
      std::uniform_int_distribution<long> commitTime(0, 3000);
      const long delay = inCommit ? commitTime(random) : anyTime(random);
      Process p = Start(dir_, args, "killed");
      ASSERT_GT(p.pid, 0);
      if (inCommit) {
        std::string journal = root + "/pxiconf.db-journal";
        auto limit = Clock::now() + std::chrono::seconds(30);
        while (!fs::exists(journal) && waitpid(p.pid, nullptr, WNOHANG) == 0 &&
               Clock::now() < limit)
          sched_yield();
      }
      usleep(static_cast<useconds_t>(delay));
      kill(p.pid, SIGKILL);
      Result r = Finish(p);
      if (r.signal != SIGKILL)
        ++finished;
      SCOPED_TRACE("kill " + std::to_string(i) + (inCommit ? " in the commit" : " at any time") +
                   " after " + std::to_string(delay) + " us");
      journals += fs::exists(root + "/pxiconf.db-journal");
      leftovers += !TempFiles(root).empty();

      std::string ident = ReadAll(root + "/" + kIdentFile);
      EXPECT_TRUE(ident == oldIdent || ident == newIdent) << ident;
      oldIdents += ident == oldIdent && ident != newIdent;
      EXPECT_EQ(IntegrityCheck(root, dir_ + "/check"), "ok");
      Result shown = RunIn(root, {"show", "--json"}, "show");
      EXPECT_EQ(shown.exit, 0) << shown.err;
      EXPECT_TRUE(shown.out == oldShow || shown.out == newShow) << shown.out;
      oldDbs += shown.out == oldShow;
      // A writer brings the file and the database into agreement.
      Result again = RunIn(root, {"refresh"}, "again");
      EXPECT_EQ(again.exit, 0) << again.out << again.err;
      EXPECT_FALSE(Contains(again.out + again.err, "warning")) << again.out << again.err;
      EXPECT_TRUE(TempFiles(root).empty());
      Result agreed = RunIn(root, {"refresh"}, "agreed");
      EXPECT_FALSE(Contains(agreed.out, "pxiident.ini changed")) << agreed.out;
      if (HasFailure())
        break;
    }
    std::printf(
        "kill test: %-10s %.3f s a run; %u kills: %u finished first, %u left a journal, %u left "
        "temporary files, %u left the old pxiident.ini, %u the old database\n",
        c.name, seconds, runs, finished, journals, leftovers, oldIdents, oldDbs);
    if (HasFailure())
      break;
  }
}

}  // namespace
