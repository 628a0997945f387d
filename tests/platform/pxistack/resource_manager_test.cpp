// The resource manager stand-in called directly, as the module's wrapper calls it.
#include <string>
#include <vector>

#include "platform/pxistack/pxistack_fixture.h"

namespace {

using tGet = int32_t(__stdcall*)(char** text);
using tDestroy = void(__stdcall*)(char* text);
using tUpdate = int32_t(__stdcall*)(int32_t flags, const char* path);
using tReload = int32_t(__stdcall*)();

// Calls the exports of kopxirmu.dll through function pointers looked up by name and checks what
// they return and what they write to the journal. Each behaviour test first sets a profile, which
// decides the results and the PCI tree; the library is loaded on the first use of Library() and
// stays loaded until TearDown. Description() pairs the get call with its destroy call, so a test
// that uses it adds both to the journal. Tests that need a refused or null text call the exports
// themselves.
class ResourceManagerStandIn : public PxiStackTest {
 protected:
  void TearDown() override {
    // A null handle means there is nothing to release. The library goes before the base class
    // tears down its own part.
    if (module_)
      FreeLibrary(module_);
    PxiStackTest::TearDown();
  }

  HMODULE Library() {
    // The first call loads the library and later calls reuse the handle, so one FreeLibrary in
    // TearDown balances it. A failed load leaves null, and the next call tries again.
    if (!module_)
      module_ = LoadLibraryA("kopxirmu.dll");
    return module_;
  }

  // The description string as the library hands it out, destroyed again.
  std::string Description(int32_t* result) {
    auto get = ProcAs<tGet>(Library(), "_PxiSysInfoGetExtendedSystemDescriptionString@4");
    auto destroy = ProcAs<tDestroy>(Library(), "_PxiSysInfoDestroySystemDescriptionString@4");
    char* text = nullptr;
    *result = get(&text);
    // The text belongs to the library and is gone after destroy, so it is copied first. A null
    // text becomes "(null)", because building a std::string from a null pointer is undefined.
    std::string copy = text ? text : "(null)";
    if (text)
      destroy(text);
    return copy;
  }

  HMODULE module_ = nullptr;
};

// The number after @ is the size of the arguments in bytes on 32-bit x86: @8 goes with the two
// four-byte arguments of tUpdate, @0 with tReload, which takes none.
TEST_F(ResourceManagerStandIn, ExportsExactlyTheDecoratedNames) {
  HMODULE module = Library();
  // The lookups below say nothing about the library without a handle to it, so the test stops here
  // and prints the load error.
  ASSERT_NE(module, nullptr) << GetLastError();
  for (const char* name :
       {"_UpdatePxiSystemInformation@8", "_ReloadStaticTriggerPropertiesFromPxiIdent@0",
        "_PxiSysInfoGetExtendedSystemDescriptionString@4",
        "_PxiSysInfoDestroySystemDescriptionString@4"}) {
    EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
  }
  // Near misses of one export: undecorated, without the leading underscore, with $ in place of @,
  // and with a prefix.
  for (const char* name : {"UpdatePxiSystemInformation", "UpdatePxiSystemInformation@8",
                           "_UpdatePxiSystemInformation$8", "RmUpdatePxiSystemInformation"}) {
    EXPECT_EQ(GetProcAddress(module, name), nullptr) << name;
  }
}

struct DescriptionCase {
  // Becomes the last part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  const char* profile;
  const char* expected;
};

class DescriptionString : public ResourceManagerStandIn,
                          public ::testing::WithParamInterface<DescriptionCase> {};

TEST_P(DescriptionString, IsMadeFromTheProfile) {
  UseProfile(GetParam().profile);
  // Starts at a value no case expects, so the 0 checked below must come from the call.
  int32_t result = -1;
  EXPECT_EQ(Description(&result), GetParam().expected);
  EXPECT_EQ(result, 0);
}

// In SortedAndWidened, 3.1 is listed before 3.0 but f0 still comes first, a&B becomes 000A&000B,
// and the empty section of bus 3B gives b3B=(). The malformed entries are a device that is no
// number, a missing second identifier, and a second pair cut short after the semicolon. In
// Verbatim the quotes keep the leading spaces, and the text is passed on although its brackets do
// not close.
INSTANTIATE_TEST_SUITE_P(
    Topologies, DescriptionString,
    ::testing::Values(
        DescriptionCase{"NoProfile", "", "b0=()"},
        DescriptionCase{"OneBridge", kOneBridgeTopology,
                        "b0=(d1E=[f0={1A2B&3C4D:b1=(d0=[f0={5E6F&7A8B}])}]"
                        "d1F=[f0={1A2B&3C40}f3={1A2B&3C43;1A2B&0001}])"},
        // Keys in any order and case, identifiers widened to four digits, another root bus.
        DescriptionCase{"SortedAndWidened",
                        "[pci]\nrootbus = 2A\n[PCI BUS 2a]\n3.1 = 8086&1\n3.0 = a&B bus 3B\n"
                        "[Pci Bus 3B]\n",
                        "b2A=(d3=[f0={000A&000B:b3B=()}f1={8086&0001}])"},
        // A bridge back to its own bus does not recurse.
        DescriptionCase{"Loop", "[Pci Bus 0]\n1.0 = 1111&2222 bus 0\n",
                        "b0=(d1=[f0={1111&2222:b0=()}])"},
        // Malformed entries are left out.
        DescriptionCase{"MalformedEntries",
                        "[Pci Bus 0]\nx.0 = 1111&2222\n2.0 = 1111\n3.0 = 1111&2222;9\n"
                        "4.0 = 1111&2222\n",
                        "b0=(d4=[f0={1111&2222}])"},
        DescriptionCase{"Verbatim",
                        "[Pci Bus 0]\n1.0 = 1111&2222\n[ResourceManager]\n"
                        "DescriptionString = \"  b0=(d1=[f0={1&2:b1=(\"\n",
                        "  b0=(d1=[f0={1&2:b1=("}),
    [](const ::testing::TestParamInfo<DescriptionCase>& info) { return info.param.name; });

TEST_F(ResourceManagerStandIn, RecordsEveryCallWithItsArguments) {
  // Both results differ from 0 and from each other, so a call that ignored its key would show.
  UseProfile(
      "[Pci Bus 0]\n1.0 = 1111&2222\n"
      "[ResourceManager]\nUpdateResult = -7\nReloadResult = 3\n");
  auto update = ProcAs<tUpdate>(Library(), "_UpdatePxiSystemInformation@8");
  auto reload = ProcAs<tReload>(Library(), "_ReloadStaticTriggerPropertiesFromPxiIdent@0");
  EXPECT_EQ(update(0, "c:\\ko-rt\\system\\pxisys.ini"), -7);
  EXPECT_EQ(reload(), 3);
  int32_t result = -1;
  Description(&result);
  // A text the library never handed out is refused, not freed.
  char foreign[] = "b0=()";
  // The array is on the stack, so freeing it would be undefined. The function returns nothing, and
  // the refusal shows in the journal alone.
  ProcAs<tDestroy>(Library(), "_PxiSysInfoDestroySystemDescriptionString@4")(foreign);
  // The whole list is compared, so the order and the number of calls count too. Description()
  // above accounts for the third and fourth entries.
  EXPECT_EQ(Journal(), (std::vector<std::string>{
                           "UpdatePxiSystemInformation(0, \"c:\\ko-rt\\system\\pxisys.ini\") -> -7",
                           "ReloadStaticTriggerPropertiesFromPxiIdent() -> 3",
                           "PxiSysInfoGetExtendedSystemDescriptionString() -> 0 "
                           "text=\"b0=(d1=[f0={1111&2222}])\"",
                           "PxiSysInfoDestroySystemDescriptionString(\"b0=(d1=[f0={1111&2222}])\")",
                           "PxiSysInfoDestroySystemDescriptionString(unknown) -> -26320",
                       }));
}

TEST_F(ResourceManagerStandIn, FailedOrEmptyStringRequests) {
  auto get = ProcAs<tGet>(Library(), "_PxiSysInfoGetExtendedSystemDescriptionString@4");
  char untouched[] = "x";
  // Points at a local marker, so the test can tell a pointer left alone from one set to null.
  char* text = untouched;
  UseProfile("[ResourceManager]\nDescriptionResult = -26550\n");
  EXPECT_EQ(get(&text), -26550);
  // Compares addresses, not characters: a failing call leaves the caller's pointer as it was.
  EXPECT_EQ(text, untouched);
  // The library is already loaded, so the new profile has to take effect at the next call. Here a
  // positive result goes together with a null text.
  UseProfile("[ResourceManager]\nDescriptionNull = 1\nDescriptionResult = 2\n");
  EXPECT_EQ(get(&text), 2);
  EXPECT_EQ(text, nullptr);
  // The failed first call is not in the list: the journal holds what happened since the second
  // UseProfile.
  EXPECT_EQ(
      Journal(),
      (std::vector<std::string>{"PxiSysInfoGetExtendedSystemDescriptionString() -> 2 text=null"}));
}

}  // namespace
