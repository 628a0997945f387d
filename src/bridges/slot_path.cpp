#include "bridges/slot_path.h"

#include <cstdio>

#include "support/text_scan.h"

using nPXI_ZEV_EXPERT_16_0::nKoPxiDriverTools_1_0::ScanAt;

namespace {

constexpr std::string_view kTerminator = "null";

std::string_view NormalisedSlotPath(std::string_view text, std::string& buffer) {
  const size_t at = text.find(kTerminator);
  if (at != std::string_view::npos) {
    buffer.assign(text.substr(0, at));
    buffer.append(text.substr(at + kTerminator.size()));
    text = buffer;
  }
  if (!text.empty() && text.back() == ',') {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

void StripSlotPathTerminator(std::string& key) {
  const size_t at = key.rfind(kTerminator);
  if (at != std::string::npos) {
    key.erase(at);
  }
  if (!key.empty() && key.back() == ',') {
    key.pop_back();
  }
}

bool SameSlotPath(std::string_view a, std::string_view b) {
  std::string bufferA, bufferB;
  return NormalisedSlotPath(a, bufferA) == NormalisedSlotPath(b, bufferB);
}

namespace nKOPXIRM100 {

void tPciSlotPath::Parse(std::string_view text) {
  bytes_.clear();
  size_t pos = 0;
  for (;;) {
    uint32_t value;
    const auto read = ScanAt(text, pos, "%02X", &value);
    if (read.fields != 1) {
      return;
    }
    bytes_.push_back(static_cast<uint8_t>(value));
    const size_t comma = text.find(',', read.end);
    if (comma == std::string_view::npos) {
      return;
    }
    pos = comma + 1;
  }
}

std::string tPciSlotPath::SlotPathKey() const {
  std::string key;
  for (uint8_t b : bytes_) {
    char element[4];
    std::snprintf(element, sizeof element, "%02X,", b);
    key += element;
  }
  key += kTerminator;
  return key;
}

}  // namespace nKOPXIRM100
