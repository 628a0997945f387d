#pragma once
// CPxiResourceExpert: the one object through which the host drives the module. It is the four
// versions of the resource expert interface at once (one vtable), with a plain reference count:
// the host calls it from one thread.
#include <cstdint>

#include "host/host_framework.h"

class CPxiResourceExpert final : public IzvsResourceExpert4 {
 public:
  // Count 0; zvsCreateResourceExpert hands it out with count 1.
  CPxiResourceExpert() { ++liveCount_; }
  CPxiResourceExpert(const CPxiResourceExpert&) = delete;
  CPxiResourceExpert& operator=(const CPxiResourceExpert&) = delete;

  // Accepts IUnknown and the four versions (the same pointer for each): null out place
  // kHrNullArgument; the out place is cleared first; another identifier kHrNoInterface.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  // Returns the count as it was before the increment.
  ULONG STDMETHODCALLTYPE AddRef() override;
  // Returns the new count; at zero the object is deleted and 0 returned.
  ULONG STDMETHODCALLTYPE Release() override;

  // Stores the configuration; the expert adds no reference and never releases it.
  HRESULT ZVS_CALL SetConfiguration(IzvsConfiguration* configuration, uint32_t value) override;
  HRESULT ZVS_CALL Reserved4(uint32_t a) override;
  HRESULT ZVS_CALL Reserved5(uint32_t a, uint32_t b) override;
  HRESULT ZVS_CALL ObjectChanged(IzvsObject* object, uint32_t value) override;
  HRESULT ZVS_CALL Reserved7(uint32_t a, uint32_t b, uint32_t c) override;
  HRESULT ZVS_CALL Refresh(IzvsConfiguration* configuration, int32_t mode) override;
  HRESULT ZVS_CALL HandleEvent(IzvsConfiguration* configuration, IzvsEvent* event) override;
  HRESULT ZVS_CALL Reserved10(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override;
  HRESULT ZVS_CALL ClaimBindingClasses(IzvsConfiguration* configuration, uint32_t value1,
                                       GUID identifier, uint32_t value2, uint32_t value3) override;
  HRESULT ZVS_CALL ObjectsChanged(uint32_t a, uint32_t b, uint32_t objectCount,
                                  IzvsObject** objects, uint32_t changeCount,
                                  const ChangeRecord* changes) override;

  // One changed object: a chassis loses its trigger buses, trigger bridges and slots and asks
  // for kIdentReinitialize; a trigger bridge asks for it too. A failed host call ends the step
  // with 0 (the change stays accepted); an object that does not fit the chassis schema gives
  // the bare 0x80040306 (thrown).
  HRESULT ProcessChangedObject(IzvsObject* object, uint32_t& flags);

  // Expert objects alive in the module (tests check that failed creations leave none).
  static uint32_t LiveCount() { return liveCount_; }

  uint32_t references() const { return references_; }
  IzvsConfiguration* configuration() const { return configuration_; }
  bool firstRefresh() const { return firstRefresh_; }
  void setFirstRefresh(bool value) { firstRefresh_ = value; }
  int32_t lastTriggerReloadResult() const { return lastTriggerReloadResult_; }
  void setLastTriggerReloadResult(int32_t value) { lastTriggerReloadResult_ = value; }

  // The configuration API's attributes 1 and 2 of component 0 as the last chassis
  // synchronization read them; not known until a pass has stored both ("RmUpdateTimestamp"
  // refreshes until then).
  bool rememberedAttributesKnown() const { return rememberedKnown1_ && rememberedKnown2_; }
  uint64_t rememberedAttribute1() const { return rememberedAttribute1_; }
  uint64_t rememberedAttribute2() const { return rememberedAttribute2_; }
  void RememberAttributes(uint64_t attribute1, uint64_t attribute2) {
    RememberAttribute1(attribute1);
    RememberAttribute2(attribute2);
  }
  // One at a time, as a pass reads them (attribute 2 before pxiesys.ini, 1 before pxisys.ini).
  void RememberAttribute1(uint64_t value) {
    rememberedAttribute1_ = value;
    rememberedKnown1_ = true;
  }
  void RememberAttribute2(uint64_t value) {
    rememberedAttribute2_ = value;
    rememberedKnown2_ = true;
  }

 private:
  friend HRESULT CreateResourceExpert(const GUID& componentId, IzvsResourceExpert4** expert);
  // Slot 13: releases the module-wide configuration API wrapper. Only Release deletes.
  ~CPxiResourceExpert() override;

  // The refresh of mode 0 on the stored configuration; throws what its steps throw.
  void RunRefresh();
  // A command payload of 80 bytes, dispatched on provider and command; r as HandleEvent keeps it.
  HRESULT DispatchCommand(IzvsConfiguration* configuration, IzvsEvent* event,
                          const uint8_t* payload, HRESULT& r);
  // "RmUpdateTimestamp": refreshes when the configuration API's attributes 1 and 2 are not the
  // remembered ones (or none are remembered yet).
  HRESULT CheckTimestamp(IzvsConfiguration* configuration, IzvsEvent* event, HRESULT& r);

  static inline uint32_t liveCount_ = 0;

  uint32_t references_ = 0;
  IzvsConfiguration* configuration_ = nullptr;
  bool firstRefresh_ = true;
  int32_t lastTriggerReloadResult_ = 0;
  bool rememberedKnown1_ = false;
  bool rememberedKnown2_ = false;
  uint64_t rememberedAttribute1_ = 0;
  uint64_t rememberedAttribute2_ = 0;
};
