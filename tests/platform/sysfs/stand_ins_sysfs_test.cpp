// The resource manager and configuration API stand-ins with a profile whose PCI tree comes from
// sysfs: the description string of the machine, read again at every call, and the PXI bridges
// that the profile names and that are on the machine at Initialize and ReenumerateSystem.
#include <cstring>
#include <string>
#include <vector>

#include "platform/pxistack/pxistack_fixture.h"
#include "platform/sysfs/sysfs_copy.h"

namespace {

using sysfstest::kDescription;
using sysfstest::SysfsCopy;

using tGet = int32_t(__stdcall*)(char** text);
using tDestroy = void(__stdcall*)(char* text);
using tInitialize = int32_t (*)(uint32_t*);
using tSession = int32_t (*)(uint32_t);
using tGetList = int32_t (*)(uint32_t, uint32_t, uint32_t*, uint32_t*);
using tGetAttribute = int32_t (*)(uint32_t, uint32_t, uint32_t, void*, uint32_t*);
using tGetChassis = int32_t (*)(uint32_t, uint32_t, uint32_t*);

// Drives kopxirmu.dll and kopxicfgapi.dll with a profile that points them at a scratch sysfs tree,
// then changes the tree while they are loaded. The description string has to follow such a change
// at the next call, the component list after ReenumerateSystem. UseSysfs() must come before the
// helpers that load a library and call it, and Open() before Bridges() and Text(), which use the
// handle it loads and the session it returns. What the libraries read or left out is checked in
// the journal.
class SysfsStandIns : public PxiStackTest {
 protected:
  void TearDown() override {
    // A test may load one library and not the other, so each handle is checked.
    for (HMODULE m : {rmu_, cfg_})
      if (m)
        FreeLibrary(m);
    PxiStackTest::TearDown();
  }
  void UseSysfs(const std::string& more = std::string()) {
    // The extra text follows the keys of [Pci], so it has to begin with a section header of its
    // own or its keys would land in that section.
    UseProfile("[Pci]\nSource = sysfs\nSysfsRoot = " + sys_.root() + "\n" + more);
  }
  std::string Description() {
    if (!rmu_)
      rmu_ = LoadLibraryA("kopxirmu.dll");
    char* text = nullptr;
    EXPECT_EQ(ProcAs<tGet>(rmu_, "_PxiSysInfoGetExtendedSystemDescriptionString@4")(&text), 0);
    std::string copy = text ? text : "(null)";
    ProcAs<tDestroy>(rmu_, "_PxiSysInfoDestroySystemDescriptionString@4")(text);
    return copy;
  }
  uint32_t Open() {
    if (!cfg_)
      cfg_ = LoadLibraryA("kopxicfgapi.dll");
    uint32_t session = 0;
    EXPECT_EQ(ProcAs<tInitialize>(cfg_, "KoPxiCfgApi_Initialize")(&session), 0);
    return session;
  }
  std::vector<uint32_t> Bridges(uint32_t session) {
    uint32_t buffer[16] = {};
    // Goes in as the capacity of the buffer and comes back as the number of components. The 8 in
    // the call picks the list that the profile sets under [Components 8].
    uint32_t count = 16;
    EXPECT_EQ(ProcAs<tGetList>(cfg_, "KoPxiCfgApi_GetComponentList")(session, 8, buffer, &count),
              0);
    return std::vector<uint32_t>(buffer, buffer + count);
  }
  std::string Text(uint32_t session, uint32_t component, uint32_t attribute) {
    char buffer[64] = {};
    // Tells the call how many bytes it may write. The buffer starts zeroed, so a shorter text is
    // terminated in any case.
    uint32_t size = sizeof buffer;
    EXPECT_EQ(ProcAs<tGetAttribute>(cfg_, "KoPxiCfgApi_GetAttribute")(session, component, attribute,
                                                                      buffer, &size),
              0);
    return buffer;
  }

  // As a member it outlives TearDown, so the tree is still there while the libraries are released.
  SysfsCopy sys_;
  HMODULE rmu_ = nullptr, cfg_ = nullptr;
};

TEST_F(SysfsStandIns, DescriptionStringIsTheMachinesAtEveryCall) {
  UseSysfs();
  EXPECT_EQ(Description(), kDescription);
  // The resource manager says what it read besides the string.
  std::vector<std::string> journal = Journal();
  // Two lines about sysfs, then the get and destroy calls made by Description().
  ASSERT_EQ(journal.size(), 4u);
  EXPECT_EQ(journal[0], "sysfs: 0000:00:1f: a multi-function device (functions 0, 3)");
  EXPECT_EQ(journal[1], "sysfs: 0000:03:00: a multi-function device (functions 0, 1)");
  // A module plugged into chassis 1's slot 4 is there at the next call.
  sys_.AddFunction(sys_.Folder("0000:02:02.0"), "0000:0a:00.0");
  std::string plugged = kDescription;
  // Bus 0A, written bA, is the empty bus behind that slot. The identifiers are the ones
  // AddFunction writes by default. The replacement covers the five characters of "bA=()".
  plugged.replace(plugged.find("bA=()"), 5, "bA=(d0=[f0={5E6F&9001}])");
  EXPECT_EQ(Description(), plugged);
}

TEST_F(SysfsStandIns, AVerbatimStringStillWins) {
  UseSysfs("[ResourceManager]\nDescriptionString = b0=(d1=[f0={1&2}])\n");
  // The profile names sysfs as the source as well, but the given string replaces the tree.
  EXPECT_EQ(Description(), "b0=(d1=[f0={1&2}])");
}

TEST_F(SysfsStandIns, NamedPxiBridgesOnTheMachineAreComponents) {
  UseSysfs(
      "[Components 8]\nList = 200\n[Component 200]\n257 = \"Own\"\n"
      "[Pxi Bridges]\n"
      "10,00,E0,null = Chassis 1 segment 1\n"
      "08,08,00,00,08,00,E0,null = Gone\n"
      "00,00,00,E0 = Not a bridge\n"
      "08,00,00,08,00,E0 = Chassis 2 segment 1\n");
  uint32_t session = Open();
  // Numbered by their place in [Pxi Bridges], two numbers each, whether on the machine or not.
  EXPECT_EQ(Bridges(session), (std::vector<uint32_t>{200, 800, 806}));
  EXPECT_EQ(Text(session, 800, 257), "Chassis 1 segment 1");
  EXPECT_EQ(Text(session, 800, 261), "10,00,E0,null");
  EXPECT_EQ(Text(session, 806, 257), "Chassis 2 segment 1");
  uint32_t chassis = 0;
  EXPECT_EQ(ProcAs<tGetChassis>(cfg_, "KoPxiCfgApi_GetContainingChassis")(session, 806, &chassis),
            0);
  // The second number of each pair is the chassis of the bridge: 806 + 1 = 807.
  EXPECT_EQ(chassis, 807u);
  // The profile gives this path without the closing null; it is reported in the canonical form
  // that has it.
  EXPECT_EQ(Text(session, chassis, 261), "08,00,00,08,00,E0,null");
  for (uint32_t attribute : {264u, 272u, 273u}) {
    // 7 is neither of the expected values, so both the 0 and the 1 must have been written by the
    // call.
    uint32_t value = 7, size = 4;
    EXPECT_EQ(ProcAs<tGetAttribute>(cfg_, "KoPxiCfgApi_GetAttribute")(session, 800, attribute,
                                                                      &value, &size),
              0);
    EXPECT_EQ(value, attribute == 272 ? 1u : 0u) << attribute;
  }
  std::vector<std::string> journal = Journal();
  // The messages come in the order of the profile's entries. Later entries of the journal are not
  // looked at here.
  EXPECT_EQ(std::vector<std::string>(journal.begin(), journal.begin() + 2),
            (std::vector<std::string>{
                "sysfs: the PXI bridge 08,08,00,00,08,00,E0,null (\"Gone\") is not on this "
                "machine: not reported",
                "sysfs: the PXI bridge 00,00,00,E0 (\"Not a bridge\") is no bridge on this "
                "machine: not reported",
            }));
  // A chassis connected later: its bridge is a component after the next re-enumeration.
  sys_.AddFunction(sys_.Folder("0000:06:01.0"), "0000:08:01.0", "0x3c5d\n", "0x060400\n");
  // AddFunction writes a bridge class but no bus numbers, so they are added by hand. They are
  // decimal: 12 is bus 0C.
  SysfsCopy::Write(sys_.Folder("0000:08:01.0") + "/secondary_bus_number", "12\n");
  SysfsCopy::Write(sys_.Folder("0000:08:01.0") + "/subordinate_bus_number", "12\n");
  EXPECT_EQ(ProcAs<tSession>(cfg_, "KoPxiCfgApi_ReenumerateSystem")(session), 0);
  // 802 was kept free for this bridge, so it fits in and 806 still means the same one.
  EXPECT_EQ(Bridges(session), (std::vector<uint32_t>{200, 800, 802, 806}));
  EXPECT_EQ(Text(session, 802, 257), "Gone");
}

}  // namespace
