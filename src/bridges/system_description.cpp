/*
 * Walks a description string by recursive descent and records the bridges it meets as a flat list.
 * Bus bodies and function lists call each other, passing a position forward; each returns the
 * position after its closing bracket, where the caller goes on. The key of a bridge is built on
 * the way down from its parent's key, while the highest bus number travels back up through a
 * reference. A depth counter in the walker bounds the nesting.
 */
#include "bridges/system_description.h"

#include <cstdio>

#include "bridges/bridge_hierarchy.h"
#include "support/text_scan.h"

using nKOPXIRM100::kMaxBusNesting;
using nPXI_ZEV_EXPERT_16_0::nKoPxiDriverTools_1_0::ScanAt;

namespace {

using tParseException = tSystemDescriptionWalker::CPxiSystemDescriptionStringParseException;

[[noreturn]] void ThrowAt(size_t position) {
  throw tParseException(static_cast<uint32_t>(position));
}

void Expect(std::string_view s, size_t p, char c) {
  if (p >= s.size() || s[p] != c) {
    ThrowAt(p);
  }
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

size_t SkipHexDigits(std::string_view s, size_t p) {
  while (p < s.size() && IsHexDigit(s[p])) {
    ++p;
  }
  return p;
}

// Steps over an identifier pair at p: its digits, the one character after them ("&") and the
// digits after that.
size_t SkipIdPair(std::string_view s, size_t p) {
  p = SkipHexDigits(s, p);
  if (p < s.size()) {
    ++p;
  }
  return SkipHexDigits(s, p);
}

// The position of the next `c` from p; the callers have just matched one there.
size_t Next(std::string_view s, size_t p, char c) {
  const size_t at = s.find(c, p);
  if (at == std::string_view::npos) {
    ThrowAt(p);
  }
  return at;
}

// Counts one open bus body for as long as it lives, so the depth is also restored when a mismatch
// or a hook throws out of the body.
class tDepthGuard {
 public:
  explicit tDepthGuard(size_t& depth) : depth_(depth) { ++depth_; }
  ~tDepthGuard() { --depth_; }
  tDepthGuard(const tDepthGuard&) = delete;
  tDepthGuard& operator=(const tDepthGuard&) = delete;

 private:
  size_t& depth_;
};

}  // namespace

size_t tSystemDescriptionWalker::ParseHostBridge(std::string_view s) {
  uint32_t rootBus;
  char c;
  // The closing %c proves the bracket before it, because the field count alone does not tell
  // whether literal text after the last number matched. It also demands one character after the
  // bracket, so a text ending in b0=( is refused at position 0.
  if (ScanAt(s, 0, "b%X=(%c", &rootBus, &c).fields < 2) {
    ThrowAt(0);
  }
  const size_t p = Next(s, 0, '(');
  depth_ = 0;
  const tBridgeToken host = OnHostBridge(rootBus);
  int32_t maximum = static_cast<int32_t>(rootBus);
  const size_t end = ParseBusBody(host, "null", s, p, maximum);
  OnSubordinateBus(host, static_cast<uint32_t>(maximum));
  return end;
}

size_t tSystemDescriptionWalker::ParseBusBody(tBridgeToken parent, const std::string& parentKey,
                                              std::string_view s, size_t p, int32_t& maximum) {
  Expect(s, p, '(');
  if (depth_ >= kMaxBusNesting) {
    ThrowAt(p);
  }
  tDepthGuard open(depth_);
  ++p;
  uint32_t device;
  char c;
  // Text that does not start a device ends the loop, and the check for the closing bracket then
  // reports the position where that text starts.
  while (ScanAt(s, p, "d%X=[%c", &device, &c).fields == 2) {
    p = ParseFunctionList(parent, parentKey, device, s, Next(s, p, '['), maximum);
  }
  Expect(s, p, ')');
  return p + 1;
}

size_t tSystemDescriptionWalker::ParseFunctionList(tBridgeToken parent,
                                                   const std::string& parentKey, uint32_t device,
                                                   std::string_view s, size_t p, int32_t& maximum) {
  Expect(s, p, '[');
  ++p;
  uint32_t function, first, second;
  char c;
  while (ScanAt(s, p, "f%X={%c", &function, &c).fields == 2) {
    const size_t q = Next(s, p, '{');
    if (ScanAt(s, q, "{%X&%X%c", &first, &second, &c).fields != 3) {
      ThrowAt(q);
    }
    p = SkipIdPair(s, q + 1);
    if (ScanAt(s, p, ";%X&%X%c", &first, &second, &c).fields == 3) {
      p = SkipIdPair(s, p + 1);
    }
    uint32_t bus;
    if (ScanAt(s, p, ":b%X=(%c", &bus, &c).fields == 2) {
      // Device numbers above 31 or function numbers above 7 give more than two digits here;
      // the key then names no real slot, which is all that can be said of such a string.
      char element[16];
      // Device 0x1E function 0 on the root bus gives 0x1E << 3 | 0 = 0xF0 and the key F0,null;
      // device 1 function 0 behind it gives 08,F0,null.
      std::snprintf(element, sizeof element, "%02X,",
                    static_cast<unsigned>(device << 3 | function));
      const std::string key = element + parentKey;
      const size_t r = Next(s, p, '(');
      if (depth_ >= kMaxBusNesting) {
        ThrowAt(r);  // before the bridge is reported: its body could not be walked
      }
      const tBridgeToken bridge = OnBridge(parent, key, bus);
      // The bridge gets a maximum of its own, so that buses of its neighbours do not enter its
      // range; the result is raised into the caller's afterwards. With bus 2 behind bus 1 on root
      // bus 0, all three report 2.
      int32_t subordinate = static_cast<int32_t>(bus);
      p = ParseBusBody(bridge, key, s, r, subordinate);
      OnSubordinateBus(bridge, static_cast<uint32_t>(subordinate));
      if (subordinate > maximum) {
        maximum = subordinate;
      }
    }
    Expect(s, p, '}');
    ++p;
  }
  Expect(s, p, ']');
  return p + 1;
}

void tSystemDescriptionTree::Walk(std::string_view s) {
  bridges_.clear();
  ParseHostBridge(s);
}

tSystemDescriptionWalker::tBridgeToken tSystemDescriptionTree::OnHostBridge(uint32_t rootBus) {
  sDescribedBridge host;
  host.slotPathKey = "null";
  host.secondaryBus = rootBus;
  bridges_.push_back(std::move(host));
  // The token is the list index, which stays good when the vector grows and moves its elements.
  return bridges_.size() - 1;
}

tSystemDescriptionWalker::tBridgeToken tSystemDescriptionTree::OnBridge(
    tBridgeToken parent, const std::string& slotPathKey, uint32_t secondaryBus) {
  sDescribedBridge bridge;
  bridge.parent = parent;
  bridge.slotPathKey = slotPathKey;
  bridge.secondaryBus = secondaryBus;
  bridges_.push_back(std::move(bridge));
  return bridges_.size() - 1;
}

void tSystemDescriptionTree::OnSubordinateBus(tBridgeToken bridge, uint32_t subordinateBus) {
  bridges_[bridge].subordinateKnown = true;
  bridges_[bridge].subordinateBus = subordinateBus;
}
