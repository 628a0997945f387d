#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The extended system description string: the PCI topology as the resource manager library
// reports it.
//
//   description    "b" bus "=" bus-body                    the host bridge and its bus
//   bus-body       "(" device* ")"
//   device         "d" number "=" function-list
//   function-list  "[" function* "]"
//   function       "f" number "=" "{" id-pair [";" id-pair] [":b" bus "=" bus-body] "}"
//   id-pair        number "&" number
//
// Numbers are hexadecimal. A function with ":b" is a PCI-to-PCI bridge and the bus body after
// it is what lies behind it. Example, one bridge at device 0x1E with one device behind it:
//
//   b0=(d1E=[f0={1A2B&3C4D:b1=(d0=[f0={5E6F&7A8B}])}]d1F=[f0={1A2B&3C40}])

// The walk of a description string. It reads the text and reports every bridge to the hooks
// that a derived class implements, which build whatever stands for a bridge (host objects,
// a plain tree). The walk is depth first: a bridge is reported before the bridges behind it,
// and its subordinate bus after all of them.
//
// A mismatch throws CPxiSystemDescriptionStringParseException with the position at which the
// text did not match; the bridges reported until then stay reported, and no subordinate bus is
// reported for the bridges whose bus bodies were open. Exceptions thrown by the hooks pass
// through unchanged.
//
// A class that builds host objects derives from it and implements the hooks; the parsing
// methods and the exception are then its own members by name.
class tSystemDescriptionWalker {
 public:
  class CPxiSystemDescriptionStringParseException {
   public:
    explicit CPxiSystemDescriptionStringParseException(uint32_t position) : position_(position) {}
    uint32_t position() const { return position_; }

   private:
    uint32_t position_;
  };

  // What a hook returns to stand for a bridge; the walk hands it back as a parent, unchanged.
  using tBridgeToken = size_t;

  virtual ~tSystemDescriptionWalker() = default;

  // Walks the whole string: the host bridge and, recursively, every bus behind it. Returns the
  // position after the host bridge's bus body; text after it is not read.
  size_t ParseHostBridge(std::string_view s);

 protected:
  // The host bridge with the string's root bus. Reported first.
  virtual tBridgeToken OnHostBridge(uint32_t rootBus) = 0;
  // A bridge behind `parent` with its slot path key ("08,F0,null") and secondary bus.
  virtual tBridgeToken OnBridge(tBridgeToken parent, const std::string& slotPathKey,
                                uint32_t secondaryBus) = 0;
  // The highest bus behind `bridge`, its own secondary bus included (for the host bridge: its
  // root bus or higher), once its bus body has been walked completely.
  virtual void OnSubordinateBus(tBridgeToken bridge, uint32_t subordinateBus) = 0;

  // Reads the bus body whose "(" is at p, with every device on it, for the bridge `parent`
  // whose slot path key is `parentKey`. Raises `maximum` to the highest bus found behind it
  // (signed comparison). Returns the position after the ")".
  size_t ParseBusBody(tBridgeToken parent, const std::string& parentKey, std::string_view s,
                      size_t p, int32_t& maximum);

  // Reads the function list whose "[" is at p for device number `device` on the bus behind
  // `parent`, reporting each function that is a bridge. Returns the position after the "]".
  size_t ParseFunctionList(tBridgeToken parent, const std::string& parentKey, uint32_t device,
                           std::string_view s, size_t p, int32_t& maximum);

 private:
  // Bus bodies open in the current walk; more than kMaxBusNesting is malformed.
  size_t depth_ = 0;
};

// A bridge as the plain walk records it.
struct sDescribedBridge {
  static constexpr size_t kNoParent = static_cast<size_t>(-1);

  size_t parent = kNoParent;      // index of the bridge in front of it; kNoParent for the host
  std::string slotPathKey;        // "null" for the host bridge
  uint32_t secondaryBus = 0;      // the root bus for the host bridge
  bool subordinateKnown = false;  // false while, or when the walk failed while, inside its body
  uint32_t subordinateBus = 0;

  bool operator==(const sDescribedBridge& o) const {
    return parent == o.parent && slotPathKey == o.slotPathKey && secondaryBus == o.secondaryBus &&
           subordinateKnown == o.subordinateKnown && subordinateBus == o.subordinateBus;
  }
};

// The walk recorded as a list: the host bridge first, then every bridge in the order found.
class tSystemDescriptionTree : public tSystemDescriptionWalker {
 public:
  // Walks `s` afresh. Throws as ParseHostBridge does, keeping the bridges found before.
  void Walk(std::string_view s);

  const std::vector<sDescribedBridge>& bridges() const { return bridges_; }

 protected:
  tBridgeToken OnHostBridge(uint32_t rootBus) override;
  tBridgeToken OnBridge(tBridgeToken parent, const std::string& slotPathKey,
                        uint32_t secondaryBus) override;
  void OnSubordinateBus(tBridgeToken bridge, uint32_t subordinateBus) override;

 private:
  std::vector<sDescribedBridge> bridges_;
};
