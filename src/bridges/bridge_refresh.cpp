#include "bridges/bridge_refresh.h"

#include <cstdint>
#include <string>
#include <vector>

#include "bridges/slot_path.h"
#include "files/cfgapi_wrapper.h"
#include "files/dll_wrapper.h"
#include "host/host_schema.h"
#include "support/status.h"

std::vector<std::string> gPxiBridgeSlotPaths;

namespace {

// `text` in the system code page; characters it lacks become its default character.
std::string SystemTextFromHost(const tWideString& text) {
  if (text.empty() || text.size() > static_cast<size_t>(INT32_MAX) / 8) {
    return std::string();
  }
  const int units = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
  if (size <= 0) {
    return std::string();
  }
  std::string out(static_cast<size_t>(size), '\0');
  const int written =
      WideCharToMultiByte(CP_ACP, 0, text.data(), units, &out[0], size, nullptr, nullptr);
  out.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return out;
}

const std::string* FindSlotPath(const std::vector<std::string>& paths, const std::string& key) {
  for (const std::string& path : paths) {
    if (SameSlotPath(path, key)) {
      return &path;
    }
  }
  return nullptr;
}

// The value for a bridge whose slot path is `entry` of gPxiBridgeSlotPaths, from the
// configuration API's components of type 8.
uint32_t SegmentValue(const std::string& entry) {
  sStatus status;
  InitStatus(status);
  std::vector<uint32_t> components;
  CfgGetComponentList(kCfgApiTypePxiBridge, components, status);
  if (StatusHasError(status)) {
    return 0;
  }
  bool matched = false;
  bool readable = false;
  uint32_t value = 0;
  uint32_t flags = 0;
  for (uint32_t component : components) {
    InitStatus(status);
    std::string slotPath;
    CfgGetAttributeText(component, kCfgApiAttrSlotPath, slotPath, status);
    if (StatusHasError(status) || !SameSlotPath(slotPath, entry)) {
      continue;
    }
    matched = true;
    CfgGetAttributeU32(component, kCfgApiAttrSegmentValue, value, status);
    CfgGetAttributeU32(component, kCfgApiAttrSegmentFlags, flags, status);
    readable = !StatusHasError(status);
  }
  if (!matched || !readable) {
    return 0;
  }
  return value | kBridgeSegmentKnown | ((flags & 0x2) != 0 ? kBridgeSegmentBit2 : 0);
}

}  // namespace

void RefreshBridge(IzvsObject* bridge) {
  if (bridge == nullptr) {
    return;
  }
  const tComPtr<IzvsObject> object = tComPtr<IzvsObject>::Share(bridge);
  try {
    if (!ZvsIsOfClass(object.get(), kClassBridge)) {
      return;
    }
  } catch (const CzvsException&) {
    return;  // the class is unknown, so the attribute's meaning is too
  }
  uint32_t value = 0;
  try {
    const std::string key = SystemTextFromHost(ZvsGetString(object.get(), kAttrBridgeSlotPathKey));
    if (const std::string* entry = FindSlotPath(gPxiBridgeSlotPaths, key)) {
      if (gCfgApiWrapper == nullptr) {
        return;
      }
      value = SegmentValue(*entry);
    }
  } catch (const CzvsException&) {
    value = 0;
  } catch (const CDllWrapperException&) {
    value = 0;
  }
  try {
    ZvsSetU32(object.get(), kAttrBridgeSegmentInfo, value);
  } catch (const CzvsException&) {
    // The refresh never fails towards its caller.
  }
}
