// What pxiconf reports is the state after the command: the edits' net effect, the changes of the
// whole command, and a `show` that people can read.
#include "tools/pxiconf/pxiconf_fixture.h"

namespace {

using namespace pxiconftest;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The numbers of the chassis lines of `show` ("  chassis 3: ..."), in their order; -1 for "?".
std::vector<int> ChassisOrder(const std::string& shown) {
  std::vector<int> numbers;
  for (const std::string& line : Lines(shown)) {
    if (line.rfind("  chassis ", 0) != 0)
      continue;
    numbers.push_back(line[10] == '?' ? -1 : std::atoi(line.c_str() + 10));
  }
  return numbers;
}

TEST_F(PxiconfTest, ShowListsChassisInNumberOrderInAlignedColumnsWithoutTrailingBlanks) {
  for (const std::string& sample : Samples()) {
    SCOPED_TRACE(sample);
    std::string root = Init(sample);
    Ok(root, {"refresh"});
    std::string shown = Ok(root, {"show"});
    std::vector<int> order = ChassisOrder(shown);
    ASSERT_FALSE(order.empty()) << shown;
    for (size_t i = 1; i < order.size(); ++i) {
      if (order[i] != -1) {
        EXPECT_TRUE(order[i - 1] != -1 && order[i - 1] < order[i]) << shown;
      }
    }
    // The mixed sample: the numbered chassis first, then the two the expert found no number
    // for; one that the user numbers keeps its place in the database's list, not in the listing.
    if (sample == "mixed") {
      EXPECT_EQ(order, (std::vector<int>{1, 2, -1, -1})) << shown;
      Ok(root, {"set", "@null", "number", "9"});
      shown = Ok(root, {"show"});
      EXPECT_EQ(ChassisOrder(shown), (std::vector<int>{1, 2, 9, -1})) << shown;
      Ok(root, {"set", "@00,D8,null", "number", "5"});
      shown = Ok(root, {"show"});
      EXPECT_EQ(ChassisOrder(shown), (std::vector<int>{1, 2, 5, 9})) << shown;
    }
    bool inSlots = false;
    size_t linksColumn = std::string::npos;
    for (const std::string& line : Lines(shown)) {
      EXPECT_TRUE(line.empty() || line.back() != ' ') << "[" << line << "]";
      EXPECT_FALSE(Contains(line, "4294967295")) << line;
      if (line == "    slots:") {
        inSlots = true;
        linksColumn = std::string::npos;
        continue;
      }
      if (inSlots && line.rfind("      ", 0) == 0 &&
          std::isdigit(static_cast<unsigned char>(line[6]))) {
        size_t at = line.find("links ");
        ASSERT_NE(at, std::string::npos) << line;
        if (linksColumn == std::string::npos)
          linksColumn = at;
        EXPECT_EQ(at, linksColumn) << line;
      } else {
        inSlots = false;
      }
    }
  }
}

TEST_F(PxiconfTest, TheHostsNoValueReadsNone) {
  // A chassis's bridge gone from the hardware: the expert inserts a bridge without bus numbers.
  std::string root = Init("large");
  Ok(root, {"refresh"});
  Ok(root, {"hw", "remove-bridge", "08,E0,null"});
  std::string refreshed = Ok(root, {"refresh"});
  EXPECT_TRUE(Contains(refreshed, "    secondary bus: 3 -> none\n")) << refreshed;
  std::string shown = Ok(root, {"show"});
  EXPECT_TRUE(Contains(shown, "08,E0,null  \"Bridge created by insertBridge\"  bus none  flags"))
      << shown;
  EXPECT_FALSE(Contains(shown + refreshed, "4294967295"));

  root = Init("mixed");
  Ok(root, {"refresh"});
  std::string set = Ok(root, {"set", "@null", "number", "9"});
  EXPECT_TRUE(Contains(set, "edit: chassis ? (null) number: none -> 9\n")) << set;
  std::string route = Init("pxie-embedded");
  Ok(route, {"refresh"});
  std::string routed = Ok(route, {"route", "1", "3", "2"});
  EXPECT_TRUE(Contains(routed, "line 3 to first bus: not driven -> driven\n")) << routed;
}

// A Model edit makes the expert delete the chassis's trigger buses and bridges: the routes and
// static reservations in them go too. pxiconf refuses that without --force, and with it reports
// what the expert put back and what was lost.
TEST_F(PxiconfTest, AnEditThatWipesRoutesNeedsForceAndReportsItsNetEffect) {
  std::string root = Init("pxie-embedded");
  Ok(root, {"refresh"});
  Ok(root, {"route", "1", "3", "2"});
  Ok(root, {"reserve", "1", "1", "5", "static"});
  std::string identBefore = Ok(root, {"ident"});

  Result r = Run({"--root", root, "set", "1", "model", "KX-9999"});
  EXPECT_EQ(r.exit, 1) << r.out << r.err;
  EXPECT_TRUE(Contains(r.err,
                       "changing the model of chassis 1 removes its trigger buses and trigger "
                       "bridges, and with them the route of PXI_Trig3 from bus 2, the static "
                       "reservation of PXI_Trig5 on bus 1\n"))
      << r.err;
  EXPECT_TRUE(Contains(r.err, "--force")) << r.err;
  std::string shown = Ok(root, {"show"});
  EXPECT_TRUE(Contains(shown, "routed from    - - - 2 - - - -\n")) << shown;
  EXPECT_EQ(Ok(root, {"ident"}), identBefore);

  r = Run({"--root", root, "set", "1", "vendor", "Other Vendor", "--force"});
  // pxiesys.ini decides the chassis's vendor: the expert writes it back at once.
  EXPECT_EQ(r.exit, 1) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "the expert put back chassis 1 vendor: \"Kestrel Instruments\"\n"))
      << r.out;
  EXPECT_TRUE(Contains(r.out,
                       "removed with the trigger buses and bridges of chassis 1: the route of "
                       "PXI_Trig3 from bus 2, the static reservation of PXI_Trig5 on bus 1\n"))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "nothing of the edit stays\n")) << r.out;
  shown = Ok(root, {"show"});
  EXPECT_TRUE(Contains(shown, "routed from    - - - - - - - -\n")) << shown;
  EXPECT_TRUE(Contains(shown, "chassis 1: KX-1090e (Kestrel Instruments)")) << shown;
  EXPECT_FALSE(Contains(Ok(root, {"ident"}), "\"static\"")) << "the reservation was lost";

  // Without routes or reservations there is nothing to lose and no --force to give.
  r = Run({"--root", root, "set", "1", "model", "KX-9999"});
  EXPECT_EQ(r.exit, 1) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "the expert put back chassis 1 model: \"KX-1090e\"\n")) << r.out;
}

// The serial number of a chassis that pxiesys.ini describes stays until the next refresh, which
// writes the file's back; the edit that follows shows that refresh's change of pxiident.ini.
TEST_F(PxiconfTest, EditsReportTheWholeCommandFromItsStart) {
  std::string root = Init("pxie-embedded");
  Ok(root, {"refresh"});
  std::string set = Ok(root, {"set", "1", "serial", "SN-42"});
  EXPECT_TRUE(Contains(set,
                       "note: pxiesys.ini describes chassis 1: the next refresh sets its serial "
                       "number back to \"0A1B2C3D\""))
      << set;
  EXPECT_TRUE(Contains(Ok(root, {"ident"}), "SerialNumber = \"SN-42\"")) << "the edit stays";

  std::string route = Ok(root, {"route", "1", "3", "2"});
  EXPECT_TRUE(Contains(route, "refreshed first: 0 added, 0 removed, 1 changed")) << route;
  EXPECT_TRUE(Contains(route, "    serial number: \"SN-42\" -> \"0A1B2C3D\"\n")) << route;
  EXPECT_TRUE(Contains(route, "- SerialNumber = \"SN-42\"\n+ SerialNumber = \"0A1B2C3D\"\n"))
      << route;
  EXPECT_TRUE(Contains(route, "+ PXI_Trig3 = \"TriggerBus2\"\n")) << route;

  Ok(root, {"set", "1", "serial", "SN-43"});
  std::string sent = Ok(root, {"send", "PXI Provider 2.4", "TranslateZvsToPxiIdent"});
  EXPECT_TRUE(Contains(sent, "- SerialNumber = \"SN-43\"\n+ SerialNumber = \"0A1B2C3D\"\n"))
      << sent;
}

}  // namespace

namespace {

using namespace pxiconftest;

// --quiet: the work is done and stored, the exit status tells how it went, the output is gone;
// errors and warnings still reach standard error.
TEST_F(PxiconfTest, QuietPrintsNothingButErrors) {
  std::string root = dir_ + "/root";
  Result init = Run({"-q", "init", root, "--sample", "pxie-embedded"});
  EXPECT_EQ(init.exit, 0) << init.err;
  EXPECT_EQ(init.out, "");
  Result refresh = Run({"--root", root, "refresh", "--quiet"});
  EXPECT_EQ(refresh.exit, 0) << refresh.err;
  EXPECT_EQ(refresh.out + refresh.err, "");
  EXPECT_TRUE(Contains(Ok(root, {"show"}), "chassis 1: KX-1090e")) << "the refresh was stored";
  Result refused = Run({"-q", "--root", root, "set", "1", "number", "300"});
  EXPECT_EQ(refused.exit, 1);
  EXPECT_EQ(refused.out, "");
  Result failed = Run({"--root", root, "-q", "set", "9", "serial", "X"});
  EXPECT_EQ(failed.exit, 2);
  EXPECT_EQ(failed.out, "");
  EXPECT_TRUE(Contains(failed.err, "error: there is no chassis 9")) << failed.err;
}

}  // namespace
