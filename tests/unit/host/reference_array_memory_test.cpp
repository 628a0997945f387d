// The reference array wrapper when memory runs out: whichever allocation fails, the references
// the host handed out are released again. This executable replaces the global operator new for
// that (failing the n-th allocation from the moment it is armed; otherwise plain malloc).
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "host/host_schema.h"
#include "host_test_util.h"
#include "zvshost/host.h"

namespace {

bool gArmed = false;
unsigned gCountdown = 0;

void* Allocate(std::size_t size) {
  if (gArmed && --gCountdown == 0) {
    gArmed = false;
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(size ? size : 1))
    return block;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
// The nothrow forms too, so that every block the replaced deletes free came from malloc.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}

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
    gCountdown = n;
    gArmed = true;
    try {
      EXPECT_EQ(ZvsGetReferenceArray(chassis.get(), kAttrChassisSlots).size(), 3u);
      completed = gArmed;  // no allocation failed: every one was tried
    } catch (const std::bad_alloc&) {
    }
    gArmed = false;
    for (size_t i = 0; i < slots.size(); ++i)
      EXPECT_EQ(RefCount(slots[i].get()), before[i]) << "allocation " << n << ", slot " << i;
  }
  EXPECT_TRUE(completed);
}

}  // namespace
