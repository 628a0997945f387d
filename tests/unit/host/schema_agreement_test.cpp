// The module's class and attribute constants against the reference host's own schema table,
// both ways: every class and attribute the module names is in the host's table with the type
// that its identifier announces, and the host's table holds nothing the module does not name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/host_schema.h"
#include "zvshost/schema.h"

using zvshost::AttrType;
using zvshost::ClassInfo;
using zvshost::Schema;

namespace {

struct sModuleClass {
  const char* name;
  GUID id;
  std::vector<uint32_t> attributes;  // the class's own and its base's, without the common ones
};

std::vector<uint32_t> Run(uint32_t first, uint32_t count) {
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < count; ++i)
    ids.push_back(first + i);
  return ids;
}

std::vector<uint32_t> Join(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What the module names, class by class, through its constants.
const std::vector<sModuleClass>& ModuleClasses() {
  static const std::vector<uint32_t> slot = {kAttrSlotChassisNumber, kAttrSlotNumber,
                                             kAttrSlotType,          kAttrSlotModuleModel,
                                             kAttrSlotModuleVendor,  kAttrSlotModuleInstance};
  static const std::vector<sModuleClass> classes = {
      {"PXI system",
       kClassPxiSystem,
       {kAttrSystemDisplayName, kAttrSystemControllerModel, kAttrSystemControllerVendor,
        kAttrSystemReference15, kAttrSystemEmbeddedController, kAttrSystemChassisList,
        kAttrSystemControllerSlotPathKey, kAttrSystemDescriptionString}},
      {"chassis",
       kClassChassis,
       {kAttrChassisOrigin, kAttrChassisNumber, kAttrChassisFlags, kAttrChassisSlotPathKey,
        kAttrChassisSlotList, kAttrChassisBusSegmentList, kAttrChassisText14, kAttrChassisText15,
        kAttrChassisReach, kAttrChassisModel, kAttrChassisVendor, kAttrChassisEntrySlot,
        kAttrChassisSerialNumber, kAttrChassisTriggerBuses, kAttrChassisTriggerBridges,
        kAttrChassisSlots}},
      {"trigger bus",
       kClassTriggerBus,
       {kAttrTriggerBusNumber, kAttrTriggerBusReservations, kAttrTriggerBusSlotList}},
      {"trigger bridge", kClassTriggerBridge,
       Join(Join({kAttrTriggerBridgeIndex, kAttrTriggerBridgeFirstBus, kAttrTriggerBridgeSecondBus},
                 Run(kAttrTriggerBridgeToFirstLine0, 8)),
            Run(kAttrTriggerBridgeToSecondLine0, 8))},
      {"slot", kClassSlot, slot},
      {"system slot", kClassSystemSlot,
       Join(Join(Join(slot, Run(kAttrSystemSlotLinkWidth1, 4)),
                 Run(kAttrControllerModuleLinkWidth1, 4)),
            {kAttrControllerModuleStyle})},
      {"peripheral slot", kClassPeripheralSlot,
       Join(slot, {kAttrSystemSlotLinkOrigin1, kAttrSystemSlotLinkOrigin2,
                   kAttrPeripheralSlotLinkWidth1, kAttrPeripheralSlotLinkWidth2,
                   kAttrPeripheralModuleLinkWidthMax, kAttrPeripheralModuleLinkWidthNegotiated})},
      {"bridge",
       kClassBridge,
       {kAttrBridgeDisplayName, kAttrBridgeSecondaryBus, kAttrBridgeSubordinateBus,
        kAttrBridgeSlotPathKey, kAttrBridgeFlags, kAttrBridgeSegmentInfo}},
      {"binding class 70FF49DB", kClassBinding70FF49DB, {}},
      {"binding class B3ED6984", kClassBindingB3ED6984, {}},
  };
  return classes;
}

const std::vector<uint32_t> kModuleCommon = {kAttrChildren, kAttrParents, kAttrComponentId,
                                             kAttrMark09,   kAttrMark0E,  kAttrMark11};

// The host type code that the module expects for an attribute: the one its identifier's high
// byte announces (the 16-byte identifier has no descriptor; the host calls it 16).
uint32_t ModuleType(uint32_t attr) {
  return attr == kAttrComponentId ? static_cast<uint32_t>(AttrType::kGuid)
                                  : TypeCodeOfAttribute(attr);
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

TEST(SchemaAgreement, EveryClassAndAttributeOfTheModuleIsInTheHostsTableWithItsType) {
  const Schema host = Schema::Standard();
  for (const sModuleClass& module : ModuleClasses()) {
    const ClassInfo* cls = host.Find(module.id);
    ASSERT_NE(cls, nullptr) << module.name;
    for (uint32_t attr : Join(kModuleCommon, module.attributes)) {
      auto it = cls->attributes.find(attr);
      ASSERT_NE(it, cls->attributes.end()) << module.name << " " << Hex(attr);
      EXPECT_NE(ModuleType(attr), 0u) << module.name << " " << Hex(attr);
      EXPECT_EQ(static_cast<uint32_t>(it->second), ModuleType(attr))
          << module.name << " " << Hex(attr);
    }
  }
  EXPECT_TRUE(host.DerivesFrom(kClassSystemSlot, kClassSlot));
  EXPECT_TRUE(host.DerivesFrom(kClassPeripheralSlot, kClassSlot));
  EXPECT_FALSE(host.DerivesFrom(kClassSlot, kClassSystemSlot));
}

TEST(SchemaAgreement, TheHostsTableHoldsNoClassOrAttributeTheModuleDoesNotName) {
  const Schema host = Schema::Standard();
  for (const ClassInfo& cls : host.classes()) {
    auto module = std::find_if(ModuleClasses().begin(), ModuleClasses().end(),
                               [&](const sModuleClass& c) { return SameGuid(c.id, cls.id); });
    ASSERT_NE(module, ModuleClasses().end()) << cls.name;
    const std::vector<uint32_t> named = Join(kModuleCommon, module->attributes);
    for (const auto& [attr, type] : cls.attributes) {
      EXPECT_NE(std::find(named.begin(), named.end(), attr), named.end())
          << cls.name << " " << Hex(attr);
    }
    EXPECT_EQ(cls.attributes.size(), named.size()) << cls.name;
  }
  EXPECT_EQ(host.classes().size(), ModuleClasses().size());
}

}  // namespace
