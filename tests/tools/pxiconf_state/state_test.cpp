// pxiconf's stored state through the built tool and real processes: a closed pipe, a damaged
// database, the journal of a killed commit, a database held by another program, a pxiident.ini
// that cannot be written, and the temporary files of interrupted saves.
#include <sys/file.h>

#include <chrono>

#include "tools/pxiconf_state/state_fixture.h"

namespace {

using namespace pxiconftest;

class StateTest : public PxiconfTest {
 protected:
  // A root of the sample "pxie-embedded" in the folder `name`, refreshed until it has settled.
  std::string Settled(const std::string& name = "root") {
    std::string root = dir_ + "/" + name;
    Result r = Run({"init", root, "--sample", "pxie-embedded"});
    EXPECT_EQ(r.exit, 0) << r.err;
    Ok(root, {"refresh"});
    Ok(root, {"refresh"});
    return root;
  }
  std::string Db(const std::string& root) { return ReadAll(root + "/pxiconf.db"); }
  // pxiconf --root ROOT args..., which must succeed: what it printed, warnings (standard error)
  // included.
  std::string OkAll(const std::string& root, std::vector<std::string> args) {
    args.insert(args.begin(), {"--root", root});
    Result r = Run(args);
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    return r.out + r.err;
  }
};

// The chassis numbers that the sections of pxiident.ini name ("[Chassis3]" -> "3").
std::vector<std::string> IdentChassis(const std::string& ident) {
  std::vector<std::string> numbers;
  for (size_t at = ident.find("\n[Chassis"); at != std::string::npos;
       at = ident.find("\n[Chassis", at + 1)) {
    size_t end = ident.find(']', at);
    std::string number = ident.substr(at + 9, end - at - 9);
    if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos)
      numbers.push_back(number);
  }
  return numbers;
}

// `pxiconf refresh | READER` on the large sample: the reader goes away before or while the
// command writes. The command's work is stored all the same and its status is 0.
TEST_F(StateTest, AClosedPipeLosesNothingOfTheCommandsWork) {
  for (const char* reader : {"true", "head -1"}) {
    SCOPED_TRACE(reader);
    std::string root = dir_ + "/large-" + std::string(reader).substr(0, 4);
    ASSERT_EQ(Run({"init", root, "--sample", "large"}).exit, 0);
    std::string command = "cd " + ShellQuote(dir_) + " && { env -u KOPXIE_SYSTEM_ROOT " +
                          ShellQuote(PXICONF_EXE) + " --root " + ShellQuote(root) + " refresh 2>" +
                          ShellQuote(dir_ + "/.pipe.err") + "; echo $? >" +
                          ShellQuote(dir_ + "/.pipe.status") + "; } | " + reader + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadAll(dir_ + "/.pipe.status"), "0\n");
    EXPECT_EQ(ReadAll(dir_ + "/.pipe.err"), "");
    std::string shown = Ok(root, {"show"});
    EXPECT_TRUE(Contains(shown, "  chassis 1: ")) << shown;
    // pxiident.ini and the database agree: every chassis of the file is one of the database,
    // and the next writer finds nothing to report about the file.
    std::vector<std::string> numbers = IdentChassis(ReadAll(root + "/" + kIdentFile));
    EXPECT_GT(numbers.size(), 10u);
    for (const std::string& n : numbers)
      EXPECT_TRUE(Contains(shown, "  chassis " + n + ": ")) << n;
    std::string again = OkAll(root, {"refresh"});
    EXPECT_FALSE(Contains(again, "pxiident.ini changed")) << again;
    EXPECT_FALSE(Contains(again, "warning")) << again;
  }
}

// One page of a real database zeroed: every command says that the database is damaged and what
// to do, exits 4 and changes nothing.
TEST_F(StateTest, AZeroedPageIsADamagedDatabaseForEveryCommand) {
  std::string settled = Settled();
  const std::string intact = Db(settled);
  const size_t pageSize = 4096;
  const size_t pages = intact.size() / pageSize;
  ASSERT_GE(pages, 4u);
  struct PageCase {
    const char* what;
    size_t page;  // from 1
  };
  const PageCase pageCases[] = {{"the header page", 1},
                                {"the second page", 2},
                                {"a middle page", pages / 2 + 1},
                                {"the last page", pages}};
  const std::vector<std::vector<std::string>> commands = {
      {"show"},
      {"show", "--json"},
      {"ident"},
      {"lint"},
      {"refresh"},
      {"set", "1", "serial", "SN-9"},
      {"reserve", "1", "1", "0", "static"},
      {"route", "1", "3", "2"},
      {"send", "PXI Provider 2.0", "BlastPxiIdent"}};
  const std::string ident = ReadAll(settled + "/" + kIdentFile);
  for (const PageCase& c : pageCases) {
    std::string damaged = intact;
    std::fill_n(damaged.begin() + static_cast<long>((c.page - 1) * pageSize), pageSize, '\0');
    WriteAll(settled + "/pxiconf.db", damaged);
    for (const auto& command : commands) {
      SCOPED_TRACE(std::string(c.what) + ": " + command[0]);
      std::vector<std::string> args = {"--root", settled};
      args.insert(args.end(), command.begin(), command.end());
      Result r = Run(args);
      EXPECT_EQ(r.exit, 4) << r.out << r.err;
      EXPECT_TRUE(Contains(r.err, "pxiconf.db is damaged (")) << r.err;
      EXPECT_TRUE(Contains(r.err, "move pxiconf.db away and run pxiconf refresh")) << r.err;
      EXPECT_TRUE(Contains(r.err, "are\n  lost that way")) << r.err;
      EXPECT_FALSE(Contains(r.out, "added")) << r.out;
      EXPECT_TRUE(Db(settled) == damaged) << "the damaged file was written";
      EXPECT_EQ(ReadAll(settled + "/" + kIdentFile), ident);
    }
  }
  WriteAll(settled + "/pxiconf.db", intact);
  EXPECT_TRUE(Contains(Ok(settled, {"show"}), "  chassis 1: "));
}

// The journal of a writer that died in the middle of its commit, with pages of the database
// already overwritten (the cache spilled): SQLite's own state after a kill, made on purpose.
void LeaveHotJournal(const std::string& db) {
  pid_t child = fork();
  if (child == 0) {
    sqlite3* h = nullptr;
    sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(h,
                 "PRAGMA cache_size=2; BEGIN IMMEDIATE; DELETE FROM attributes;"
                 "UPDATE objects SET class = 'x';",
                 nullptr, nullptr, nullptr);
    for (int i = 0; i < 200; ++i) {
      std::string sql =
          "INSERT INTO meta VALUES('k" + std::to_string(i) + "', '" + std::string(2000, 'x') + "')";
      sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr);
    }
    _exit(0);  // no commit, no rollback: the journal stays, hot
  }
  int status = 0;
  waitpid(child, &status, 0);
}

TEST_F(StateTest, ReadOnlyCommandsReadWhatTheLastFinishedCommandStoredAfterAKilledCommit) {
  std::string root = Settled();
  const std::string shown = Ok(root, {"show", "--json"});
  const std::string ident = Ok(root, {"ident"});
  LeaveHotJournal(root + "/pxiconf.db");
  ASSERT_TRUE(fs::exists(root + "/pxiconf.db-journal"));
  // The database file alone is the half-written one.
  ASSERT_NE(IntegrityCheck(root, dir_ + "/check"), "");
  {
    std::error_code ec;
    fs::create_directories(dir_ + "/alone");
    fs::copy_file(root + "/pxiconf.db", dir_ + "/alone/pxiconf.db");
    Result r = Run({"--root", dir_ + "/alone", "show", "--json"});
    ASSERT_NE(r.out, shown) << "the journal was not needed";
  }
  // Each read-only command, on its own copy of the killed state.
  for (const char* command : {"show", "ident", "lint"}) {
    SCOPED_TRACE(command);
    std::string copy = dir_ + "/copy-" + command;
    fs::copy(root, copy, fs::copy_options::recursive);
    Result r = Run({"--root", copy, command});
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    if (std::string(command) == "ident") {
      EXPECT_EQ(r.out, ident);
    }
    EXPECT_EQ(Ok(copy, {"show", "--json"}), shown);
  }
  EXPECT_EQ(Ok(root, {"show", "--json"}), shown);
  EXPECT_EQ(IntegrityCheck(root, dir_ + "/check"), "ok");
  EXPECT_FALSE(Contains(OkAll(root, {"refresh"}), "warning"));
}

// A root that the command may not write (here: mounted read-only): the journal is rolled back
// in a private copy, and the root stays as it is.
TEST_F(StateTest, AKilledCommitOnAReadOnlyRootStillReads) {
  std::string root = Settled();
  const std::string shown = Ok(root, {"show", "--json"});
  LeaveHotJournal(root + "/pxiconf.db");
  std::string view = dir_ + "/view";
  std::string why = Mount(view, 0, root);
  if (!why.empty())
    GTEST_SKIP() << "a read-only view of the root needs a bind mount: " << why;
  Result r = Run({"--root", view, "show", "--json"});
  Result ident = Run({"--root", view, "ident"});
  Unmount(view);
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, shown);
  EXPECT_EQ(ident.exit, 0) << ident.err;
  EXPECT_TRUE(fs::exists(root + "/pxiconf.db-journal"));
}

// Another program holding the database, and another pxiconf command holding the root: both are
// "locked" with the advice to wait, never "damaged" with the advice to move the file away, and
// each wait is the documented 10 s.
TEST_F(StateTest, LockedIsToldApartFromDamaged) {
  std::string root = Settled();
  struct LockCase {
    const char* what;
    std::vector<std::string> args;
    bool holdRoot;  // the root's lock, else SQLite's exclusive lock of the file
    const char* says;
  };
  const LockCase cases[] = {
      {"a reader, the file held", {"show"}, false, "is locked"},
      {"a writer, the file held", {"set", "1", "serial", "SN-5"}, false, "is locked"},
      {"a writer, the root held", {"refresh"}, true, "locked by another command"},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.what);
    sqlite3* h = nullptr;
    int lockFd = -1;
    if (c.holdRoot) {
      lockFd = open((root + "/.pxiconf.lock").c_str(), O_RDWR | O_CREAT, 0644);
      ASSERT_EQ(flock(lockFd, LOCK_EX), 0);
    } else {
      ASSERT_EQ(sqlite3_open_v2((root + "/pxiconf.db").c_str(), &h, SQLITE_OPEN_READWRITE, nullptr),
                SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(h, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    auto start = std::chrono::steady_clock::now();
    std::vector<std::string> args = {"--root", root};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = Run(args);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (h) {
      sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(h);
    }
    if (lockFd >= 0)
      close(lockFd);
    EXPECT_EQ(r.exit, 4) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
    EXPECT_TRUE(Contains(r.err, "wait for it to finish")) << r.err;
    EXPECT_FALSE(Contains(r.err, "damaged")) << r.err;
    EXPECT_FALSE(Contains(r.err, "away")) << r.err;
    EXPECT_GE(waited, 9.5);
    EXPECT_LT(waited, 30.0);
  }
  EXPECT_TRUE(Contains(Ok(root, {"show"}), "serial 0A1B2C3D"));
}

// A pxiident.ini that the expert cannot save. The refresh takes a new serial number from
// pxiesys.ini: the database gets it, the file cannot, and pxiconf says why (exit 3). Once the
// cause is gone, the next refresh writes the file.
TEST_F(StateTest, APxiidentThatCannotBeWrittenIsReportedWithItsCause) {
  struct ObstacleCase {
    const char* says;
    void (*make)(const std::string& file);
    void (*undo)(const std::string& file);
  };
  const ObstacleCase cases[] = {
      {"it is read-only", [](const std::string& f) { chmod(f.c_str(), 0444); },
       [](const std::string& f) { chmod(f.c_str(), 0644); }},
      {"a folder has its name",
       [](const std::string& f) {
         fs::rename(f, f + ".kept");
         fs::create_directory(f);
       },
       [](const std::string& f) {
         fs::remove(f);
         fs::rename(f + ".kept", f);
       }},
      // Folders, which no command removes as leftovers of a save.
      {"all 1000 temporary names",
       [](const std::string& f) {
         std::string folder = fs::path(f).parent_path().string();
         for (int n = 0; n < 1000; ++n)
           fs::create_directory(folder + "/ini$$" + std::to_string(n) + ".TMP");
       },
       [](const std::string& f) {
         std::string folder = fs::path(f).parent_path().string();
         for (int n = 0; n < 1000; ++n)
           fs::remove(folder + "/ini$$" + std::to_string(n) + ".TMP");
       }},
  };
  int round = 0;
  for (const ObstacleCase& c : cases) {
    SCOPED_TRACE(c.says);
    std::string root = Settled("root" + std::to_string(++round));
    std::string file = root + "/" + kIdentFile;
    const std::string before = ReadAll(file);
    ReplaceInFile(root + "/" + kPxiesysFile, "0A1B2C3D", "NEW-SERIAL");
    c.make(file);
    Result r = Run({"--root", root, "refresh"});
    EXPECT_EQ(r.exit, 3) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "serial number: \"0A1B2C3D\" -> \"NEW-SERIAL\"")) << r.out;
    EXPECT_TRUE(Contains(r.err, std::string("pxiident.ini was not written: ") + c.says)) << r.err;
    EXPECT_TRUE(Contains(r.err, "then run pxiconf refresh")) << r.err;
    EXPECT_TRUE(Contains(Ok(root, {"show"}), "serial NEW-SERIAL"));
    // An edit that the expert cannot write is refused, and the cause is named.
    r = Run({"--root", root, "set", "1", "serial", "SN-7"});
    EXPECT_NE(r.exit, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out + r.err, std::string("pxiident.ini cannot be written: ") + c.says) ||
                Contains(r.err, std::string("pxiident.ini was not written: ") + c.says))
        << r.out << r.err;
    c.undo(file);
    EXPECT_EQ(ReadAll(file), before);
    std::string out = OkAll(root, {"refresh"});
    EXPECT_FALSE(Contains(out, "warning")) << out;
    EXPECT_TRUE(Contains(ReadAll(file), "SerialNumber = \"NEW-SERIAL\""));
  }
}

// Temporary files of saves that were killed: a writer, which holds the root's lock before it
// loads the module, removes the engine's own names (regular files only) and says so; a reader
// leaves them.
TEST_F(StateTest, WritersRemoveTheTemporaryFilesOfInterruptedSaves) {
  std::string root = Settled();
  std::string folder = root + "/" + kIdentFolder;
  for (const char* name : {"ini$$0.TMP", "ini$$17.TMP", "INI$$999.tmp", "ini$$05.TMP",
                           "ini$$1000.TMP", "ini$$x.TMP", "kini$$3.TMP"})
    WriteAll(folder + "/" + name, "partial");
  fs::create_directory(folder + "/ini$$4.TMP");
  Ok(root, {"show"});
  EXPECT_EQ(TempFiles(root).size(), 7u);
  std::string out = OkAll(root, {"refresh"});
  EXPECT_TRUE(Contains(out, "removed 3 temporary files of interrupted saves from " +
                                std::string(kIdentFolder) +
                                ": ini$$0.TMP ini$$17.TMP INI$$999.tmp\n"))
      << out;
  std::vector<std::string> left = TempFiles(root);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left,
            (std::vector<std::string>{"ini$$05.TMP", "ini$$1000.TMP", "ini$$4.TMP", "ini$$x.TMP"}));
  EXPECT_TRUE(fs::exists(folder + "/kini$$3.TMP"));
  EXPECT_FALSE(Contains(OkAll(root, {"refresh"}), "removed"));
}

}  // namespace

// A small file system that fills up: a writer's work is either stored whole or not at all, and
// the next writer, once there is room again, brings the file and the database into agreement.
TEST_F(StateTest, AFullFileSystemStoresNothingHalfway) {
  std::string settled = Settled();
  std::string mnt = dir_ + "/small";
  std::string why = Mount(mnt, 1 << 20);
  if (!why.empty())
    GTEST_SKIP() << "a full file system of its own needs a tmpfs mount (root, CAP_SYS_ADMIN): "
                 << why;
  struct Unmounter {
    std::string dir;
    ~Unmounter() { Unmount(dir); }
  } unmounter{mnt};
  std::string root = mnt + "/root";
  fs::copy(settled, root, fs::copy_options::recursive);
  ReplaceInFile(root + "/" + kPxiesysFile, "0A1B2C3D", "FULL-SN");
  const std::string ident = ReadAll(root + "/" + kIdentFile);
  const std::string shown = Ok(root, {"show", "--json"});
  // Fill every block that is left.
  {
    std::ofstream filler(mnt + "/filler", std::ios::binary);
    std::string block(4096, 'x');
    while (filler.write(block.data(), block.size()))
      filler.flush();
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"refresh"}, {"set", "1", "serial", "SN-FULL"}}) {
    SCOPED_TRACE(args[0]);
    std::vector<std::string> full = {"--root", root};
    full.insert(full.end(), args.begin(), args.end());
    Result r = Run(full);
    EXPECT_EQ(r.exit, 4) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, "the disk is full")) << r.err;
    EXPECT_TRUE(Contains(r.err, "nothing of this command was stored")) << r.err;
    EXPECT_EQ(ReadAll(root + "/" + kIdentFile), ident);
    EXPECT_EQ(IntegrityCheck(root, dir_ + "/check"), "ok");
    EXPECT_EQ(Ok(root, {"show", "--json"}), shown);
  }
  fs::remove(mnt + "/filler");
  std::string out = OkAll(root, {"refresh"});
  EXPECT_FALSE(Contains(out, "warning")) << out;
  EXPECT_TRUE(Contains(ReadAll(root + "/" + kIdentFile), "SerialNumber = \"FULL-SN\""));
  EXPECT_TRUE(Contains(Ok(root, {"show"}), "serial FULL-SN"));
  EXPECT_TRUE(TempFiles(root).empty());
}
