/*
 * Replaces the bridge objects below a PXI system object. Run removes the old tree, fetches the
 * description string and then lets the inherited walker drive construction through the
 * OnHostBridge, OnBridge and OnSubordinateBus hooks. The walker knows a bridge by its token, a
 * position in walked_, so that vector must keep its order during a walk and is emptied around it.
 * The configuration API's bridges are read before the walk, because OnBridge takes names and flags
 * from pxiBridges_ and RefreshBridge consults gPxiBridgeSlotPaths. The hooks let host and library
 * exceptions pass through to Run, which ends quietly on them.
 */
#include "bridges/bridge_sync_expert.h"

#include <cstring>
#include <set>
#include <utility>

#include "bridges/bridge_refresh.h"
#include "bridges/slot_path.h"
#include "files/cfgapi_wrapper.h"
#include "files/dll_wrapper.h"
#include "files/pxirm_wrapper.h"
#include "support/status.h"

using nKOPXIRM100::tPciBridgeHierarchy;

namespace {

constexpr char kPxiBridgeNamePrefix[] = "PXI Bridge (";
constexpr char kPxiBridgeNameSuffix[] = ")";

// `text` from the system code page; bytes it does not define become its default character.
tWideString WideFromSystemText(const std::string& text) {
  // The bound keeps the length well inside the int that the conversion call takes; a longer text
  // gives an empty string, just as a failed conversion does.
  if (text.empty() || text.size() > static_cast<size_t>(INT32_MAX) / 8) {
    return tWideString();
  }
  const int bytes = static_cast<int>(text.size());
  // The first call only measures. With an explicit byte count no terminator is counted, so the
  // size is exactly that of the text.
  const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), bytes, nullptr, 0);
  if (size <= 0) {
    return tWideString();
  }
  tWideString out(static_cast<size_t>(size), 0);
  const int written = MultiByteToWideChar(CP_ACP, 0, text.data(), bytes, &out[0], size);
  out.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return out;
}

tWideString WideFromAscii(const char* text) {
  tWideString out;
  for (; *text != '\0'; ++text) {
    // Going through unsigned char keeps a byte above 0x7F from being sign-extended into a unit
    // such as 0xFFE9.
    out.push_back(static_cast<WCHAR>(static_cast<unsigned char>(*text)));
  }
  return out;
}

bool IsHighSurrogate(WCHAR unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

// Byte order has no meaning for the identifiers, but it is a consistent total order, which is all
// that std::set needs.
struct tGuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }
};

// The identifiers of an object's children, read whole before anything is changed: a host's
// enumerator may follow the live array, and removing while it runs would skip objects.
std::vector<GUID> ChildIds(IzvsObject* object) {
  const tComPtr<IzvsEnumID> items = ZvsGetReferenceArrayAsEnum(object, kAttrChildren);
  std::vector<GUID> ids;
  GUID id{};
  while (ZvsNext(items.get(), &id)) {
    ids.push_back(id);
  }
  return ids;
}

// Flags are written on a best-effort basis: a bridge without them is still a bridge.
void SetFlagsIgnoringFailure(IzvsObject* bridge, uint32_t flags) {
  try {
    ZvsSetU32(bridge, kAttrBridgeFlags, flags);
  } catch (const CzvsException&) {
  }
}

}  // namespace

tWideString PxiBridgeDisplayName(const std::string& name) {
  const tWideString prefix = WideFromAscii(kPxiBridgeNamePrefix);
  const tWideString suffix = WideFromAscii(kPxiBridgeNameSuffix);
  tWideString wide = WideFromSystemText(name);
  // The prefix has 12 characters and the suffix 1, so the name gets 255 - 1 - 12 - 1 = 241 units.
  const size_t room = kBridgeNameCapacity - 1 - prefix.size() - suffix.size();
  if (wide.size() > room) {
    size_t cut = room;
    // If the last unit kept is a high surrogate, its low half has just fallen outside the room.
    // Dropping it as well leaves 240 units and no broken pair.
    if (cut > 0 && IsHighSurrogate(wide[cut - 1])) {
      --cut;
    }
    wide.resize(cut);
  }
  return prefix + wide + suffix;
}

tPciBridgeSynchronizationExpert::tPciBridgeSynchronizationExpert(IzvsConfiguration* configuration,
                                                                 const tZvsPxiSystem& system)
    : configuration_(tComPtr<IzvsConfiguration>::Share(configuration)), system_(system) {}

tPciBridgeSynchronizationExpert::~tPciBridgeSynchronizationExpert() = default;

void tPciBridgeSynchronizationExpert::Run(const int32_t& result) {
  if (result < 0 || !configuration_ || !system_) {
    return;
  }
  try {
    // Removal comes before the library is even loaded, so a run that fails later leaves the system
    // object without its former bridges.
    RemoveBridgeTree(system_.object());

    CKOPxiRmWrapper library;
    std::string description;
    if (library.PxiSysInfoGetExtendedSystemDescriptionString(description) < 0) {
      return;
    }
    system_.descriptionString.Set(WideFromSystemText(description));

    // Results of the previous run go before the hierarchy is constructed. If that constructor
    // throws out of Run, the accessors show null and an empty list rather than outdated data.
    hierarchy_.reset();
    pxiBridges_.clear();
    pxiBridgeIndex_.Clear();
    gPxiBridgeSlotPaths.clear();
    hierarchy_ = std::make_unique<tPciBridgeHierarchy>(description);
    pxiBridges_ = BuildPxiBridgeList();
    for (size_t i = 0; i < pxiBridges_.size(); ++i) {
      pxiBridgeIndex_.Add(pxiBridges_[i].slotPath, i);
    }

    walked_.clear();
    // A snapshot rebuilds its index of gPxiBridgeSlotPaths only when the list's length changes.
    // One kept from an earlier run could therefore match a refilled list of equal length to the
    // wrong entries.
    bridgeComponents_ = tPxiBridgeComponents();
    try {
      ParseHostBridge(description);
    } catch (const CPxiSystemDescriptionStringParseException&) {
      // What was built up to the mismatch stays, linked and committed.
    }
    walked_.clear();
  } catch (const CDllWrapperException&) {
  } catch (const CzvsException&) {
  }
  // Also reached after a caught exception, so that the references to the walked bridges are not
  // held until the next run.
  walked_.clear();
}

// Post-order walk with an explicit stack: a frame is removed once its `next` has passed its last
// child. For root -> A -> B, the frames of A and B are pushed, then B is removed, then A, and the
// loop stops at the root's frame.
void tPciBridgeSynchronizationExpert::RemoveBridgeTree(IzvsObject* root) {
  struct sFrame {
    tComPtr<IzvsObject> object;
    GUID id;
    std::vector<GUID> children;
    size_t next;
  };
  // Iterative, so that a deep chain of objects cannot exhaust the stack.
  std::set<GUID, tGuidLess> visited;
  std::vector<sFrame> open;
  const GUID rootId = ZvsGetID(root);
  visited.insert(rootId);
  open.push_back(sFrame{tComPtr<IzvsObject>::Share(root), rootId, ChildIds(root), 0});
  while (!open.empty()) {
    sFrame& top = open.back();
    if (top.next < top.children.size()) {
      // `next` advances before the push below, because push_back may reallocate `open` and leave
      // `top` dangling.
      const GUID id = top.children[top.next++];
      if (!visited.insert(id).second) {
        continue;  // a cycle, or a second path to an object already handled
      }
      tComPtr<IzvsObject> child = ZvsGetObject(configuration_.get(), id);
      std::vector<GUID> ids = ChildIds(child.get());
      open.push_back(sFrame{std::move(child), id, std::move(ids), 0});
      continue;
    }
    if (open.size() == 1) {
      break;  // the root stays
    }
    sFrame done = std::move(open.back());
    open.pop_back();
    // Unlinking needs the live object, so it comes first; the local reference is then dropped
    // before the configuration removes the object by its identifier.
    UnlinkObject(done.object.get(), true);
    done.object.reset();
    ZvsRemoveObject(configuration_.get(), done.id);
  }
}

std::vector<sPxiBridgeEntry> tPciBridgeSynchronizationExpert::BuildPxiBridgeList() {
  std::vector<sPxiBridgeEntry> list;
  if (gCfgApiWrapper == nullptr) {
    return list;
  }
  sStatus status;
  InitStatus(status);
  std::vector<uint32_t> components;
  CfgGetComponentList(kCfgApiTypePxiBridge, components, status);
  if (StatusHasError(status)) {
    return list;
  }
  for (uint32_t component : components) {
    // Starting each component with a fresh status keeps one component's failure from excluding
    // those after it.
    InitStatus(status);
    uint32_t excluded = 0;
    CfgGetAttributeU32(component, kCfgApiAttrBridgeExcluded, excluded, status);
    if (StatusHasError(status) || excluded != 0) {
      continue;
    }
    sPxiBridgeEntry entry;
    CfgGetAttributeText(component, kCfgApiAttrBridgeName, entry.name, status);
    uint32_t chassis = 0;
    CfgGetContainingChassis(component, chassis, status);
    CfgGetAttributeText(chassis, kCfgApiAttrSlotPath, entry.slotPath, status);
    if (StatusHasError(status)) {
      continue;
    }
    // The entry is kept before attribute 272 is tried. A bridge without that attribute still gets
    // its PXI name and flags, but its slot path is not added to gPxiBridgeSlotPaths by this
    // component.
    list.push_back(entry);
    uint32_t segmentValue = 0;
    CfgGetAttributeU32(component, kCfgApiAttrSegmentValue, segmentValue, status);
    if (!StatusHasError(status)) {
      gPxiBridgeSlotPaths.push_back(entry.slotPath);
    }
  }
  return list;
}

const sPxiBridgeEntry* tPciBridgeSynchronizationExpert::FindPxiBridge(
    const std::string& slotPathKey) const {
  const std::vector<size_t>* found = pxiBridgeIndex_.Find(slotPathKey);
  // The pointer leads into pxiBridges_ and holds only until that vector is changed.
  return found != nullptr ? &pxiBridges_[found->front()] : nullptr;
}

tSystemDescriptionWalker::tBridgeToken tPciBridgeSynchronizationExpert::OnHostBridge(
    uint32_t rootBus) {
  tComPtr<IzvsObject> bridge = ZvsCreateInstance(configuration_.get(), kClassBridge);
  IzvsObject* object = bridge.get();
  ZvsSetU32(object, kAttrBridgeSecondaryBus, rootBus);
  // Starts as the root bus, so the attribute has a value even if OnSubordinateBus is never called
  // for this bridge.
  ZvsSetU32(object, kAttrBridgeSubordinateBus, rootBus);
  ZvsSetI32(object, kAttrMark11, 1);
  ZvsSetI32(object, kAttrMark09, 1);
  ZvsSetI32(object, kAttrMark0E, 0);
  ZvsSetString(object, kAttrBridgeDisplayName, WideFromAscii(kHostBridgeName));
  SetFlagsIgnoringFailure(object, kBridgeFlagsPci);
  ZvsSetString(object, kAttrBridgeSlotPathKey, WideFromAscii(kHostBridgeSlotPathKey));
  LinkObjects(system_.object(), object, true);
  walked_.push_back(std::move(bridge));
  return walked_.size() - 1;
}

tSystemDescriptionWalker::tBridgeToken tPciBridgeSynchronizationExpert::OnBridge(
    tBridgeToken parent, const std::string& slotPathKey, uint32_t secondaryBus) {
  tComPtr<IzvsObject> bridge = ZvsCreateInstance(configuration_.get(), kClassBridge);
  IzvsObject* object = bridge.get();
  ZvsSetU32(object, kAttrBridgeSecondaryBus, secondaryBus);
  ZvsSetI32(object, kAttrMark11, 1);
  ZvsSetI32(object, kAttrMark09, 1);
  ZvsSetI32(object, kAttrMark0E, 0);
  ZvsSetString(object, kAttrBridgeSlotPathKey, WideFromSystemText(slotPathKey));
  const sPxiBridgeEntry* pxi = hierarchy_ ? FindPxiBridge(slotPathKey) : nullptr;
  if (pxi != nullptr) {
    SetFlagsIgnoringFailure(object, kBridgeFlagsPxi);
    ZvsSetString(object, kAttrBridgeDisplayName, PxiBridgeDisplayName(pxi->name));
  } else {
    SetFlagsIgnoringFailure(object, kBridgeFlagsPci);
    ZvsSetString(object, kAttrBridgeDisplayName, WideFromAscii(kPciBridgeName));
  }
  // Must follow the write of the slot path key, which the refresh reads back from the object to
  // find the bridge.
  RefreshBridge(object, bridgeComponents_);
  // `parent` must be a token handed out during this walk; the index is not checked.
  LinkObjects(walked_[parent].get(), object, true);
  walked_.push_back(std::move(bridge));
  return walked_.size() - 1;
}

void tPciBridgeSynchronizationExpert::OnSubordinateBus(tBridgeToken bridge,
                                                       uint32_t subordinateBus) {
  ZvsSetU32(walked_[bridge].get(), kAttrBridgeSubordinateBus, subordinateBus);
}
