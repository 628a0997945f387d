// pxiconf as a user runs it: a command line, its exit status and what it prints.
#include "tools/pxiconf/pxiconf_fixture.h"

namespace {

using namespace pxiconftest;
namespace fs = std::filesystem;

TEST_F(PxiconfTest, ListsTheBundledSamples) {
  Result r = Run({"samples"});
  ASSERT_EQ(r.exit, 0) << r.err;
  // The expected names are the sample folders on disk, so a new sample is covered without a change
  // here.
  for (const std::string& name : Samples())
    EXPECT_TRUE(Contains(r.out, name)) << name;
  EXPECT_TRUE(Contains(r.out, "(default)"));
}

TEST_F(PxiconfTest, DemoRefreshesTheDefaultSampleAndShowsTheSystem) {
  // No --root and no init before it: demo gets a folder that does not exist yet, and the last
  // check finds the database inside it.
  Result r = Run({"demo", dir_ + "/demo"});
  ASSERT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "refresh: ")) << r.out;
  EXPECT_TRUE(Contains(r.out, "PXI system \"")) << r.out;
  EXPECT_TRUE(Contains(r.out, "  chassis 1: ")) << r.out;
  EXPECT_TRUE(Contains(r.out, "PCI bridges:")) << r.out;
  EXPECT_TRUE(fs::exists(dir_ + "/demo/pxiconf.db"));
}

// Every command on every sample: refresh twice, show (text, JSON against its schema, SVG),
// ident and lint.
TEST_F(PxiconfTest, EveryReadingCommandWorksOnEverySample) {
  std::string schemaText = ReadAll(PXICONF_TEST_SCHEMA);
  jsoncheck::Value schema;
  std::string error;
  // This has to stop the test: a Checker over an empty schema finds no keyword to apply and would
  // pass every document below.
  ASSERT_TRUE(jsoncheck::Reader(schemaText).Read(&schema, &error)) << error;
  for (const std::string& sample : Samples()) {
    SCOPED_TRACE(sample);
    std::string root = Init(sample);
    // The sample with faults on purpose (lint's example): the reading commands work on it.
    bool faulty = sample == "faulty";
    // The database of a root fresh from init holds no objects yet, so the first refresh has to
    // report them as added, the system itself among them.
    std::string first = Ok(root, {"refresh"});
    EXPECT_TRUE(Contains(first, "added")) << first;
    EXPECT_TRUE(Contains(first, "+ PXI system ")) << first;
    // Nothing changed in the system: the database settles (the pass marks a chassis that it
    // made at the end of the first refresh unconfirmed in the second) and then stays.
    Ok(root, {"refresh"});
    std::string third = Ok(root, {"refresh"});
    // The 18 characters are the length of "refresh: no change". Comparing the start of the report,
    // not searching in it, makes this its opening words.
    EXPECT_EQ(third.substr(0, 18), "refresh: no change") << third;
    std::string text = Ok(root, {"show"});
    EXPECT_EQ(text.rfind("PXI system ", 0), 0u) << text;
    // The faulty sample is asked for chassis 5 because its chassis numbers differ from those of
    // the other samples.
    EXPECT_TRUE(Contains(text, faulty ? "chassis 5: " : "chassis 1: ")) << text;

    std::string json = Ok(root, {"show", "--json"});
    jsoncheck::Value doc;
    ASSERT_TRUE(jsoncheck::Reader(json).Read(&doc, &error)) << error << "\n" << json;
    std::vector<std::string> problems = jsoncheck::Checker(schema).Check(doc);
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    const jsoncheck::Value* chassis = doc.Get("system")->Get("chassis");
    ASSERT_NE(chassis, nullptr);
    EXPECT_FALSE(chassis->items.empty());

    // The command prints the names of the pictures and writes them to the folder, so both are
    // looked at. ReadAll gives an empty text for a file that is not there, which fails the checks
    // on its content.
    std::string svg = Ok(root, {"show", "--svg", root + "/pictures"});
    EXPECT_TRUE(Contains(svg, "pci-bridges.svg")) << svg;
    std::string picture = ReadAll(root + "/pictures/pci-bridges.svg");
    EXPECT_TRUE(Contains(picture, "<svg xmlns=\"http://www.w3.org/2000/svg\""));
    EXPECT_TRUE(Contains(picture, "PCI Host Bridge"));

    // Run, not Ok, because Ok insists on exit status 0 and lint ends with 1 on the faulty sample.
    // That sample also leaves the loop here, as the checks after it expect no errors and a
    // [Chassis1] section.
    Result lint = Run({"--root", root, "lint"});
    if (faulty) {
      EXPECT_EQ(lint.exit, 1) << lint.out;
      continue;
    }
    EXPECT_EQ(lint.exit, 0) << lint.out;
    EXPECT_TRUE(Contains(lint.out, "lint: 0 errors")) << lint.out;
    std::string ident = Ok(root, {"ident"});
    EXPECT_TRUE(Contains(ident, "[Chassis1]")) << ident;
  }
}

TEST_F(PxiconfTest, AnEditReachesTheExpertAndChangesPxiident) {
  std::string root = Init("pxie-embedded");
  Ok(root, {"refresh"});
  // The 3 comes back as PXI_Trig3 and the 2 as TriggerBus2 in the lines that the edit changes.
  std::string out = Ok(root, {"route", "1", "3", "2"});
  EXPECT_TRUE(Contains(out, "the expert accepted the edit: 0x00000000 S_OK")) << out;
  EXPECT_TRUE(Contains(out, "- PXI_Trig3 = \"none\"\n+ PXI_Trig3 = \"TriggerBus2\"\n")) << out;
  // Each command is a process of its own, so ident and show see the route only if the edit was
  // stored.
  std::string ident = Ok(root, {"ident"});
  EXPECT_TRUE(Contains(ident,
                       "[Chassis1TriggerBus1Reservations]\nPXI_Trig0 = \"dynamic\"\n"
                       "PXI_Trig1 = \"dynamic\"\nPXI_Trig2 = \"dynamic\"\n"
                       "PXI_Trig3 = \"routed\"\n"))
      << ident;
  std::string shown = Ok(root, {"show"});
  EXPECT_TRUE(Contains(shown, "      routed from    - - - 2 - - - -\n")) << shown;

  out = Ok(root, {"reserve", "1", "2", "PXI_Trig4", "static"});
  EXPECT_TRUE(Contains(out, "- PXI_Trig4 = \"dynamic\"\n+ PXI_Trig4 = \"static\"\n")) << out;
  out = Ok(root, {"route", "1", "3", "none"});
  EXPECT_TRUE(Contains(out, "- PXI_Trig3 = \"TriggerBus2\"\n+ PXI_Trig3 = \"none\"\n")) << out;
  // Taking the route back must also free the line that it had marked "routed"; no such mark may be
  // left in any section.
  EXPECT_FALSE(Contains(Ok(root, {"ident"}), "routed"));
}

TEST_F(PxiconfTest, ARefusedEditIsReportedAndNotStored) {
  std::string root = Init("pxie-embedded");
  Ok(root, {"refresh"});
  // Both views are kept in full before the edit, so that the comparison at the end notices a
  // change anywhere in them, not just in the chassis number.
  std::string before = Ok(root, {"show"});
  std::string identBefore = Ok(root, {"ident"});
  Result r = Run({"--root", root, "set", "1", "number", "256"});
  EXPECT_EQ(r.exit, 1) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "edit: chassis 1 number: 1 -> 256\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "the expert refused the edit: 0x80004005 E_FAIL")) << r.out;
  EXPECT_TRUE(Contains(r.out, "nothing of the edit was stored")) << r.out;
  EXPECT_EQ(Ok(root, {"show"}), before);
  EXPECT_EQ(Ok(root, {"ident"}), identBefore);
}

TEST_F(PxiconfTest, AUserIdentifiesAChassisThatNoFileDescribes) {
  std::string root = Init("mixed");
  Ok(root, {"refresh"});
  // The chassis behind "Bay 3 Link" has no number until the user gives it one.
  std::string out = Ok(root, {"set", "@00,D8,null", "number", "3"});
  EXPECT_TRUE(Contains(out, "the expert accepted the edit")) << out;
  std::string shown = Ok(root, {"show"});
  EXPECT_TRUE(Contains(shown, "  chassis 3: ")) << shown;
}

TEST_F(PxiconfTest, ProviderCommandsPrintTheResultWithItsName) {
  std::string root = Init("pxie-embedded");
  Ok(root, {"refresh"});
  std::string out = Ok(root, {"send", "PXI Provider 2.4", "TranslateZvsToPxiIdent"});
  EXPECT_TRUE(Contains(out, "result: 0x00000000 S_OK (success)\n")) << out;
  out = Ok(root, {"send", "PXI Provider", "Refresh Bridge", "--object", "@E0,null"});
  EXPECT_TRUE(Contains(out, "result: 0x00000000 S_OK")) << out;
  // A failed result still goes to standard output with its name, and the exit status 1 tells a
  // script about it. Ok would reject that status, hence Run.
  Result r = Run({"--root", root, "send", "PXI Provider 9.9", "BlastPxiIdent"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_TRUE(Contains(r.out, "result: 0x80070057 E_INVALIDARG (bad argument")) << r.out;
}

// The planted faults of the sample "faulty", each with its file, line and caret: exactly the
// manual's example.
TEST_F(PxiconfTest, LintFindsEveryPlantedFault) {
  std::string manual = ReadAll(PXICONF_TEST_SAMPLES "/../docs/pxiconf.md");
  const std::string start = "$ pxiconf --root faulty lint\n";
  size_t from = manual.find(start);
  ASSERT_NE(from, std::string::npos) << "the manual has no lint example";
  // Skips the command line itself, so that what remains up to the closing fence is the output
  // alone. It is compared whole: a change to the sample, to a message of lint or to the manual
  // needs the others brought in line.
  from += start.size();
  size_t to = manual.find("```", from);
  ASSERT_NE(to, std::string::npos);
  fs::copy(PXICONF_TEST_SAMPLES "/faulty", dir_ + "/faulty", fs::copy_options::recursive);
  Result r = Run({"--root", dir_ + "/faulty", "lint"});
  EXPECT_EQ(r.exit, 1) << r.err;
  EXPECT_EQ(r.out, manual.substr(from, to - from));
}

TEST_F(PxiconfTest, TheDatabaseSurvivesACommandKilledWhileSaving) {
  std::string root = Init("pxie-embedded");
  Ok(root, {"refresh"});
  std::string before = Ok(root, {"show", "--json"});
  // The test hook kills the command inside its transaction, half of the objects written.
  Result killed =
      Run({"--root", root, "set", "1", "serial", "KILLED-1"}, {"PXICONF_TEST_KILL_DURING_SAVE=1"});
  // Run replaces the shell by exec, so the signal shows up as such; a shell left in between would
  // report it as an ordinary exit status, 128 + 9 = 137.
  EXPECT_EQ(killed.signal, SIGKILL) << killed.out << killed.err;
  EXPECT_EQ(Ok(root, {"show", "--json"}), before);
  // The next command works on the database as the last finished command left it.
  std::string out = Ok(root, {"set", "1", "serial", "SN-2"});
  // The old value in this line is the serial from before the killed command, which shows that
  // KILLED-1 never reached the database.
  EXPECT_TRUE(Contains(out, "serial number: \"0A1B2C3D\" -> \"SN-2\"")) << out;
  EXPECT_TRUE(Contains(Ok(root, {"show"}), "serial SN-2"));
}

TEST_F(PxiconfTest, TheSimulatedHardwareChangesAndTheRefreshFollows) {
  std::string root = Init("mixed");
  Ok(root, {"refresh"});
  // hw changes only the simulated hardware; the database follows with the next refresh, so each
  // change below is followed by one before its effect is checked.
  std::string out = Ok(root, {"hw", "add-bridge", "08,E0,null", "--pxi", "Bay 9 Link"});
  EXPECT_TRUE(Contains(out, "added the PXI bridge \"Bay 9 Link\"")) << out;
  EXPECT_TRUE(Contains(Ok(root, {"hw"}), "\"Bay 9 Link\"  chassis component"));
  out = Ok(root, {"refresh", "--brief"});
  EXPECT_TRUE(Contains(out, "+ bridge 08,E0,null ")) << out;
  EXPECT_TRUE(Contains(out, "+ chassis ? (08,E0,null) ")) << out;
  EXPECT_TRUE(Contains(Ok(root, {"show"}), "\"PXI Bridge (Bay 9 Link)\""));
  Ok(root, {"hw", "remove-bridge", "08,E0,null"});
  // The chassis stays (unconfirmed), and the pass gives its key a bridge object of its own.
  out = Ok(root, {"refresh"});
  EXPECT_TRUE(Contains(
      out, "    name: \"PXI Bridge (Bay 9 Link)\" -> \"Bridge created by insertBridge\"\n"))
      << out;
  // The database keeps the chassis though its bridge is gone, and show must say why it is absent.
  // The "?" stands where a number would be, with the key to tell it apart.
  EXPECT_TRUE(Contains(Ok(root, {"show"}),
                       "  chassis ? (08,E0,null): (no model), PXI, key 08,E0,null, "
                       "not confirmed by a description file, absent in hardware (no bridge at "
                       "08,E0,null in the PCI tree)\n"));
}

struct UsageCase {
  std::vector<std::string> args;
  int exit;
  // The beginning of the expected error output, not all of it: what follows may vary, such as the
  // text after an unknown sample's name.
  std::string err;
};

TEST_F(PxiconfTest, FailuresSayWhatWentWrongAndWhatToDo) {
  // Status 2 stands for a wrong command line, 3 for a missing system root or sample. The case
  // without a root relies on Run removing KOPXIE_SYSTEM_ROOT from the environment, and "nowhere"
  // is relative to the empty scratch folder.
  const UsageCase cases[] = {
      {{"frobnicate"},
       2,
       "pxiconf: error: unknown command \"frobnicate\"\n  pxiconf --help lists the commands\n"},
      {{"show", "--fast"},
       2,
       "pxiconf show: error: pxiconf show has no option --fast\n  usage: pxiconf show [--json | "
       "--svg DIR]\n"},
      {{"show"},
       3,
       "pxiconf show: error: no system root given\n  give one with --root DIR or the environment "
       "variable KOPXIE_SYSTEM_ROOT;\n  make one from a bundled sample with: pxiconf init DIR\n"},
      {{"--root", "nowhere", "refresh"},
       3,
       "pxiconf refresh: error: the system root nowhere is not a folder\n  make one with: pxiconf "
       "init nowhere\n"},
      {{"init", "x", "--sample", "nope"},
       3,
       "pxiconf init: error: there is no sample named \"nope\""},
  };
  for (const UsageCase& c : cases) {
    Result r = Run(c.args);
    EXPECT_EQ(r.exit, c.exit) << c.args[0];
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
  }
  std::string root = Init("pxie-embedded");
  // The root is valid here, so the command gets as far as loading the module, which has a status
  // of its own, 5.
  Result r = Run({"--root", root, "--module", dir_ + "/none.zve", "refresh"});
  EXPECT_EQ(r.exit, 5);
  EXPECT_TRUE(Contains(r.err, "pxiconf refresh: error: cannot load the module ")) << r.err;
  r = Run({"--root", root, "set", "9", "model", "X"});
  EXPECT_EQ(r.exit, 2);
  EXPECT_TRUE(Contains(r.err, "there is no chassis 9\n  the chassis are: 1")) << r.err;
}

TEST_F(PxiconfTest, EveryCommandHasItsHelp) {
  // Help has to work without a system root, so none is given. The list is kept by hand: a new
  // command must be added to it to be covered.
  for (const char* command : {"demo", "init", "samples", "refresh", "show", "ident", "set",
                              "reserve", "route", "send", "lint", "hw"}) {
    Result r = Run({command, "--help"});
    EXPECT_EQ(r.exit, 0) << command;
    EXPECT_EQ(r.out.rfind(std::string("usage: pxiconf ") + command, 0), 0u) << r.out;
  }
}

}  // namespace
