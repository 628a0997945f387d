#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "support/status.h"

namespace nPXI_ZEV_EXPERT_16_0 {
namespace nKoPxiDriverTools_1_0 {

// What cSlotPath::Parse records for an element that does not read.
constexpr int32_t kSlotPathUnreadable = -313325;

// A slot path read from its text form: an optional segment prefix "MR<one or two hex digits>:",
// then device/function numbers of one or two hexadecimal digits separated by commas, listed from
// the device towards the host bridge ("MR0A:1E,08"). Keeps the status of its last parse.
class cSlotPath {
 public:
  cSlotPath();
  virtual ~cSlotPath() = default;

  // Reads `text` into this path. Nothing happens when `status` holds an error; when this path's
  // own status holds one from an earlier parse, it is merged into `status` and nothing else
  // happens.
  // Otherwise the elements are replaced: after the segment prefix (segment byte 0 without one),
  // an element is read at each place, and the next one starts three characters later when the
  // character two places after this one's start is a comma. The list ends at the end of the
  // text or where no comma is found there, so 0000:1E,08 reads as the single element 0x00. An
  // element that does not read records -313325 in this path's status and in `status`, keeping
  // the elements read before it.
  void Parse(std::string_view text, sStatus& status);

  // Whether `other` lies behind this path: the same segment byte, more elements, and this
  // path's elements equal to the last ones of `other`. A path is not an ancestor of itself.
  bool IsAncestorOf(const cSlotPath& other) const;

  uint8_t segment() const { return segment_; }
  const std::vector<uint8_t>& elements() const { return elements_; }
  size_t size() const { return elements_.size(); }
  const sStatus& status() const { return status_; }

 private:
  std::vector<uint8_t> elements_;
  uint8_t segment_ = 0;
  sStatus status_;
};

}  // namespace nKoPxiDriverTools_1_0
}  // namespace nPXI_ZEV_EXPERT_16_0
