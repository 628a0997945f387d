/*
 * Gives the host's expert object its identity, its reference count and its stored configuration,
 * and answers the reserved calls with success. QueryInterface takes the caller's reference through
 * AddRef, and the Release that brings the count to zero deletes the object, whose destructor also
 * lets go of the module-wide configuration API wrapper. The pointer kept by SetConfiguration is
 * the one a later Refresh works on.
 */
#include "expert/resource_expert.h"

#include "expert/module_state.h"
#include "host/call_wrappers.h"

HRESULT CPxiResourceExpert::QueryInterface(REFIID iid, void** out) {
  return GuardHostCall([&]() -> HRESULT {
    if (!out)
      return kHrNullArgument;
    *out = nullptr;
    if (!SameGuid(iid, kIidIUnknown) && !SameGuid(iid, kIidIzvsResourceExpert4) &&
        !SameGuid(iid, kIidIzvsResourceExpert3) && !SameGuid(iid, kIidIzvsResourceExpert2) &&
        !SameGuid(iid, kIidIzvsResourceExpert)) {
      return kHrNoInterface;
    }
    AddRef();
    *out = static_cast<IzvsResourceExpert4*>(this);
    return kHrOk;
  });
}

ULONG CPxiResourceExpert::AddRef() {
  return references_++;
}

ULONG CPxiResourceExpert::Release() {
  uint32_t count = --references_;
  if (count == 0) {
    delete this;
    return 0;
  }
  return count;
}

CPxiResourceExpert::~CPxiResourceExpert() {
  ReleaseModuleCfgApiWrapper();
  --liveCount_;
}

HRESULT CPxiResourceExpert::SetConfiguration(IzvsConfiguration* configuration, uint32_t) {
  return GuardHostCall([&]() -> HRESULT {
    // Null is stored like any other pointer; a Refresh that passes its own argument check then
    // does nothing.
    configuration_ = configuration;
    return kHrOk;
  });
}

HRESULT CPxiResourceExpert::Reserved4(uint32_t) {
  return GuardHostCall([] { return kHrOk; });
}

HRESULT CPxiResourceExpert::Reserved5(uint32_t, uint32_t) {
  return GuardHostCall([] { return kHrOk; });
}

HRESULT CPxiResourceExpert::Reserved7(uint32_t, uint32_t, uint32_t) {
  return GuardHostCall([] { return kHrOk; });
}

HRESULT CPxiResourceExpert::Reserved10(uint32_t, uint32_t, uint32_t, uint32_t) {
  return GuardHostCall([] { return kHrOk; });
}
