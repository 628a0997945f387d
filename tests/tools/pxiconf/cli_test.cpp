// The command line of pxiconf: options before or after the command, `--`, strict numbers,
// conflicts, help, and failures that say what went wrong and what to do.
#include "tools/pxiconf/pxiconf_fixture.h"

namespace {

using namespace pxiconftest;

// `ROOT` in an argument stands for the test's system root.
std::vector<std::string> WithRoot(std::vector<std::string> args, const std::string& root) {
  // The list is taken by value, so the caller's table keeps its placeholders. Each search starts
  // again from the front of the string, so `root` must not itself contain `ROOT`, or the loop
  // would not end. With a root of /t/r, "ROOT/c" becomes "/t/r/c".
  for (std::string& a : args)
    for (size_t at; (at = a.find("ROOT")) != std::string::npos;)
      a.replace(at, 4, root);
  return args;
}

// One command line with the answer it must get. `ROOT` may stand in `args` and in `err` alike; the
// loop below fills in both.
struct FailureCase {
  // The arguments after the program name. A row that needs a system root names it itself, because
  // the loop adds none.
  std::vector<std::string> args;
  // The exit code: 2 in all rows, the code for a command line that is refused.
  int exit;
  std::string err;  // the start of standard error: the error line and the line after it
};

// Every argument that cannot be right is refused before the command does anything, with the
// argument named and a second line that says what to do.
TEST_F(PxiconfTest, ArgumentsThatCannotBeRightAreRefusedWithWhatToDo) {
  // The real root is needed so that each row fails for its own argument and not for a root that is
  // absent.
  std::string root = Init("pxie-embedded");
  Ok(root, {"refresh"});
  // Kept for the comparison after the loop: the refused edits must leave this output as it is.
  std::string shown = Ok(root, {"show", "--json"});
  // The number rows aim at what a lenient parser lets through: a tail ("2x", "0x1g"), a leading
  // blank (" 1"), a sign ("-1", which gets past the option check because it follows `--`) and
  // overflow. 4294967297 is 2^32 + 1 and would wrap to chassis 1 in 32 bits; 18446744073709551616
  // is 2^64, one more than 64 bits hold. Text that is no number and a number that is too large get
  // different messages. The prefix of the message names the command as soon as one is found, even
  // when the wrong option stands before it.
  const FailureCase cases[] = {
      {{"--root"}, 2, "pxiconf: error: --root needs a value\n  give it as --root DIR\n"},
      {{"show", "--root"},
       2,
       "pxiconf show: error: --root needs a value\n  give it as --root DIR\n"},
      {{"--root", "ROOT", "--root", "ROOT/c", "show"},
       2,
       "pxiconf show: error: --root is given twice: \"ROOT\" and \"ROOT/c\"\n  give it once"},
      {{"--json", "--root", "ROOT", "show"},
       2,
       "pxiconf show: error: unknown option --json before the command\n  pxiconf --help lists"},
      {{"--root", "ROOT", "set", "1", "serial", "-X"},
       2,
       "pxiconf set: error: pxiconf set has no option -X\n  usage: pxiconf set CHASSIS FIELD "
       "VALUE [--no-refresh] [--force]\n  an argument that starts with - goes after --: "
       "pxiconf set ... -- -X\n"},
      {{"--root", "ROOT", "set", "1", "serial", "--", "A", "B"},
       2,
       "pxiconf set: error: too many arguments: \"B\"\n  usage: pxiconf set "},
      {{"--root", "ROOT", "set", "1", "number", "2x"},
       2,
       "pxiconf set: error: the chassis number \"2x\" is not a number\n  give it in decimal"},
      {{"--root", "ROOT", "set", "1", "number", "--", "-1"},
       2,
       "pxiconf set: error: the chassis number \"-1\" is not a number\n"},
      {{"--root", "ROOT", "set", "1", "number", "4294967297"},
       2,
       "pxiconf set: error: the chassis number 4294967297 is out of range\n  it is 0 to "
       "4294967295\n"},
      {{"--root", "ROOT", "set", "1x", "serial", "X"},
       2,
       "pxiconf set: error: the chassis number \"1x\" is not a number\n  give it in decimal"},
      {{"--root", "ROOT", "set", "1", "color", "red"},
       2,
       "pxiconf set: error: a chassis has no field \"color\"\n  the fields are"},
      {{"--root", "ROOT", "reserve", "1", "1", "8", "static"},
       2,
       "pxiconf reserve: error: there is no trigger line \"8\"\n  a trigger line is 0 to 7 or "
       "PXI_Trig0 to PXI_Trig7\n"},
      {{"--root", "ROOT", "reserve", "1", " 1", "3", "static"},
       2,
       "pxiconf reserve: error: the trigger bus \" 1\" is not a number\n"},
      {{"--root", "ROOT", "reserve", "1", "0x1g", "3", "static"},
       2,
       "pxiconf reserve: error: the trigger bus \"0x1g\" is not a number\n"},
      {{"--root", "ROOT", "reserve", "1", "1", "3", "routed"},
       2,
       "pxiconf reserve: error: a line is reserved static or dynamic, not \"routed\"\n  give "},
      {{"--root", "ROOT", "route", "1", "3", "4"},
       2,
       "pxiconf route: error: a line is routed from trigger bus 1, 2 or 3, not 4\n  give the bus "
       "that drives the line, or none to stop routing it\n"},
      {{"--root", "ROOT", "route", "1", "3", "0"},
       2,
       "pxiconf route: error: a line is routed from trigger bus 1, 2 or 3, not 0\n  give "},
      {{"--root", "ROOT", "route", "1", "PXI_Trig9", "2"},
       2,
       "pxiconf route: error: there is no trigger line \"PXI_Trig9\"\n  a trigger line is"},
      {{"--root", "ROOT", "send", "PXI Provider 4.0", "RmUpdateTimestamp", "--values"},
       2,
       "pxiconf send: error: --values needs two values\n  give both: --values A B\n"},
      {{"--root", "ROOT", "send", "PXI Provider 4.0", "RmUpdateTimestamp", "--values", "1"},
       2,
       "pxiconf send: error: --values needs two values\n  give both: --values A B\n"},
      {{"--root", "ROOT", "send", "PXI Provider 4.0", "RmUpdateTimestamp", "--values", "1",
        "--no-refresh"},
       2,
       "pxiconf send: error: --values needs two values\n"},
      {{"--root", "ROOT", "send", "PXI Provider 4.0", "RmUpdateTimestamp", "--values", "1", "2",
        "--values", "3", "4"},
       2,
       "pxiconf send: error: --values is given more than once\n  give it once: --values A B\n"},
      {{"--root", "ROOT", "send", "PXI Provider 4.0", "RmUpdateTimestamp", "--values", "abc",
        "xyz"},
       2,
       "pxiconf send: error: the first value of --values \"abc\" is not a number\n  give it in "
       "decimal (digits only) or in hexadecimal as 0x...\n"},
      {{"--root", "ROOT", "send", "PXI Provider 4.0", "RmUpdateTimestamp", "--values", "1",
        "18446744073709551616"},
       2,
       "pxiconf send: error: the second value of --values 18446744073709551616 is out of "
       "range\n"},
      {{"--root", "ROOT", "send", "PXI Provider 2.0", "BlastPxiIdent", "--values", "1", "2"},
       2,
       "pxiconf send: error: --values belongs to RmUpdateTimestamp, not to \"BlastPxiIdent\"\n"},
      {{"--root", "ROOT", "send", "PXI Provider", "Refresh Bridge"},
       2,
       "pxiconf send: error: \"Refresh Bridge\" needs the bridge to refresh\n  give it: --object"},
      {{"--root", "ROOT", "hw", "routing", "2", "maybe"},
       2,
       "pxiconf hw: error: routing is on or off, not \"maybe\"\n  usage: pxiconf hw routing "
       "CHASSIS on|off\n"},
      {{"--root", "ROOT", "hw", "routing", "99999999999999999999999", "on"},
       2,
       "pxiconf hw: error: the chassis number 99999999999999999999999 is out of range\n  it is "},
      {{"--root", "ROOT", "hw", "add-bridge", "08,E0,null", "--pxi"},
       2,
       "pxiconf hw: error: --pxi needs a value\n  give it as --pxi NAME\n"},
      {{"--root", "ROOT", "hw", "routing", "2", "on", "--pxi", "X"},
       2,
       "pxiconf hw: error: --pxi belongs to hw add-bridge, not to hw routing\n"},
      {{"--root", "ROOT", "show", "--json", "--svg", "ROOT/pictures"},
       2,
       "pxiconf show: error: conflicting options: --json excludes --svg\n  usage: pxiconf show "
       "[--json | --svg DIR]\n"},
      {{"--root", "ROOT", "show", "--svg", ""},
       2,
       "pxiconf show: error: --svg needs a folder, not an empty name\n  give "},
      {{"--root", "ROOT", "show", "--svg", "ROOT/registry.txt/pictures"},
       2,
       "pxiconf show: error: cannot make the folder ROOT/registry.txt/pictures: Not a "
       "directory\n  give --svg a folder that can be made or written\n"},
      {{"--root", "ROOT", "show", "--json=yes"}, 2, "pxiconf show: error: --json takes no value\n"},
      {{"init", "ROOT/new", "--root", "ROOT/other"},
       2,
       "pxiconf init: error: two folders for the new system root: ROOT/new and --root "
       "ROOT/other\n  give it once: pxiconf init DIR [--sample NAME]\n"},
      {{"demo", "ROOT/new", "--root", "ROOT/other"},
       2,
       "pxiconf demo: error: two folders for the new system root"},
      {{"help", "frob"},
       2,
       "pxiconf help: error: unknown command \"frob\"\n  pxiconf help lists the commands\n"},
      {{"--", "show"}, 2, "pxiconf: error: no command before --\n  usage: pxiconf"},
  };
  for (const FailureCase& c : cases) {
    std::vector<std::string> args = WithRoot(c.args, root);
    // Traces the arguments with the root filled in, so that a failing row can be told from the
    // others and run by hand.
    SCOPED_TRACE(::testing::PrintToString(args));
    Result r = Run(args);
    EXPECT_EQ(r.exit, c.exit) << r.out << r.err;
    // The expected text goes through the same replacement as a list of one, since messages quote
    // paths as they were given.
    std::string err = WithRoot({c.err}, root)[0];
    // Compares just the start, because many rows leave out the end of the usage or advice line. An
    // output shorter than `err` still fails, as `substr` then returns less than the expected text.
    EXPECT_EQ(r.err.substr(0, err.size()), err);
  }
  // Several rows are edits that would show here (serial, number, reserve, route) if their valid
  // part had been carried out before the wrong argument was found.
  EXPECT_EQ(Ok(root, {"show", "--json"}), shown);
  // The init and demo rows name these two folders; a refusal must come before either is made.
  EXPECT_FALSE(fs::exists(root + "/new"));
  EXPECT_FALSE(fs::exists(root + "/other"));
}

// `--` ends the options: a value that starts with - comes after it. An option's value that
// starts with - is written with =. Options of every command go before or after it.
TEST_F(PxiconfTest, ValuesThatStartWithADashAndOptionsAnywhere) {
  std::string root = Init("mixed");
  Ok(root, {"refresh"});
  // `--root` stands between the command's own arguments and still counts as an option; -X after
  // `--` is the third argument of `set`, the value.
  Result r = Run({"set", "1", "serial", "--root", root, "--", "-X"});
  ASSERT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(Ok(root, {"show", "--json"}), "\"serialNumber\": \"-X\""));
  // After `--` even a word that is an option of `set` is plain text: --force becomes the serial
  // number here and forces nothing. This also covers the `--root=DIR` spelling.
  r = Run({"set", "--root=" + root, "--", "1", "serial", "--force"});
  ASSERT_EQ(r.exit, 0) << r.out << r.err;
  // Taken after the last serial edit, to be compared with the `show` further down.
  std::string json = Ok(root, {"show", "--json"});
  EXPECT_TRUE(Contains(json, "\"serialNumber\": \"--force\"")) << json;
  // With `=` the value is part of the same argument, so its leading dash cannot be taken for
  // another option.
  std::string out = Ok(root, {"hw", "add-bridge", "08,E0,null", "--pxi=-Bay 9"});
  EXPECT_TRUE(Contains(out, "added the PXI bridge \"-Bay 9\"")) << out;
  // `show` accepts `--module` but must give the same output with a name that no library was made
  // for. The equality also says that adding a bridge to the hardware does not change what `show`
  // prints until a refresh.
  r = Run({"show", "--root", root, "--module", "unused.zve", "--json"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, json);
  // 0x numbers are numbers, of a chassis too.
  out = Ok(root, {"reserve", "0x01", "0x1", "PXI_Trig2", "static"});
  // 0x01 and 0x1 must be read as chassis 1 and bus 1 for the edit to find its line.
  EXPECT_TRUE(Contains(out, "+ PXI_Trig2 = \"static\"")) << out;
  // A leading zero is accepted too, and the answer prints the number as 1 and not as it was typed.
  out = Ok(root, {"set", "01", "serial", "SN-01"});
  EXPECT_TRUE(Contains(out, "edit: chassis 1 serial number: ")) << out;
}

// The spellings of help are compared with each other, so a change of the help text needs no edit
// here except for the few lines quoted in full.
TEST_F(PxiconfTest, HelpAndHelpOfACommand) {
  Result all = Run({"help"});
  EXPECT_EQ(all.exit, 0);
  EXPECT_EQ(Run({"--help"}).out, all.out);
  EXPECT_TRUE(Contains(all.out, "\n  --version       the version of pxiconf\n")) << all.out;
  EXPECT_TRUE(Contains(all.out, "\n  help      print the help of pxiconf or of one command\n"));
  // "help" is in the list because it is a command as well: `help help`, `help --help` and `-h
  // help` must agree.
  for (const char* command : {"set", "send", "hw", "help"}) {
    Result one = Run({"help", command});
    EXPECT_EQ(one.exit, 0) << command;
    EXPECT_EQ(one.out, Run({command, "--help"}).out) << command;
    EXPECT_EQ(one.out, Run({"-h", command}).out) << command;
  }
  EXPECT_TRUE(Contains(Run({"help", "set"}).out,
                       "\n  --force        needed for an edit that removes trigger routes or "
                       "static reservations\n"));
  // No root is given: `--version` has to be answered before `show` looks for one.
  Result version = Run({"show", "--version"});
  EXPECT_EQ(version.exit, 0);
  // `rfind` with position 0 can match only at the start, so this tests a prefix and leaves the
  // version number open.
  EXPECT_EQ(version.out.rfind("pxiconf ", 0), 0u) << version.out;
}

// The expert answers a command that it does not know under a provider that it knows as if it
// had done it: pxiconf warns, lists the provider's commands, and still delivers it.
TEST_F(PxiconfTest, SendWarnsOfACommandTheExpertDoesNotKnow) {
  std::string root = Init("pxie-embedded");
  Ok(root, {"refresh"});
  // A shortened form of UpdatePxiSystemInformation: names must match whole, and a beginning is not
  // enough.
  Result r = Run({"--root", root, "send", "PXI Provider 1.3", "UpdatePxiSystemInfo"});
  EXPECT_EQ(r.exit, 0) << r.err;
  // Compared whole, so a command added to this provider's list has to be added here.
  EXPECT_EQ(r.err,
            "pxiconf send: warning: the expert knows no command \"UpdatePxiSystemInfo\" of \"PXI "
            "Provider 1.3\"; its answer only\n  says that the event arrived. The commands of "
            "\"PXI Provider 1.3\": UpdatePxiSystemInformation, CreateStaticTriggerReservations, "
            "SendStaticTriggerRoutesFromZVS\n");
  // The result line shows that the event was delivered in spite of the warning.
  EXPECT_TRUE(Contains(r.out, "result: 0x00000000 S_OK")) << r.out;
  // An unknown provider gets a warning too, but the run then ends with 1, where the unknown
  // command above ended with 0.
  r = Run({"--root", root, "send", "PXI Provider 9.9", "BlastPxiIdent"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_TRUE(Contains(r.err,
                       "warning: the expert knows no provider \"PXI Provider 9.9\"\n  "
                       "the providers it knows: \"PXI Provider 2.4\", "))
      << r.err;
  // The counterpart of the warnings: known pairs, which must bring none. The last two carry the
  // extra option that `send` demands for them, without which they would be refused with 2.
  const std::vector<std::vector<std::string>> known = {
      {"PXI Provider 2.4", "TranslateZvsToPxiIdent"},
      {"PXI Provider 2.0", "BlastPxiIdent"},
      {"PXI Provider 1.4", "RefreshStaticTriggerProperties"},
      {"PXI Provider 1.3", "UpdatePxiSystemInformation"},
      {"PXI Provider 1.3", "CreateStaticTriggerReservations"},
      {"PXI Provider 1.3", "SendStaticTriggerRoutesFromZVS"},
      {"PXI Provider", "Refresh Bridge", "--object", "@E0,null"},
      {"PXI Provider 4.0", "RmUpdateTimestamp", "--values", "0x10", "7"},
  };
  for (std::vector<std::string> args : known) {
    // Four arguments go in front, so `args[4]` in the messages below is the provider's name.
    args.insert(args.begin(), {"--root", root, "send", "--no-refresh"});
    r = Run(args);
    EXPECT_EQ(r.exit, 0) << args[4] << "\n" << r.err;
    // An empty standard error is the real check here, since an unknown command also exits with 0.
    EXPECT_EQ(r.err, "") << args[4];
  }
}

// A demo that fails leaves nothing behind: neither its scratch folder nor the root it made;
// a folder that held anything is never touched.
TEST_F(PxiconfTest, AFailedDemoRemovesWhatItMade) {
  // A scratch folder of the test's own, so that the checks for emptiness see what these demos
  // leave and nothing of other processes.
  fs::create_directories(dir_ + "/tmp");
  // An unknown sample ends with 3, a module that cannot be loaded with 5: two failures at
  // different stages, and both must clear the scratch folder.
  Result r = Run({"demo", "--sample", "nope"}, {"TMPDIR=" + dir_ + "/tmp"});
  EXPECT_EQ(r.exit, 3) << r.err;
  EXPECT_TRUE(fs::is_empty(dir_ + "/tmp"));
  r = Run({"demo", "--module", dir_ + "/none.zve"}, {"TMPDIR=" + dir_ + "/tmp"});
  EXPECT_EQ(r.exit, 5) << r.err;
  EXPECT_TRUE(fs::is_empty(dir_ + "/tmp"));
  // With a folder named, the demo makes that folder itself and so has to remove it again, and say
  // so.
  r = Run({"demo", dir_ + "/lab", "--module", dir_ + "/none.zve"});
  EXPECT_EQ(r.exit, 5) << r.err;
  EXPECT_FALSE(fs::exists(dir_ + "/lab"));
  EXPECT_TRUE(Contains(r.out, "the demo failed: removed " + dir_ + "/lab again\n")) << r.out;
  // A folder that was there before stays, but whatever the demo put into it goes.
  fs::create_directories(dir_ + "/empty");
  r = Run({"demo", dir_ + "/empty", "--module", dir_ + "/none.zve"});
  EXPECT_EQ(r.exit, 5) << r.err;
  EXPECT_TRUE(fs::is_directory(dir_ + "/empty") && fs::is_empty(dir_ + "/empty"));
  fs::create_directories(dir_ + "/full");
  std::ofstream(dir_ + "/full/keep.txt") << "mine";
  // Refused because the folder is not empty. No `--module` is given, so the module cannot be the
  // cause of the failure.
  r = Run({"demo", dir_ + "/full"});
  EXPECT_EQ(r.exit, 3) << r.err;
  EXPECT_EQ(ReadAll(dir_ + "/full/keep.txt"), "mine");
  // The root that --root names is the demo's folder.
  r = Run({"--root", dir_ + "/lab", "demo"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_ + "/lab/pxiconf.db"));
}

TEST_F(PxiconfTest, InitTakesItsFolderFromDirOrRoot) {
  Result r = Run({"--root", dir_ + "/a", "init"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_ + "/a/pxiconf.db"));
  // Both ways at once are accepted when they mean the same folder. The spellings differ by "/./",
  // so paths are compared and not their text; two different folders are refused, as the table of
  // the first test shows.
  r = Run({"init", dir_ + "/b", "--root", dir_ + "/./b"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_ + "/b/pxiconf.db"));
  r = Run({"init"});
  EXPECT_EQ(r.exit, 2);
  EXPECT_EQ(r.err,
            "pxiconf init: error: missing argument\n  usage: pxiconf init DIR [--sample NAME]\n");
}

TEST_F(PxiconfTest, AModuleThatIsNoLibraryIsNamedSo) {
  std::string root = Init("pxie-embedded");
  std::ofstream(dir_ + "/text.zve") << "not a library\n";
  // The file exists but is plain text, so loading fails on its format. The exit code is the same 5
  // as for an absent file, and the message has to tell the two apart.
  Result r = Run({"--root", root, "--module", dir_ + "/text.zve", "refresh"});
  EXPECT_EQ(r.exit, 5);
  EXPECT_TRUE(Contains(r.err,
                       "text.zve: the file is not a library of this platform (error 193 "
                       "ERROR_BAD_EXE_FORMAT)\n  build it"))
      << r.err;
  r = Run({"--root", root, "--module", dir_ + "/none.zve", "refresh"});
  EXPECT_EQ(r.exit, 5);
  EXPECT_TRUE(Contains(r.err, "none.zve: there is no such file")) << r.err;
}

// A root that cannot be written is a root error (3) before the command does any work, whoever
// runs the tests: the root is mounted read-only in a mount namespace of its own.
TEST_F(PxiconfTest, AReadOnlyRootIsARootErrorBeforeAnyWork) {
  std::string root = Init("pxie-embedded");
  Ok(root, {"refresh"});
  // Kept to show at the end that none of the commands changed this file.
  std::string ident = ReadAll(root + "/c/Program Files/Orvane/PXI/pxiident.ini");
  // Tries the very mounts that the loop uses and succeeds only if `touch` then fails, so a mount
  // that stays writable skips the test too. `unshare -rm` maps the caller to root in new user and
  // mount namespaces: no privilege is needed and the mounts vanish with the process. The bind
  // mount comes first because a remount changes an existing mount point. Paths are quoted twice,
  // once for the inner `sh -c` and once for the shell that `std::system` starts.
  std::string probe = "unshare -rm sh -c " +
                      ShellQuote("mount --bind " + ShellQuote(root) + " " + ShellQuote(root) +
                                 " && mount -o remount,bind,ro " + ShellQuote(root) + " " +
                                 ShellQuote(root) + " && ! touch " + ShellQuote(root + "/x")) +
                      " >/dev/null 2>&1";
  if (std::system(probe.c_str()) != 0)
    GTEST_SKIP() << "this machine gives no mount namespace for a read-only bind mount";
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"refresh"},
                                             {"set", "1", "serial", "SN-RO"},
                                             {"send", "PXI Provider 2.0", "BlastPxiIdent"}}) {
    // `exec` puts pxiconf in the shell's place, so the exit code seen outside is its own.
    std::string command = "mount --bind " + ShellQuote(root) + " " + ShellQuote(root) +
                          " && mount -o remount,bind,ro " + ShellQuote(root) + " " +
                          ShellQuote(root) + " && exec " + ShellQuote(PXICONF_EXE) + " --root " +
                          ShellQuote(root);
    for (const std::string& a : args)
      command += " " + ShellQuote(a);
    // The outer shell opens both output files before the namespace exists, so the read-only mount
    // does not affect them.
    std::string line = "unshare -rm sh -c " + ShellQuote(command) + " >" +
                       ShellQuote(dir_ + "/.out") + " 2>" + ShellQuote(dir_ + "/.err");
    int status = std::system(line.c_str());
    // `std::system` returns a wait status; the exit code in it has a meaning only if the process
    // ended normally.
    ASSERT_TRUE(WIFEXITED(status)) << args[0];
    EXPECT_EQ(WEXITSTATUS(status), 3) << args[0];
    std::string err = ReadAll(dir_ + "/.err");
    // The message is checked beside the code, so that a failure of `unshare` or `mount` cannot
    // pass for pxiconf's own root error.
    EXPECT_TRUE(Contains(err, ": error: the system root " + root + " is not writable (")) << err;
    EXPECT_TRUE(Contains(err, "\n  this command stores its work there")) << err;
    // Empty output means that the command had not begun to report any work when it stopped.
    EXPECT_EQ(ReadAll(dir_ + "/.out"), "") << args[0];
  }
  EXPECT_EQ(ReadAll(root + "/c/Program Files/Orvane/PXI/pxiident.ini"), ident);
}

}  // namespace
