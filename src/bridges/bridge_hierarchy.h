#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "bridges/slot_path.h"

namespace nKOPXIRM100 {

// Codes of tPxiModuleException.
constexpr int32_t kPxiModuleNoRootBus = -26401;  // the string does not begin with a root bus
constexpr int32_t kPxiModuleBadNumber = -26550;  // a number in the string cannot be read, or
                                                 // the string is cut short or nested too deep

// Deepest nesting of bus bodies in a system description string, the host bridge's own body
// included. PCI has 256 bus numbers, so no real hierarchy comes near it; a deeper string is
// malformed rather than walked.
constexpr size_t kMaxBusNesting = 256;

// Thrown by the resource manager data types when a system description string is malformed.
class tPxiModuleException {
 public:
  explicit tPxiModuleException(int32_t code) : code_(code) {}
  virtual ~tPxiModuleException() = default;

  int32_t code() const { return code_; }
  uint32_t reserved1() const { return reserved1_; }  // always 0
  uint32_t reserved2() const { return reserved2_; }  // always 0

 private:
  int32_t code_;
  uint32_t reserved1_ = 0;
  uint32_t reserved2_ = 0;
};

// One bridge of the PCI hierarchy. The host bridge has no identifier pair (both 0), its
// secondary bus is the root bus and its path is empty.
class tPciBridge {
 public:
  tPciBridge() = default;
  tPciBridge(uint32_t first, uint32_t second, uint32_t secondary, tPciSlotPath slotPath)
      : firstId(first), secondId(second), secondaryBus(secondary), path(std::move(slotPath)) {}
  virtual ~tPciBridge() = default;

  uint32_t firstId = 0;  // the identifier pair written before ":b" in the string
  uint32_t secondId = 0;
  uint32_t secondaryBus = 0;   // the bus behind the bridge
  int32_t subordinateBus = 0;  // the highest bus behind it, its own secondary bus included
  tPciSlotPath path;           // own device/function number first, then the bridges above it
};

// The PCI bridges that a system description string names: the host bridge first, then every
// bridge in the order of the string (a bridge before the bridges behind it).
class tPciBridgeHierarchy {
 public:
  tPciBridgeHierarchy() = default;

  // Reads `description` ("b0=(d1E=[f0={1A2B&3C4D:b1=(...)}])"). An empty text gives an empty
  // hierarchy. Throws tPxiModuleException: -26401 when the text does not begin with "b", a bus
  // number, "=" and one more character; -26550 when a device, function or bus number does not
  // read, when a bridge's identifier pair (four digits, "&", four digits and ":" before its
  // "b") does not read or has fewer than ten characters before the "b", when the text ends
  // before the ")" of a bus body, or when bus bodies nest deeper than kMaxBusNesting.
  explicit tPciBridgeHierarchy(std::string_view description);
  virtual ~tPciBridgeHierarchy() = default;

  const std::vector<tPciBridge>& bridges() const { return bridges_; }
  size_t size() const { return bridges_.size(); }
  bool empty() const { return bridges_.empty(); }
  const tPciBridge& operator[](size_t i) const { return bridges_[i]; }

 private:
  size_t ParseChildren(std::string_view s, size_t pos, const tPciSlotPath& parentPath,
                       int32_t& maximum, size_t depth);

  std::vector<tPciBridge> bridges_;
};

}  // namespace nKOPXIRM100
