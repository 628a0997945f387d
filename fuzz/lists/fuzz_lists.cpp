// Number lists, slot paths and the bounded scanners. The input is a format line for ScanAt
// ("\n" ends it), then the text that every reader gets. The text has no terminator (its bytes
// end where the fuzzer's buffer ends), so a reader that looks past its end is caught.
//
// Properties: a list that parses is written back in a form that parses to the same list; the
// terminated and the bounded forms of each reader agree; a slot path read from its own key is
// the same path; SameSlotPath is reflexive and symmetric.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridges/driver_slot_path.h"
#include "support/number_list.h"
#include "bridges/slot_path.h"
#include "support/text_scan.h"

namespace {

namespace tools = nPXI_ZEV_EXPERT_16_0::nKoPxiDriverTools_1_0;

// Aborting turns a broken property into a crash, which is how the fuzzer notices a failing input
// and keeps it.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "lists: %s\n", what);
    std::abort();
  }
}

void NumberLists(std::string_view text, const std::string& terminated, bool hasNul) {
  std::unique_ptr<tNumberList> parsed;
  const int32_t r = ParseNumberList(terminated.c_str(), &parsed);
  Check(r == 0 || r == kNumberListMalformed, "ParseNumberList result");
  // The pointer starts out null, so a refused list must leave it null and a parsed one must fill
  // it, even when the list has no elements.
  Check((r == 0) == (parsed != nullptr), "a list exactly on success");

  tNumberList viewed, terminatedRead;
  viewed.AppendFromText(text);
  terminatedRead.AppendFromText(terminated.c_str());
  // A zero byte inside the text ends the terminated form early while the view runs on past it, so
  // the two may rightly differ then.
  if (!hasNul) {
    Check(viewed == terminatedRead, "AppendFromText: bounded and terminated forms agree");
  }
  if (r == 0) {
    // No zero byte condition is needed here, because both lists were read from the same terminated
    // text.
    Check(terminatedRead == *parsed, "AppendFromText reads what ParseNumberList reads");
    const std::string written = parsed->FormatNumberList();
    std::unique_ptr<tNumberList> again;
    Check(ParseNumberList(written.c_str(), &again) == 0 && *again == *parsed,
          "a written list reads back the same");
  }
  // Two known elements show whether appending keeps what was there. Text without any number still
  // passes, as the size may stay at 2.
  tNumberList kept{7, 8};
  kept.AppendFromText(text);
  Check(text.empty() ? kept.empty() : kept.size() >= 2 && kept[0] == 7 && kept[1] == 8,
        "AppendFromText empties on the empty text, appends otherwise");
}

template <class Scan>
void ScanList(std::string_view text, const std::string& terminated, bool hasNul, Scan scan) {
  tScanList32 a, b;
  // The fill pattern marks entries the scanner did not write. Filling both arrays alike also lets
  // the whole arrays be compared below, unused tail included.
  a.fill(0xA5A5A5A5u);
  b.fill(0xA5A5A5A5u);
  const int na = scan(text, a);
  const int nb = scan(terminated.c_str(), b);
  // This must come before the cast below: a negative count would become a huge size_t and the loop
  // would check nothing.
  Check(na >= 0 && na <= static_cast<int>(kScanListCapacity), "scan count in range");
  for (size_t i = static_cast<size_t>(na); i < kScanListCapacity; ++i) {
    Check(a[i] == 0xA5A5A5A5u, "entries past the count unchanged");
  }
  if (!hasNul) {
    Check(na == nb && a == b, "scanner: bounded and terminated forms agree");
  }
}

void SlotPaths(std::string_view text, std::string_view other) {
  nKOPXIRM100::tPciSlotPath path;
  path.Parse(text);
  const std::string key = path.SlotPathKey();
  nKOPXIRM100::tPciSlotPath again;
  // The text may be no proper path, so the round trip starts from the key of whatever Parse made
  // of it, not from the text itself.
  again.Parse(key);
  Check(again == path, "a slot path reads back from its key");
  Check(SameSlotPath(key, key), "SameSlotPath is reflexive");

  Check(SameSlotPath(text, text), "SameSlotPath is reflexive");
  Check(SameSlotPath(text, other) == SameSlotPath(other, text), "SameSlotPath is symmetric");
  std::string stripped(text);
  StripSlotPathTerminator(stripped);
  Check(stripped.size() <= text.size(), "stripping only removes");

  tools::cSlotPath driverPath;
  sStatus status;
  InitStatus(status);
  driverPath.Parse(text, status);
  // The division rounds down: 8 bytes allow 8 / 3 + 1 = 3 elements, and the empty text allows 1.
  // The status is not consulted, so the bound also holds for a path left by a failed parse.
  Check(driverPath.size() <= text.size() / 3 + 1, "no more elements than the text holds");
  tools::cSlotPath otherPath;
  sStatus otherStatus;
  InitStatus(otherStatus);
  otherPath.Parse(other, otherStatus);
  Check(!(driverPath.IsAncestorOf(otherPath) && otherPath.IsAncestorOf(driverPath)),
        "ancestry is not mutual");
  Check(!driverPath.IsAncestorOf(driverPath), "a path is not its own ancestor");
}

// ScanAt with a fuzzed format: one target per conversion, of the conversion's kind.
void Scan(std::string_view format, std::string_view text) {
  std::vector<tools::tScanTarget> targets;
  uint32_t hex[16];
  int32_t dec[16];
  char chr[16];
  size_t nh = 0, nd = 0, nc = 0;
  // Each counter grows only together with the target list, so stopping at 16 targets keeps every
  // index inside its array.
  for (size_t i = 0; i < format.size() && targets.size() < 16; ++i) {
    if (format[i] != '%')
      continue;
    // Skips a field width, so "%12x" yields one target for its 'x'.
    size_t j = i + 1;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9')
      ++j;
    if (j >= format.size())
      break;
    switch (format[j]) {
      case 'x':
      case 'X':
        targets.emplace_back(&hex[nh++]);
        break;
      case 'd':
        targets.emplace_back(&dec[nd++]);
        break;
      case 'c':
        targets.emplace_back(&chr[nc++]);
        break;
      default:
        break;
    }
    // Continues after the conversion character. In "%%x" the second '%' is consumed here, so the
    // 'x' gets no target.
    i = j;
  }
  // Starts at the beginning, the middle, the end and past the end. For 10 bytes these are 0, 5, 10
  // and 13; from 13 the scan may end anywhere from 10 to 13.
  for (size_t pos : {size_t{0}, text.size() / 2, text.size(), text.size() + 3}) {
    const tools::sScanResult r =
        tools::ScanAtWith(text, pos, format, targets.data(), targets.size());
    Check(r.fields >= 0 && static_cast<size_t>(r.fields) <= targets.size(), "fields in range");
    Check(r.end <= std::max(pos, text.size()), "end inside the text");
    Check(r.end >= std::min(pos, text.size()), "end at or after the start");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  // Only the first 64 bytes are searched, so a format has at most 63. Without a newline there, the
  // format is empty and the whole input is text.
  const void* newline = std::memchr(bytes, '\n', size < 64 ? size : 64);
  const size_t formatLength = newline ? static_cast<const char*>(newline) - bytes : 0;
  const std::string_view format(bytes, formatLength);
  const size_t start = newline ? formatLength + 1 : 0;
  const std::string_view text(bytes + start, size - start);
  // The copy keeps embedded zero bytes and adds a terminator for the readers that take a C string.
  const std::string terminated(text);
  const bool hasNul = text.find('\0') != std::string_view::npos;

  NumberLists(text, terminated, hasNul);
  ScanList(text, terminated, hasNul,
           [](auto t, tScanList32& out) { return ScanHexList32(t, out); });
  ScanList(text, terminated, hasNul,
           [](auto t, tScanList32& out) { return ScanDecimalList32(t, out); });
  SlotPaths(text, format);
  Scan(format, text);
  return 0;
}
