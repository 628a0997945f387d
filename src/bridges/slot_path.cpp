/*
 * Brings slot path texts to one comparable form and converts them to and from device/function
 * numbers. Comparison and index share one normalisation, so a key, a stripped key and a key with a
 * leftover comma meet in the same entry. The comparison works on views of the caller's text and
 * copies nothing; the index builds a string from the same two pieces, since it must own its hash
 * keys. A key built from a list of numbers parses back to the same list.
 */
#include "bridges/slot_path.h"

#include <cstdio>

#include "support/text_scan.h"

using nPXI_ZEV_EXPERT_16_0::nKoPxiDriverTools_1_0::ScanAt;

namespace {

constexpr std::string_view kTerminator = "null";

// A normalised slot path as the two pieces around the deleted "null": the text is head + tail.
struct sPieces {
  std::string_view head;
  std::string_view tail;
  size_t size() const { return head.size() + tail.size(); }
};

sPieces Normalise(std::string_view text) {
  sPieces pieces{text, std::string_view()};
  const size_t at = text.find(kTerminator);
  if (at != std::string_view::npos) {
    pieces.head = text.substr(0, at);
    pieces.tail = text.substr(at + kTerminator.size());
  }
  // With 08,F0,null the tail is empty, so the comma left at the end of the head goes; a non-empty
  // tail is trimmed instead.
  std::string_view& last = pieces.tail.empty() ? pieces.head : pieces.tail;
  if (!last.empty() && last.back() == ',') {
    last.remove_suffix(1);
  }
  return pieces;
}

// Byte i of head + tail.
char At(const sPieces& p, size_t i) {
  return i < p.head.size() ? p.head[i] : p.tail[i - p.head.size()];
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
  const sPieces x = Normalise(a);
  const sPieces y = Normalise(b);
  if (x.size() != y.size()) {
    return false;
  }
  for (size_t i = 0; i < x.size(); ++i) {
    if (At(x, i) != At(y, i)) {
      return false;
    }
  }
  return true;
}

std::string NormalisedSlotPath(std::string_view text) {
  const sPieces pieces = Normalise(text);
  std::string out;
  out.reserve(pieces.size());
  out.append(pieces.head).append(pieces.tail);
  return out;
}

void tSlotPathIndex::Add(std::string_view path, size_t position) {
  positions_[NormalisedSlotPath(path)].push_back(position);
}

const std::vector<size_t>* tSlotPathIndex::Find(std::string_view path) const {
  const auto it = positions_.find(NormalisedSlotPath(path));
  // The pointer refers into the map: Clear ends it, and a later Add of the same path grows the
  // vector behind it.
  return it != positions_.end() ? &it->second : nullptr;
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
    // Two digits, the comma and the closing zero fill the four bytes exactly.
    char element[4];
    std::snprintf(element, sizeof element, "%02X,", b);
    key += element;
  }
  key += kTerminator;
  return key;
}

}  // namespace nKOPXIRM100
