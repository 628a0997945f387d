// The hardware changes that hw simulates beyond bridges: a module put into or taken out of a
// slot, a chassis unplugged; and the profile as JSON.
#include "tools/pxiconf/pxiconf_fixture.h"

namespace {

using namespace pxiconftest;

// Runs the hw commands of pxiconf on system roots made by Init and checks three results: what a
// command prints, what it leaves in the profile, and what refresh and show make of the change. The
// add and remove tests edit the profile first and refresh afterwards, because show reports a
// hardware change only after a refresh. The JSON tests read the output of hw show --json and look
// up its entries in the plain text of the same root. Each test makes its own root, so none relies
// on another's edits. The path begins with a slash because it is appended directly to a root.
const char kProfile[] = "/c/ko-rt/pxistack/hardware.ini";

TEST_F(PxiconfTest, AModuleGoesIntoASlotAndOutAgain) {
  std::string root = Init("large");
  Ok(root, {"refresh"});
  // Two later comparisons use this copy. The first spans the add, a refresh and the remove, so it
  // also fails if the refresh alters the profile.
  std::string before = ReadAll(root + kProfile);
  // Behind the bridge 00,E0 of chassis 2, beside its PXI bridge 70,00,E0.
  std::string added = Ok(root, {"hw", "add-module", "18,00,E0", "--ids", "1A2B&7777;1A2B&0001"});
  EXPECT_TRUE(Contains(added, "added the module 1A2B&7777;1A2B&0001 at 18,00,E0,null")) << added;
  std::string shown = Ok(root, {"hw", "show"});
  EXPECT_TRUE(Contains(shown, "18,00,E0,null  1A2B&7777;1A2B&0001\n")) << shown;
  std::string refreshed = Ok(root, {"refresh"});
  EXPECT_TRUE(Contains(refreshed, "system description string:")) << refreshed;
  EXPECT_TRUE(Contains(refreshed, "{1A2B&7777;1A2B&0001}")) << refreshed;

  // The add named the slot without the terminator and the remove names it with ",null"; both forms
  // must reach the same device.
  std::string removed = Ok(root, {"hw", "remove-module", "18,00,E0,null"});
  EXPECT_TRUE(Contains(removed, "removed 18,00,E0,null with 0 devices behind it")) << removed;
  EXPECT_EQ(ReadAll(root + kProfile), before) << "the profile is as it was, byte for byte";

  // The arguments follow "hw" on the command line; the error is a fragment that has to occur
  // somewhere on standard error.
  struct sRefused {
    std::vector<std::string> args;
    const char* error;
  };
  // The rows rely on the module having been removed above, or the row that removes 18,00,E0 would
  // succeed. A key names the device first and then the way back to the root: for 00,77,E0 the
  // parent is 77,E0, and that is the bridge the message misses.
  const sRefused refused[] = {
      {{"add-module", "70,00,E0"}, "there is a device at 70,00,E0,null already"},
      {{"add-module", "00,77,E0"}, "there is no bridge 77,E0,null in the PCI tree"},
      {{"add-module", "18,00,E0", "--ids", "17"}, "the identifiers \"17\" do not read"},
      {{"add-module", "zz"}, "the slot path key \"zz\" does not read"},
      {{"remove-module", "00,E0"}, "00,E0,null is a bridge, not a module"},
      {{"remove-module", "18,00,E0"}, "there is no device 18,00,E0,null in the PCI tree"},
      {{"remove-bridge", "08,E0", "--ids", "1&2"}, "--ids belongs to hw add-module"},
  };
  for (const sRefused& r : refused) {
    std::vector<std::string> args = {"--root", root, "hw"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    Result res = Run(args);
    EXPECT_EQ(res.exit, 2) << r.args[0] << " " << r.args[1];
    EXPECT_TRUE(Contains(res.err, r.error)) << res.err;
  }
  // One comparison after the loop covers every row, since a write by any of them would still show
  // here.
  EXPECT_EQ(ReadAll(root + kProfile), before) << "a refused command writes nothing";
}

TEST_F(PxiconfTest, AnUnpluggedChassisIsShownAbsentInHardware) {
  std::string root = Init("large");
  Ok(root, {"refresh"});
  std::string out = Ok(root, {"hw", "remove-chassis", "3"});
  // Unplugging has to clear three places: the bridge in the PCI tree with what lies behind it, the
  // PXI bridge component, and the [Chassis 3] section.
  EXPECT_TRUE(Contains(out, "removed 08,E0,null with 1 device behind it")) << out;
  EXPECT_TRUE(Contains(out, "removed the PXI bridge \"Segment 3\"")) << out;
  EXPECT_TRUE(Contains(out, "removed the PXI service library's answers for chassis 3")) << out;
  std::string profile = ReadAll(root + kProfile);
  EXPECT_FALSE(Contains(profile, "[Chassis 3]")) << profile;
  std::string shown = Ok(root, {"show"});
  EXPECT_FALSE(Contains(shown, "absent in hardware")) << "not before the refresh: " << shown;
  Ok(root, {"refresh"});
  shown = Ok(root, {"show"});
  EXPECT_TRUE(Contains(shown,
                       "  chassis 3: KX-1008 (Kestrel Instruments), PXI, key 08,E0,null, "
                       "entry slot 1, absent in hardware (no bridge at 08,E0,null in the "
                       "PCI tree)\n"))
      << shown;
  // Only that one.
  EXPECT_EQ(shown.find("absent in hardware"), shown.rfind("absent in hardware")) << shown;
  std::string json = Ok(root, {"show", "--json"});
  EXPECT_TRUE(Contains(json, "\"inHardware\": false")) << json;

  Result again = Run({"--root", root, "hw", "remove-chassis", "3"});
  // Chassis 3 is still known after the unplugging, since show lists it as absent, so a second
  // removal exits with 1; a number that was never there exits with 2.
  EXPECT_EQ(again.exit, 1);
  EXPECT_TRUE(Contains(again.err, "chassis 3 has nothing in the hardware profile to remove"))
      << again.err;
  Result unknown = Run({"--root", root, "hw", "remove-chassis", "99"});
  EXPECT_EQ(unknown.exit, 2);
  EXPECT_TRUE(Contains(unknown.err, "there is no chassis 99")) << unknown.err;
}

// hw show --json: the schema holds on every sample, and it lists what the text lists.
TEST_F(PxiconfTest, HwShowJsonFollowsItsSchemaAndTheText) {
  jsoncheck::Value schema;
  std::string error;
  ASSERT_TRUE(
      jsoncheck::Reader(ReadAll(PXICONF_TEST_SCHEMA_DIR "/hw.schema.json")).Read(&schema, &error))
      << error;
  for (const std::string& sample : Samples()) {
    SCOPED_TRACE(sample);
    std::string root = Init(sample);
    std::string text = Ok(root, {"hw", "show"});
    std::string json = Ok(root, {"hw", "show", "--json"});
    jsoncheck::Value doc;
    ASSERT_TRUE(jsoncheck::Reader(json).Read(&doc, &error)) << error;
    std::vector<std::string> problems = jsoncheck::Checker(schema).Check(doc);
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    // The blanks on both sides keep a short key from matching the tail of a longer one: "  E0,null
    // " is not found in "  08,E0,null  ".
    for (const jsoncheck::Value& e : doc.Get("pci")->items)
      EXPECT_TRUE(Contains(text, "  " + e.Get("key")->text + "  ")) << e.Get("key")->text;
    for (const jsoncheck::Value& b : doc.Get("pxiBridges")->items)
      EXPECT_TRUE(Contains(text, "\"" + b.Get("name")->text + "\"")) << b.Get("name")->text;
    // The line start and the colon pin the whole number, so chassis 1 cannot match the line of
    // chassis 11.
    for (const jsoncheck::Value& c : doc.Get("serviceChassis")->items)
      EXPECT_TRUE(Contains(text, "\n  " + c.Get("number")->text + ": " +
                                     (c.Get("routes")->boolean ? "routes" : "does not route")))
          << c.Get("number")->text;
  }
}

}  // namespace

namespace {

using namespace pxiconftest;

// A profile that takes the PCI tree from sysfs: hw show lists the machine's tree, in the text
// and in the JSON alike.
TEST_F(PxiconfTest, HwShowListsTheTreeOfASysfsProfile) {
  std::string root = Init("pxie-embedded");
  const std::string sysfs = PXICONF_TEST_SAMPLES "/../tests/sysfs/two-chassis/sys";
  Ok(root, {"hw", "import-sysfs", "--sysfs", sysfs});
  std::string text = Ok(root, {"hw", "show"});
  EXPECT_TRUE(Contains(text, "PCI tree from sysfs (")) << text;
  EXPECT_FALSE(Contains(text, "one empty bus")) << text;
  // The key follows from the slot: device 1C, function 0 gives 1C times 8 plus 0, which is E0 in
  // hexadecimal.
  EXPECT_TRUE(Contains(text, "  1C.0 on bus 0  0000:00:1c.0  E0,null  ")) << text;
  jsoncheck::Value doc;
  std::string error;
  ASSERT_TRUE(jsoncheck::Reader(Ok(root, {"hw", "show", "--json"})).Read(&doc, &error)) << error;
  EXPECT_EQ(doc.Get("sysfs")->kind, jsoncheck::Value::kString);
  const auto& pci = doc.Get("pci")->items;
  // With an empty list the loop below would pass without checking anything.
  ASSERT_FALSE(pci.empty());
  for (const jsoncheck::Value& f : pci)
    EXPECT_TRUE(Contains(text, "  " + f.Get("key")->text + "  ")) << f.Get("key")->text;
  // The loop above only shows that each JSON entry is in the text. Counting " on bus ", which
  // stands once in a device's line, also catches devices that the text lists and the JSON lacks.
  size_t lines = 0;
  for (size_t at = text.find(" on bus "); at != std::string::npos;
       at = text.find(" on bus ", at + 1))
    ++lines;
  EXPECT_EQ(lines, pci.size());
}

}  // namespace
