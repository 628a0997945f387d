/*
 * Describes the module's single component to the host and creates its expert object on request.
 * Both functions report through result codes and out pointers, while exceptions are left to the
 * guard around the exports.
 */
#include <cstring>
#include <new>

#include "expert/component_info.h"
#include "expert/module_state.h"
#include "expert/resource_expert.h"
#include "host/zvs_alloc.h"

HRESULT GetResourceExpertsAsComponents(ComponentRecord** components, uint32_t* count) {
  if (!components || !count)
    return kHrNullArgument;
  *count = 0;
  *components = nullptr;
  // The outputs are already zero and null here, so a failed allocation leaves the host no stale
  // pointer.
  auto* record = static_cast<ComponentRecord*>(zvsAlloc(sizeof(ComponentRecord)));
  if (!record)
    return kHrOutOfMemory;
  *count = 1;
  // Offsets 28, 40 and 48-71 are not written: their meaning belongs to the host.
  record->kind = 5;
  record->value4 = 0;
  record->componentId = kComponentId;
  record->value24 = 0;
  record->value32 = 0;
  record->value36 = 0;
  record->value44 = 0;
  *components = record;
  return kHrOk;
}

HRESULT CreateResourceExpert(const GUID& componentId, IzvsResourceExpert4** expert) {
  // Checked before anything is created, so a foreign identifier leaves *expert unwritten.
  if (!SameGuid(componentId, kComponentId))
    return kHrFail;
  auto* object = new CPxiResourceExpert();
  HRESULT hr = object->QueryInterface(kIidIzvsResourceExpert, reinterpret_cast<void**>(expert));
  if (hr < 0)
    delete object;
  return hr;
}
