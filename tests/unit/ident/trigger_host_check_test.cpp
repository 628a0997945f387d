// CheckChangedObject: which follow-up each edit of a chassis, trigger bus or trigger bridge asks
// for, which chassis numbers an edit may set, and the trigger objects that a changed Model or
// Vendor takes away.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ident/trigger_host.h"
#include "unit/ident/exchange_fixture.h"

namespace exchange_test {
namespace {

constexpr uint32_t kOtherChassisAttr = kAttrChassisSerialNumber;

// Chassis A (number 1, with a model and trigger objects), B (number 4) and C (no number, no
// model) in one system.
class CheckChangedObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a_ = model_.AddChassis(1, "Tarnwell Instruments", "TC-18 Routing");
    objects_ = model_.AddRoutingObjects(a_);
    b_ = model_.AddChassis(4, "Kestrel Dynamics", "KD-6 Compact");
    c_ = model_.AddChassis(kChassisNumberNone, "", "");
  }

  kopxie_test::TestSystem machine_;
  tHostModel model_;
  tZvsChassis a_, b_, c_;
  tHostModel::sRoutingObjects objects_;
};

TEST_F(CheckChangedObjectTest, FollowUpFlagsAndAcceptedNumbers) {
  enum eWhich { kA, kC, kBus, kBridge, kSystem };
  struct Case {
    const char* name;
    eWhich which;
    uint32_t newNumber;  // written into the chassis before the check; 0 = leave
    bool setNumber;
    std::vector<uint32_t> ids;
    uint32_t flagsIn;
    HRESULT result;
    uint32_t flagsOut;
  } const cases[] = {
      {"no identifiers", kA, 0, true, {}, 0, kHrOk, 0},
      {"number 2", kA, 2, true, {kAttrChassisNumber}, 0, kHrOk, kIdentReinitialize},
      {"number 255", kA, 255, true, {kAttrChassisNumber}, 0, kHrOk, kIdentReinitialize},
      {"number 1 kept", kA, 1, true, {kAttrChassisNumber}, 0, kHrOk, kIdentReinitialize},
      {"number 0", kA, 0, true, {kAttrChassisNumber}, 0, kHrFail, kIdentReinitialize},
      {"number 256", kA, 256, true, {kAttrChassisNumber}, 0, kHrFail, kIdentReinitialize},
      {"number of B", kA, 4, true, {kAttrChassisNumber}, 0, kHrFail, kIdentReinitialize},
      {"none with a model",
       kA,
       kChassisNumberNone,
       true,
       {kAttrChassisNumber},
       0,
       kHrFail,
       kIdentReinitialize},
      {"none without a model",
       kC,
       kChassisNumberNone,
       true,
       {kAttrChassisNumber},
       0,
       kHrOk,
       kIdentReinitialize},
      {"C takes B's number", kC, 4, true, {kAttrChassisNumber}, 0, kHrFail, kIdentReinitialize},
      {"C takes 5", kC, 5, true, {kAttrChassisNumber}, 0, kHrOk, kIdentReinitialize},
      {"reach", kA, 0, false, {kAttrChassisReach}, 0, kHrOk, kIdentReinitialize},
      {"other chassis attribute", kA, 0, false, {kOtherChassisAttr}, 0, kHrOk, 0},
      {"flags accumulate",
       kA,
       2,
       true,
       {kAttrChassisNumber},
       kIdentReloadTriggers,
       kHrOk,
       kIdentReinitialize | kIdentReloadTriggers},
      {"rejection stops the list",
       kA,
       0,
       true,
       {kAttrChassisNumber, kAttrChassisModel},
       0,
       kHrFail,
       kIdentReinitialize},
      {"bus reservations",
       kBus,
       0,
       false,
       {kAttrTriggerBusReservations},
       0,
       kHrOk,
       kIdentReloadTriggers},
      {"bus reservations among others",
       kBus,
       0,
       false,
       {kAttrTriggerBusNumber, kAttrTriggerBusReservations},
       0,
       kHrOk,
       kIdentReloadTriggers},
      {"bus number only", kBus, 0, false, {kAttrTriggerBusNumber}, 0, kHrOk, 0},
      {"bridge line",
       kBridge,
       0,
       false,
       {kAttrTriggerBridgeToFirstLine0 + 3},
       0,
       kHrOk,
       kIdentReloadTriggers},
      {"bridge any attribute",
       kBridge,
       0,
       false,
       {kAttrTriggerBridgeIndex},
       0,
       kHrOk,
       kIdentReloadTriggers},
      {"PXI system", kSystem, 0, false, {kAttrSystemChassisList, kAttrChassisNumber}, 0, kHrOk, 0},
  };
  for (const Case& c : cases) {
    const tZvsChassis& chassis = c.which == kC ? c_ : a_;
    const uint32_t before = chassis.number.Get();
    if (c.setNumber) {
      chassis.number.Set(c.newNumber);
    }
    IzvsObject* object = c.which == kBus      ? objects_.buses[1].object()
                         : c.which == kBridge ? objects_.bridges[0].object()
                         : c.which == kSystem ? model_.system.object()
                                              : chassis.object();
    const std::string dump = model_.Dump();
    uint32_t flags = c.flagsIn;
    EXPECT_EQ(c.result,
              CheckChangedObject(model_.configuration(), object,
                                 static_cast<uint32_t>(c.ids.size()), c.ids.data(), flags))
        << c.name;
    EXPECT_EQ(c.flagsOut, flags) << c.name;
    // None of these edits changes anything in the database.
    EXPECT_EQ(dump, model_.Dump()) << c.name;
    chassis.number.Set(before);
  }
}

TEST_F(CheckChangedObjectTest, NullArguments) {
  const uint32_t ids[] = {kAttrChassisNumber};
  uint32_t flags = 0;
  EXPECT_EQ(kHrNullArgument, CheckChangedObject(model_.configuration(), nullptr, 1, ids, flags));
  EXPECT_EQ(kHrNullArgument,
            CheckChangedObject(model_.configuration(), a_.object(), 1, nullptr, flags));
  EXPECT_EQ(kHrOk, CheckChangedObject(model_.configuration(), nullptr, 0, nullptr, flags));
  EXPECT_EQ(0u, flags);
}

// A host call that fails while the number is checked accepts the edit, keeping the flag; a
// PXI system that cannot be looked up rejects a number.
TEST_F(CheckChangedObjectTest, FailedHostCalls) {
  struct Case {
    const char* name;
    const char* method;
    uint32_t call;
    uint32_t number;
    HRESULT result;
    uint32_t flags;
  } const cases[] = {
      {"number unreadable", "IzvsObject::GetU32", 1, 7, kHrOk, kIdentReinitialize},
      {"model unreadable", "IzvsObject::GetString", 1, kChassisNumberNone, kHrOk,
       kIdentReinitialize},
      {"class unknown", "IzvsObject::IsType", 1, 7, kHrOk, 0},
      {"other chassis unreadable", "IzvsObject::GetID", 2, 7, kHrOk, kIdentReinitialize},
      {"PXI system lookup", "IzvsConfiguration::CreateObjectQuery", 1, 7, kHrFail,
       kIdentReinitialize},
  };
  for (const Case& c : cases) {
    a_.number.Set(c.number);
    model_.host.faults().ResetCounters();
    model_.host.faults().FailCall(c.method, c.call, zvshost::Fault{});
    const uint32_t ids[] = {kAttrChassisNumber};
    uint32_t flags = 0;
    EXPECT_EQ(c.result, CheckChangedObject(model_.configuration(), a_.object(), 1, ids, flags))
        << c.name;
    EXPECT_GE(model_.host.faults().Calls(c.method), c.call) << c.name;
    EXPECT_EQ(c.flags, flags) << c.name;
    model_.host.faults().Clear();
  }
}

// Another class's object in the chassis list does not fit the chassis handle: the bare schema
// mismatch goes to the host boundary.
TEST_F(CheckChangedObjectTest, ObjectOfAnotherClassInTheChassisList) {
  ZvsAddToReferenceArray(model_.system.object(), kAttrSystemChassisList,
                         objects_.buses[0].object());
  a_.number.Set(9);
  const uint32_t ids[] = {kAttrChassisNumber};
  uint32_t flags = 0;
  EXPECT_THROW(CheckChangedObject(model_.configuration(), a_.object(), 1, ids, flags), HRESULT);
  EXPECT_EQ(kIdentReinitialize, flags);
}

// A changed Model or Vendor takes the chassis's trigger buses and trigger bridges out of its
// arrays and out of the configuration; nothing else changes, also when a later identifier of
// the same change is rejected.
TEST(CheckChangedObjectDeletion, ModelOrVendorDropsTriggerObjects) {
  struct Case {
    const char* name;
    std::vector<uint32_t> ids;
    uint32_t number;  // the chassis's number at the check
    HRESULT result;
    bool dropped;
  } const cases[] = {
      {"model", {kAttrChassisModel}, 1, kHrOk, true},
      {"vendor", {kAttrChassisVendor}, 1, kHrOk, true},
      {"vendor and model", {kAttrChassisVendor, kAttrChassisModel}, 1, kHrOk, true},
      {"model, then a rejected number", {kAttrChassisModel, kAttrChassisNumber}, 4, kHrFail, true},
      {"rejected number, then model", {kAttrChassisNumber, kAttrChassisModel}, 4, kHrFail, false},
      {"serial number", {kAttrChassisSerialNumber}, 1, kHrOk, false},
  };
  kopxie_test::TestSystem machine;
  for (const Case& c : cases) {
    // The same system twice: the one checked, and the one edited as the check should.
    tHostModel actual;
    tHostModel expected;
    for (tHostModel* model : {&actual, &expected}) {
      tZvsChassis a = model->AddChassis(1, "Tarnwell Instruments", "TC-18 Routing");
      model->AddRoutingObjects(a, "sddddddd");
      tZvsChassis b = model->AddChassis(4, "Kestrel Dynamics", "KD-6 Compact");
      model->AddBus(b, 1);
      model->AddBridge(b, 0, 1, 2);
      a.model.Set(W("TC-18 Express"));
      a.number.Set(c.number);
    }
    if (c.dropped) {
      const tComPtr<IzvsObject> a = expected.system.chassisList.Get()[0];
      for (uint32_t attr : {kAttrChassisTriggerBuses, kAttrChassisTriggerBridges}) {
        for (const tComPtr<IzvsObject>& item : ZvsGetReferenceArray(a.get(), attr)) {
          expected.Drop(a.get(), attr, item.get());
        }
      }
    }
    const tComPtr<IzvsObject> a = actual.system.chassisList.Get()[0];
    uint32_t flags = 0;
    EXPECT_EQ(c.result,
              CheckChangedObject(actual.configuration(), a.get(),
                                 static_cast<uint32_t>(c.ids.size()), c.ids.data(), flags))
        << c.name;
    EXPECT_EQ(c.name == std::string("serial number") ? 0u : kIdentReinitialize, flags) << c.name;
    EXPECT_EQ(expected.Dump(), actual.Dump()) << c.name;
  }
}

// Without a configuration the objects leave through the chassis's own storage, and a number
// cannot be checked.
TEST(CheckChangedObjectDeletion, WithoutConfiguration) {
  kopxie_test::TestSystem machine;
  tHostModel model;
  tZvsChassis a = model.AddChassis(1, "Tarnwell Instruments", "TC-18 Routing");
  model.AddRoutingObjects(a);
  const uint32_t ids[] = {kAttrChassisVendor, kAttrChassisNumber};
  uint32_t flags = 0;
  EXPECT_EQ(kHrFail, CheckChangedObject(nullptr, a.object(), 2, ids, flags));
  EXPECT_EQ(kIdentReinitialize, flags);
  EXPECT_TRUE(a.triggerBuses.Get().empty());
  EXPECT_TRUE(a.triggerBridges.Get().empty());
  EXPECT_EQ(2u, model.db().size());  // the PXI system and the chassis
  EXPECT_EQ(5u, model.host.faults().Calls("IzvsStorage::RemoveObject"));
}

}  // namespace
}  // namespace exchange_test
