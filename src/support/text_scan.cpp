/*
 * Reads typed fields out of a bounded text under a scanf-like format. ScanAtWith walks the format
 * one directive at a time, with one cursor into the text and another into the targets; numbers go
 * through ReadNumber, which values characters with DigitValue. The first directive that fails ends
 * the read, and the result then describes the progress up to the last success.
 */
#include "support/text_scan.h"

#include <limits>

namespace nPXI_ZEV_EXPERT_16_0 {
namespace nKoPxiDriverTools_1_0 {
namespace {

// The C locale's white space, as isspace sees it.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Letters get their value before the base is checked, so 'a' is 10 in base 16 but -1 in base 10,
// where it ends the number.
int DigitValue(char c, int base) {
  int v;
  if (c >= '0' && c <= '9') {
    v = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    v = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    v = c - 'A' + 10;
  } else {
    return -1;
  }
  return v < base ? v : -1;
}

size_t SkipSpace(std::string_view text, size_t i) {
  while (i < text.size() && IsSpace(text[i])) {
    ++i;
  }
  return i;
}

// One numeric field at i (white space already skipped). On success sets the magnitude, the
// sign and the end of the field. The magnitude saturates at `cap`.
bool ReadNumber(std::string_view text, size_t i, size_t width, int base, uint64_t cap,
                uint64_t& magnitude, bool& negative, size_t& end) {
  // Needs i <= text.size(), or the subtraction wraps. Comparing the width with what is left,
  // instead of computing i + width first, keeps a huge width from overflowing.
  const size_t limit = width == 0 || width > text.size() - i ? text.size() : i + width;
  negative = false;
  if (i < limit && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool digits = false;
  magnitude = 0;
  if (base == 16 && i < limit && text[i] == '0') {
    // "0x" is taken as a prefix even when no digit follows it; the '0' alone is then the value.
    digits = true;
    ++i;
    if (i < limit && (text[i] == 'x' || text[i] == 'X')) {
      ++i;
    }
  }
  for (int d; i < limit && (d = DigitValue(text[i], base)) >= 0; ++i) {
    digits = true;
    magnitude = magnitude * base + d;
    // Clamping after each digit keeps the next multiplication within 64 bits however long the
    // number is. The loop still consumes the remaining digits, so `end` lies past the whole field.
    if (magnitude > cap) {
      magnitude = cap;
    }
  }
  end = i;
  return digits;
}

}  // namespace

sScanResult ScanAtWith(std::string_view text, size_t pos, std::string_view format,
                       const tScanTarget* targets, size_t count) {
  // The clamp establishes i <= text.size(), which ReadNumber relies on.
  sScanResult result{0, pos > text.size() ? text.size() : pos};
  size_t i = result.end;
  size_t next = 0;
  for (size_t f = 0; f < format.size(); ++f) {
    const char fc = format[f];
    if (IsSpace(fc)) {
      i = SkipSpace(text, i);
      result.end = i;
      continue;
    }
    if (fc != '%' || (f + 1 < format.size() && format[f + 1] == '%')) {
      if (fc == '%') {
        ++f;
        i = SkipSpace(text, i);  // "%%" skips white space like a conversion
      }
      if (i >= text.size() || text[i] != fc) {
        return result;
      }
      result.end = ++i;
      continue;
    }
    size_t width = 0;
    while (f + 1 < format.size() && format[f + 1] >= '0' && format[f + 1] <= '9') {
      width = width * 10 + (format[++f] - '0');
    }
    // Ends the read both when the format stops after '%' or its width and when the targets have
    // run out.
    if (++f >= format.size() || next >= count) {
      return result;
    }
    const char conversion = format[f];
    const tScanTarget& target = targets[next];
    if (conversion == 'c') {
      if (target.kind() != tScanTarget::kChar || i >= text.size()) {
        return result;
      }
      *target.character() = text[i];
      result.end = ++i;
    } else if (conversion == 'x' || conversion == 'X') {
      uint64_t magnitude;
      bool negative;
      size_t end;
      if (target.kind() != tScanTarget::kHex ||
          !ReadNumber(text, SkipSpace(text, i), width, 16, 0xFFFFFFFFu, magnitude, negative, end)) {
        return result;
      }
      // The sign is applied modulo 2^32: "-1" has magnitude 1 and stores 0xFFFFFFFF.
      const uint32_t value = static_cast<uint32_t>(magnitude);
      *target.hex() = negative ? 0u - value : value;
      result.end = i = end;
    } else if (conversion == 'd') {
      uint64_t magnitude;
      bool negative;
      size_t end;
      if (target.kind() != tScanTarget::kDecimal ||
          !ReadNumber(text, SkipSpace(text, i), width, 10, uint64_t{1} << 32, magnitude, negative,
                      end)) {
        return result;
      }
      // "-2147483648" has exactly this magnitude and takes the min() branch, so 2^31 is never cast
      // to int32_t. The cap of 2^32 lies above it, so saturated input lands on a limit too.
      const uint64_t kMinMagnitude = uint64_t{1} << 31;
      int32_t value;
      if (negative) {
        value = magnitude >= kMinMagnitude ? std::numeric_limits<int32_t>::min()
                                           : -static_cast<int32_t>(magnitude);
      } else {
        value = magnitude >= kMinMagnitude ? std::numeric_limits<int32_t>::max()
                                           : static_cast<int32_t>(magnitude);
      }
      *target.decimal() = value;
      result.end = i = end;
    } else {
      return result;
    }
    ++next;
    ++result.fields;
  }
  return result;
}

}  // namespace nKoPxiDriverTools_1_0
}  // namespace nPXI_ZEV_EXPERT_16_0
