// Typed handles: binding checks, copies, descriptors, creation helpers and bridge flags.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "host/host_schema.h"
#include "host_test_util.h"
#include "zvshost/host.h"

using zvshost::AttrType;
using zvshost::Fault;
using zvshost::Host;
using zvshost::Schema;

namespace {

// Runs f and gives the bare result it raised, or 0.
HRESULT BareResult(const std::function<void()>& f) {
  try {
    f();
  } catch (HRESULT hr) {
    return hr;
  }
  return 0;
}

class HandleTest : public ::testing::Test {
 protected:
  Host host;
  IzvsConfiguration* config() { return host.configuration(); }
  tComPtr<IzvsObject> Make(const GUID& cls) { return host.Create(cls); }
};

TEST_F(HandleTest, ABindingToAnotherClassFailsBeforeAnyAttributeIsRead) {
  auto bus = Make(kClassTriggerBus);
  EXPECT_EQ(BareResult([&] { tZvsChassis chassis(bus.get()); }), kHrSchemaMismatch);
  EXPECT_EQ(host.faults().Calls("IzvsObject::IsType"), 1u);
  EXPECT_EQ(host.faults().Calls("IzvsObject::GetClass"), 0u);
  EXPECT_EQ(host.faults().Calls("IzvsClass::GetMetaAttribute"), 0u);
  // The failed handle kept no reference.
  EXPECT_EQ(RefCount(bus.get()), 1u);
}

std::vector<uint32_t> Ids(std::vector<uint32_t> ids, uint32_t first = 0, uint32_t last = 0) {
  for (uint32_t id = first; first != 0 && id <= last; ++id)
    ids.push_back(id);
  return ids;
}

// Each handle binds its class, then exactly the listed attributes in the listed order: with the
// k-th attribute missing from the host's class, the binding fails at the k-th descriptor, after
// the types of the ones before it were read.
TEST(HandleBinding, EachHandleBindsItsClassAndItsDescriptorsInOrder) {
  const std::vector<uint32_t> slot = {0x58C00008, 0x58C00009, 0x58C0000A,
                                      0xB8C0000B, 0xB8C0000C, 0x58C0000D};
  struct Case {
    const char* name;
    GUID cls;
    std::function<void(IzvsObject*)> bind;
    std::vector<uint32_t> attributes;
  } const cases[] = {
      {"PXI system",
       kClassPxiSystem,
       [](IzvsObject* o) { tZvsPxiSystem h(o); },
       {0xB8C00013, 0xB8C00014, 0x20C00015, 0x58C00016, 0xEEC00017, 0xB8C00018, 0xB8C0001A}},
      {"chassis",
       kClassChassis,
       [](IzvsObject* o) { tZvsChassis h(o); },
       {0xB8C00009, 0x58C0000A, 0x58C0000B, 0xB8C0000C, 0xB8C00012, 0x58C00016, 0xB8C00017,
        0xB8C00018, 0xEEC00008, 0x5AC00019, 0xEEC0001A, 0xB8C0001B, 0xEEC0001C}},
      {"trigger bus",
       kClassTriggerBus,
       [](IzvsObject* o) { tZvsTriggerBus h(o); },
       {0x58C00008, 0xE2C04009, 0xB8C0000A}},
      {"trigger bridge", kClassTriggerBridge, [](IzvsObject* o) { tZvsTriggerBridge h(o); },
       Ids({}, 0x58C00009, 0x58C0001B)},
      {"slot", kClassSlot, [](IzvsObject* o) { tZvsSlot h(o); }, slot},
      {"slot on a system slot", kClassSystemSlot, [](IzvsObject* o) { tZvsSlot h(o); }, slot},
      {"system slot", kClassSystemSlot, [](IzvsObject* o) { tZvsSystemSlot h(o); },
       Ids(slot, 0x58C0000E, 0x58C00016)},
      {"peripheral slot", kClassPeripheralSlot, [](IzvsObject* o) { tZvsPeripheralSlot h(o); },
       Ids(slot, 0x58C0000E, 0x58C00013)},
  };
  for (const Case& c : cases) {
    {
      Host host;
      auto object = host.Create(c.cls);
      EXPECT_EQ(BareResult([&] { c.bind(object.get()); }), 0) << c.name;
      EXPECT_EQ(host.faults().Calls("IzvsObject::IsType"), 1u) << c.name;
      EXPECT_EQ(host.faults().Calls("IzvsClass::GetMetaAttribute"), c.attributes.size()) << c.name;
      EXPECT_EQ(host.faults().Calls("IzvsMetaAttribute::GetType"), c.attributes.size()) << c.name;
      EXPECT_EQ(RefCount(object.get()), 1u) << c.name;
    }
    for (size_t k = 0; k < c.attributes.size(); ++k) {
      Host host;
      ASSERT_TRUE(host.database().schema().RemoveAttribute(c.cls, c.attributes[k]))
          << c.name << " " << k;
      auto object = host.Create(c.cls);
      EXPECT_EQ(BareResult([&] { c.bind(object.get()); }), kHrSchemaMismatch) << c.name << " " << k;
      EXPECT_EQ(host.faults().Calls("IzvsClass::GetMetaAttribute"), k + 1) << c.name << " " << k;
      EXPECT_EQ(host.faults().Calls("IzvsMetaAttribute::GetType"), k) << c.name << " " << k;
    }
  }
  Host host;
  auto slotObject = host.Create(kClassSlot);
  EXPECT_EQ(BareResult([&] { tZvsSystemSlot h(slotObject.get()); }), kHrSchemaMismatch);
  EXPECT_EQ(BareResult([&] { tZvsPeripheralSlot h(slotObject.get()); }), kHrSchemaMismatch);
}

// Hosts whose chassis class disagrees with the module: an attribute of another type, or none.
class RetypedChassisTest : public HandleTest {
 protected:
  RetypedChassisTest() {
    host.database().schema().DeclareAttribute(kClassChassis, kAttrChassisFlags, AttrType::kString);
  }
};
class ShortChassisTest : public HandleTest {
 protected:
  ShortChassisTest() { host.database().schema().RemoveAttribute(kClassChassis, kAttrChassisSlots); }
};

TEST_F(RetypedChassisTest, AnAttributeOfAnotherTypeFailsTheBinding) {
  auto chassis = Make(kClassChassis);
  EXPECT_EQ(BareResult([&] { tZvsChassis h(chassis.get()); }), kHrSchemaMismatch);
  // Stopped at the third descriptor (0x58C0000B).
  EXPECT_EQ(host.faults().Calls("IzvsMetaAttribute::GetType"), 3u);
  EXPECT_EQ(RefCount(chassis.get()), 1u);
}

TEST_F(ShortChassisTest, AMissingAttributeFailsTheBinding) {
  auto chassis = Make(kClassChassis);
  EXPECT_EQ(BareResult([&] { tZvsChassis h(chassis.get()); }), kHrSchemaMismatch);
  EXPECT_EQ(host.faults().Calls("IzvsClass::GetMetaAttribute"), 13u);
}

TEST_F(HandleTest, AFailingHostCallDuringBindingRaisesCzvsException) {
  auto chassis = Make(kClassChassis);
  host.faults().FailCall("IzvsObject::GetClass", 2,
                         Fault{static_cast<HRESULT>(0x80041002), "busy"});
  try {
    tZvsChassis h(chassis.get());
    FAIL() << "no exception";
  } catch (const CzvsException& e) {
    EXPECT_STREQ(e.what(), "IzvsObject::GetClass");
    EXPECT_EQ(Narrow(e.description()), "busy");
  }
  EXPECT_EQ(RefCount(chassis.get()), 1u);
}

TEST_F(HandleTest, EmptyHandlesCostNoHostCall) {
  tZvsChassis empty;
  tZvsChassis copy = empty;
  tZvsSystemSlot emptySlot(nullptr);
  tZvsSystemSlot slotCopy(emptySlot);
  EXPECT_FALSE(copy);
  EXPECT_EQ(copy.object(), nullptr);
  EXPECT_EQ(copy.number.object(), nullptr);
  EXPECT_TRUE(host.faults().counters().empty());
}

TEST_F(HandleTest, CopiesAddEveryReferenceAndDestructionReleasesThem) {
  auto chassis = Make(kClassChassis);
  {
    tZvsChassis h(chassis.get());
    EXPECT_EQ(RefCount(chassis.get()), 1u + 1 + 13);
    host.faults().ResetCounters();
    {
      tZvsChassis copy = h;
      EXPECT_EQ(RefCount(chassis.get()), 1u + 2 * 14);
      EXPECT_EQ(copy.object(), chassis.get());
    }
    EXPECT_TRUE(host.faults().counters().empty());
    EXPECT_EQ(RefCount(chassis.get()), 1u + 14);
  }
  EXPECT_EQ(RefCount(chassis.get()), 1u);
}

TEST_F(HandleTest, DescriptorsReadAndWriteThroughTheHost) {
  tZvsChassis chassis(Make(kClassChassis).get());
  chassis.number.Set(0xFFFFFFFF);
  chassis.entrySlot.Set(-1);
  chassis.model.Set(W("CH-18"));
  EXPECT_EQ(chassis.number.Get(), 0xFFFFFFFFu);
  EXPECT_EQ(chassis.entrySlot.Get(), -1);
  EXPECT_EQ(Narrow(chassis.model.Get()), "CH-18");
  EXPECT_EQ(Narrow(chassis.vendor.Get()), "");
  tZvsTriggerBus bus = CreateTriggerBus(config());
  bus.reservations.Set({1, 0, 0, 0, 0, 0, 0, 1});
  EXPECT_EQ(bus.reservations.Get(), (std::vector<uint32_t>{1, 0, 0, 0, 0, 0, 0, 1}));
  chassis.triggerBuses.Set({tComPtr<IzvsObject>::Share(bus.object())});
  auto buses = chassis.triggerBuses.Get();
  ASSERT_EQ(buses.size(), 1u);
  EXPECT_EQ(buses[0].get(), bus.object());
  tZvsTriggerBridge bridge = CreateTriggerBridge(host.storage());
  bridge.toSecond[7].Set(0x10);
  EXPECT_EQ(bridge.toSecond[7].id(), 0x58C0001Bu);
  EXPECT_EQ(ZvsGetU32(bridge.object(), 0x58C0001B), 0x10u);
}

TEST_F(HandleTest, CreationHelpersUseTheStoreTheyAreGiven) {
  tZvsSlot s1 = CreateSlot(config());
  tZvsSystemSlot s2 = CreateSystemSlot(host.storage());
  tZvsPeripheralSlot s3 = CreatePeripheralSlot(config());
  tZvsTriggerBus s4 = CreateTriggerBus(host.storage());
  tZvsTriggerBridge s5 = CreateTriggerBridge(config());
  EXPECT_EQ(host.faults().Calls("IzvsConfiguration::CreateInstance"), 3u);
  EXPECT_EQ(host.faults().Calls("IzvsStorage::CreateInstance"), 2u);
  EXPECT_TRUE(ZvsIsOfClass(s2.object(), kClassSystemSlot));
  EXPECT_TRUE(ZvsIsOfClass(s3.object(), kClassPeripheralSlot));
  EXPECT_TRUE(ZvsIsOfClass(s5.object(), kClassTriggerBridge));
  EXPECT_TRUE(ZvsIsOfClass(s1.object(), kClassSlot));
  EXPECT_TRUE(ZvsIsOfClass(s4.object(), kClassTriggerBus));
  EXPECT_EQ(host.database().size(), 5u);
}

TEST_F(HandleTest, BridgeFlagsAreReadAndWrittenOnBridgesOnly) {
  auto bridge = Make(kClassBridge);
  auto slot = Make(kClassSlot);
  EXPECT_TRUE(SetBridgeFlags(bridge.get(), 0x101));
  EXPECT_EQ(GetBridgeFlags(bridge.get()), 0x101u);
  // The slot's own 0x58C00017 is not touched, and counts as flags 0.
  EXPECT_FALSE(SetBridgeFlags(slot.get(), 0x404));
  EXPECT_EQ(GetBridgeFlags(slot.get()), 0u);
  EXPECT_EQ(host.faults().Calls("IzvsObject::SetU32"), 1u);
}

TEST(TypeCodes, FollowTheHighByte) {
  struct Case {
    uint32_t attr;
    uint32_t type;
  } cases[] = {{0x5AC00009, kTypeI32},
               {0x58C00017, kTypeU32},
               {0xB8C0000B, kTypeString},
               {0x20C00015, kTypeReference},
               {0xE2C04009, kTypeU32Array},
               {0xEEC0000C, kTypeReferenceArray},
               {0xE0C10007, 0},
               {0x12345678, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(TypeCodeOfAttribute(c.attr), c.type) << std::hex << c.attr;
}

}  // namespace
