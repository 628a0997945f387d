// The resource expert object and the entry points behind the exports.
#include <gtest/gtest.h>

#include <cstring>

#include "expert/component_info.h"
#include "expert/module_state.h"
#include "expert/resource_expert.h"
#include "files/cfgapi_wrapper.h"
#include "host/zvs_alloc.h"
#include "zvshost/host.h"

namespace {

// Checks the expert object and its creation functions at the level of raw interface pointers:
// reference counts, interface queries, the borrowed configuration and the memory handed to
// callers. NewExpert gives each test an object with count 1, and the test must release it itself.
// Live objects, allocator blocks and gCfgApiWrapper are shared by the whole process, so counts are
// compared with a value taken at the start of the test, not with fixed numbers.
const GUID kAccepted[] = {kIidIUnknown, kIidIzvsResourceExpert4, kIidIzvsResourceExpert3,
                          kIidIzvsResourceExpert2, kIidIzvsResourceExpert};

// A fresh expert as zvsCreateResourceExpert hands it out (count 1).
IzvsResourceExpert4* NewExpert() {
  IzvsResourceExpert4* expert = nullptr;
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_EQ(CreateResourceExpert(kComponentId, &expert), 0);
  return expert;
}

TEST(ResourceExpert, StartsWithItsInitialFields) {
  IzvsResourceExpert4* expert = NewExpert();
  auto* object = static_cast<CPxiResourceExpert*>(expert);
  EXPECT_EQ(object->references(), 1u);
  EXPECT_EQ(object->configuration(), nullptr);
  EXPECT_TRUE(object->firstRefresh());
  EXPECT_EQ(object->lastTriggerReloadResult(), 0);
  EXPECT_FALSE(object->rememberedAttributesKnown());
  EXPECT_EQ(expert->Release(), 0u);
}

TEST(ResourceExpert, QueryInterfaceGivesOnePointerForEveryVersion) {
  IzvsResourceExpert4* expert = NewExpert();
  for (const GUID& iid : kAccepted) {
    // A non-null marker, so that an output left unwritten would be noticed.
    void* out = reinterpret_cast<void*>(1);
    ASSERT_EQ(expert->QueryInterface(iid, &out), 0);
    EXPECT_EQ(out, static_cast<void*>(expert));
  }
  // One reference from creation plus one for each of the five accepted identifiers.
  EXPECT_EQ(static_cast<CPxiResourceExpert*>(expert)->references(), 6u);
  const GUID refused[] = {kIidIzvsObject, kIidISupportErrorInfo, kIidIzvsConfiguration, GUID{}};
  for (const GUID& iid : refused) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(expert->QueryInterface(iid, &out), kHrNoInterface);
    // A refusal must overwrite the marker with null, so a caller that ignores the result holds no
    // stale pointer.
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(expert->QueryInterface(kIidIUnknown, nullptr), kHrNullArgument);
  // Neither the refusals nor the null output pointer took a reference.
  EXPECT_EQ(static_cast<CPxiResourceExpert*>(expert)->references(), 6u);
  for (int i = 5; i >= 1; --i)
    EXPECT_EQ(expert->Release(), static_cast<ULONG>(i));
  EXPECT_EQ(expert->Release(), 0u);
}

TEST(ResourceExpert, AddRefAnswersTheCountBeforeAndReleaseTheCountAfter) {
  uint32_t live = CPxiResourceExpert::LiveCount();
  IzvsResourceExpert4* expert = NewExpert();
  EXPECT_EQ(CPxiResourceExpert::LiveCount(), live + 1);
  // COM's usual AddRef answers the new count; this one answers the old. The count goes 1 to 2 and
  // answers 1, then 2 to 3 and answers 2, while the first Release goes 3 to 2 and answers 2.
  EXPECT_EQ(expert->AddRef(), 1u);
  EXPECT_EQ(expert->AddRef(), 2u);
  EXPECT_EQ(expert->Release(), 2u);
  EXPECT_EQ(expert->Release(), 1u);
  EXPECT_EQ(expert->Release(), 0u);
  EXPECT_EQ(CPxiResourceExpert::LiveCount(), live);
}

TEST(ResourceExpert, StoresTheConfigurationWithoutAReference) {
  zvshost::Host host;
  IzvsResourceExpert4* expert = NewExpert();
  IzvsConfiguration* config = host.configuration();
  // An AddRef and Release pair leaves the count as it was and yields it through Release's result;
  // the same probe is repeated after each step.
  config->AddRef();
  ULONG before = config->Release();
  EXPECT_EQ(expert->SetConfiguration(config, 0xDEADBEEF), 0);
  EXPECT_EQ(static_cast<CPxiResourceExpert*>(expert)->configuration(), config);
  config->AddRef();
  EXPECT_EQ(config->Release(), before);
  // If destruction released a configuration it never referenced, the probe below would come out
  // one lower than before.
  expert->Release();
  config->AddRef();
  EXPECT_EQ(config->Release(), before);
  // Storing the pointer makes no host call that the fault counters record.
  EXPECT_TRUE(host.faults().counters().empty());
}

TEST(ResourceExpert, ReservedOperationsAnswerZero) {
  IzvsResourceExpert4* expert = NewExpert();
  EXPECT_EQ(expert->Reserved4(0xFFFFFFFF), 0);
  EXPECT_EQ(expert->Reserved5(1, 2), 0);
  EXPECT_EQ(expert->Reserved7(1, 2, 3), 0);
  EXPECT_EQ(expert->Reserved10(0xFFFFFFFF, 0, 1, 2), 0);
  expert->Release();
}

TEST(CreateResourceExpert, RefusesOtherIdentifiersAndLeavesNoObject) {
  uint32_t live = CPxiResourceExpert::LiveCount();
  for (size_t byte = 0; byte < sizeof(GUID); ++byte) {
    GUID other = kComponentId;
    // Flips the lowest bit of one byte at a time, so an identifier that is wrong in just one of
    // its 16 bytes must be refused.
    reinterpret_cast<uint8_t*>(&other)[byte] ^= 0x01;
    IzvsResourceExpert4* expert = nullptr;
    EXPECT_EQ(CreateResourceExpert(other, &expert), kHrFail) << byte;
    EXPECT_EQ(expert, nullptr);
  }
  EXPECT_EQ(CreateResourceExpert(kComponentId, nullptr), kHrNullArgument);
  EXPECT_EQ(CPxiResourceExpert::LiveCount(), live);
}

TEST(GetResourceExpertsAsComponents, FillsOneRecordFromTheHostsAllocator) {
  ComponentRecord* records = reinterpret_cast<ComponentRecord*>(1);
  uint32_t count = 9;
  EXPECT_EQ(GetResourceExpertsAsComponents(nullptr, &count), kHrNullArgument);
  EXPECT_EQ(GetResourceExpertsAsComponents(&records, nullptr), kHrNullArgument);
  // The refused call left the count at 9.
  EXPECT_EQ(count, 9u);

  uint32_t blocks = zvsLiveBlocks();
  ASSERT_EQ(GetResourceExpertsAsComponents(&records, &count), 0);
  ASSERT_EQ(count, 1u);
  ComponentRecord* second = nullptr;
  ASSERT_EQ(GetResourceExpertsAsComponents(&second, &count), 0);
  // Each call allocates a block of its own, which the caller has to free with zvsFree; hence two
  // more live blocks.
  EXPECT_NE(second, records);
  EXPECT_EQ(zvsLiveBlocks(), blocks + 2);

  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(records);
  // Bytes 0 to 7 hold the 5 and zeros, bytes 8 to 23 take the component GUID, and bytes 24 to 27
  // stay zero because the initializer fills the rest of the array.
  uint8_t expected[28] = {5, 0, 0, 0, 0, 0, 0, 0};
  std::memcpy(expected + 8, &kComponentId, 16);
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);
  const uint8_t zeros[4] = {};
  // Four-byte fields that must be zero. Bytes 28 to 31 and 40 to 43 are not compared anywhere in
  // this test.
  for (size_t offset : {24, 32, 36, 44}) {
    EXPECT_EQ(std::memcmp(bytes + offset, zeros, 4), 0) << offset;
  }
  EXPECT_EQ(std::memcmp(records, second, 28), 0);
  zvsFree(records);
  zvsFree(second);
  EXPECT_EQ(zvsLiveBlocks(), blocks);
}

TEST(ComponentInfo, HoldsTheResourceText) {
  // The GUID line is 36 characters plus CR LF, 38 in all; "6" with its line end is 3; six times 38
  // follows, giving 269. The 41 characters compared below are the first two parts.
  EXPECT_EQ(kComponentInfoSize, 38u + 3 + 6 * 38);
  EXPECT_EQ(std::string(kComponentInfoText, kComponentInfoSize).substr(0, 41),
            "4E196DBB-339b-4057-8fcb-cbc6da74997d\r\n6\r\n");
}

}  // namespace

namespace {

TEST(ResourceExpert, DestructionReleasesTheModuleWideConfigurationApiWrapper) {
  IzvsResourceExpert4* first = NewExpert();
  IzvsResourceExpert4* second = NewExpert();
  // A wrapper made with an error on entry holds no library and no session.
  sStatus failed{};
  failed.size = kStatusRecordSize;
  failed.code = -1;
  // Code -1 counts as an error, which makes a wrapper that can be deleted without the library
  // being present.
  gCfgApiWrapper = new cCfgApiWrapper(failed);
  // The wrapper goes with the first expert destroyed, even though the second is still alive: it is
  // not counted per expert.
  EXPECT_EQ(first->Release(), 0u);
  EXPECT_EQ(gCfgApiWrapper, nullptr);
  // Without a wrapper, destruction has nothing to release.
  EXPECT_EQ(second->Release(), 0u);
  EXPECT_EQ(gCfgApiWrapper, nullptr);
}

}  // namespace
