#pragma once
// A clean machine with a PXI system description, the reference host and one resource expert on
// its configuration, for the refresh and event tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expert/component_info.h"
#include "expert/resource_expert.h"
#include "kopxistack/testkit.h"
#include "support/test_system.h"
#include "zvshost/host.h"

namespace expert_test {

constexpr char kPxiDir[] = "C:\\Program Files\\Orvane\\PXI";
constexpr char kPxiIdent[] = "C:\\Program Files\\Orvane\\PXI\\pxiident.ini";

// A controller the configuration API can report, and a PXI-1 chassis behind a PXI bridge.
constexpr char kProfile[] =
    "[Pci]\nRootBus = 0\n[Pci Bus 0]\n1C.0 = 1111&2222 bus 1\n[Pci Bus 1]\n0.0 = 1111&3333\n"
    "[Components 4]\nList = 100\n"
    "[Component 100]\n256 = \"Alder Works\"\n257 = \"AW-10\"\n261 = \"E0\"\n266 = 0\n"
    "[Component 0]\n1 = 5\n2 = 6\n"
    "[Service]\nInitPXIEx.0 = 0\nInitPXIEx.3 = 0\n"
    "[Chassis 1]\n0 = 0\n";

constexpr char kPxisys[] =
    "[System]\nChassisList = 1\n"
    "[Chassis1]\nModel = AW-C8\nVendor = Alder Works\nSlotList = 1,2\nPCIBusSegmentList = 1\n"
    "TriggerBusList = 1\n"
    "[Chassis1PCIBusSegment1]\nSlotList = 2\n"
    "[Chassis1Slot2]\nPCISlotPath = 00,E0\n";

class ExpertMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(system.MakeDirectory(kPxiDir));
    ASSERT_TRUE(system.PutFile("C:\\Windows\\pxisys.ini", kPxisys));
    ASSERT_TRUE(kopxistack::WriteProfile(kProfile));
    ASSERT_EQ(CreateResourceExpert(kComponentId, &expert), 0);
    ASSERT_EQ(expert->SetConfiguration(host.configuration(), 0), 0);
  }
  void TearDown() override {
    if (expert) {
      EXPECT_EQ(expert->Release(), 0u);
    }
    kopxistack::RemoveProfile();
  }
  CPxiResourceExpert* object() const { return static_cast<CPxiResourceExpert*>(expert); }
  // Journal lines of one function.
  static size_t Calls(const std::string& function) {
    return kopxistack::JournalCalls(function).size();
  }

  kopxie_test::TestSystem system;
  zvshost::Host host;
  IzvsResourceExpert4* expert = nullptr;
};

}  // namespace expert_test
