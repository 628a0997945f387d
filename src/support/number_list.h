#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Result codes of ParseNumberList.
constexpr int32_t kNumberListNullArgument = -665100;
constexpr int32_t kNumberListMalformed = -665102;

// A list of numbers, written as decimal numbers separated by commas ("3,1,7"). Entries are
// unsigned, but the text form is signed: "-1" reads as 0xFFFFFFFF and is written back as "-1".
class tNumberList : public std::vector<uint32_t> {
 public:
  using std::vector<uint32_t>::vector;
  virtual ~tNumberList() = default;

  // Appends the numbers of `text` read as ParseNumberList reads them, without its count check:
  // reading stops at the first text that is no number. A null or empty text empties the list;
  // a text whose first number cannot be read leaves it unchanged.
  void AppendFromText(const char* text);
  void AppendFromText(std::string_view text);

  // Every entry as signed decimal, separated by ","; the empty text for an empty list.
  std::string FormatNumberList() const;
};

// Reads a whole number list: a number (white space before it allowed, anything after it up to
// the next comma ignored) after the start and after every comma. Returns 0 and a new list in
// `out` when every comma is followed by a number; -665102 otherwise (so "1,,2" and "1,2," are
// rejected), -665100 for a null text or a null `out`. The empty text is the empty list. On
// failure `out` is left as it was.
int32_t ParseNumberList(const char* text, std::unique_ptr<tNumberList>* out);

// Entries of the fixed-size lists read by the two scanners below.
constexpr size_t kScanListCapacity = 32;
using tScanList32 = std::array<uint32_t, kScanListCapacity>;

// Reads up to 32 hexadecimal numbers of at most two characters each ("1e,8,f0"), each but the
// last followed directly by a comma, into out[0...]; white space before a number is skipped.
// Reading stops at the first text that does not fit, keeping the numbers read so far. Returns
// how many were read (0 for a null text). Entries past that count are left unchanged.
int ScanHexList32(const char* text, tScanList32& out);
int ScanHexList32(std::string_view text, tScanList32& out);

// The same for signed decimal numbers ("1,-2,3"), stored as their 32-bit pattern.
int ScanDecimalList32(const char* text, tScanList32& out);
int ScanDecimalList32(std::string_view text, tScanList32& out);
