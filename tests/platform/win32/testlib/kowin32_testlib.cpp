// A library for the loader and resource tests: one function and a few resources.

#include <kowin32/resource.h>

#include <stdint.h>

// Exports, under unmangled C names, a function with a known result and a resource table whose
// entries differ in type, name or language.
#define TESTLIB_EXPORT extern "C" __attribute__((visibility("default")))

TESTLIB_EXPORT int kowin32_testlib_answer(void) {
  return 42;
}

TESTLIB_EXPORT const kowin32_resource* kowin32_resources(uint32_t* count) {
  // Static, so the returned pointers outlive the call. The bindings keep both nulls, 11 + 2 = 13
  // bytes, while the texts drop theirs: english counts 7.
  static const char kBindings[] = "Acme.Widget\0";
  static const char kEnglish[] = "english";
  static const char kGerman[] = "deutsch";
  static const char kNeutral[] = "neutral";
  static const kowin32_resource kTable[] = {
      {"COMPONENT_INFO", "BINDING_CLASSES", 0x0000, kBindings, sizeof kBindings},
      {"#10", "#101", 0x0409, kEnglish, sizeof kEnglish - 1},
      {"#10", "#101", 0x0407, kGerman, sizeof kGerman - 1},
      {"#10", "Greeting", 0x0407, kGerman, sizeof kGerman - 1},
      {"#10", "Greeting", 0x0000, kNeutral, sizeof kNeutral - 1},
  };
  *count = sizeof kTable / sizeof kTable[0];
  return kTable;
}
