// The sysfs reader of the PXI stand-ins: the two-chassis fixture as written by hand, and copies
// of it broken in one place each, where the reader must say what it left out or filled in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/sysfs_pci.h"
#include "platform/sysfs/sysfs_copy.h"

namespace {

namespace fs = std::filesystem;
using kopxistack::ReadSysfsPci;
using kopxistack::SysfsDescriptionString;
using kopxistack::SysfsPci;
using sysfstest::kDescription;
using sysfstest::kFixture;
using sysfstest::SysfsCopy;

// Reads a sysfs tree with ReadSysfsPci and checks two results: the description string made from it
// and the messages about what was left out or filled in. The intact fixture is compared as a
// whole, while each broken case alters its own scratch copy and states how the string differs from
// the fixture's. HasMessage looks for one exact message and Messages lists them all when a check
// fails. The last tests cover a missing tree and the normal form of slot path keys.
bool HasMessage(const SysfsPci& pci, const std::string& text) {
  return std::any_of(pci.messages.begin(), pci.messages.end(),
                     [&](const std::string& m) { return m == text; });
}

// Used as failure text, one indented line for each message, so a slightly different wording is
// easy to spot.
std::string Messages(const SysfsPci& pci) {
  std::string out;
  for (const std::string& m : pci.messages)
    out += "  " + m + "\n";
  return out;
}

TEST(SysfsReader, ReadsTheTwoChassisFixtureAsWrittenByHand) {
  // The root ends in a slash here and has none in the other tests; both forms must work.
  SysfsPci pci = ReadSysfsPci(kFixture + "/sys/");
  EXPECT_EQ(SysfsDescriptionString(pci), kDescription);
  // Compares the complete list, so one message too many fails as well.
  EXPECT_EQ(pci.messages, (std::vector<std::string>{
                              "0000:00:1f: a multi-function device (functions 0, 3)",
                              "0000:03:00: a multi-function device (functions 0, 1)",
                          }));
  // Slot path keys and depths of the deepest bridges: chassis 2's switch behind the link.
  struct {
    // One byte for each step from the function up to the root bus, holding the device number times
    // 8 in these rows: device 1C gives E0, device 2 gives 10. The last row also checks that lower
    // case and a missing null are accepted.
    const char* key;
    const char* address;
    // The number of bridges above the function, one less than the bytes in its key: E0 alone has
    // 0, a key of seven bytes has 6.
    int depth;
    // The bus behind the function, or 0 where none is expected.
    uint32_t secondary;
  } const expected[] = {
      {"E0,null", "0000:00:1c.0", 0, 1},
      {"00,08,00,E0", "0000:04:00.0", 3, 5},
      {"10,00,00,08,00,E0,null", "0000:06:02.0", 5, 9},
      {"00,08,00,00,08,00,e0", "0000:08:00.0", 6, 0},
  };
  for (const auto& e : expected) {
    const kopxistack::SysfsFunction* f = pci.Find(e.key);
    // The lines below dereference f, so a missing function must end the test here.
    ASSERT_NE(f, nullptr) << e.key;
    EXPECT_EQ(f->address, e.address);
    EXPECT_EQ(f->depth, e.depth) << e.key;
    EXPECT_EQ(f->secondary, e.secondary) << e.key;
  }
  // 18 would be device 3 on the bus behind 0000:00:1c.0's next bridge, and the fixture has no
  // function there.
  EXPECT_EQ(pci.Find("18,00,E0,null"), nullptr);
}

// One way to damage the fixture and what the reader must make of it. A case with empty `from`
// still checks the string: it must equal the fixture's.
struct BrokenCase {
  const char* name;
  // Gets the scratch copy before the reader sees it, so it may remove, rewrite or add anything
  // below its root.
  std::function<void(SysfsCopy&)> breakIt;
  std::vector<std::string> messages;  // each among the reader's messages
  // The description string: the fixture's with `from` replaced by `to` (both empty: unchanged).
  std::string from, to;
};

class BrokenSysfs : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenSysfs, SaysWhatItLeftOutOrFilledIn) {
  // Each case has a new copy, so no damage carries over to the next one and the fixture stays as
  // it is.
  SysfsCopy copy;
  GetParam().breakIt(copy);
  SysfsPci pci = ReadSysfsPci(copy.root());
  // Each expected message must be present, but others may be too, such as the fixture's own two
  // about multi-function devices. An empty list therefore does not demand silence.
  for (const std::string& m : GetParam().messages)
    EXPECT_TRUE(HasMessage(pci, m)) << "missing: " << m << "\namong:\n" << Messages(pci);
  std::string expected = kDescription;
  if (!GetParam().from.empty()) {
    // The first match is the one replaced, so `from` has to be long enough to hit the intended
    // place.
    size_t at = expected.find(GetParam().from);
    // Stops when the fixture no longer contains the text; replace() would throw for npos.
    ASSERT_NE(at, std::string::npos) << GetParam().from;
    expected.replace(at, GetParam().from.size(), GetParam().to);
  }
  EXPECT_EQ(SysfsDescriptionString(pci), expected);
}

// In the description string its bus is the empty bA=(), which the cases using this port change or
// remove.
const std::string kSlot4Port = "0000:02:02.0";  // a downstream port with nothing behind it

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenSysfs,
    ::testing::Values(
        BrokenCase{"MissingVendor",
                   [](SysfsCopy& c) { fs::remove(c.Folder("0000:03:00.1") + "/vendor"); },
                   {"0000:03:00.1: vendor missing",
                    "0000:03:00.1: its identifiers are written as FFFF&2001"},
                   "f1={5E6F&2001;",
                   "f1={FFFF&2001;"},
        BrokenCase{"DeviceIsAFolder",
                   [](SysfsCopy& c) {
                     // The file has to go before a folder can take its name. The entry then exists
                     // but cannot be read as a number, so the device identifier becomes FFFF and
                     // the vendor stays.
                     fs::remove(c.Folder("0000:07:00.0") + "/device");
                     fs::create_directory(c.Folder("0000:07:00.0") + "/device");
                   },
                   {"0000:07:00.0: device not a file"},
                   "{5E6F&3001;",
                   "{5E6F&FFFF;"},
        BrokenCase{"VendorNotANumber",
                   [](SysfsCopy& c) {
                     // The prefix is right but no hexadecimal digits follow, so the whole vendor
                     // is given up.
                     SysfsCopy::Write(c.Folder("0000:08:00.0") + "/vendor", "0xvendor\n");
                   },
                   {"0000:08:00.0: vendor does not read as a 16-bit number"},
                   "{5E6F&4001;",
                   "{FFFF&4001;"},
        // A bridge without bus numbers takes the bus of what is behind it.
        BrokenCase{
            "NoSecondaryBusNumber",
            [](SysfsCopy& c) { fs::remove(c.Folder("0000:02:00.0") + "/secondary_bus_number"); },
            {"0000:02:00.0: a bridge without secondary bus number: bus 03 taken from the "
             "functions behind it"},
            "",
            ""},
        BrokenCase{"NoSecondaryBusNumberNothingBehind",
                   [](SysfsCopy& c) {
                     // With both numbers gone and no function behind the port, nothing is left to
                     // tell its bus. It loses the ":bA=()" part and keeps its identifiers.
                     fs::remove(c.Folder(kSlot4Port) + "/secondary_bus_number");
                     fs::remove(c.Folder(kSlot4Port) + "/subordinate_bus_number");
                   },
                   {"0000:02:02.0: a bridge without secondary bus number and nothing behind it: "
                    "written as a plain function"},
                   "d2=[f0={3C5D&8724:bA=()}]",
                   "d2=[f0={3C5D&8724}]"},
        BrokenCase{"SecondaryBusZero",
                   [](SysfsCopy& c) {
                     // The file exists and reads as a number, but 0 is the root bus and cannot lie
                     // behind this port. The string is the same as with the files removed; the
                     // message differs.
                     SysfsCopy::Write(c.Folder(kSlot4Port) + "/secondary_bus_number", "0\n");
                   },
                   {"0000:02:02.0: a bridge without a bus behind it (secondary bus 0) and "
                    "nothing behind it: written as a plain function"},
                   "d2=[f0={3C5D&8724:bA=()}]",
                   "d2=[f0={3C5D&8724}]"},
        // Older kernels: the bus numbers from the bridge's config space header.
        BrokenCase{"BusNumbersFromConfig",
                   [](SysfsCopy& c) {
                     // The subordinate number stays, so this one missing file is enough to send
                     // the reader to the config space.
                     fs::remove(c.Folder(kSlot4Port) + "/secondary_bus_number");
                     // 64 bytes is the length of the standard PCI configuration header, which
                     // holds all the fields set below.
                     std::string config(64, '\0');
                     // Header type 1 marks a PCI-to-PCI bridge, the layout in which the next two
                     // offsets hold bus numbers.
                     config[0x0E] = 1;
                     // The secondary bus. 0C differs from the fixture's 0A, so bC=() in the string
                     // proves that the number came from here.
                     config[0x19] = 0x0C;
                     // The subordinate bus, equal to the secondary one since no further bus lies
                     // behind the port.
                     config[0x1A] = 0x0C;
                     SysfsCopy::Write(c.Folder(kSlot4Port) + "/config", config);
                   },
                   {},
                   "bA=()",
                   "bC=()"},
        BrokenCase{"NoClassButBusNumbers",
                   [](SysfsCopy& c) { fs::remove(c.Folder("0000:01:00.0") + "/class"); },
                   {"0000:01:00.0: class missing: taken as a bridge only when it has bus numbers"},
                   "",
                   ""},
        BrokenCase{"OtherDomain",
                   [](SysfsCopy& c) {
                     // A root bus has a folder named after its domain and bus. AddFunction puts
                     // the function folders below it and links them in the device list.
                     fs::create_directories(c.root() + "/devices/pci0001:00");
                     c.AddFunction(c.root() + "/devices/pci0001:00", "0001:00:00.0");
                     // Two functions, so the message has to count them and use the plural;
                     // SecondRootBus covers the singular.
                     c.AddFunction(c.root() + "/devices/pci0001:00", "0001:00:01.0");
                   },
                   {"domain 0001: 2 functions left out: the description string describes domain "
                    "0000 alone"},
                   "",
                   ""},
        BrokenCase{"SecondRootBus",
                   [](SysfsCopy& c) {
                     // Same domain but a second root bus. The string begins with a single root, so
                     // there is no place for this function.
                     fs::create_directories(c.root() + "/devices/pci0000:80");
                     c.AddFunction(c.root() + "/devices/pci0000:80", "0000:80:00.0");
                   },
                   {"root bus 80 of domain 0000: 1 function left out: the description string "
                    "has one root bus (00)"},
                   "",
                   ""},
        BrokenCase{"LinkCycle",
                   [](SysfsCopy& c) {
                     // The two links name each other, so following either never reaches a folder.
                     // Both are reported, each with the system's own error text.
                     fs::create_symlink("0000:0c:00.1", c.Link("0000:0c:00.0"));
                     fs::create_symlink("0000:0c:00.0", c.Link("0000:0c:00.1"));
                   },
                   {"0000:0c:00.0: its link leads nowhere (Too many levels of symbolic links): "
                    "left out",
                    "0000:0c:00.1: its link leads nowhere (Too many levels of symbolic links): "
                    "left out"},
                   "",
                   ""},
        BrokenCase{"DanglingLink",
                   [](SysfsCopy& c) {
                     // The target is relative to the folder of the links: three steps up is the
                     // root of the copy. Nothing exists there under that name, which gives a
                     // different error text than the cycle.
                     fs::create_symlink("../../../devices/pci0000:00/gone", c.Link("0000:00:02.0"));
                   },
                   {"0000:00:02.0: its link leads nowhere (No such file or directory): left out"},
                   "",
                   ""},
        BrokenCase{"NotAnAddress",
                   [](SysfsCopy& c) {
                     // The link leads to a real folder, so the name alone is at fault: g is no
                     // hexadecimal digit.
                     fs::create_symlink("../../../devices/pci0000:00", c.Link("0000:00:2g.0"));
                   },
                   {"0000:00:2g.0: not a PCI address (domain:bus:device.function): left out"},
                   "",
                   ""},
        BrokenCase{"LinkToAnotherFunction",
                   [](SysfsCopy& c) {
                     // The function's own folder stays in place, but the link now leads to another
                     // function. The name and the folder disagree, so the entry is dropped and bus
                     // 0B is left empty.
                     fs::remove(c.Link("0000:0b:00.0"));
                     fs::create_symlink(
                         fs::relative(c.Folder("0000:03:00.0"), c.root() + "/bus/pci/devices"),
                         c.Link("0000:0b:00.0"));
                   },
                   {"0000:0b:00.0: its link leads to the folder of 0000:03:00.0: left out"},
                   "bB=(d0=[f0={1A2B&1F50;1A2B&0050}])",
                   "bB=()"},
        BrokenCase{"BehindAPlainFunction",
                   [](SysfsCopy& c) {
                     // A plain function has no bus behind it, so whatever lies in its folder has
                     // no place in the string.
                     c.AddFunction(c.Folder("0000:03:00.0"), "0000:0c:00.0");
                     // Put below the function just added, to check that the message for the upper
                     // one counts it: "1 function behind it".
                     c.AddFunction(c.Folder("0000:03:00.0") + "/0000:0c:00.0", "0000:0d:00.0");
                   },
                   {"0000:0c:00.0: lies behind 0000:03:00.0, which is no bridge: left out with 1 "
                    "function behind it"},
                   "",
                   ""},
        BrokenCase{"ParentNotListed",
                   [](SysfsCopy& c) {
                     // The folder is created without a link in the device list, so 0000:00:1e.0 is
                     // a name on the path but no listed function.
                     fs::create_directories(c.root() + "/devices/pci0000:00/0000:00:1e.0");
                     // Given a bridge class so that the function below it is refused because its
                     // parent is left out, not because the parent is no bridge.
                     c.AddFunction(c.root() + "/devices/pci0000:00/0000:00:1e.0", "0000:0e:00.0",
                                   "0x5e6f\n", "0x060400\n");
                     // Its own parent is listed, yet it has to go as well, with a message naming
                     // that parent.
                     c.AddFunction(c.Folder("0000:0e:00.0"), "0000:0f:00.0");
                   },
                   {"0000:0e:00.0: lies in the folder 0000:00:1e.0, which is no PCI function "
                    "listed here nor a root bus: left out",
                    "0000:0f:00.0: lies below 0000:0e:00.0, which is left out: left out"},
                   "",
                   ""},
        // A folder named like a listed function that is not where that function's link leads.
        BrokenCase{"ParentElsewhere",
                   [](SysfsCopy& c) {
                     // The listed 0000:00:1e.0 lies below 0000:03:00.0.
                     c.AddFunction(c.Folder("0000:03:00.0"), "0000:00:1e.0");
                     // A second folder with the same name, directly below the root bus and without
                     // a link.
                     fs::create_directories(c.root() + "/devices/pci0000:00/0000:00:1e.0");
                     // Lies in the second folder. Going by the folder name alone would hang it
                     // below the listed function in the other place, so the paths have to be
                     // compared. It is not counted behind the listed one, hence "0 functions"
                     // there.
                     c.AddFunction(c.root() + "/devices/pci0000:00/0000:00:1e.0", "0000:0e:00.0");
                   },
                   {"0000:0e:00.0: lies in the folder 0000:00:1e.0, which is not where the link "
                    "of 0000:00:1e.0 leads: left out",
                    "0000:00:1e.0: lies behind 0000:03:00.0, which is no bridge: left out with 0 "
                    "functions behind it"},
                   "",
                   ""},
        // Hot-plugged below the empty downstream port: there at the next read.
        BrokenCase{"HotPlugged",
                   [](SysfsCopy& c) { c.AddFunction(c.Folder(kSlot4Port), "0000:0a:00.0"); },
                   {},
                   "bA=()",
                   "bA=(d0=[f0={5E6F&9001}])"},
        BrokenCase{"NoSysfs",
                   [](SysfsCopy& c) { fs::remove_all(c.root() + "/bus"); },
                   {},
                   kDescription,
                   "b0=()"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

TEST(SysfsReader, NoSysfsAtAllIsTheHostBridgeAloneWithTheReason) {
  // The path must not exist. Unlike the NoSysfs case, this test also fixes the flag and the
  // complete message.
  SysfsPci pci = ReadSysfsPci("/nonexistent/sysfs");
  // Tells a tree that could not be listed from one without functions; the string alone would not.
  EXPECT_FALSE(pci.listed);
  EXPECT_EQ(SysfsDescriptionString(pci), "b0=()");
  EXPECT_EQ(pci.messages, (std::vector<std::string>{
                              "/nonexistent/sysfs/bus/pci/devices: cannot be listed (No such "
                              "file or directory): the PCI tree is the host bridge alone"}));
}

TEST(SysfsReader, CanonicalSlotPathKeys) {
  struct {
    const char* text;
    // An empty key means the text was refused, which differs from "null", the key of an empty
    // path.
    const char* key;
  } const cases[] = {
      {"8,e0", "08,E0,null"},
      {"08,E0,null", "08,E0,null"},
      {"null", "null"},
      {"", "null"},
      {"08,E0,", "08,E0,null"},
      {"108,E0", ""},
      {"x,E0", ""},
      {"08,,E0", ""},
  };
  // Single digits are widened, so 8,e0 becomes 08,E0,null. A comma at the end is accepted, but an
  // empty part in the middle is not, nor is 108, which is more than a byte.
  for (const auto& c : cases)
    EXPECT_EQ(kopxistack::CanonicalSlotPathKey(c.text), c.key) << c.text;
}

}  // namespace
