// pxiconf hw and the hardware profile: edits that change only their lines, writes that leave the
// old profile whole when they fail, writers that follow each other, and the controller move
// that tells when the expert takes it up.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <cstring>

#include "tools/pxiconf/pxiconf_fixture.h"

// Runs pxiconf hw on profiles given byte for byte and compares the whole file afterwards, then
// disturbs its writes with a file size limit, a full disk, a second writer and SIGKILL. In each of
// these the profile must be complete, old or new, and temporary files must be gone, at the latest
// after the next write. Root puts a profile in place, Profile reads it back, and Leftovers names
// the other files beside it. Spawn starts pxiconf without waiting, which the tests with
// overlapping or killed writers need; it passes on environ, which POSIX leaves to the program to
// declare. The last tests follow a controller move from the profile through refresh.
extern char** environ;

namespace pxiconftest {
namespace {

// Relative on purpose: with a leading slash, fs::path(root) / kProfile would drop the root and
// name a file of the real system. Plain string concatenations therefore add the slash themselves.
constexpr char kProfile[] = "c/ko-rt/pxistack/hardware.ini";

// Binary mode keeps CR LF and lone CR as given. The stream closes on return, so a pxiconf started
// afterwards sees all the bytes.
void WriteBytes(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The files of the profile's folder other than the profile and the stand-ins' journal: what a
// write may have left behind.
std::vector<std::string> Leftovers(const std::string& root) {
  std::vector<std::string> names;
  // The folder has to exist, as this iterator throws otherwise. Its order is unspecified, so a
  // comparison with a whole list holds only for a single leftover.
  for (const auto& e : fs::directory_iterator((fs::path(root) / kProfile).parent_path())) {
    std::string name = e.path().filename().string();
    if (name != "hardware.ini" && name != "journal.txt")
      names.push_back(name);
  }
  return names;
}

// Builds roots from a byte string instead of a sample, so that a test controls every line ending.
// With the default name, a second call in the same test overwrites the first profile.
class HwProfileTest : public PxiconfTest {
 protected:
  // A system root with nothing but the hardware profile (`bytes`).
  std::string Root(const std::string& bytes, const std::string& name = "root") {
    std::string root = dir_ + "/" + name;
    fs::create_directories(root);
    WriteBytes(root + "/" + kProfile, bytes);
    return root;
  }
  std::string Profile(const std::string& root) { return ReadAll(root + "/" + kProfile); }
};

// A bench rack written on Windows: every line ends in CR LF.
const char kRack[] =
    "; bench rack, kept by hand\r\n"
    "[Pci]\r\n"
    "RootBus = 0\r\n"
    "\r\n"
    "[Pci Bus 0]\r\n"
    "; the host's own devices\r\n"
    "1C.0 = 8086&7A38 bus 1\r\n"
    "\r\n"
    "[Pci Bus 1]\r\n"
    "0.0 = 1A2B&5100\r\n"
    "\r\n"
    "[Components 4]\r\n"
    "List = 100\r\n"
    "\r\n"
    "[Component 100]\r\n"
    "256 = \"Tarn Devices\"\r\n"
    "257 = \"TD-1\"\r\n"
    "261   =   \"E0\"\r\n"
    "266 = 0\r\n"
    "\r\n"
    "[Chassis 1]\r\n"
    "; routing off for now\r\n"
    "0 = 0\r\n";

// Changes the first occurrence only, so `from` has to be distinctive: in kRack "0 = 0\r\n" passes
// over "RootBus = 0" and "266 = 0" and first matches under [Chassis 1]. A missing `from` fails the
// test but returns the text unchanged, so the remaining checks still run.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// One hw command and the exact profile it must leave; `args` leaves out the leading "hw".
struct EditCase {
  const char* name;
  std::string before;  // empty: no profile yet
  std::vector<std::string> args;
  std::string after;
};

TEST_F(HwProfileTest, AnEditChangesOnlyItsLinesAndEveryLineKeepsItsEnding) {
  const std::string rack = kRack;
  // In the add-bridge row, 08,E0,null is read from the right: E0 is device 1C on bus 0 (1C times
  // 8), whose line leads to bus 1, and 08 is device 1 there. So the line "1.0" goes into [Pci Bus
  // 1], and the new bridge gets bus 2, since 0 and 1 are taken.
  const EditCase cases[] = {
      {"routing on: a value replaced, a key added with the ending of the line before it",
       rack,
       {"routing", "1", "on"},
       Replaced(rack, "0 = 0\r\n", "0 = 1\r\n3 = 0xFF\r\n")},
      {"the value replaced after the key and blanks as written",
       rack,
       {"move-controller", "08,E0"},
       Replaced(rack, "261   =   \"E0\"\r\n", "261   =   \"08,E0\"\r\n")},
      {"a bridge added in its bus, PXI bridge sections appended, all in CR LF",
       rack,
       {"add-bridge", "08,E0,null", "--pxi", "Bay 2"},
       Replaced(rack, "0.0 = 1A2B&5100\r\n", "0.0 = 1A2B&5100\r\n1.0 = 1A2B&0B00 bus 2\r\n") +
           "\r\n[Components 8]\r\nList = 200\r\n\r\n[Component 200]\r\n257 = \"Bay 2\"\r\n"
           "261 = \"08,E0,null\"\r\n264 = 0\r\n272 = 1\r\n273 = 0\r\nChassis = 201\r\n"
           "\r\n[Component 201]\r\n261 = \"08,E0,null\"\r\n"},
      {"a bridge removed with the bus behind it and nothing else",
       rack,
       {"remove-bridge", "E0,null"},
       Replaced(Replaced(rack, "1C.0 = 8086&7A38 bus 1\r\n", ""),
                "[Pci Bus 1]\r\n0.0 = 1A2B&5100\r\n\r\n", "")},
      {"mixed endings: each line keeps its own, a new line takes its neighbour's",
       "; from a Linux editor\n[Chassis 1]\r\n0 = 0\r\n; note\rwith a lone CR\n",
       {"routing", "1", "on"},
       "; from a Linux editor\n[Chassis 1]\r\n0 = 1\r\n3 = 0xFF\r\n; note\rwith a lone CR\n"},
      {"no line end at the end of the file: the new last line has none either",
       "[Chassis 1]\n0 = 0",
       {"routing", "1", "on"},
       "[Chassis 1]\n0 = 1\n3 = 0xFF"},
      {"a comment before the next section stays with it",
       "[Chassis 1]\n0 = 0\n\n; the expansion chassis\n[Chassis 2]\n0 = 1\n",
       {"routing", "1", "on"},
       "[Chassis 1]\n0 = 1\n3 = 0xFF\n\n; the expansion chassis\n[Chassis 2]\n0 = 1\n"},
      {"a key defined twice: the later definition, the one the stand-ins read, changes",
       "[Chassis 1]\n0 = 0\n3 = 0x0F\n3 = 0x01\n",
       {"routing", "1", "on"},
       "[Chassis 1]\n0 = 1\n3 = 0x0F\n3 = 0xFF\n"},
      {"a device defined twice: both definitions removed, or the earlier would come back",
       "[Pci Bus 0]\n1C.0 = 8086&7A38 bus 1\n1F.0 = 8086&7A06\n1C.0 = 8086&7A38 bus 1\n\n"
       "[Pci Bus 1]\n0.0 = 1A2B&5100\n",
       {"remove-bridge", "E0,null"},
       "[Pci Bus 0]\n1F.0 = 8086&7A06\n\n"},
      {"no profile yet: made with LF",
       "",
       {"routing", "2", "on"},
       "[Chassis 2]\n0 = 1\n3 = 0xFF\n"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string root = dir_ + "/root";
    // The rows share one path. Without this the row that has no profile yet would find the one the
    // row before it left.
    fs::remove_all(root);
    fs::create_directories(root);
    if (!c.before.empty())
      Root(c.before);
    std::vector<std::string> args = {"hw"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Ok(root, args);
    EXPECT_EQ(Profile(root), c.after);
    EXPECT_TRUE(Leftovers(root).empty()) << Leftovers(root)[0];
  }
}

TEST_F(HwProfileTest, AnEditThatChangesNothingLeavesTheFileAlone) {
  std::string root = Root("[Chassis 1]\r\n0 = 1\r\n3 = 0xFF\r\n");
  // Equal bytes would not reveal a rewrite with the same content; the modification time does.
  fs::file_time_type before = fs::last_write_time(root + "/" + kProfile);
  std::string out = Ok(root, {"hw", "routing", "1", "on"});
  EXPECT_TRUE(Contains(out, "already says so; left unchanged")) << out;
  EXPECT_EQ(fs::last_write_time(root + "/" + kProfile), before);
}

TEST_F(HwProfileTest, TheNextWriterRemovesTheTemporaryFileOfAWriteCutShort) {
  std::string root = Root(kRack);
  std::string folder = fs::path(root + "/" + kProfile).parent_path().string();
  // The text stops in the middle of a key, as a write cut short would leave it.
  WriteBytes(folder + "/.hardware.ini-Ab12Cd", "[Pci]\r\nRoot");
  // A user's own copy next to the profile: the clean-up must go by the name of the temporary files
  // and not remove everything that resembles the profile's.
  WriteBytes(folder + "/hardware.ini.bak", kRack);
  std::string out = Ok(root, {"hw", "routing", "1", "on"});
  EXPECT_TRUE(Contains(out, "removed 1 temporary file of an earlier write")) << out;
  EXPECT_EQ(Leftovers(root), std::vector<std::string>{"hardware.ini.bak"});
}

// A profile of some kilobytes, so that a write that stops early stops inside it.
std::string LongProfile() {
  std::string text = kRack;
  // Each line has about 52 bytes, so 80 of them add more than 4 KB, far beyond the 512 bytes that
  // the size limit test allows.
  for (int i = 0; i < 80; ++i)
    text += "; padding line " + std::to_string(i) + " of a profile with a long history\r\n";
  return text;
}

// Shared by the failures with different causes. `profile` is a full path, `before` its bytes read
// ahead of the run, and `cause` the system's error text that must reach the user.
void ExpectTheOldProfileWhole(const Result& r, const std::string& profile,
                              const std::string& before, const std::string& cause) {
  EXPECT_EQ(r.exit, 3) << r.out << r.err;
  EXPECT_TRUE(Contains(r.err, "cannot write the hardware profile c/ko-rt/pxistack/hardware.ini"))
      << r.err;
  EXPECT_TRUE(Contains(r.err, cause)) << r.err;
  EXPECT_TRUE(Contains(r.err, "the profile is unchanged")) << r.err;
  EXPECT_EQ(ReadAll(profile), before);
}

TEST_F(HwProfileTest, AWriteThatFailsHalfwayLeavesTheOldProfileWhole) {
  std::string root = Root(LongProfile());
  std::string before = Profile(root);
  // A file size limit of one block: the new text's write fails after its first 512 bytes.
  std::string command = "cd " + ShellQuote(dir_) + " && trap '' XFSZ && ulimit -f 1 && exec " +
                        ShellQuote(PXICONF_EXE) + " --root " + ShellQuote(root) +
                        " hw add-bridge 08,E0,null --pxi 'Bay 2' >.out 2>.err";
  // With SIGXFSZ ignored, which exec preserves, the write beyond the limit returns an error
  // instead of killing pxiconf. The exec also makes the status that of pxiconf itself. The limit
  // holds for .out and .err too, so the messages have to fit in it.
  int status = std::system(command.c_str());
  Result r;
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadAll(dir_ + "/.out");
  r.err = ReadAll(dir_ + "/.err");
  ExpectTheOldProfileWhole(r, root + "/" + kProfile, before, "File too large");
  EXPECT_TRUE(Leftovers(root).empty()) << Leftovers(root)[0];
  // Without the limit the same command goes through.
  Ok(root, {"hw", "add-bridge", "08,E0,null", "--pxi", "Bay 2"});
  EXPECT_TRUE(Contains(Profile(root), "1.0 = 1A2B&0B00 bus 2\r\n"));
}

// A system root on a small file system of its own, filled up.
class FullDiskTest : public HwProfileTest {
 protected:
  // The unmount comes before the base class's TearDown because the mount point lies inside dir_.
  // MNT_DETACH takes the mount out of the tree even while something still uses it.
  void TearDown() override {
    if (!disk_.empty())
      umount2(disk_.c_str(), MNT_DETACH);
    HwProfileTest::TearDown();
  }
  // The mount point; empty until the mount has succeeded, so a skipped test unmounts nothing.
  std::string disk_;
};

TEST_F(FullDiskTest, AFullDiskLeavesTheOldProfileWhole) {
  std::string disk = dir_ + "/disk";
  fs::create_directories(disk);
  // Mounting needs privileges that an ordinary test run may lack, hence a skip and not a failure.
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << std::strerror(errno)
                 << "); AWriteThatFailsHalfwayLeavesTheOldProfileWhole covers a failed write";
  disk_ = disk;
  std::string root = disk + "/root";
  fs::create_directories(root);
  WriteBytes(root + "/" + kProfile, LongProfile());
  std::string before = Profile(root);
  {
    // Written in blocks until the file system refuses one. The profile is already in place by
    // then, and the inner scope closes the file before pxiconf runs.
    std::ofstream filler(disk + "/filler", std::ios::binary);
    std::string block(4096, 'x');
    while (filler.write(block.data(), block.size()))
      ;
  }
  ExpectTheOldProfileWhole(Run({"--root", root, "hw", "routing", "1", "on"}), root + "/" + kProfile,
                           before, "No space left on device");
  EXPECT_TRUE(Leftovers(root).empty()) << Leftovers(root)[0];
  fs::remove(disk + "/filler");
  // The same command succeeds once the filler is gone, so it was the lack of space that stopped
  // it.
  Ok(root, {"hw", "routing", "1", "on"});
  EXPECT_TRUE(Contains(Profile(root), "0 = 1\r\n3 = 0xFF\r\n"));
}

// Returns at once with the process id, or -1 if the start failed; the caller has to wait for the
// child. The first argument must be a path, since posix_spawn does not search PATH. Standard
// output is discarded and errPath is truncated at each start, so children running together need
// different files.
pid_t Spawn(const std::vector<std::string>& args, const std::string& errPath) {
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = -1;
  // posix_spawn returns its error number and leaves pid unspecified on failure, so pid is set back
  // to -1 for the callers' check.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

TEST_F(HwProfileTest, TwoWritersAtOnceLoseNothing) {
  std::string root = Root(kRack);
  const int rounds = 50;
  std::vector<std::string> keys;
  for (int round = 0; round < rounds; ++round) {
    pid_t pids[2];
    // Both are started before either is waited for; waiting inside this loop would run them one
    // after the other.
    for (int i = 0; i < 2; ++i) {
      char key[16];
      // Every key is new: round 0 gives 01 and 02, round 49 gives 63 and 64 in hexadecimal. The +
      // 1 skips 00, where kRack already has the device 0.0 on bus 1. The first two characters also
      // make the bridge's name.
      std::snprintf(key, sizeof key, "%02X,E0,null", 2 * round + i + 1);
      keys.push_back(key);
      pids[i] = Spawn({PXICONF_EXE, "--root", root, "hw", "add-bridge", key, "--pxi",
                       "Bay " + std::string(key, 2)},
                      dir_ + "/.err" + std::to_string(i));
      ASSERT_GT(pids[i], 0);
    }
    for (int i = 0; i < 2; ++i) {
      int status = 0;
      ASSERT_EQ(waitpid(pids[i], &status, 0), pids[i]);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "round " << round << ": " << ReadAll(dir_ + "/.err" + std::to_string(i));
    }
  }
  // Looked at only after the last round, so an entry that a much later write dropped is noticed as
  // well.
  std::string shown = Ok(root, {"hw"});
  for (const std::string& key : keys) {
    // Each command adds a PCI device and a PXI bridge, in different sections, and either could be
    // lost alone.
    EXPECT_TRUE(Contains(shown, "  " + key + "  1A2B&0B00")) << key << " lost";
    EXPECT_TRUE(Contains(shown, "\"Bay " + key.substr(0, 2) + "\"  chassis component"))
        << "the PXI bridge at " << key << " lost";
  }
}

TEST_F(HwProfileTest, AWriterKilledAtRandomLeavesTheOldOrTheNewProfileWhole) {
  std::string root = Root(LongProfile());
  const std::string before = Profile(root);
  const std::vector<std::string> args = {PXICONF_EXE,  "--root",     root,    "hw",
                                         "add-bridge", "08,E0,null", "--pxi", "Bay 2"};
  // The first run is left to finish. It yields the complete new profile to compare with and the
  // time within which the kills below are spread.
  auto started = std::chrono::steady_clock::now();
  int status = 0;
  pid_t pid = Spawn(args, dir_ + "/.err");
  ASSERT_GT(pid, 0);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadAll(dir_ + "/.err");
  auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::steady_clock::now() - started)
                  .count();
  const std::string after = Profile(root);
  // If both were equal, the comparison in the loop would prove nothing.
  ASSERT_NE(after, before);
  // The fixed seed repeats the sequence of random numbers, but where a kill lands still depends on
  // the machine's timing.
  std::mt19937 random(20261225);
  int cut = 0, whole = 0;
  for (int run = 0; run < 100; ++run) {
    // An earlier run may have finished, so each starts from the old profile again. Temporary files
    // of killed runs stay, so later runs also meet those.
    WriteBytes(root + "/" + kProfile, before);
    pid = Spawn(args, dir_ + "/.err");
    ASSERT_GT(pid, 0);
    // The remainder by took + 1 gives a delay from 0 up to and including took: with 4000 measured,
    // 0 to 4000 microseconds.
    usleep(static_cast<useconds_t>(random() % static_cast<unsigned>(took + 1)));
    // The child has not been waited for yet, so its id cannot belong to another process even if it
    // has already ended.
    kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::string now = Profile(root);
    EXPECT_TRUE(now == before || now == after) << "run " << run << ": " << now.size() << " bytes";
    (WIFSIGNALED(status) ? cut : whole) += 1;
  }
  // Printed and not checked, because the split depends on the machine. A run with few kills has
  // tested little.
  std::printf("killed %d runs, %d finished first\n", cut, whole);
  // The next writer removes what the killed ones left behind.
  Ok(root, {"hw", "routing", "1", "on"});
  EXPECT_TRUE(Leftovers(root).empty()) << Leftovers(root)[0];
}

TEST_F(HwProfileTest, MoveControllerSaysWhenTheExpertTakesItUpAndThatComesTrue) {
  std::string root = Init("pxie-embedded");
  // Gives the rest of the line after the first ", entry ", which is 8 characters long: ", entry
  // 00,E8,null" yields "00,E8,null". Without a match it gives an empty string, which fails the
  // comparisons below.
  auto entry = [&] {
    std::string shown = Ok(root, {"show"});
    size_t at = shown.find(", entry ");
    return at == std::string::npos ? std::string()
                                   : shown.substr(at + 8, shown.find('\n', at) - at - 8);
  };
  // A database without a PXI system: the next refresh takes the controller up.
  std::string out = Ok(root, {"hw", "move-controller", "00,E8"});
  EXPECT_TRUE(Contains(out, "is now at 00,E8,null (261 = \"00,E8\")")) << out;
  EXPECT_TRUE(Contains(out,
                       "has no PXI system yet: the next refresh takes the controller up at "
                       "00,E8,null"))
      << out;
  // The configuration API gives the place without its terminator; the expert appends it.
  EXPECT_TRUE(Contains(Profile(root), "261 = \"00,E8\"\r\n"));
  EXPECT_TRUE(Contains(Ok(root, {"hw"}), "at 00,E8,null (261 = \"00,E8\")"));
  Ok(root, {"refresh"});
  EXPECT_EQ(entry(), "00,E8,null");
  // An identified controller stays where the database has it, as the command says.
  out = Ok(root, {"hw", "move-controller", "E0"});
  EXPECT_TRUE(Contains(out, "pxiconf.db holds the controller \"KC-8870\" at 00,E8,null")) << out;
  EXPECT_TRUE(Contains(out, "The move takes effect at the first refresh of a new database")) << out;
  Ok(root, {"refresh"});
  // The profile now says E0, yet the refresh keeps the place recorded in the database.
  EXPECT_EQ(entry(), "00,E8,null");
  // With the database moved aside, the next refresh starts a new one and takes the place from the
  // profile.
  fs::rename(root + "/pxiconf.db", root + "/pxiconf.db.old");
  Ok(root, {"refresh"});
  EXPECT_EQ(entry(), "E0,null");
  EXPECT_TRUE(Contains(Ok(root, {"hw", "move-controller", "E0"}),
                       "the host's controller \"KC-8870\" is at E0,null already"));
}

// `from` is replaced by `to` in a freshly made profile; `says` is the part of move-controller's
// output that gives the reason.
struct UptakeCase {
  const char* name;
  std::string from, to;  // the change of the sample's profile
  const char* says;
};

TEST_F(HwProfileTest, MoveControllerSaysWhenTheExpertTakesNoControllerUp) {
  const UptakeCase cases[] = {
      {"two controllers", "List = 100\r\n",
       "List = 100 101\r\n\r\n[Component 101]\r\n256 = \"Tarn Devices\"\r\n257 = \"TD-2\"\r\n"
       "266 = 0\r\n",
       "the profile lists 2 controllers: the expert takes one up only when there is exactly"},
      {"attribute 266 not 0", "266 = 0\r\n", "266 = 2\r\n",
       "its attribute 266 is 2: the expert takes a controller up only when 266 is 0"},
  };
  for (const UptakeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string root = dir_ + "/root";
    fs::remove_all(root);
    // A new root for each row also means a database without a PXI system, so only the row's change
    // can keep the controller from being taken up.
    ASSERT_EQ(Run({"init", root}).exit, 0);
    WriteBytes(root + "/" + kProfile, Replaced(Profile(root), c.from, c.to));
    // The command still succeeds: the move is written to the profile, and the output warns that it
    // will have no effect.
    std::string out = Ok(root, {"hw", "move-controller", "00,E8"});
    EXPECT_TRUE(Contains(out, c.says)) << out;
    // Confirms the warning: the refresh must not mention the new place at all.
    EXPECT_FALSE(Contains(Ok(root, {"refresh"}), "00,E8,null"));
  }
}

}  // namespace
}  // namespace pxiconftest
