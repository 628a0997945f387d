// CKOPxiRmWrapper against the resource manager stand-in.
#include "files/pxirm_wrapper.h"

#include <string>
#include <vector>

#include "platform/pxistack/pxistack_fixture.h"

namespace {

// The empty subclass gives these tests a suite name of their own while the set-up stays in
// PxiStackTest. The two parameterised fixtures below derive from it too.
class PxiRmWrapper : public PxiStackTest {};

// The numeric results come back unchanged, and the description replaces "old" in text. The text is
// compared after rm and the library are gone, so it has to be a copy rather than a view of the
// library's string.
TEST_F(PxiRmWrapper, CallsTheLibraryAndReleasesIt) {
  UseProfile(
      "[Pci Bus 0]\n1.0 = 1111&2222\n"
      "[ResourceManager]\nUpdateResult = -9\nReloadResult = 4\n");
  std::string text = "old";
  {
    // The block ends rm's life before the second module lookup, which is how the test sees that
    // the destructor unloads the library.
    CKOPxiRmWrapper rm;
    EXPECT_EQ(rm.UpdatePxiSystemInformation(), -9);
    EXPECT_EQ(rm.ReloadStaticTriggerPropertiesFromPxiIdent(), 4);
    EXPECT_EQ(rm.PxiSysInfoGetExtendedSystemDescriptionString(text), 0);
    // GetModuleHandleA takes no reference on the module, so this check does not itself keep the
    // library loaded past the block.
    EXPECT_NE(GetModuleHandleA("kopxirmu.dll"), nullptr);
  }
  EXPECT_EQ(GetModuleHandleA("kopxirmu.dll"), nullptr);
  EXPECT_EQ(text, "b0=(d1=[f0={1111&2222}])");
  // The comparison covers the order as well. The string is destroyed once, after the request that
  // returned it, and the destroy call receives that same text.
  EXPECT_EQ(Journal(), (std::vector<std::string>{
                           "UpdatePxiSystemInformation(0, \"c:\\ko-rt\\system\\pxisys.ini\") -> -9",
                           "ReloadStaticTriggerPropertiesFromPxiIdent() -> 4",
                           "PxiSysInfoGetExtendedSystemDescriptionString() -> 0 "
                           "text=\"b0=(d1=[f0={1111&2222}])\"",
                           "PxiSysInfoDestroySystemDescriptionString(\"b0=(d1=[f0={1111&2222}])\")",
                       }));
}

// One request that yields no text: the profile that provokes it, the result the caller must see
// and the single journal line it leaves.
struct FailedRequestCase {
  const char* name;
  const char* profile;
  int32_t result;
  const char* journal;
};

// PxiRmWrapper already brings in the test base class, so only WithParamInterface is added.
// TestWithParam would add that base a second time.
class PxiRmFailedRequest : public PxiRmWrapper,
                           public ::testing::WithParamInterface<FailedRequestCase> {};

// A request that gave no text leaves the caller's text as it was and destroys nothing.
TEST_P(PxiRmFailedRequest, LeavesTheTextAndDestroysNothing) {
  UseProfile(GetParam().profile);
  std::string text = "kept";
  CKOPxiRmWrapper rm;
  EXPECT_EQ(rm.PxiSysInfoGetExtendedSystemDescriptionString(text), GetParam().result);
  EXPECT_EQ(text, "kept");
  // The vector holds exactly one line, so a destroy call after the failed request would show up as
  // a second entry.
  EXPECT_EQ(Journal(), std::vector<std::string>{GetParam().journal});
}

// A negative result such as -26550 is passed on as it is. In the second case the library reports
// 1, a success, but hands over no string, and the wrapper answers kPxiRmErrNoText instead of 1.
INSTANTIATE_TEST_SUITE_P(
    Requests, PxiRmFailedRequest,
    ::testing::Values(
        FailedRequestCase{"Negative", "[ResourceManager]\nDescriptionResult = -26550\n", -26550,
                          "PxiSysInfoGetExtendedSystemDescriptionString() -> -26550"},
        FailedRequestCase{"NullTextWithSuccess",
                          "[ResourceManager]\nDescriptionNull = 1\nDescriptionResult = 1\n",
                          kPxiRmErrNoText,
                          "PxiSysInfoGetExtendedSystemDescriptionString() -> 1 text=null"}),
    [](const ::testing::TestParamInfo<FailedRequestCase>& info) { return info.param.name; });

// Only a negative result or a missing string counts as failure. Here 3 reaches the caller
// unchanged and the text is still filled in.
TEST_F(PxiRmWrapper, PositiveResultIsReturnedWithTheText) {
  UseProfile("[ResourceManager]\nDescriptionResult = 3\nDescriptionString = b0=()\n");
  std::string text;
  CKOPxiRmWrapper rm;
  EXPECT_EQ(rm.PxiSysInfoGetExtendedSystemDescriptionString(text), 3);
  EXPECT_EQ(text, "b0=()");
}

struct MissingCase {
  const char* name;
  const char* missing;  // the lookup name the profile removes
  int call;             // 0: update, 1: reload, 2: description string
};

class PxiRmMissingFunction : public PxiRmWrapper,
                             public ::testing::WithParamInterface<MissingCase> {};

TEST_P(PxiRmMissingFunction, ThrowsBeforeAnythingIsCalled) {
  UseProfile(std::string("[Faults]\nMissingFunctions = ") + GetParam().missing + "\n");
  // The constructor stands outside the try block, so a missing function must not surface here. It
  // has to be reported by the call that needs it.
  CKOPxiRmWrapper rm;
  std::string text = "kept";
  try {
    switch (GetParam().call) {
      case 0:
        rm.UpdatePxiSystemInformation();
        break;
      case 1:
        rm.ReloadStaticTriggerPropertiesFromPxiIdent();
        break;
      default:
        rm.PxiSysInfoGetExtendedSystemDescriptionString(text);
    }
    FAIL() << "no exception";
  } catch (const CDllWrapperException& e) {
    EXPECT_EQ(e.kind, CDllWrapperException::kSymbolMissing);
    EXPECT_EQ(e.error, static_cast<uint32_t>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(e.name, GetParam().missing);
  }
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(Journal(), std::vector<std::string>{});
}

// The decorated names carry the size of the arguments: the update call takes two, 2 * 4 = 8 bytes,
// hence @8. Destroy is paired with call 2 because the description request needs both functions.
// With Destroy missing, the empty journal shows that Get was not called either, so no string is
// obtained that could not be released.
INSTANTIATE_TEST_SUITE_P(
    Functions, PxiRmMissingFunction,
    ::testing::Values(MissingCase{"Update", "_UpdatePxiSystemInformation@8", 0},
                      MissingCase{"Reload", "_ReloadStaticTriggerPropertiesFromPxiIdent@0", 1},
                      MissingCase{"Get", "_PxiSysInfoGetExtendedSystemDescriptionString@4", 2},
                      MissingCase{"Destroy", "_PxiSysInfoDestroySystemDescriptionString@4", 2}),
    [](const ::testing::TestParamInfo<MissingCase>& info) { return info.param.name; });

TEST_F(PxiRmWrapper, MissingLibraryThrowsBeforeAnythingIsCalled) {
  UseProfile("[Faults]\nMissingLibraries = kopxirmu.dll\n");
  try {
    // Here the constructor is inside the try block, so the test accepts the exception from either
    // the construction or the first call.
    CKOPxiRmWrapper rm;
    rm.UpdatePxiSystemInformation();
    FAIL() << "no exception";
  } catch (const CDllWrapperException& e) {
#ifdef _WIN32
    EXPECT_EQ(e.kind, CDllWrapperException::kLoadFailed);
    EXPECT_EQ(e.error, static_cast<uint32_t>(ERROR_DLL_INIT_FAILED));
    EXPECT_EQ(e.name, "kopxirmu.dll");
#else
    // A loader that runs the library's DllMain refuses the load as Windows does; without it
    // the library loads and none of its names resolve.
    const bool refused = e.kind == CDllWrapperException::kLoadFailed &&
                         e.error == static_cast<uint32_t>(ERROR_DLL_INIT_FAILED) &&
                         e.name == "kopxirmu.dll";
    const bool empty = e.kind == CDllWrapperException::kSymbolMissing &&
                       e.error == static_cast<uint32_t>(ERROR_PROC_NOT_FOUND) &&
                       e.name == "_UpdatePxiSystemInformation@8";
    EXPECT_TRUE(refused || empty) << e.kind << " " << e.error << " " << e.name;
#endif
  }
  EXPECT_EQ(Journal(), std::vector<std::string>{});
  // By now rm has been unwound or was never completed, and neither outcome may leave the module
  // loaded.
  EXPECT_EQ(GetModuleHandleA("kopxirmu.dll"), nullptr);
}

// A lookup before any Load counts as a missing symbol with an invalid handle, not as a load
// failure. After the failed Load, module() must still be null.
TEST(DllWrapper, LoadAndLookupFailuresCarryTheWin32Error) {
  CDllWrapper wrapper;
  try {
    wrapper.GetSymbol("anything");
    FAIL() << "no exception";
  } catch (const CDllWrapperException& e) {
    EXPECT_EQ(e.kind, CDllWrapperException::kSymbolMissing);
    EXPECT_EQ(e.error, static_cast<uint32_t>(ERROR_INVALID_HANDLE));
  }
  try {
    wrapper.Load("kopxie-no-such-library.dll");
    FAIL() << "no exception";
  } catch (const CDllWrapperException& e) {
    EXPECT_EQ(e.kind, CDllWrapperException::kLoadFailed);
    EXPECT_EQ(e.error, static_cast<uint32_t>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(e.name, "kopxie-no-such-library.dll");
  }
  EXPECT_EQ(wrapper.module(), nullptr);
}

}  // namespace
