// The PCI functions of the stored description string by slot of pxisys.ini.
#include "kopxistack/stand_in.h"
#include "show_slots.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "common.h"
#include "common/profile.h"
#include "common/sysfs_pci.h"
#include "pxisys_paths.h"
#include "root.h"

namespace pxiconf {

namespace {

// `key` lists the function and the bridges above it, nearest first, ending in "null". `bus` is
// meaningful only when `bridge` is set.
struct sFunctionRow {
  std::string key, ids;
  bool bridge = false;
  unsigned long bus = 0;
};

// The functions of a description string, depth first; a string that stops matching gives the
// functions read up to there.
class DescriptionReader {
 public:
  // Keeps a reference, so the string must outlive the reader. Read() continues from `at_`, which
  // is not reset, so a reader serves for one pass.
  explicit DescriptionReader(const std::string& s) : s_(s) {}
  // Expects text shaped like b0=(d1c=[f0={ids:b1=(d0=[f0={ids}])}]), with hexadecimal numbers. The
  // result of Bus is ignored on purpose: rows collected before a mismatch are still returned.
  std::vector<sFunctionRow> Read() {
    unsigned long root = 0;
    if (Tag('b') && Hex(&root) && Tag('='))
      Bus("null");
    return rows_;
  }

 private:
  // Moves on only when the character matches, so a failed call can be followed by a test for
  // another one.
  bool Tag(char c) {
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Takes at most eight digits, which keeps the value within 32 bits; a ninth stays unread and
  // makes the caller's next Tag fail. Returns false when there is no digit.
  bool Hex(unsigned long* v) {
    size_t start = at_;
    *v = 0;
    while (at_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[at_])) &&
           at_ - start < 8) {
      char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s_[at_++])));
      *v = *v * 16 + static_cast<unsigned long>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return at_ > start;
  }
  // "(" devices ")"
  bool Bus(const std::string& parent) {
    if (!Tag('('))
      return false;
    unsigned long device = 0, function = 0;
    while (Tag('d')) {
      if (!Hex(&device) || !Tag('=') || !Tag('['))
        return false;
      while (Tag('f')) {
        if (!Hex(&function) || !Tag('=') || !Tag('{'))
          return false;
        sFunctionRow row;
        char key[8];
        // Device and function are packed into one byte and put before the parent's key: device 1c
        // function 0 on the root bus gives "E0,null", and device 0 function 0 behind it
        // "00,E0,null". Each level thus adds exactly three characters.
        std::snprintf(key, sizeof key, "%02lX,", ((device << 3) | function) & 0xFF);
        row.key = key + parent;
        size_t ids = at_;
        while (at_ < s_.size() && s_[at_] != ':' && s_[at_] != '}')
          ++at_;
        // Keeps only what precedes the first ';'; without one, find returns npos and the whole
        // text stays.
        row.ids = s_.substr(ids, at_ - ids).substr(0, s_.substr(ids, at_ - ids).find(';'));
        // An index rather than a reference, because the nested Bus call appends to rows_ and may
        // move its elements. Adding the row before descending puts a bridge ahead of the functions
        // behind it.
        size_t index = rows_.size();
        rows_.push_back(row);
        if (Tag(':')) {
          if (!Tag('b') || !Hex(&rows_[index].bus) || !Tag('='))
            return false;
          rows_[index].bridge = true;
          if (!Bus(row.key))
            return false;
        }
        if (!Tag('}'))
          return false;
      }
      if (!Tag(']'))
        return false;
    }
    return Tag(')');
  }

  const std::string& s_;
  size_t at_ = 0;
  std::vector<sFunctionRow> rows_;
};

}  // namespace

// Profile, pxisys.ini and the stored description string are combined here: the string supplies the
// functions, pxisys.ini their slots. The PCI tree itself is not read again.
std::string ShowSysfsSlots(const std::string& root, const sSystemView& view) {
  std::string text, sysfs;
  ReadFileText(HostPathOf(root, kopxistack::kProfilePath), &text);
  if (!kopxistack::SysfsSource(kopxistack::Profile::Parse(text), &sysfs))
    return std::string();
  sPxisysPaths paths = ReadPxisysPaths(root);
  std::string out = "  PCI functions of " + sysfs + " by slot of " +
                    (paths.exists ? paths.display : std::string("pxisys.ini (there is none)")) +
                    ":\n";
  std::vector<sFunctionRow> rows = DescriptionReader(view.descriptionString).Read();
  if (rows.empty())
    out += "    none (pxiconf refresh reads them)\n";
  std::vector<std::vector<std::string>> cells;
  for (const sFunctionRow& r : rows) {
    // With no slot the last column is "-". Otherwise the keys are compared: equal means the slot's
    // own function, equal length means the same depth and so another function, and a different
    // length is shown as behind its device, as for "00,E0,null" with slot key "E0,null".
    const sPxisysSlotPathEntry* slot = paths.SlotOf(r.key);
    char bus[32];
    std::snprintf(bus, sizeof bus, "bridge to bus %lX", r.bus);
    cells.push_back({r.key, r.ids, r.bridge ? bus : "",
                     slot ? "chassis " + std::to_string(slot->chassis) + " slot " +
                                std::to_string(slot->slot) +
                                (slot->key == r.key                 ? ""
                                 : slot->key.size() == r.key.size() ? " (another function)"
                                                                    : " (behind its device)")
                          : std::string("-")});
  }
  // One width for each of the four cells pushed above; another column needs a larger count here,
  // or the loop writes past the end.
  std::vector<size_t> widths(4, 0);
  for (const auto& row : cells)
    for (size_t i = 0; i < row.size(); ++i)
      widths[i] = std::max(widths[i], row[i].size());
  for (const auto& row : cells) {
    std::string line = "    ";
    // Pads to the column width plus two blanks, so a 7-character key in a 10-wide column gets 5;
    // the last column gets none.
    for (size_t i = 0; i < row.size(); ++i)
      line += row[i] + (i + 1 < row.size() ? std::string(widths[i] - row[i].size() + 2, ' ') : "");
    out += line + "\n";
  }
  return out;
}

}  // namespace pxiconf
