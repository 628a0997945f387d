// pxiconf on a machine's PCI tree from sysfs: hw import-sysfs, then refresh and show, and
// lint --hardware, on the two-chassis fixture (tests/sysfs/two-chassis) and copies of it.
#include <string>
#include <vector>

#include "tools/pxiconf/pxiconf_fixture.h"

namespace pxiconftest {
namespace {

const std::string kFixture = std::string(PXICONF_TEST_SAMPLES) + "/../tests/sysfs/two-chassis";

// The lines of `text` from the one that is `first` up to the one before `end` (or the end).
std::string Section(const std::string& text, const std::string& first, const std::string& end) {
  size_t from = text.find(first);
  if (from == std::string::npos)
    return std::string();
  size_t to = text.find(end, from + first.size());
  return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

class SysfsPxiconf : public PxiconfTest {
 protected:
  // A root with the fixture's pxisys.ini and a copy of its sysfs, imported.
  std::string Root() {
    std::string root = Init("pxie-embedded");
    fs::copy_file(kFixture + "/pxisys.ini", root + "/c/Windows/pxisys.ini",
                  fs::copy_options::overwrite_existing);
    fs::copy(kFixture + "/sys", sys(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    return root;
  }
  std::string sys() const { return dir_ + "/sys"; }
  std::string Folder(const std::string& address) const {
    return fs::canonical(sys() + "/bus/pci/devices/" + address).string();
  }
  // A bridge plugged in below `parent`, with its link, as the kernel adds one.
  void PlugBridge(const std::string& parent, const std::string& address, int bus) {
    std::string folder = Folder(parent) + "/" + address;
    fs::create_directories(folder);
    for (const auto& [file, text] : std::vector<std::pair<std::string, std::string>>{
             {"vendor", "0x5e6f\n"},
             {"device", "0x7a10\n"},
             {"class", "0x060400\n"},
             {"secondary_bus_number", std::to_string(bus) + "\n"},
             {"subordinate_bus_number", std::to_string(bus) + "\n"}})
      std::ofstream(folder + "/" + file) << text;
    fs::create_symlink(fs::relative(folder, sys() + "/bus/pci/devices"),
                       sys() + "/bus/pci/devices/" + address);
  }
};

TEST_F(SysfsPxiconf, ImportThenRefreshShowsTheBridgeTreeWrittenByHand) {
  std::string root = Root();
  std::string out = Ok(root, {"hw", "import-sysfs", "--sysfs", sys()});
  EXPECT_TRUE(Contains(out, ": 19 functions, 11 bridges below the host bridge (bus 00)")) << out;
  EXPECT_TRUE(Contains(out, "  10,00,E0,null  \"Chassis 1 segment 1\"  0000:02:02.0")) << out;
  EXPECT_TRUE(Contains(out, "  note: 0000:03:00: a multi-function device (functions 0, 1)"));
  EXPECT_TRUE(Contains(out, "(the previous profile is kept as c/ko-rt/pxistack/hardware.ini.old)"));
  EXPECT_TRUE(fs::exists(root + "/c/ko-rt/pxistack/hardware.ini.old"));
  Ok(root, {"refresh"});
  std::string show = Ok(root, {"show"});
  EXPECT_EQ(Section(show, "  PCI bridges:\n", "  PCI functions of "),
            ReadAll(kFixture + "/bridges.txt"));
  // Each function with its identifiers and its slot of pxisys.ini.
  std::string slots = Section(show, "  PCI functions of ", "\n\n");
  for (const char* row : {
           "    E0,null                    1A2B&1F10  bridge to bus 1  -\n",
           "    00,00,00,E0,null           5E6F&2001                   chassis 1 slot 2\n",
           "    01,00,00,E0,null           5E6F&2001                   chassis 1 slot 2 (another "
           "function)\n",
           "    00,08,00,E0,null           5E6F&7A00  bridge to bus 5  chassis 1 slot 3\n",
           "    00,00,00,08,00,E0,null     3C5D&8725  bridge to bus 7  chassis 2 slot 1 (behind "
           "its "
           "device)\n",
           "    00,08,00,00,08,00,E0,null  5E6F&4001                   chassis 2 slot 3\n",
           "    FB,null                    1A2B&1F43                   -\n",
       })
    EXPECT_TRUE(Contains(slots, row)) << row << "in\n" << slots;
}

TEST_F(SysfsPxiconf, HotPluggedBridgesAppearAtTheNextRefresh) {
  std::string root = Root();
  Ok(root, {"hw", "import-sysfs", "--sysfs", sys()});
  Ok(root, {"refresh"});
  // A module with a bridge in chassis 1's empty slot 4.
  PlugBridge("0000:02:02.0", "0000:0a:00.0", 12);
  std::string out = Ok(root, {"refresh", "--brief"});
  EXPECT_TRUE(Contains(out, "+ bridge 00,10,00,E0,null")) << out;
  std::string show = Ok(root, {"show"});
  EXPECT_TRUE(Contains(show,
                       "    00,10,00,E0,null           5E6F&7A10  bridge to bus C  chassis "
                       "1 slot 4\n"))
      << show;
}

TEST_F(SysfsPxiconf, LintHardwareHoldsPxisysAgainstTheMachine) {
  std::string root = Root();
  Ok(root, {"hw", "import-sysfs", "--sysfs", sys()});
  Result r = Run({"--root", root, "lint", "--hardware"});
  EXPECT_EQ(r.exit, 0) << r.err;
  // Slot 4 of chassis 1 is empty; 06:02.0 serves no slot of pxisys.ini.
  for (const char* finding : {
           "c/Windows/pxisys.ini:30: warning: PCISlotPath of slot 4 of chassis 1 "
           "(00,10,00,E0,null) matches no bridge or device on this machine; the machine has the "
           "path down to 10,00,E0,null (0000:02:02.0): an empty slot, or a wrong last number\n"
           "PCISlotPath = 00,10,00,E0\n              ^\n",
           "c/Windows/pxisys.ini:46: warning: the bridge 10,00,00,08,00,E0,null (0000:06:02.0, "
           "3C5D&8725, bus 9) behind E0,null is named by no PCISlotPath (shown at the nearest slot "
           "path, of slot 1 of chassis 2)",
           "/bus/pci/devices: note: 0000:00:1f: a multi-function device (functions 0, 3)\n",
       })
    EXPECT_TRUE(Contains(r.out, finding)) << finding << "\nin\n" << r.out;
  // Root port 1D leads to no PXI system: not behind the controller's entry.
  EXPECT_FALSE(Contains(r.out, "the bridge E8,null")) << r.out;
  EXPECT_FALSE(Contains(r.out, "the bridge 10,00,E0,null")) << r.out;
  // Without --hardware, nothing of the machine.
  EXPECT_FALSE(Contains(Ok(root, {"lint"}), "on this machine"));
  // A path that leaves the tree at its first bridge, and a slot for 06:02.0.
  std::string text = ReadAll(root + "/c/Windows/pxisys.ini");
  text.replace(text.find("PCISlotPath = 00,00,00,E0"), 25, "PCISlotPath = 00,00,00,E8");
  text.replace(text.find("SlotList = 1,2,3\n"), 17, "SlotList = 1,2,3,4\n");
  text += "\n[Chassis2Slot4]\nPCISlotPath = 00,10,00,00,08,00,E0\n";
  std::ofstream(root + "/c/Windows/pxisys.ini") << text;
  r = Run({"--root", root, "lint", "--hardware", "--json"});
  EXPECT_TRUE(Contains(r.out, "matches no bridge or device on this machine\",")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\"hint\": \"the machine has the path down to 00,E8,null")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\"code\": \"slot-path-not-on-machine\"")) << r.out;
  // 02:00.0 lost the only path that named it; 06:02.0 has its slot now.
  EXPECT_TRUE(Contains(r.out, "\"message\": \"the bridge 00,00,E0,null (0000:02:00.0, ")) << r.out;
  EXPECT_FALSE(Contains(r.out, "the bridge 10,00,00,08,00,E0,null")) << r.out;
}

TEST_F(SysfsPxiconf, ImportRefusals) {
  std::string root = Root();
  struct {
    std::vector<std::string> args;
    const char* error;
  } const cases[] = {
      {{"hw", "import-sysfs", "--sysfs", "nowhere"}, "/nowhere/bus/pci/devices: cannot be listed"},
      {{"hw", "show", "--sysfs", "/sys"}, "--sysfs belongs to hw import-sysfs, not to hw show"},
      {{"hw", "import-sysfs", "more"}, "too many arguments: more"},
      {{"hw", "import-sysfs", "--sysfs", ""}, "--sysfs needs a folder"},
      {{"hw", "import-sysfs", "--json"}, "--json belongs to hw show, not to hw import-sysfs"},
      {{"hw", "import-sysfs", "--pxi", "X"},
       "--pxi belongs to hw add-bridge, not to hw import-sysfs"},
  };
  std::string before = ReadAll(root + "/c/ko-rt/pxistack/hardware.ini");
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--root", root};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = Run(args);
    EXPECT_EQ(r.exit, 2) << c.error;
    EXPECT_TRUE(Contains(r.err, c.error)) << r.err;
  }
  EXPECT_EQ(ReadAll(root + "/c/ko-rt/pxistack/hardware.ini"), before);
}

}  // namespace
}  // namespace pxiconftest
