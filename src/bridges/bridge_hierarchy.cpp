#include "bridges/bridge_hierarchy.h"

#include "support/text_scan.h"

using nPXI_ZEV_EXPERT_16_0::nKoPxiDriverTools_1_0::ScanAt;

namespace nKOPXIRM100 {

namespace {

// A bridge's identifier pair is written as "XXXX&XXXX:" right before its "b".
constexpr size_t kIdPairLength = 10;

}  // namespace

tPciBridgeHierarchy::tPciBridgeHierarchy(std::string_view s) {
  if (s.empty()) {
    return;
  }
  uint32_t rootBus;
  char c;
  if (ScanAt(s, 0, "b%X=%c", &rootBus, &c).fields != 2) {
    throw tPxiModuleException(kPxiModuleNoRootBus);
  }
  bridges_.emplace_back(0, 0, rootBus, tPciSlotPath());
  int32_t maximum = static_cast<int32_t>(rootBus);
  ParseChildren(s, s.find('=') + 1, tPciSlotPath(), maximum, 1);
  bridges_.front().subordinateBus = maximum;
}

// Walks one bus body from `pos` to its ")" (whose position it returns), appending every bridge
// found in it and, depth first, behind it. Tags are single lower-case letters: "d" and "f" set
// the device and function number that a later "b" uses; everything else is passed over.
size_t tPciBridgeHierarchy::ParseChildren(std::string_view s, size_t pos,
                                          const tPciSlotPath& parentPath, int32_t& maximum,
                                          size_t depth) {
  uint32_t device = 0;
  uint32_t function = 0;
  for (size_t i = pos; i < s.size(); ++i) {
    switch (s[i]) {
      case ')':
        return i;
      case 'd':
        if (ScanAt(s, i + 1, "%x", &device).fields != 1) {
          throw tPxiModuleException(kPxiModuleBadNumber);
        }
        break;
      case 'f':
        if (ScanAt(s, i + 1, "%x", &function).fields != 1) {
          throw tPxiModuleException(kPxiModuleBadNumber);
        }
        break;
      case 'b': {
        uint32_t firstId, secondId, bus;
        char c;
        if (i < kIdPairLength ||
            ScanAt(s, i - kIdPairLength, "%x&%x", &firstId, &secondId).fields != 2 ||
            ScanAt(s, i + 1, "%x=(%c", &bus, &c).fields != 2 || depth >= kMaxBusNesting) {
          throw tPxiModuleException(kPxiModuleBadNumber);
        }
        std::vector<uint8_t> path;
        path.reserve(parentPath.size() + 1);
        path.push_back(static_cast<uint8_t>(device << 3 | function));
        path.insert(path.end(), parentPath.bytes().begin(), parentPath.bytes().end());
        // A copy of the path: appending the bridges behind this one moves the list's entries.
        const tPciSlotPath ownPath(std::move(path));
        const size_t index = bridges_.size();
        bridges_.emplace_back(firstId, secondId, bus, ownPath);
        // The scan above matched "=(" after the bus number, so this "(" is that one.
        const size_t open = s.find('(', i);
        int32_t subordinate = static_cast<int32_t>(bus);
        i = ParseChildren(s, open + 1, ownPath, subordinate, depth + 1);
        bridges_[index].subordinateBus = subordinate;
        if (subordinate > maximum) {
          maximum = subordinate;
        }
        break;
      }
      default:
        break;
    }
  }
  // The text ended inside this bus body.
  throw tPxiModuleException(kPxiModuleBadNumber);
}

}  // namespace nKOPXIRM100
