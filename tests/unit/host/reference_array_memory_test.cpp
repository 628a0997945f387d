// The reference array wrapper when memory runs out: whichever allocation fails, the references
// the host handed out are released again. This executable replaces the global operator new for
// that (support/failing_new.h).
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "host/host_schema.h"
#include "host_test_util.h"
#include "support/failing_new.h"
#include "zvshost/host.h"

namespace {

TEST(ReferenceArrayMemory, EveryFailingAllocationLeavesNoReferenceBehind) {
  zvshost::Host host;
  tComPtr<IzvsObject> chassis = host.Create(kClassChassis);
  // The slots' interfaces stay alive, so the host hands out the same objects without
  // allocating: every allocation counted below is the wrapper's own.
  std::vector<tComPtr<IzvsObject>> slots;
  std::vector<GUID> ids;
  for (int i = 0; i < 3; ++i) {
    slots.push_back(host.Create(kClassSlot));
    ids.push_back(ZvsGetID(slots.back().get()));
  }
  ASSERT_TRUE(
      host.database()
          .Set(ZvsGetID(chassis.get()), kAttrChassisSlots, zvshost::Value::ReferenceArray(ids))
          .ok());
  std::vector<ULONG> before;
  for (auto& slot : slots)
    before.push_back(RefCount(slot.get()));

  bool completed = false;
  for (unsigned n = 1; n < 64 && !completed; ++n) {
    failing_new::Arm(n);
    try {
      EXPECT_EQ(ZvsGetReferenceArray(chassis.get(), kAttrChassisSlots).size(), 3u);
      completed = failing_new::Armed();  // no allocation failed: every one was tried
    } catch (const std::bad_alloc&) {
    }
    failing_new::Disarm();
    for (size_t i = 0; i < slots.size(); ++i)
      EXPECT_EQ(RefCount(slots[i].get()), before[i]) << "allocation " << n << ", slot " << i;
  }
  EXPECT_TRUE(completed);
}

}  // namespace
