#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nPXI_ZEV_EXPERT_16_0 {
namespace nKoPxiDriverTools_1_0 {

// Formatted reads of a position of a text, accepting exactly what the C library's sscanf
// accepts for the same format, but bounded by the text's end: no terminator is needed and no
// character past the end is ever read.
//
// Supported directives:
//   %x %X   hexadecimal, into uint32_t: leading white space skipped, an optional sign, an
//           optional "0x"/"0X" prefix ("0x" with no digit after it reads as 0), then digits
//   %d      decimal, into int32_t: leading white space skipped, an optional sign, digits
//   %c      one character, into char; white space is not skipped
//   a width (%2x, %02X) limits a number to that many characters, sign and prefix included;
//           %c takes no width
//   %%      a percent sign, after white space
//   white space in the format matches any amount of white space, including none
//   any other character must match the text exactly
// Out-of-range numbers saturate as the Windows C runtime does: a hexadecimal magnitude stops at
// 0xFFFFFFFF before its sign is applied, a decimal value at INT32_MIN or INT32_MAX. A minus sign
// before a hexadecimal number negates it modulo 2^32.
struct sScanResult {
  // Conversions assigned. Unlike sscanf, an input failure before the first one gives 0, not EOF.
  int fields;
  // Just past the last character that a successful directive consumed (the start position when
  // none succeeded).
  size_t end;
};

// One output of ScanAt; the conversion decides which member is used.
class tScanTarget {
 public:
  enum eKind { kHex, kDecimal, kChar };
  tScanTarget(uint32_t* hex) : kind_(kHex), hex_(hex) {}
  tScanTarget(int32_t* decimal) : kind_(kDecimal), decimal_(decimal) {}
  tScanTarget(char* c) : kind_(kChar), char_(c) {}

  eKind kind() const { return kind_; }
  uint32_t* hex() const { return hex_; }
  int32_t* decimal() const { return decimal_; }
  char* character() const { return char_; }

 private:
  eKind kind_;
  uint32_t* hex_ = nullptr;
  int32_t* decimal_ = nullptr;
  char* char_ = nullptr;
};

// Reads `format` at `pos` of `text` (a position at or past the end reads as an empty text).
// REQUIRES: the conversions of `format` match the kinds of `targets`, in order; a conversion
// without a fitting target ends the read there. Targets of conversions that did not succeed are
// left unchanged.
sScanResult ScanAtWith(std::string_view text, size_t pos, std::string_view format,
                       const tScanTarget* targets, size_t count);

template <class... Outs>
sScanResult ScanAt(std::string_view text, size_t pos, std::string_view format, Outs*... outs) {
  const tScanTarget targets[] = {tScanTarget(outs)..., tScanTarget(static_cast<char*>(nullptr))};
  return ScanAtWith(text, pos, format, targets, sizeof...(outs));
}

}  // namespace nKoPxiDriverTools_1_0
}  // namespace nPXI_ZEV_EXPERT_16_0
