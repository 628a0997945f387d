// Loading faults of the profile: a library that refuses to load, functions that are not found.
#include <string>

#include "platform/pxistack/pxistack_fixture.h"

namespace {

class LoadFaults : public PxiStackTest {};

// Whether a library can be had with the function: loaded and the name found.
bool Resolves(const char* library, const char* name, DWORD* error) {
  HMODULE module = LoadLibraryA(library);
  if (!module) {
    *error = GetLastError();
    return false;
  }
  bool found = GetProcAddress(module, name) != nullptr;
  *error = found ? 0 : GetLastError();
  FreeLibrary(module);
  return found;
}

TEST_F(LoadFaults, MissingFunctionIsNotFoundAndTheOthersAre) {
  UseProfile(
      "[Faults]\nMissingFunctions = KoPxiCfgApi_GetChassis "
      "_PxiSysInfoDestroySystemDescriptionString@4\n");
  DWORD error = 0;
  EXPECT_FALSE(Resolves("kopxicfgapi.dll", "KoPxiCfgApi_GetChassis", &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  // Names around it in the sorted export table still resolve.
  for (const char* name :
       {"KoPxiCfgApi_GetChassisBusList", "KoPxiCfgApi_GetChassisOrControllerRoot",
        "KoPxiCfgApi_FlushNotificationQueue", "KoPxiCfgApi_GetAttribute", "KoPxiCfgApi_ClearStatus",
        "KoPxiCfgApi_UnregisterNotificationHandler"}) {
    EXPECT_TRUE(Resolves("kopxicfgapi.dll", name, &error)) << name;
  }
  EXPECT_FALSE(Resolves("kopxirmu.dll", "_PxiSysInfoDestroySystemDescriptionString@4", &error));
  EXPECT_TRUE(Resolves("kopxirmu.dll", "_PxiSysInfoGetExtendedSystemDescriptionString@4", &error));
  // A profile without the fault: the function is back once the library is loaded again.
  UseProfile("");
  EXPECT_TRUE(Resolves("kopxicfgapi.dll", "KoPxiCfgApi_GetChassis", &error));
}

#ifndef _WIN32
// Here the faults are read at every lookup, so a library that stays loaded follows the profile
// (on Windows they are decided when the library is loaded).
TEST_F(LoadFaults, ALibraryThatStaysLoadedFollowsTheProfile) {
  HMODULE held = LoadLibraryA("kopxicfgapi.dll");
  ASSERT_NE(held, nullptr);
  DWORD error = 0;
  UseProfile("[Faults]\nMissingFunctions = KoPxiCfgApi_GetChassis\n");
  EXPECT_FALSE(Resolves("kopxicfgapi.dll", "KoPxiCfgApi_GetChassis", &error));
  EXPECT_TRUE(Resolves("kopxicfgapi.dll", "KoPxiCfgApi_GetAttribute", &error));
  UseProfile("[Faults]\nMissingFunctions = KoPxiCfgApi_GetAttribute\n");
  EXPECT_TRUE(Resolves("kopxicfgapi.dll", "KoPxiCfgApi_GetChassis", &error));
  EXPECT_FALSE(Resolves("kopxicfgapi.dll", "KoPxiCfgApi_GetAttribute", &error));
  FreeLibrary(held);
}
#endif

TEST_F(LoadFaults, MissingLibraryIsNotUsable) {
  UseProfile("[Faults]\nMissingLibraries = kopxicfgapi.dll\n");
  DWORD error = 0;
  EXPECT_FALSE(Resolves("kopxicfgapi.dll", "KoPxiCfgApi_Initialize", &error));
  EXPECT_TRUE(Resolves("kopxirmu.dll", "_UpdatePxiSystemInformation@8", &error));
#ifdef _WIN32
  EXPECT_EQ(error, 0u);
  EXPECT_FALSE(Resolves("kopxicfgapi.dll", "KoPxiCfgApi_Initialize", &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
#endif
}

}  // namespace
