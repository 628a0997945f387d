// Host events with their provider commands, change notifications and the binding hook.
#include <cstring>

#include "chassis_sync/pxi_chassis_info.h"
#include "expert/component_info.h"
#include "expert/provider_commands.h"
#include "bridges/bridge_refresh.h"
#include "expert/resource_expert.h"
#include "files/cfgapi_wrapper.h"
#include "ident/identification_exchange.h"
#include "ident/trigger_configuration.h"
#include "ident/trigger_host.h"

namespace {

// Covers three fields: provider name at 0 to 31, object identifier at 32 to 47 and command name at
// 48 to 79.
constexpr uint32_t kCommandPayloadSize = 80;
// The longer form adds the two 64-bit values at 80 and 88, which only CheckTimestamp reads.
constexpr uint32_t kTimestampPayloadSize = 112;
constexpr size_t kNameField = 32;
constexpr size_t kProviderOffset = 0;
constexpr size_t kObjectIdOffset = 32;
constexpr size_t kCommandOffset = 48;
constexpr size_t kValueAOffset = 80;
constexpr size_t kValueBOffset = 88;

// {F298ED1E-D653-4D82-B7BE-0A9ADA2C4E6E}: the only identifier ClaimBindingClasses acts on.
constexpr GUID kBindingClaimId = {
    0xF298ED1E, 0xD653, 0x4D82, {0xB7, 0xBE, 0x0A, 0x9A, 0xDA, 0x2C, 0x4E, 0x6E}};

// Names in the payload are zero-padded fields of 32 bytes: compared over at most 32 characters,
// case-sensitive, so a field without its zero is never read past its end.
bool FieldIs(const uint8_t* payload, size_t offset, const char* name) {
  return std::strncmp(reinterpret_cast<const char*>(payload + offset), name, kNameField) == 0;
}

// Keeps the action apart from the names, so several commands can share one: three rows of the
// table lead to kTriggerReloadResult.
enum class eAction {
  kPushIdentification,
  kPushReinitialize,
  kTriggerReloadResult,
  kUpdateSystemInformation,
  kRefreshBridge,
  kTimestampCheck
};

struct sCommandRow {
  const char* provider;
  const char* command;
  eAction action;
};

// Tried in this order.
constexpr sCommandRow kCommands[] = {
    {"PXI Provider 2.4", "TranslateZvsToPxiIdent", eAction::kPushIdentification},
    {"PXI Provider 2.0", "BlastPxiIdent", eAction::kPushReinitialize},
    {"PXI Provider 1.4", "RefreshStaticTriggerProperties", eAction::kTriggerReloadResult},
    {"PXI Provider 1.3", "UpdatePxiSystemInformation", eAction::kUpdateSystemInformation},
    {"PXI Provider 1.3", "CreateStaticTriggerReservations", eAction::kTriggerReloadResult},
    {"PXI Provider 1.3", "SendStaticTriggerRoutesFromZVS", eAction::kTriggerReloadResult},
    {"PXI Provider", "Refresh Bridge", eAction::kRefreshBridge},
    {"PXI Provider 4.0", "RmUpdateTimestamp", eAction::kTimestampCheck},
};

}  // namespace

size_t ProviderCommandCount() {
  return sizeof kCommands / sizeof kCommands[0];
}

// The table is indexed directly, so i must be below ProviderCommandCount().
sProviderCommandName ProviderCommandAt(size_t i) {
  return {kCommands[i].provider, kCommands[i].command};
}

namespace {

uint64_t ReadU64(const uint8_t* payload, size_t offset) {
  uint64_t value = 0;
  // Copied bytewise because a position in a byte buffer need not be aligned for a 64-bit read.
  std::memcpy(&value, payload + offset, sizeof value);
  return value;
}

// The configuration API's attributes 1 and 2 of component 0.
void ReadSystemAttributes(uint64_t& attribute1, uint64_t& attribute2, sStatus& status) {
  CfgGetAttributeU64(1, attribute1, status);
  CfgGetAttributeU64(2, attribute2, status);
}

}  // namespace

// Kind 0 refreshes with the event's value. Kind 1 refreshes too when it has no payload, and
// otherwise carries a provider command. Other kinds are answered with the result of GetKind and
// change nothing.
HRESULT CPxiResourceExpert::HandleEvent(IzvsConfiguration* configuration, IzvsEvent* event) {
  if (!configuration || !event)
    return kHrNullArgument;
  HRESULT r = kHrOk;
  try {
    int32_t kind = 0;
    r = event->GetKind(&kind);
    // Without a kind there is nothing to act on; the host hears why.
    if (r < 0)
      return r;
    if (kind == 0) {
      int32_t value = 0;
      event->GetValue(&value);
      return Refresh(configuration, value);
    }
    if (kind != 1)
      return r;
    uint8_t payload[kTimestampPayloadSize] = {};
    uint32_t got = 0;
    int32_t value = 0;
    // Only the first 80 bytes are requested, enough to identify a command; CheckTimestamp fetches
    // the 112-byte form itself.
    event->GetPayload(kCommandPayloadSize, payload, &got);
    r = event->GetValue(&value);
    if (got == 0)
      return Refresh(configuration, value);
    // A payload is acted on only with value 0; otherwise the event is answered with the result of
    // GetValue.
    if (value != 0)
      return r;
    if (got != kCommandPayloadSize)
      return kHrInvalidArgument;
    // r goes by reference because the handler below returns it when a CzvsException interrupts the
    // command: the host then gets the result of the last event call stored in r, not the
    // exception's code.
    return DispatchCommand(configuration, event, payload, r);
  } catch (const CzvsException&) {
    return r;
  } catch (...) {
    return HostBoundaryResult();
  }
}

// Looks for the first row that matches both provider and command. A known provider with an unknown
// command is answered with r, so it is no error as such; an unknown provider gives
// kHrInvalidArgument.
HRESULT CPxiResourceExpert::DispatchCommand(IzvsConfiguration* configuration, IzvsEvent* event,
                                            const uint8_t* payload, HRESULT& r) {
  bool providerKnown = false;
  for (const sCommandRow& row : kCommands) {
    // The terminating zero takes part in the comparison, so the row "PXI Provider" does not match
    // a payload that says "PXI Provider 1.3".
    if (!FieldIs(payload, kProviderOffset, row.provider))
      continue;
    providerKnown = true;
    if (!FieldIs(payload, kCommandOffset, row.command))
      continue;
    switch (row.action) {
      case eAction::kPushIdentification:
        return PushIdentification(this, configuration, 0);
      case eAction::kPushReinitialize:
        return PushIdentification(this, configuration, kIdentReinitialize);
      case eAction::kTriggerReloadResult:
        // Starts no reload; it reports the result stored in the member.
        return lastTriggerReloadResult_;
      case eAction::kUpdateSystemInformation:
        return UpdatePxiSystemInformation();
      case eAction::kRefreshBridge: {
        GUID id;
        // Copied out because the payload bytes need not be aligned for a GUID.
        std::memcpy(&id, payload + kObjectIdOffset, sizeof id);
        tComPtr<IzvsObject> object = ZvsGetObject(configuration, id);
        // Writes nothing to an object of another class, whose 0x58C00019 may mean something else.
        RefreshBridge(object.get());
        return r;
      }
      case eAction::kTimestampCheck:
        return CheckTimestamp(configuration, event, r);
    }
  }
  return providerKnown ? r : kHrInvalidArgument;
}

// Compares the sender's two values with the live attributes and re-enumerates when they differ,
// then compares the live attributes with the remembered ones and refreshes when those differ.
// Example: payload 5 and 9, live 5 and 9, remembered 5 and 8 skips the re-enumeration but still
// refreshes.
HRESULT CPxiResourceExpert::CheckTimestamp(IzvsConfiguration* configuration, IzvsEvent* event,
                                           HRESULT& r) {
  if (!gCfgApiWrapper)
    return r;
  uint8_t payload[kTimestampPayloadSize] = {};
  uint32_t got = 0;
  // Replaces r, so a later return of r reports this read and not the earlier GetValue.
  r = event->GetPayload(kTimestampPayloadSize, payload, &got);
  if (got != kTimestampPayloadSize || !FieldIs(payload, kCommandOffset, "RmUpdateTimestamp"))
    return kHrInvalidArgument;
  uint64_t attribute1 = 0;
  uint64_t attribute2 = 0;
  sStatus status;
  InitStatus(status);
  ReadSystemAttributes(attribute1, attribute2, status);
  if (StatusHasError(status))
    return kHrFail;
  if (ReadU64(payload, kValueAOffset) != attribute1 ||
      ReadU64(payload, kValueBOffset) != attribute2) {
    InitStatus(status);
    CfgReenumerateSystem(status);
    // Read again because the values fetched before the re-enumeration may be outdated, and the
    // comparison below must use the current ones.
    ReadSystemAttributes(attribute1, attribute2, status);
  }
  // The first read's errors have already returned, so this catches those of the re-enumeration and
  // the second read.
  if (StatusHasError(status))
    return kHrFail;
  // Until a chassis synchronization has stored the attributes, nothing can be compared with
  // them: the system is refreshed.
  if (rememberedAttributesKnown() && attribute1 == rememberedAttribute1_ &&
      attribute2 == rememberedAttribute2_) {
    return r;
  }
  return Refresh(configuration, 0);
}

// Adds to flags without clearing them, so a caller can collect over many objects. The class is
// tested before the chassis handle is bound, and objects of other classes pass through unchanged.
HRESULT CPxiResourceExpert::ProcessChangedObject(IzvsObject* object, uint32_t& flags) {
  try {
    if (ZvsIsOfClass(object, kClassChassis)) {
      tZvsChassis chassis(object);
      // Set before the contents are removed, so the request survives when the removal throws.
      flags |= kIdentReinitialize;
      tPxiChassisInfo(chassis).RemoveContents();
    } else if (ZvsIsOfClass(object, kClassTriggerBridge)) {
      flags |= kIdentReinitialize;
    }
  } catch (const CzvsException&) {
    // The change stays accepted.
  }
  return kHrOk;
}

HRESULT CPxiResourceExpert::ObjectChanged(IzvsObject* object, uint32_t) {
  return GuardHostCall([&]() -> HRESULT {
    if (!object)
      return kHrOk;
    // Needed only for the call: the collected flags are dropped and no identification is pushed
    // from here, unlike in ObjectsChanged.
    uint32_t flags = 0;
    return ProcessChangedObject(object, flags);
  });
}

HRESULT CPxiResourceExpert::ObjectsChanged(uint32_t, uint32_t, uint32_t objectCount,
                                           IzvsObject** objects, uint32_t changeCount,
                                           const ChangeRecord* changes) {
  return GuardHostCall([&]() -> HRESULT {
    // A null array is accepted as long as its count is 0.
    if ((objectCount != 0 && !objects) || (changeCount != 0 && !changes))
      return kHrNullArgument;
    // Shared by both loops, so a whole batch leads to a single push at the end.
    uint32_t flags = 0;
    for (uint32_t i = 0; i < objectCount; ++i) {
      if (!objects[i])
        continue;
      HRESULT hr = ProcessChangedObject(objects[i], flags);
      if (hr < 0)
        return hr;
    }
    for (uint32_t i = 0; i < changeCount; ++i) {
      const ChangeRecord& change = changes[i];
      HRESULT hr =
          CheckChangedObject(configuration_, change.object, change.count, change.ids, flags);
      // A negative result leaves before the push, so the identification is not sent for a batch
      // that failed.
      if (hr < 0)
        return hr;
    }
    // Reached with flags 0 as well: the push does not depend on a chassis or trigger bridge being
    // among the objects.
    return PushIdentification(this, configuration_, flags);
  });
}

// Writes this component's identifier into every trigger bridge and trigger bus of the
// configuration. Another identifier gives kHrFalse; the right one with other values gives kHrOk
// without writing.
HRESULT CPxiResourceExpert::ClaimBindingClasses(IzvsConfiguration* configuration, uint32_t value1,
                                                GUID identifier, uint32_t, uint32_t value3) {
  return GuardHostCall([&]() -> HRESULT {
    if (!configuration)
      return kHrNullArgument;
    if (!SameGuid(identifier, kBindingClaimId))
      return kHrFalse;
    if (value1 != 0 || value3 != 8)
      return kHrOk;
    for (const GUID& cls : {kClassTriggerBridge, kClassTriggerBus}) {
      tComPtr<IzvsQuery> query = ZvsCreateObjectQuery(configuration, cls);
      tComPtr<IzvsEnumID> items = ZvsEnumObjects(configuration, query.get());
      GUID id;
      // The enumeration yields identifiers only, so each object has to be fetched before its
      // attribute can be set.
      while (ZvsNext(items.get(), &id)) {
        tComPtr<IzvsObject> object = ZvsGetObject(configuration, id);
        ZvsSetGuid(object.get(), kAttrComponentId, kComponentId);
      }
    }
    return kHrOk;
  });
}
