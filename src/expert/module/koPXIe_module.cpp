// The shared module koPXIe.zve: its two exports and, on builds that are not Windows, the table
// through which the platform layer finds its component resource (on Windows that is koPXIe.rc).
#include "expert/component_info.h"
#include "host/call_wrappers.h"

#if defined(_WIN32)
#define KOPXIE_EXPORT
#else
#include <kowin32/resource.h>
#define KOPXIE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

KOPXIE_EXPORT HRESULT ZVS_CALL zvsGetResourceExpertsAsComponents(ComponentRecord** components,
                                                                 uint32_t* count) {
  return GuardHostCall([&] { return GetResourceExpertsAsComponents(components, count); });
}

KOPXIE_EXPORT HRESULT ZVS_CALL zvsCreateResourceExpert(GUID componentId,
                                                       IzvsResourceExpert4** expert) {
  return GuardHostCall([&] { return CreateResourceExpert(componentId, expert); });
}

#if !defined(_WIN32)
KOPXIE_EXPORT const kowin32_resource* kowin32_resources(uint32_t* count) {
  static const kowin32_resource kResources[] = {{"COMPONENT_INFO", "BINDING_CLASSES",
                                                 kComponentInfoLanguage, kComponentInfoText,
                                                 kComponentInfoSize}};
  if (count)
    *count = 1;
  return kResources;
}
#endif
}
