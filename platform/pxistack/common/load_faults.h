#pragma once
// Loading faults of the profile's [Faults] section, decided each time a library is loaded:
//   MissingLibraries = kopxicfgapi.dll ...   those libraries refuse to load
//   MissingFunctions = KoPxiCfgApi_GetChassis _PxiSysInfoDestroySystemDescriptionString@4 ...
//                                            lookup names that GetProcAddress does not find
//
// Windows: DllMain answers FALSE for a missing library (LoadLibrary fails with error 1114), and
// the missing functions' entries in the library's own export name table are renamed in memory,
// in a way that keeps the table sorted, so the system's lookup misses them (error 127).
// Linux: the faults are read at every lookup; a missing library's exported DllMain answers FALSE,
// for a platform layer that calls it after loading; the exported functions are GNU indirect
// functions whose resolvers give null for a missing function, and for every function of a missing
// library.
#include <string>

#include "stand_in_win32.h"

namespace kopxistack {

// Reads the faults for the library with this file name; module is its base address (Windows).
// False when the profile makes the library missing.
bool AttachLibrary(void* module, const char* fileName);

// Linux: names the library for FunctionHidden (from its constructor; reads nothing).
void NameLibrary(const char* fileName);

// Whether a lookup name must not resolve (Linux resolvers, at every lookup): the library is
// missing or the name is listed.
bool FunctionHidden(const char* lookupName);

}  // namespace kopxistack

#ifdef _WIN32
#define KOPXISTACK_DLLMAIN(fileName)                                                            \
  extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {                      \
    if (reason != DLL_PROCESS_ATTACH)                                                           \
      return TRUE;                                                                              \
    return kopxistack::AttachLibrary(reinterpret_cast<void*>(module), fileName) ? TRUE : FALSE; \
  }
#else
#define KOPXISTACK_DLLMAIN(fileName)                                                             \
  __attribute__((constructor)) static void KopxistackAttach() {                                  \
    kopxistack::NameLibrary(fileName);                                                           \
  }                                                                                              \
  extern "C" __attribute__((visibility("default"))) int DllMain(void*, unsigned reason, void*) { \
    if (reason != 1)                                                                             \
      return 1;                                                                                  \
    return kopxistack::AttachLibrary(nullptr, fileName) ? 1 : 0;                                 \
  }
#endif
