#include "bridges/driver_slot_path.h"

#include "support/text_scan.h"

namespace nPXI_ZEV_EXPERT_16_0 {
namespace nKoPxiDriverTools_1_0 {

namespace {

// An unreadable element is reported with the unit and line that this failure has always
// carried, not with this file's.
constexpr char kSourceUnit[] = "cSlotPath";
constexpr uint32_t kSourceLine = 427;

}  // namespace

cSlotPath::cSlotPath() {
  InitStatus(status_);
}

void cSlotPath::Parse(std::string_view text, sStatus& status) {
  if (StatusHasError(status)) {
    return;
  }
  if (StatusHasError(status_)) {
    MergeStatus(status, status_);
    return;
  }
  elements_.clear();
  size_t pos = 0;
  uint32_t value;
  const auto prefix = ScanAt(text, 0, "MR%02X:", &value);
  if (prefix.fields == 1) {
    // Only what the scan matched is consumed: "MRA:" is four characters, "MR0A:" five.
    segment_ = static_cast<uint8_t>(value);
    pos = prefix.end;
  } else {
    segment_ = 0;
  }
  while (pos < text.size()) {
    if (ScanAt(text, pos, "%02X", &value).fields != 1) {
      SetStatus(status_, kSlotPathUnreadable, kStatusComponent, kSourceUnit, kSourceLine);
      MergeStatus(status, status_);
      return;
    }
    elements_.push_back(static_cast<uint8_t>(value));
    if (pos + 2 >= text.size() || text[pos + 2] != ',') {
      return;
    }
    pos += 3;
  }
}

bool cSlotPath::IsAncestorOf(const cSlotPath& other) const {
  if (segment_ != other.segment_ || other.elements_.size() <= elements_.size()) {
    return false;
  }
  const size_t offset = other.elements_.size() - elements_.size();
  for (size_t i = 0; i < elements_.size(); ++i) {
    if (elements_[i] != other.elements_[offset + i]) {
      return false;
    }
  }
  return true;
}

}  // namespace nKoPxiDriverTools_1_0
}  // namespace nPXI_ZEV_EXPERT_16_0
