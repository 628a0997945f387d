#include "bridges/bridge_refresh.h"

#include <cstdint>
#include <string>
#include <utility>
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

// Fills the snapshot's components and their index when they are not filled yet. A library
// fault is remembered like a failed list: a fault of one component's read gives 0 for every
// bridge, and so would each fresh read. Without memory the snapshot stays unread.
void ReadComponents(tPxiBridgeComponents& snapshot) {
  if (snapshot.read != tPxiBridgeComponents::eRead::kNotYet) {
    return;
  }
  std::vector<tPxiBridgeComponents::sComponent> all;
  try {
    sStatus status;
    InitStatus(status);
    std::vector<uint32_t> ids;
    CfgGetComponentList(kCfgApiTypePxiBridge, ids, status);
    if (StatusHasError(status)) {
      snapshot.read = tPxiBridgeComponents::eRead::kFailed;
      return;
    }
    all.reserve(ids.size());
    for (uint32_t id : ids) {
      tPxiBridgeComponents::sComponent component{id, std::string(), sStatus{}};
      InitStatus(component.status);
      CfgGetAttributeText(id, kCfgApiAttrSlotPath, component.slotPath, component.status);
      all.push_back(std::move(component));
    }
  } catch (const CDllWrapperException&) {
    snapshot.read = tPxiBridgeComponents::eRead::kFailed;
    return;
  }
  tSlotPathIndex byPath;
  for (size_t i = 0; i < all.size(); ++i) {
    if (!StatusHasError(all[i].status)) {
      byPath.Add(all[i].slotPath, i);
    }
  }
  snapshot.components = std::move(all);
  snapshot.byPath = std::move(byPath);
  snapshot.read = tPxiBridgeComponents::eRead::kDone;
}

// SegmentValue over components read before: the same matches in the same order, each match's
// attributes 272 and 273 read with the status its attribute 261 read left.
uint32_t SegmentValue(const std::string& entry, const tPxiBridgeComponents& snapshot) {
  const std::vector<size_t>* matches = snapshot.byPath.Find(entry);
  if (matches == nullptr) {
    return 0;
  }
  bool readable = false;
  uint32_t value = 0;
  uint32_t flags = 0;
  for (size_t i : *matches) {
    const tPxiBridgeComponents::sComponent& component = snapshot.components[i];
    sStatus status = component.status;
    CfgGetAttributeU32(component.id, kCfgApiAttrSegmentValue, value, status);
    CfgGetAttributeU32(component.id, kCfgApiAttrSegmentFlags, flags, status);
    readable = !StatusHasError(status);
  }
  if (!readable) {
    return 0;
  }
  return value | kBridgeSegmentKnown | ((flags & 0x2) != 0 ? kBridgeSegmentBit2 : 0);
}

const std::string* FindListed(tPxiBridgeComponents& snapshot, const std::string& key) {
  if (snapshot.listedCount != gPxiBridgeSlotPaths.size()) {
    tSlotPathIndex listed;
    for (size_t i = 0; i < gPxiBridgeSlotPaths.size(); ++i) {
      listed.Add(gPxiBridgeSlotPaths[i], i);
    }
    snapshot.listed = std::move(listed);
    snapshot.listedCount = gPxiBridgeSlotPaths.size();
  }
  const std::vector<size_t>* found = snapshot.listed.Find(key);
  return found != nullptr ? &gPxiBridgeSlotPaths[found->front()] : nullptr;
}

// The refresh, with `findListed` (key -> entry of gPxiBridgeSlotPaths or null) and
// `segmentValue` (entry -> value) computing the value of a listed bridge.
template <class Find, class F>
void RefreshBridgeWith(IzvsObject* bridge, Find&& findListed, F&& segmentValue) {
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
    if (const std::string* entry = findListed(key)) {
      if (gCfgApiWrapper == nullptr) {
        return;
      }
      value = segmentValue(*entry);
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

}  // namespace

void RefreshBridge(IzvsObject* bridge) {
  RefreshBridgeWith(
      bridge, [](const std::string& key) { return FindSlotPath(gPxiBridgeSlotPaths, key); },
      [](const std::string& entry) { return SegmentValue(entry); });
}

void RefreshBridge(IzvsObject* bridge, tPxiBridgeComponents& snapshot) {
  RefreshBridgeWith(
      bridge, [&](const std::string& key) { return FindListed(snapshot, key); },
      [&](const std::string& entry) {
        ReadComponents(snapshot);
        if (snapshot.read != tPxiBridgeComponents::eRead::kDone) {
          return 0u;
        }
        return SegmentValue(entry, snapshot);
      });
}
