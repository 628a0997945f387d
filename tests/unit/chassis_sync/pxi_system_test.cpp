/*
 * These cases check how the PXI system object is found or created, how chassis are looked up by
 * number and by key, and how a chassis is emptied. Each starts from the single system object that
 * the fixture creates, changes the database directly, calls the code under test, and then checks
 * both the answer and the object count. The count shows whether a lookup created something or a
 * removal left something. Errors travel through an in-out result that has to be 0 on entry for the
 * call to do its work.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "chassis_sync/pxi_chassis_info.h"
#include "chassis_sync/pxi_pxi_system.h"
#include "unit/chassis_sync/chassis_host_fixture.h"

namespace {

using chassis_test::tChassisHostTest;

// Chassis are added straight to the database rather than through FindOrCreateChassis, so that
// cases can set up duplicate numbers and choose the list order.
class PxiSystemLookups : public tChassisHostTest {
 protected:
  // A chassis of number n and key `key` appended to the system's chassis list.
  GUID AddChassis(uint32_t n, const std::u16string& key) {
    tComPtr<IzvsObject> chassis = host_.Create(kClassChassis);
    ZvsSetU32(chassis.get(), kAttrChassisNumber, n);
    ZvsSetString(chassis.get(), kAttrChassisSlotPathKey, tWideString(key.begin(), key.end()));
    ZvsAddToReferenceArray(system_.object(), kAttrSystemChassisList, chassis.get());
    return ZvsGetID(chassis.get());
  }
};

// The full dump pins the id, type and value of each attribute, so an extra or missing default
// fails too. A second call has to return the same object and leave the count at 1.
TEST_F(PxiSystemLookups, CreatedOnceWithItsSixValues) {
  EXPECT_EQ(
      "objects 1\n"
      "object {00000001-0000-0000-7A76-73686F737400} PxiSystem\n"
      "  0x58C00016 u32 0\n"
      "  0x5AC00009 i32 1\n"
      "  0x5AC0000E i32 1\n"
      "  0x5AC00011 i32 1\n"
      "  0xB8C0000B string \"PXI System (Unidentified)\"\n"
      "  0xB8C00013 string \"Unidentified\"\n",
      db().Dump());
  tZvsPxiSystem again;
  int32_t result = 0;
  GetOrCreatePxiSystem(configuration(), &again, result);
  EXPECT_EQ(0, result);
  EXPECT_EQ(system_.object(), again.object());
  EXPECT_EQ(1u, db().size());
}

TEST_F(PxiSystemLookups, OnlyTheMarkedSystemIsFound) {
  // With this mark cleared the object stays in the database but no longer counts as the system, so
  // the search finds nothing and reports no error. GetOrCreatePxiSystem then makes a second
  // object, hence the count of 2.
  ZvsSetI32(system_.object(), kAttrMark0E, 0);
  tZvsPxiSystem found;
  int32_t result = 0;
  FindPxiSystem(configuration(), &found, result);
  EXPECT_EQ(0, result);
  EXPECT_FALSE(found);
  GetOrCreatePxiSystem(configuration(), &found, result);
  EXPECT_TRUE(found);
  EXPECT_NE(system_.object(), found.object());
  EXPECT_EQ(2u, db().size());
}

TEST_F(PxiSystemLookups, FailuresGoIntoTheResult) {
  tZvsPxiSystem found;
  int32_t result = 0;
  FindPxiSystem(nullptr, &found, result);
  // 0x80004003 is E_POINTER: the null configuration comes back as a result code, not as an
  // exception.
  EXPECT_EQ(static_cast<int32_t>(0x80004003), result);

  result = 0;
  // Calls gives the number of calls made so far, so adding 1 makes the very next enumeration fail.
  host_.faults().FailCall("IzvsConfiguration::EnumObjects",
                          host_.faults().Calls("IzvsConfiguration::EnumObjects") + 1,
                          zvshost::Fault{static_cast<HRESULT>(0x80041234), "no", true});
  GetOrCreatePxiSystem(configuration(), &found, result);
  EXPECT_EQ(static_cast<int32_t>(0x80041234), result);
  EXPECT_FALSE(found);
  // A failed search must not be taken for "not found", or a duplicate system would be created
  // here.
  EXPECT_EQ(1u, db().size());

  // A result that is already nonzero on entry is kept, and nothing is looked up or created.
  result = -3;
  GetOrCreatePxiSystem(configuration(), &found, result);
  EXPECT_EQ(-3, result);
  EXPECT_FALSE(found);
}

TEST_F(PxiSystemLookups, ChassisByNumberAndKey) {
  // Two chassis share number 3, so a lookup by number has to give the first in list order, while
  // the second can still be reached by its key.
  const GUID first = AddChassis(3, u"0F,1E,null");
  const GUID second = AddChassis(3, u"null");
  const GUID unknown = AddChassis(0xFFFFFFFF, u"");

  tPxiPXISystem system;
  EXPECT_EQ(0, system.Attach(system_));
  int32_t result = 0;
  EXPECT_TRUE(SameGuid(first, ZvsGetID(system.FindChassis(3, result).object())));
  // -1 matches the stored 0xFFFFFFFF, since both have the same 32 bits.
  EXPECT_TRUE(SameGuid(unknown, ZvsGetID(system.FindChassis(-1, result).object())));
  // A number that no chassis has gives an empty object but no error; result is still 0 when
  // checked below.
  EXPECT_FALSE(system.FindChassis(4, result));
  std::set<int32_t> numbers;
  system.GetChassisNumbers(&numbers, result);
  EXPECT_EQ((std::set<int32_t>{-1, 3}), numbers);
  EXPECT_EQ(0, result);
  EXPECT_TRUE(SameGuid(first, ZvsGetID(FindChassisByNumber(system_, 3).object())));

  EXPECT_TRUE(
      SameGuid(second, ZvsGetID(FindOrCreateChassis(configuration(), system_, "null").object())));
  EXPECT_TRUE(
      SameGuid(unknown, ZvsGetID(FindOrCreateChassis(configuration(), system_, "").object())));
  // The system and the three added chassis: neither key lookup created anything, not even the one
  // for the empty key.
  EXPECT_EQ(4u, db().size());

  tZvsChassis created = FindOrCreateChassis(configuration(), system_, "08,null");
  const GUID id = ZvsGetID(created.object());
  EXPECT_EQ("Chassis", ClassName(id));
  // A chassis created by key starts with the number -1.
  EXPECT_EQ(0xFFFFFFFFu, U32(id, kAttrChassisNumber));
  EXPECT_EQ(1u, U32(id, kAttrChassisFlags));
  EXPECT_EQ("08,null", Text(id, kAttrChassisSlotPathKey));
  EXPECT_EQ("added by PXIe", Text(id, kAttrChassisOrigin));
  EXPECT_EQ(4u, Refs(ZvsGetID(system_.object()), kAttrSystemChassisList).size());
  // Attached before: the new chassis is not in the old list.
  EXPECT_EQ(3u, system.chassisList().size());
}

TEST_F(PxiSystemLookups, WithoutASystemObject) {
  tPxiPXISystem system;
  system.Attach(tZvsPxiSystem());
  int32_t result = 0;
  EXPECT_FALSE(system.FindChassis(1, result));
  EXPECT_EQ(static_cast<int32_t>(0x80040303), result);
  // Cleared so that the code checked next comes from this call and not from the one before.
  result = 0;
  std::set<int32_t> numbers;
  system.GetChassisNumbers(&numbers, result);
  EXPECT_EQ(static_cast<int32_t>(0x80040303), result);

  sChassisInfo info;
  result = 0;
  tPxiChassisInfo(tZvsChassis()).Update(info, result);
  EXPECT_EQ(static_cast<int32_t>(0x80040303), result);
}

TEST_F(PxiSystemLookups, RemoveContentsLeavesNothingBehind) {
  const GUID id = AddChassis(1, u"");
  tComPtr<IzvsObject> chassis = host_.Object(id);
  // Five rounds add 15 objects: five buses, five bridges, and slots of both classes, system slots
  // for i = 1 and 3 and peripheral slots for i = 0, 2 and 4. With the system and the chassis that
  // makes 17.
  for (int i = 0; i < 5; ++i) {
    ZvsAddToReferenceArray(chassis.get(), kAttrChassisTriggerBuses,
                           host_.Create(kClassTriggerBus).get());
    ZvsAddToReferenceArray(chassis.get(), kAttrChassisTriggerBridges,
                           host_.Create(kClassTriggerBridge).get());
    ZvsAddToReferenceArray(chassis.get(), kAttrChassisSlots,
                           host_.Create(i % 2 ? kClassSystemSlot : kClassPeripheralSlot).get());
  }
  EXPECT_EQ(17u, db().size());
  tPxiChassisInfo(tZvsChassis(chassis.get())).RemoveContents();
  // Only the system and the chassis remain, so the objects themselves were deleted and not just
  // taken out of the three lists.
  EXPECT_EQ(2u, db().size());
  EXPECT_TRUE(Refs(id, kAttrChassisTriggerBuses).empty());
  EXPECT_TRUE(Refs(id, kAttrChassisTriggerBridges).empty());
  EXPECT_TRUE(Refs(id, kAttrChassisSlots).empty());
}

}  // namespace
