/*
 * Reads and writes comma-separated number lists, either as a growing list object or into a fixed
 * array of 32 entries. The growing side shares one reading loop, which stops at the first failure
 * and reports how many numbers it got. Parsing turns that count into an accept or reject decision,
 * while appending ignores it and keeps what was read. The array scanners use a stricter loop that
 * wants the comma directly after the number.
 */
#include "support/number_list.h"

#include <algorithm>

#include "support/text_scan.h"

using nPXI_ZEV_EXPERT_16_0::nKoPxiDriverTools_1_0::ScanAt;

namespace {

// Appends every number read at the start and after each comma until a read fails; returns how
// many were appended.
size_t AppendNumbers(std::string_view text, std::vector<uint32_t>& list) {
  size_t count = 0;
  size_t pos = 0;
  int32_t value;
  while (ScanAt(text, pos, "%d", &value).fields == 1) {
    list.push_back(static_cast<uint32_t>(value));
    ++count;
    // The search skips whatever follows the number, so "12ab,7" gives 12 and 7. Without a further
    // comma, pos becomes the end of the text, where the next scan finds no number and the loop
    // ends.
    const size_t comma = text.find(',', pos);
    pos = comma == std::string_view::npos ? text.size() : comma + 1;
  }
  return count;
}

}  // namespace

void tNumberList::AppendFromText(const char* text) {
  if (text == nullptr) {
    clear();
    return;
  }
  AppendFromText(std::string_view(text));
}

void tNumberList::AppendFromText(std::string_view text) {
  if (text.empty()) {
    clear();
    return;
  }
  AppendNumbers(text, *this);
}

std::string tNumberList::FormatNumberList() const {
  std::string text;
  for (size_t i = 0; i < size(); ++i) {
    if (i != 0) {
      text += ',';
    }
    text += std::to_string(static_cast<int32_t>((*this)[i]));
  }
  return text;
}

int32_t ParseNumberList(const char* text, std::unique_ptr<tNumberList>* out) {
  if (text == nullptr || out == nullptr) {
    return kNumberListNullArgument;
  }
  const std::string_view view(text);
  auto list = std::make_unique<tNumberList>();
  if (!view.empty()) {
    // One more than the commas is the count a complete list reaches: "1,2," expects 3 but yields
    // 2, so it is rejected.
    const size_t expected = static_cast<size_t>(std::count(view.begin(), view.end(), ',')) + 1;
    if (AppendNumbers(view, *list) != expected) {
      return kNumberListMalformed;
    }
  }
  *out = std::move(list);
  return 0;
}

namespace {

// The list scanners read "<number>," repeated 32 times: a number that is not followed by a comma
// is the last one.
template <class Value>
int ScanList32(std::string_view text, const char* element, tScanList32& out) {
  size_t pos = 0;
  for (size_t i = 0; i < kScanListCapacity; ++i) {
    Value value;
    const auto read = ScanAt(text, pos, element, &value);
    if (read.fields != 1) {
      return static_cast<int>(i);
    }
    out[i] = static_cast<uint32_t>(value);
    // With "%2x", the text "123,4" stores 0x12, meets '3' instead of a comma and returns 1.
    if (read.end >= text.size() || text[read.end] != ',') {
      return static_cast<int>(i + 1);
    }
    pos = read.end + 1;
  }
  return static_cast<int>(kScanListCapacity);
}

}  // namespace

int ScanHexList32(const char* text, tScanList32& out) {
  return text == nullptr ? 0 : ScanHexList32(std::string_view(text), out);
}

int ScanHexList32(std::string_view text, tScanList32& out) {
  return ScanList32<uint32_t>(text, "%2x", out);
}

int ScanDecimalList32(const char* text, tScanList32& out) {
  return text == nullptr ? 0 : ScanDecimalList32(std::string_view(text), out);
}

int ScanDecimalList32(std::string_view text, tScanList32& out) {
  return ScanList32<int32_t>(text, "%d", out);
}
