#pragma once
// How a stand-in exports its functions.
//
// Windows: the functions are defined extern "C" under internal names and a module-definition
// file exports them under their lookup names (cdecl undecorated, __stdcall under their decorated
// names).
// Linux: KOPXISTACK_EXPORT makes the lookup name a GNU indirect function, so that the loading
// faults of the profile can make a lookup miss (load_faults.h). ELF linkers read an "@" in a
// symbol name as a version, so a decorated name is linked with "$" in its place and
// tools/decorate_exports.cpp writes the "@" into the finished library.
#include "load_faults.h"

#ifdef _WIN32
#define KOPXISTACK_STDCALL __stdcall
#else
#define KOPXISTACK_STDCALL

// symbol: a C identifier for the export; linkName: the ELF name at link time; lookupName: the
// name GetProcAddress is given; impl: the implementing function.
#define KOPXISTACK_EXPORT(symbol, linkName, lookupName, impl)                               \
  extern "C" decltype(&impl) kopxistack_resolve_##symbol() {                                \
    return kopxistack::FunctionHidden(lookupName) ? nullptr : &impl;                        \
  }                                                                                         \
  extern "C" __attribute__((visibility("default"))) decltype(impl) symbol __asm__(linkName) \
      __attribute__((ifunc("kopxistack_resolve_" #symbol)));
#endif
