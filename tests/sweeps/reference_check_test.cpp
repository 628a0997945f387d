// The checker that every sweep run ends with.
#include "sweeps/reference_check.h"

#include <gtest/gtest.h>

#include "host/host_schema.h"

namespace kopxie_sweep {
namespace {

// Each test starts from four linked objects: the system lists the chassis in an array and also
// names it in a single reference, and the chassis lists two buses.
class ReferenceCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    system = db.Create(kClassPxiSystem)->id;
    chassis = db.Create(kClassChassis)->id;
    bus1 = db.Create(kClassTriggerBus)->id;
    bus2 = db.Create(kClassTriggerBus)->id;
    ASSERT_TRUE(
        db.Set(system, kAttrSystemChassisList, zvshost::Value::ReferenceArray({chassis})).ok());
    ASSERT_TRUE(
        db.Set(chassis, kAttrChassisTriggerBuses, zvshost::Value::ReferenceArray({bus1, bus2}))
            .ok());
    ASSERT_TRUE(db.Set(system, kAttrSystemReference15, zvshost::Value::Reference(chassis)).ok());
  }
  zvshost::Database db;
  GUID system{}, chassis{}, bus1{}, bus2{};
};

TEST_F(ReferenceCheck, ADatabaseWhoseReferencesAllResolveHasNone) {
  EXPECT_EQ(DanglingReferences(db), std::vector<std::string>{});
}

TEST_F(ReferenceCheck, ARemovedObjectStillInAnArrayIsNamedWithItsPlace) {
  ASSERT_TRUE(db.Remove(bus2));
  // The index is that of the array entry, counted from 0: bus2 was put second, hence [1]. bus1
  // still resolves and adds no line.
  EXPECT_EQ(DanglingReferences(db),
            std::vector<std::string>{zvshost::GuidText(chassis) + " Chassis 0xEEC00008[1] -> " +
                                     zvshost::GuidText(bus2)});
}

TEST_F(ReferenceCheck, SingleReferencesAndArraysAreBothChecked) {
  ASSERT_TRUE(db.Remove(chassis));
  // SetUp sets the array first, yet the single reference is expected first: lines follow the order
  // of the holder's attributes, here 0x20C00015 before 0xEEC00017. The buses named by the removed
  // chassis add nothing, since it is no longer a holder.
  EXPECT_EQ(DanglingReferences(db),
            (std::vector<std::string>{zvshost::GuidText(system) + " PxiSystem 0x20C00015 -> " +
                                          zvshost::GuidText(chassis),
                                      zvshost::GuidText(system) + " PxiSystem 0xEEC00017[0] -> " +
                                          zvshost::GuidText(chassis)}));
}

TEST_F(ReferenceCheck, ANullSingleReferenceNamesNothing) {
  // This overwrites the chassis reference from SetUp.
  ASSERT_TRUE(db.Set(system, kAttrSystemReference15, zvshost::Value::Reference(GUID{})).ok());
  EXPECT_EQ(DanglingReferences(db), std::vector<std::string>{});
}

}  // namespace
}  // namespace kopxie_sweep
