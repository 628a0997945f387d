// The built koPXIe.zve, loaded and driven by the host's loader as the configuration host does.
#include <gtest/gtest.h>

#include <cstring>

#include "host/host_schema.h"
#include "host/zvs_alloc.h"
#include "zvshost/event.h"
#include "zvshost/host.h"
#include "zvshost/loader.h"

namespace {

// The same identifier as the first line of kExpectedResource, in binary form; the two must be
// changed together.
const GUID kComponent = {
    0x4E196DBB, 0x339B, 0x4057, {0x8F, 0xCB, 0xCB, 0xC6, 0xDA, 0x74, 0x99, 0x7D}};

// Compared byte for byte, so the mixed letter case and the CRLF line ends are part of the
// expectation. The 6 on the second line matches the six identifiers after it.
const char kExpectedResource[] =
    "4E196DBB-339b-4057-8fcb-cbc6da74997d\r\n"
    "6\r\n"
    "70FF49DB-58AD-4728-BF1A-D4ABD5C7F8A8\r\n"
    "1a1cc885-b2f6-483e-b5f6-91d39c662090\r\n"
    "39321292-104a-457e-87b9-c6affd9efffe\r\n"
    "b3ed6984-c92c-462f-bba7-515df6921403\r\n"
    "4DEE8B8A-D676-4D9C-B4B5-4F5C22AFE457\r\n"
    "9D275C62-A901-4C04-95FB-B7C4A44394A3\r\n";

class ModuleTest : public ::testing::Test {
 protected:
  // Every test gets a loader and an opened module of its own. A fatal failure here keeps the test
  // body from running on a closed loader.
  void SetUp() override {
    ASSERT_TRUE(loader.Open(zvshost::PathBesideExecutable("koPXIe.zve"))) << loader.error();
  }
  // Uses EXPECT because gtest's ASSERT macros need a function that returns void; callers therefore
  // check the pointer themselves. The loader also keeps the expert, and tests drop it with
  // ReleaseExpert().
  IzvsResourceExpert4* Create() {
    EXPECT_EQ(loader.CreateExpert(kComponent), 0);
    return loader.expert();
  }
  zvshost::ModuleLoader loader;
};

TEST_F(ModuleTest, TheComponentResourceIsExact) {
  EXPECT_EQ(loader.componentResource(), std::string(kExpectedResource));
  zvshost::ComponentInfo info;
  ASSERT_TRUE(zvshost::ParseComponentInfo(loader.componentResource(), &info));
  EXPECT_EQ(info.bindingClasses.size(), 6u);
}

TEST_F(ModuleTest, ReportsOneComponent) {
  std::vector<ComponentRecord> records;
  ASSERT_EQ(loader.GetComponents(&records), 0);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, 5u);
  EXPECT_TRUE(SameGuid(records[0].componentId, kComponent));
  // The OR is zero only if all five fields are zero.
  EXPECT_EQ(records[0].value4 | records[0].value24 | records[0].value32 | records[0].value36 |
                records[0].value44,
            0u);
}

TEST_F(ModuleTest, EveryCallAllocatesARecordOfItsOwn) {
  // A baseline, so that blocks already live in the process do not disturb the counts below.
  uint32_t blocks = zvsLiveBlocks();
  ComponentRecord* a = nullptr;
  ComponentRecord* b = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(loader.getComponents()(&a, &count), 0);
  ASSERT_EQ(loader.getComponents()(&b, &count), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_NE(a, b);
  EXPECT_EQ(zvsLiveBlocks(), blocks + 2);
  // The records belong to the caller, who returns them with zvsFree; the count must then fall back
  // to the baseline.
  zvsFree(a);
  zvsFree(b);
  EXPECT_EQ(zvsLiveBlocks(), blocks);
  EXPECT_EQ(loader.getComponents()(nullptr, &count), static_cast<HRESULT>(0x80004003));
  EXPECT_EQ(loader.getComponents()(&a, nullptr), static_cast<HRESULT>(0x80004003));
}

TEST_F(ModuleTest, RefusesAnIdentifierWhoseLastByteDiffers) {
  GUID other = kComponent;
  // Changing only the final byte catches a comparison that stops before the end of the identifier.
  other.Data4[7] ^= 0xFF;
  IzvsResourceExpert4* expert = nullptr;
  EXPECT_EQ(loader.createExpert()(other, &expert), static_cast<HRESULT>(0x80004005));
  EXPECT_EQ(expert, nullptr);
}

TEST_F(ModuleTest, ANullOutPlaceIsRefused) {
  EXPECT_EQ(loader.createExpert()(kComponent, nullptr), static_cast<HRESULT>(0x80004003));
}

TEST_F(ModuleTest, QueryInterfaceAnswersTheFiveIdentifiersWithOnePointer) {
  IzvsResourceExpert4* expert = Create();
  ASSERT_NE(expert, nullptr);
  const GUID accepted[] = {kIidIUnknown, kIidIzvsResourceExpert, kIidIzvsResourceExpert2,
                           kIidIzvsResourceExpert3, kIidIzvsResourceExpert4};
  for (const GUID& iid : accepted) {
    void* out = nullptr;
    ASSERT_EQ(expert->QueryInterface(iid, &out), 0);
    EXPECT_EQ(out, static_cast<void*>(expert));
    // Each successful query added a reference. Without this release the expert would outlive the
    // test's use of it.
    static_cast<IUnknown*>(out)->Release();
  }
  // One bit away from an accepted identifier, in the last byte.
  GUID nearly = kIidIzvsResourceExpert;
  nearly.Data4[7] ^= 1;
  for (const GUID& iid : {kIidIzvsObject, kIidISupportErrorInfo, nearly}) {
    // Starts non-null so that the check below proves a refused query writes null, rather than
    // leaving the variable alone.
    void* out = expert;
    EXPECT_EQ(expert->QueryInterface(iid, &out), static_cast<HRESULT>(0x80004002));
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(expert->QueryInterface(kIidIUnknown, nullptr), static_cast<HRESULT>(0x80004003));
}

TEST_F(ModuleTest, AddRefAndReleaseAnswerThePlainCount) {
  IzvsResourceExpert4* expert = Create();
  ASSERT_NE(expert, nullptr);
  // From a count of 1, AddRef answers 1 and leaves 2; Release then answers the count after it, 1,
  // and the loader's own release brings it to 0.
  EXPECT_EQ(expert->AddRef(), 1u);  // the count before
  EXPECT_EQ(expert->Release(), 1u);
  EXPECT_EQ(loader.ReleaseExpert(), 0u);
}

TEST_F(ModuleTest, TheExpertTakesTheConfigurationAndAnswersEveryOperation) {
  zvshost::Host host;
  IzvsResourceExpert4* expert = Create();
  ASSERT_NE(expert, nullptr);
  // Taken before the expert sees the configuration, so any reference it kept would show as a
  // difference at the end.
  uint32_t live = host.LiveInterfaces();
  EXPECT_EQ(loader.SetConfiguration(host.configuration()), 0);
  auto event = zvshost::MakeEvent(0, 0);
  // The arguments are arbitrary; the reserved operations must answer 0 whatever they are given
  // here.
  EXPECT_EQ(expert->Reserved4(7), 0);
  EXPECT_EQ(expert->Reserved5(7, 8), 0);
  EXPECT_EQ(expert->Reserved7(7, 8, 9), 0);
  EXPECT_EQ(expert->Reserved10(7, 8, 9, 10), 0);
  EXPECT_EQ(expert->Refresh(host.configuration(), 0), 0);
  EXPECT_EQ(expert->HandleEvent(host.configuration(), event.get()), 0);
  EXPECT_EQ(expert->ObjectChanged(nullptr, 0), 0);
  // Another identifier than the binding claim's: 1, nothing taken over.
  EXPECT_EQ(expert->ClaimBindingClasses(host.configuration(), 0, GUID{}, 0, 8), 1);
  // The expert goes first, so the comparison below also covers what it gives up on destruction.
  EXPECT_EQ(loader.ReleaseExpert(), 0u);
  // The expert neither kept nor dropped a reference to the configuration.
  EXPECT_EQ(host.LiveInterfaces(), live);
  IzvsConfiguration* config = host.configuration();
  config->AddRef();
  // An answer of 1 after the paired AddRef means that a single reference is left, so the expert
  // did not release one too many.
  EXPECT_EQ(config->Release(), 1u);
}

TEST_F(ModuleTest, TheModuleCanBeUnloadedAndLoadedAgain) {
  // The test does not release this expert itself, so Close() runs with an instance created and has
  // to leave the loader fit for a second Open().
  ASSERT_NE(Create(), nullptr);
  loader.Close();
  EXPECT_FALSE(loader.isOpen());
  ASSERT_TRUE(loader.Open(zvshost::PathBesideExecutable("koPXIe.zve"))) << loader.error();
  EXPECT_EQ(loader.componentResource(), std::string(kExpectedResource));
  ASSERT_NE(Create(), nullptr);
}

}  // namespace
