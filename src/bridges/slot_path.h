#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Slot path key: the text by which host objects name a PCI device's place. The device/function
// number (device << 3 | function) of the device and of every bridge above it, each as two
// upper-case hexadecimal digits and a comma, from the device towards the host bridge, then
// "null" for the host bridge itself:
//
//   08,F0,null   device 1 function 0, behind the bridge at device 0x1E function 0 of the
//                host bridge's bus
//   null         the host bridge
//
// The stripped form drops the terminating "null" and the comma before it (08,F0); it is the
// form that the identification file keeps.

// Cuts `key` at its last "null" and then drops one trailing comma: 08,F0,null becomes 08,F0 and
// null the empty text. A text without "null" only loses a trailing comma.
void StripSlotPathTerminator(std::string& key);

// Whether two slot path texts, each a key or a stripped key, name the same path: each is
// normalised by deleting its first "null" and then one trailing comma, and the results must be
// equal byte for byte. So 08,F0,null, 08,F0, and 08,F0 are the same, and null is the empty text.
bool SameSlotPath(std::string_view a, std::string_view b);

// The form SameSlotPath compares: two texts are the same slot path exactly when their
// normalised forms are equal.
std::string NormalisedSlotPath(std::string_view text);

// Positions of slot path texts, found by SameSlotPath in one hash lookup instead of a
// comparison with each: for the searches that a bridge synchronization makes once per bridge.
class tSlotPathIndex {
 public:
  void Add(std::string_view path, size_t position);
  // The positions added with a text that is the same slot path as `path`, in the order added;
  // null when there are none.
  const std::vector<size_t>* Find(std::string_view path) const;
  void Clear() { positions_.clear(); }

 private:
  std::unordered_map<std::string, std::vector<size_t>> positions_;
};

namespace nKOPXIRM100 {

// A slot path as device/function numbers, element 0 the device itself, the last one the bridge
// on the host bridge's bus. The host bridge's path is empty.
class tPciSlotPath {
 public:
  tPciSlotPath() = default;
  explicit tPciSlotPath(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  virtual ~tPciSlotPath() = default;

  // Replaces the path by the numbers of `text`: a number of at most two hexadecimal characters
  // at the start and after every following comma, as long as each one reads ("1E,08,null"
  // gives 0x1E, 0x08). Reading stops at the first number that does not read or when no comma
  // follows.
  void Parse(std::string_view text);

  // The slot path key of this path ("1E,08,null"; "null" when empty).
  std::string SlotPathKey() const;

  void Append(uint8_t deviceFunction) { bytes_.push_back(deviceFunction); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  uint8_t operator[](size_t i) const { return bytes_[i]; }

  bool operator==(const tPciSlotPath& other) const { return bytes_ == other.bytes_; }
  bool operator!=(const tPciSlotPath& other) const { return bytes_ != other.bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace nKOPXIRM100
