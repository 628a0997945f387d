// tChassisKeyIndex: each lookup answers what FindOrCreateChassis answers in the same state, and
// it reads the keys of the chassis list only as far as FindOrCreateChassis would.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "chassis_sync/pxi_pxi_system.h"
#include "unit/chassis_sync/chassis_host_fixture.h"

namespace {

using chassis_test::tChassisHostTest;

bool Same(IzvsObject* a, IzvsObject* b) {
  const GUID x = ZvsGetID(a);
  const GUID y = ZvsGetID(b);
  return std::memcmp(&x, &y, sizeof x) == 0;
}

class ChassisKeyIndex : public tChassisHostTest {
 protected:
  void AddToList(IzvsObject* object) {
    ZvsAddToReferenceArray(system_.object(), kAttrSystemChassisList, object);
  }
  void AddChassis(const std::u16string& key) {
    tComPtr<IzvsObject> chassis = host_.Create(kClassChassis);
    ZvsSetString(chassis.get(), kAttrChassisSlotPathKey, tWideString(key.begin(), key.end()));
    AddToList(chassis.get());
  }
  static HRESULT BareResult(const std::function<void()>& f) {
    try {
      f();
    } catch (HRESULT code) {
      return code;
    }
    return 0;
  }
};

// Keys seen twice keep the first chassis of the list; a key that no chassis has gets a new one,
// which later lookups find again; the empty key and "null" are keys like any other.
TEST_F(ChassisKeyIndex, AnswersAsTheListWould) {
  AddChassis(u"1E,null");
  AddChassis(u"");
  AddChassis(u"1E,null");
  AddChassis(u"null");
  tChassisKeyIndex index(configuration(), system_);
  const struct {
    const char* key;
    size_t made;  // chassis objects the lookup creates
  } lookups[] = {{"null", 0},    {"1E,null", 0}, {"0F,null", 1}, {"", 0},
                 {"0F,null", 0}, {"1E,null", 0}, {"2A,null", 1}};
  for (const auto& lookup : lookups) {
    const size_t before = db().size();
    tZvsChassis found = index.FindOrCreate(lookup.key);
    ASSERT_TRUE(found) << lookup.key;
    EXPECT_EQ(db().size(), before + lookup.made) << lookup.key;
    // In the state the index left, the list itself gives the same chassis and makes none.
    tZvsChassis again = FindOrCreateChassis(configuration(), system_, lookup.key);
    EXPECT_TRUE(Same(found.object(), again.object())) << lookup.key;
    EXPECT_EQ(db().size(), before + lookup.made) << lookup.key;
  }
  EXPECT_EQ(6u, Refs(ZvsGetID(system_.object()), kAttrSystemChassisList).size());
}

// An object of another class in the list is met only by a lookup that reads that far, and then
// it is the schema mismatch that FindOrCreateChassis raises there.
TEST_F(ChassisKeyIndex, AnObjectOfAnotherClassIsMetWhereTheListWouldMeetIt) {
  AddChassis(u"1E,null");
  tComPtr<IzvsObject> bus = host_.Create(kClassTriggerBus);
  AddToList(bus.get());
  tChassisKeyIndex index(configuration(), system_);
  EXPECT_TRUE(index.FindOrCreate("1E,null"));
  EXPECT_EQ(BareResult([&] { index.FindOrCreate("0F,null"); }), kHrSchemaMismatch);
  EXPECT_EQ(BareResult([&] { FindOrCreateChassis(configuration(), system_, "0F,null"); }),
            kHrSchemaMismatch);
}

TEST_F(ChassisKeyIndex, WithoutASystemFindsNothing) {
  tZvsPxiSystem none;
  tChassisKeyIndex index(configuration(), none);
  EXPECT_FALSE(index.FindOrCreate("null"));
}

}  // namespace
