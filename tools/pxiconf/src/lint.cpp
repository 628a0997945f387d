// lint: the system's files read as the module reads them (its own INI engine and readers), with
// every place that the module ignores, cuts or rejects reported as file:line.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "support/number_list.h"
#include "chassis_sync/pxisys_ini.h"
#include "commands.h"
#include "common.h"
#include "files/ini_file.h"
#include "files/pxi_paths.h"
#include "files/pxiesys_ini.h"
#include "json_out.h"
#include "lint_hardware.h"
#include "ident/chassis_description.h"
#include "raw_ini.h"
#include "root.h"

namespace pxiconf {

namespace {

// The order matters: the values index the three-element counts arrays in Report and ReportJson,
// and Hardware casts the severity of an sHardwareFinding straight to this type, so a new or moved
// value must be matched in both places.
enum eSeverity { kNote, kWarning, kError };
const char* SeverityName(eSeverity s) {
  return s == kError ? "error" : s == kWarning ? "warning" : "note";
}

// Holds copies of the line and its texts rather than pointers into an sFile, so a finding stays
// valid after the file it came from is gone, as happens to the description files that Descriptions
// skips.
struct sFinding {
  eSeverity severity;
  std::string code;  // what kind of finding: "list-stops", "unknown-key" (docs/pxiconf.md)
  std::string file;
  int line = 0;  // 0: the whole file
  std::string text;
  size_t column = 0;  // where the caret goes (0-based, in bytes of `text`)
  std::string message;
  std::string hint;  // what to do, when the message does not say it
};

// One file of the system root, read twice: by the module's INI engine (what the values are) and
// by the line index (where they are).
enum eFileKind { kPxisysFile, kPxiesysFile, kSbconfigFile, kDescriptionFile };

// Owns the engine document in ini. The linter keeps each sFile as a member or behind a unique_ptr
// and never copies one, because a copy would destroy the same document a second time.
struct sFile {
  eFileKind kind = kPxisysFile;
  std::string windowsPath, hostPath, display;
  bool exists = false;
  sRawIni raw;
  IniFile* ini = nullptr;
  int32_t loadResult = 0;
  // Also runs with ini still null, for instance for sbconfig.ini when there is no PXI directory
  // and Load was never called.
  ~sFile() { IniDestroy(ini); }
};

// The name without case as the INI engine compares names.
std::string Folded(const std::string& s) {
  // Changes only the ASCII letters, by adding 32 ('A' 65 becomes 'a' 97), independent of the
  // locale; other bytes, such as those of UTF-8 text, stay as they are.
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  return out;
}

// Edit distance (insertions, deletions, substitutions), letters compared without case.
size_t EditDistance(const std::string& a, const std::string& b) {
  // Keeps a single row of the distance table. After round i, row[j] is the distance between the
  // first i characters of x and the first j of y. "Modle" against "Model" gives 2, for two
  // substitutions.
  std::string x = Folded(a), y = Folded(b);
  std::vector<size_t> row(y.size() + 1);
  // Turning an empty prefix of x into the first j characters of y takes j insertions.
  for (size_t j = 0; j <= y.size(); ++j)
    row[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    // The cell up and to the left is about to be overwritten by row[0] = i, so it is saved first;
    // the inner loop hands it on in the same way through up.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      size_t up = row[j];
      // The three candidates are a deletion (the cell above), an insertion (the cell to the left)
      // and a match or substitution (the diagonal), the last of which is free when the characters
      // agree.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[y.size()];
}

// "Chassis12Slot3" -> true with the rest after the chassis number ("Slot3"); the numbers are
// what "%d" writes.
bool ChassisSection(const std::string& name, std::string* rest) {
  // The rest is cut from the folded name, so it comes back in lower case: "Chassis12Slot3" yields
  // "slot3". The words that KnownKeys passes to NumberedPart must therefore be lower case too.
  std::string n = Folded(name);
  if (n.compare(0, 7, "chassis") != 0)
    return false;
  // A minus sign is accepted because "%d" writes one for a negative number. At least one digit has
  // to follow, so "Chassis" and "Chassis-" are no chassis sections, and rest is left untouched for
  // them.
  size_t i = 7;
  if (i < n.size() && n[i] == '-')
    ++i;
  size_t digits = i;
  while (i < n.size() && std::isdigit(static_cast<unsigned char>(n[i])))
    ++i;
  if (i == digits)
    return false;
  *rest = n.substr(i);
  return true;
}

// `rest` is `word` and a number ("slot3" for "slot").
bool NumberedPart(const std::string& rest, const char* word) {
  size_t len = std::strlen(word);
  if (rest.compare(0, len, word) != 0)
    return false;
  size_t i = len;
  if (i < rest.size() && rest[i] == '-')
    ++i;
  size_t digits = i;
  while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i])))
    ++i;
  // The number must be present and must end the text: "slot3" passes for "slot", while "slot" and
  // "slot3a" do not.
  return i > digits && i == rest.size();
}

// The keys that the module reads in a section of a file; null for a section it reads nothing
// of by name (its keys are not checked).
const std::vector<std::string>* KnownKeys(eFileKind kind, const std::string& section) {
  // The tables are static so that the returned pointer stays valid after the call. UnknownKey also
  // prints them in its hint, in the order given here.
  static const std::vector<std::string> kChassisList = {"ChassisList"};
  static const std::vector<std::string> kPxisysChassis = {"Model", "Vendor", "SlotList",
                                                          "PCIBusSegmentList", "TriggerBusList"};
  static const std::vector<std::string> kSlotPath = {"PCISlotPath"};
  static const std::vector<std::string> kSlotList = {"SlotList"};
  static const std::vector<std::string> kPxiesysChassis = {"Vendor", "Model", "SerialNumber",
                                                           "SlotList", "TriggerBusList"};
  static const std::vector<std::string> kPxiesysSlot = {"SlotType",
                                                        "Model",
                                                        "Vendor",
                                                        "ModelInstance",
                                                        "SystemSlotLinkWidth1",
                                                        "SystemSlotLinkWidth2",
                                                        "SystemSlotLinkWidth3",
                                                        "SystemSlotLinkWidth4",
                                                        "ControllerModuleLinkWidth1",
                                                        "ControllerModuleLinkWidth2",
                                                        "ControllerModuleLinkWidth3",
                                                        "ControllerModuleLinkWidth4",
                                                        "ControllerModuleStyle",
                                                        "SystemSlotLinkOrigin1",
                                                        "SystemSlotLinkOrigin2",
                                                        "PeripheralSlotLinkWidth1",
                                                        "PeripheralSlotLinkWidth2",
                                                        "PeripheralModuleLinkWidthMax",
                                                        "PeripheralModuleLinkWidthNegotiated"};
  static const std::vector<std::string> kSingleBox = {"Configured"};
  static const std::vector<std::string> kVersion = {"Major", "Minor"};
  static const std::vector<std::string> kDescription = {"Vendor", "Model", "TriggerBusList",
                                                        "TriggerBridgeList", "SlotList"};
  // System and chassis sections have the same names in pxisys.ini and pxiesys.ini but different
  // keys, so the file kind picks the table. PCI bus segment sections count only for pxisys.ini; in
  // pxiesys.ini such a section returns null and its keys go unchecked.
  std::string folded = Folded(section), rest;
  switch (kind) {
    case kPxisysFile:
    case kPxiesysFile:
      if (folded == "system")
        return &kChassisList;
      if (!ChassisSection(section, &rest))
        return nullptr;
      if (rest.empty())
        return kind == kPxisysFile ? &kPxisysChassis : &kPxiesysChassis;
      if (NumberedPart(rest, "slot"))
        return kind == kPxisysFile ? &kSlotPath : &kPxiesysSlot;
      if (NumberedPart(rest, "triggerbus"))
        return &kSlotList;
      if (kind == kPxisysFile && NumberedPart(rest, "pcibussegment"))
        return &kSlotList;
      return nullptr;
    case kSbconfigFile:
      return folded == "singleboxsystem" ? &kSingleBox : nullptr;
    case kDescriptionFile:
      return folded == "version" ? &kVersion : folded == "chassis" ? &kDescription : nullptr;
  }
  return nullptr;
}

// Formats with one "%d" ignore the extra argument b. The longest section name built here,
// "Chassis%dPCIBusSegment%d" with two 11-character numbers, takes 42 characters and so fits the
// buffer; a longer format would be cut.
std::string Fmt(const char* format, int a, int b = 0) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

// Collects findings from one pass over the system's files and prints them as text or JSON. Each
// reading method loads its file through Load, which also runs the checks common to all kinds, then
// follows the values as the module would and adds a finding where something gets lost. Findings
// pile up in findings_ in the order of discovery and are sorted only when reported, so Run, and
// Hardware if wanted, must come before Report or ReportJson.
class Linter {
 public:
  explicit Linter(std::string root) : root_(std::move(root)) {}

  // CrossCheck has to be last: it compares the chassis gathered by Pxisys and Pxiesys with the
  // vendor and model pairs gathered by Descriptions. A second call would add the findings again,
  // since nothing is cleared.
  void Run() {
    Pxisys();
    Pxiesys();
    SingleBox();
    Descriptions();
    CrossCheck();
  }

  // lint --hardware: pxisys.ini against the machine's PCI tree (lint_hardware.cpp).
  void Hardware() {
    for (const sHardwareFinding& h : HardwareFindings(root_))
      findings_.push_back({static_cast<eSeverity>(h.severity), h.code, h.file, h.at.line,
                           h.at.line ? h.at.text : std::string(), h.column, h.message, h.hint});
  }

  // The findings as JSON (tools/pxiconf/lint.schema.json), in the order of the text report.
  int ReportJson(bool strict) const {
    // Indexed by eSeverity; the totals are counted in the same loop that builds the findings, but
    // go into the document ahead of them because the keys keep the order in which they are
    // written.
    size_t counts[3] = {0, 0, 0};
    Json findings = Json::array();
    for (const sFinding& f : Sorted()) {
      ++counts[f.severity];
      Json j;
      j["file"] = f.file;
      // A default-constructed Json is null. A finding about a whole file thus has null for line,
      // column and text instead of a misleading 0 or empty string.
      j["line"] = f.line ? Json(f.line) : Json();
      // Columns are 0-based inside the linter and 1-based in the JSON: a caret under the first
      // byte is column 1.
      j["column"] = f.line ? Json(f.column + 1) : Json();
      j["severity"] = SeverityName(f.severity);
      j["code"] = f.code;
      j["message"] = f.message;
      j["hint"] = f.hint.empty() ? Json() : Json(f.hint);
      j["text"] = f.line ? Json(Printable(f.text)) : Json();
      findings.push_back(std::move(j));
    }
    Json doc;
    doc["format"] = "pxiconf.lint/1";
    doc["filesRead"] = filesRead_;
    doc["errors"] = counts[kError];
    doc["warnings"] = counts[kWarning];
    doc["notes"] = counts[kNote];
    doc["findings"] = std::move(findings);
    PrintText(JsonText(doc));
    // Errors always refuse; warnings do so only with strict, and notes never do. Report uses the
    // same rule, and the two must stay alike so that the exit code does not depend on the output
    // format.
    return counts[kError] || (strict && counts[kWarning]) ? kExitRefused : kExitOk;
  }

  int Report(bool strict) const {
    SetOutputStyle(eOutputStyle::kLint);
    size_t counts[3] = {0, 0, 0};
    for (const sFinding& f : Sorted()) {
      ++counts[f.severity];
      // The line number and its colon are left out for a whole-file finding, giving "file: note:
      // ..." rather than "file:12: note: ...". The c_str() pointers come from temporaries that
      // live until the end of this statement, so they may be used only inside the call.
      Print("%s:%s %s: %s%s\n", f.file.c_str(),
            f.line ? (std::to_string(f.line) + ":").c_str() : "", SeverityName(f.severity),
            f.message.c_str(), f.hint.empty() ? "" : ("; " + f.hint).c_str());
      if (f.line) {
        Print("%s\n", Printable(f.text).c_str());
        // The caret line is built from f.column blanks, which lines up because Printable puts out
        // exactly one byte for each byte of the text.
        Print("%s^\n", std::string(f.column, ' ').c_str());
      }
    }
    Print("lint: %zu error%s, %zu warning%s, %zu note%s in %zu file%s read\n", counts[kError],
          counts[kError] == 1 ? "" : "s", counts[kWarning], counts[kWarning] == 1 ? "" : "s",
          counts[kNote], counts[kNote] == 1 ? "" : "s", filesRead_, filesRead_ == 1 ? "" : "s");
    return counts[kError] || (strict && counts[kWarning]) ? kExitRefused : kExitOk;
  }

 private:
  // Files in the order they were read, findings of a file by line.
  std::vector<sFinding> Sorted() const {
    // Files are ranked by their first finding. A later finding on the same file, such as one that
    // CrossCheck adds for pxisys.ini, therefore joins that file's group instead of opening a
    // second one at the end.
    std::map<std::string, size_t> order;
    for (const sFinding& f : findings_)
      order.emplace(f.file, order.size());
    std::vector<sFinding> sorted = findings_;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const sFinding& a, const sFinding& b) {
      return order[a.file] != order[b.file] ? order[a.file] < order[b.file] : a.line < b.line;
    });
    return sorted;
  }

  // Replaces tabs and NUL bytes by one blank each instead of expanding or dropping them: a tab
  // would move the text away from the caret, and a NUL would end the "%s" output early.
  static std::string Printable(const std::string& s) {
    std::string out;
    for (char c : s)
      out += (c == '\0' || c == '\t') ? ' ' : c;
    return out;
  }

  // A finding at line `at` (null: the whole file), with the caret at `column`.
  void Add(eSeverity severity, const char* code, const sFile& f, const sRawLine* at, size_t column,
           bool columnKnown, const std::string& message, const std::string& hint = std::string()) {
    // With no line to point at, line, text and column keep these empty values and the column
    // argument is ignored, so callers may pass the result of a failed FindKey directly. Most of
    // them give `at != nullptr` as columnKnown for that reason.
    sFinding finding{severity, code, f.display, 0, std::string(), 0, message, hint};
    if (at) {
      finding.line = at->line;
      finding.text = at->text;
      finding.column = columnKnown ? column : StartOf(*at);
    }
    findings_.push_back(finding);
  }
  // A finding about a line as a whole: the caret goes under its section name or key.
  void AddAtLine(eSeverity severity, const char* code, const sFile& f, const sRawLine* at,
                 const std::string& message) {
    Add(severity, code, f, at, 0, false, message);
  }
  // A finding about a file that has no line to show (a missing file).
  void AddFile(eSeverity severity, const char* code, const std::string& display,
               const std::string& message) {
    findings_.push_back({severity, code, display, 0, std::string(), 0, message, std::string()});
  }

  // Where a line's section name or key begins, else its first character that is not blank.
  static size_t StartOf(const sRawLine& l) {
    // The other kinds of line have no name to point at, so the caret goes to the first visible
    // character from l.offset on, or to l.offset itself when only blanks follow.
    if (l.kind == sRawLine::kSection || l.kind == sRawLine::kKey)
      return l.nameColumn;
    size_t lead = l.text.find_first_not_of(" \t", l.offset);
    return lead == std::string::npos ? l.offset : lead;
  }

  // Returns false only when the file cannot be read from the host; each caller decides what a
  // missing file means. True does not promise usable values: a file that the engine rejects is
  // reported here and still returns true, and the caller then goes on with whatever the engine
  // holds.
  bool Load(sFile& f, const std::string& windowsPath, eFileKind kind) {
    f.kind = kind;
    f.windowsPath = windowsPath;
    f.hostPath = HostPathOf(root_, windowsPath);
    f.display = RootRelative(root_, f.hostPath);
    std::string bytes;
    // When this fails, f.ini stays null and f.raw stays empty; Value copes with the null and
    // reports nothing found.
    f.exists = ReadFileText(f.hostPath, &bytes);
    if (!f.exists)
      return false;
    ++filesRead_;
    // The line index is built from the bytes on the host, while the engine opens the file itself
    // through its Windows path. The two views meet later by section and key name.
    f.raw = ScanRawIni(bytes);
    f.ini = IniCreate();
    f.loadResult = IniLoad(f.ini, windowsPath.c_str());
    // Tested before the general failure below, so that a byte-order mark gets this one explanation
    // and not an error number as well. Generic is passed over, since splitting such a file into
    // 8-bit lines would only yield meaningless findings.
    if (f.loadResult == kIniErrByteOrderMark || f.raw.byteOrderMarkUtf16) {
      AddAtLine(kError, "file-utf16", f, nullptr,
                "the file is UTF-16 or UTF-32 (it starts with that byte-order mark): the module "
                "cannot read it and takes it as empty; save it as 8-bit text");
      return true;
    }
    if (f.loadResult < 0)
      AddAtLine(
          kError, "file-unreadable", f, nullptr,
          "the module's INI engine cannot read the file (" + std::to_string(f.loadResult) + ")");
    Generic(f);
    return true;
  }

  // What the engine ignores or merges, in any file.
  void Generic(const sFile& f) {
    // Both maps go from an upper-cased name to the line of its first appearance. That line is
    // never replaced, so a third [Chassis1] is also reported against the first one and not the
    // second.
    std::map<std::string, int> sections;
    std::map<std::pair<std::string, std::string>, int> keys;
    auto upper = [](std::string s) {
      for (char& c : s)
        if (c >= 'a' && c <= 'z')
          c = static_cast<char>(c - 32);
      return s;
    };
    // The inner loop stops at the first indexed line with the number, so that each entry of
    // nulLines gives one finding even when several pieces of text share that number.
    for (int line : f.raw.nulLines)
      for (const sRawLine& l : f.raw.lines)
        if (l.line == line) {
          Add(kWarning, "nul-byte", f, &l, l.text.find('\0'), true,
              "a NUL byte ends the line for the module here; what follows is read as a line of its "
              "own");
          break;
        }
    for (const sRawLine& l : f.raw.lines) {
      // The search starts at l.offset, not at the start of the text, because the indexed line may
      // begin in the middle of the physical line, after a NUL byte.
      size_t lead = l.text.find_first_not_of(" \t", l.offset);
      if (lead == std::string::npos)
        lead = l.offset;
      switch (l.kind) {
        case sRawLine::kBadSection:
          Add(kWarning, "bad-section", f, &l, lead, true,
              l.text.find(']', lead) == std::string::npos
                  ? "ignored: the section header has no closing ']'; the keys after it stay in the "
                    "section before"
                  : "ignored: the section header has no name");
          break;
        case sRawLine::kNoEquals:
          Add(kWarning, "no-equals", f, &l, lead, true,
              l.text[lead] == '#'
                  ? "ignored: '#' does not start a comment for the module (use ';'), "
                    "and the line has no '='"
                  : "ignored: the line is no section header and has no '='");
          break;
        case sRawLine::kEmptyKey:
          Add(kWarning, "empty-key", f, &l, lead, true,
              "ignored: the line has no key before its '='");
          break;
        case sRawLine::kSection: {
          std::string name = upper(l.name);
          auto it = sections.find(name);
          if (it != sections.end())
            Add(kWarning, "duplicate-section", f, &l, l.nameColumn, true,
                "[" + l.name + "] again (first at line " + std::to_string(it->second) +
                    "): the module joins it to that section, and its keys replace equal keys "
                    "there");
          else
            sections[name] = l.line;
          break;
        }
        case sRawLine::kKey: {
          // The engine drops such a key, so the case ends here: it is neither compared with the
          // known keys nor remembered as a first occurrence.
          if (!l.sectionLine) {
            Add(kWarning, "key-before-section", f, &l, l.nameColumn, true,
                "ignored: a key before the first section header");
            break;
          }
          // Only a note, and the checks go on, because the module does take the line as a key.
          // "#Model = X" in [Chassis1] then also gets the unknown-key warning, with Model
          // suggested at distance 1.
          if (l.text[lead] == '#')
            Add(kNote, "hash-key", f, &l, lead, true,
                "'#' does not start a comment for the module: this is the key " + Quote(l.name));
          // A key without a value counts as missing for the module, so it is left out of keys: a
          // later line that gives the key a value is not called a duplicate of it.
          if (l.emptyValue) {
            Add(kNote, "empty-value", f, &l, l.nameColumn, true,
                "ignored: " + l.name +
                    " has an empty value, so the module takes the key as missing "
                    "(write \"\" for the empty text)");
            break;
          }
          UnknownKey(f, l);
          // Section and key together identify a value. The section name is the key's, not the
          // header line's, so keys under a repeated header are matched against those of the first
          // one, just as the module joins the sections.
          auto key = std::make_pair(upper(l.sectionName), upper(l.name));
          auto it = keys.find(key);
          if (it != keys.end())
            Add(kWarning, "duplicate-key", f, &l, l.nameColumn, true,
                l.name + " again in [" + l.sectionName + "] (first at line " +
                    std::to_string(it->second) + "): the module takes this later value");
          else
            keys[key] = l.line;
          break;
        }
        default:
          break;
      }
    }
  }

  // A key that the module does not read in a section that it reads: a misspelling most often,
  // which leaves the value that was meant missing.
  void UnknownKey(const sFile& f, const sRawLine& l) {
    // Null means that the module looks up nothing by name in this section, so there is no list to
    // judge the key against and it passes without a finding.
    const std::vector<std::string>* known = KnownKeys(f.kind, l.sectionName);
    if (!known)
      return;
    // Looks for the single nearest known key. The tie flag is cleared whenever a nearer key turns
    // up, so it tells only about the final best distance.
    const std::string* closest = nullptr;
    size_t best = std::string::npos;
    bool tie = false;
    for (const std::string& k : *known) {
      if (SameIniName(k, l.name))
        return;
      size_t d = EditDistance(k, l.name);
      if (d < best) {
        best = d;
        closest = &k;
        tie = false;
      } else if (d == best) {
        tie = true;
      }
    }
    std::string hint;
    // A suggestion needs one clear winner within 2 edits, or within a quarter of the length for
    // long names: 2 for SlotList, 8 for the 35 letters of PeripheralModuleLinkWidthNegotiated.
    // "SystemSlotLinkWidth5" is 1 away from four keys, so the tie suppresses the guess and only
    // the list of keys is shown.
    if (closest && !tie && best <= std::max<size_t>(2, closest->size() / 4))
      hint = "did you mean " + *closest + "? ";
    hint += "[" + l.sectionName + "] has " + Join(*known, ", ");
    Add(kWarning, "unknown-key", f, &l, l.nameColumn, true,
        "unknown key " + l.name + " in [" + l.sectionName + "]: the module does not read it", hint);
  }

  // Reads through the engine, so the result is the value that the module gets. The found flag
  // separates a missing key from one whose text is empty; both return an empty string.
  std::string Value(const sFile& f, const std::string& section, const std::string& key,
                    bool* found) {
    const char* v = nullptr;
    *found = f.ini && IniGetValue(f.ini, section.c_str(), key.c_str(), &v) == 1 && v;
    return *found ? std::string(v) : std::string();
  }

  // The column of position `index` of the value on its line.
  static size_t ValueColumn(const sRawLine* at, size_t index) {
    // Skips the opening quote, which is on the line but not in the value. For `SlotList = "1,2"`
    // the value column is 11, and index 2, the digit 2, lands in column 11 + 1 + 2 = 14.
    return at ? at->valueColumn + (at->quoted ? 1 : 0) + index : 0;
  }

  void CheckLength(const sFile& f, const std::string& section, const std::string& key,
                   const std::string& value) {
    // A value of exactly the limit is kept whole. Beyond it, the caret goes under the first
    // character that is lost.
    if (value.size() <= kPxisysValueLimit)
      return;
    const sRawLine* at = f.raw.FindKey(section, key);
    Add(kWarning, "value-too-long", f, at, ValueColumn(at, kPxisysValueLimit), at != nullptr,
        key + " has " + std::to_string(value.size()) + " characters: the module cuts it after " +
            std::to_string(kPxisysValueLimit));
  }

  // Where the n-th entry of a comma-separated list starts (0-based).
  static size_t EntryStart(const std::string& v, size_t n) {
    // Steps over n commas and then over blanks: for "1, 22,x" and n = 2 the result is 6, the
    // position of x. With fewer than n commas it is the end of the text, so the result can be used
    // as a position in v but may have no character behind it.
    size_t pos = 0;
    for (size_t k = 0; k < n && pos != std::string::npos; ++k) {
      pos = v.find(',', pos);
      if (pos != std::string::npos)
        ++pos;
    }
    if (pos == std::string::npos)
      return v.size();
    while (pos < v.size() && v[pos] == ' ')
      ++pos;
    return pos;
  }

  // The entry of a comma-separated list that starts at `start`, without its blanks.
  static std::string EntryAt(const std::string& v, size_t start) {
    // Only trailing blanks are removed; the caller has already moved start past the leading ones.
    // start may equal v.size(), which gives an empty entry, but must not exceed it, or substr
    // throws.
    size_t end = v.find(',', start);
    std::string e = v.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!e.empty() && (e.back() == ' ' || e.back() == '\t'))
      e.pop_back();
    return e;
  }

  // Where the first entry that is not a decimal number starts (its text in `entry`, empty for
  // an empty entry), or npos when every entry is one. An empty list has no entries.
  static size_t FirstNonNumber(const std::string& v, std::string* entry) {
    if (v.empty())
      return std::string::npos;
    size_t start = 0;
    for (;;) {
      while (start < v.size() && (v[start] == ' ' || v[start] == '\t'))
        ++start;
      std::string e = EntryAt(v, start);
      // A sign may come first but needs a digit after it, so "-" alone is no number, and neither
      // is an empty entry. Only the form is tested: a number too large for 32 bits still passes.
      size_t i = !e.empty() && (e[0] == '-' || e[0] == '+') ? 1 : 0;
      bool number = i < e.size();
      for (; i < e.size(); ++i)
        number &= std::isdigit(static_cast<unsigned char>(e[i])) != 0;
      if (!number) {
        *entry = e;
        return start;
      }
      size_t comma = v.find(',', start);
      if (comma == std::string::npos)
        return std::string::npos;
      // Goes on after the comma even when nothing follows, so "1,2," has an empty last entry,
      // reported at position 4, the end of the text.
      start = comma + 1;
    }
  }

  // Where the 32-entry scanner stops after `n` numbers: just past the n-th number.
  static size_t ScanStop(const std::string& v, int n, bool hex) {
    // Retraces the scan without checking that the commas and digits are there, so n has to be the
    // count that the scanner returned for the same text. For "1,2 ,3" and n = 2 the result is 3,
    // the blank at which the list ends; for n = 0 it is 0.
    size_t pos = 0;
    for (int k = 0; k < n; ++k) {
      if (k)
        ++pos;  // the comma
      while (pos < v.size() && (v[pos] == ' ' || v[pos] == '\t'))
        ++pos;
      size_t start = pos;
      if (pos < v.size() && (v[pos] == '-' || v[pos] == '+'))
        ++pos;
      // A hexadecimal number takes at most two characters here, counted from its start with the
      // sign included. A third digit is left over and becomes the stopping place.
      while (pos < v.size() &&
             (hex ? std::isxdigit(static_cast<unsigned char>(v[pos]))
                  : std::isdigit(static_cast<unsigned char>(v[pos]))) &&
             (!hex || pos - start < 2))
        ++pos;
    }
    return pos;
  }

  // A number list read by the 32-entry scanner (pxisys.ini) or by tNumberList (pxiesys.ini).
  void CheckList(const sFile& f, const std::string& section, const std::string& key,
                 const std::string& value, bool scanner) {
    // An empty list is valid and has no entries; without this return the comma count below would
    // make it one entry, reported as unread.
    if (value.empty())
      return;
    const sRawLine* at = f.raw.FindKey(section, key);
    size_t fields = static_cast<size_t>(std::count(value.begin(), value.end(), ',')) + 1;
    size_t read = 0;
    size_t stop = 0;
    if (scanner) {
      tScanList32 out{};
      read = static_cast<size_t>(ScanDecimalList32(value, out));
      stop = ScanStop(value, static_cast<int>(read), false);
      // Compared with the smaller of the entry count and the scanner's capacity, so that a
      // well-formed list of 40 entries, of which 32 are read, is not said to stop early. The check
      // at the end reports it as too long instead.
      if (read < std::min<size_t>(fields, kScanListCapacity)) {
        std::string bad;
        size_t badAt = FirstNonNumber(value, &bad);
        size_t caret = stop;
        std::string why;
        // The order of the tests picks the real cause. "1,2 ,x" stops at the blank, so x must not
        // be blamed; a bad entry counts only at or after the stop. "1,2," stops at its last comma
        // with an empty bad entry and so falls to the third case.
        if (stop < value.size() && value[stop] == ' ') {
          why = "a blank before the comma ends the list";
        } else if (badAt != std::string::npos && !bad.empty() && badAt >= stop) {
          why = Quote(bad) + " is not a number";
          caret = badAt;
        } else if (stop < value.size() && value[stop] == ',') {
          why = "no number after the comma";
        } else {
          why = "a number must follow each comma directly";
        }
        Add(kWarning, "list-stops", f, at, ValueColumn(at, caret), at != nullptr,
            key + " stops after " + std::to_string(read) + " of " + std::to_string(fields) +
                " entries (" + why + "): the module reads " +
                (read ? Quote(value.substr(0, stop)) : std::string("no entry")));
      }
    } else {
      // tNumberList is what the module uses for pxiesys.ini, so its own size tells how far it got.
      // The 32-entry bound does not apply on this side, and a shortfall is measured against all
      // entries.
      tNumberList list;
      list.AppendFromText(value);
      read = list.size();
      if (read < fields) {
        // Entries are counted from 0, so the index of the first unread entry equals the number of
        // entries read.
        size_t where = EntryStart(value, read);
        Add(kWarning, "list-stops", f, at, ValueColumn(at, where), at != nullptr,
            key + " stops after " + std::to_string(read) + " of " + std::to_string(fields) +
                " entries (" +
                (value.compare(where, 1, ",") == 0 || where >= value.size()
                     ? std::string("no number here")
                     : Quote(EntryAt(value, where)) + " is not a number") +
                "): the module reads " + list.FormatNumberList());
      }
    }
    if (scanner && fields > kScanListCapacity)
      Add(kWarning, "list-too-long", f, at, ValueColumn(at, EntryStart(value, kScanListCapacity)),
          at != nullptr,
          key + " has " + std::to_string(fields) + " entries: the module reads only the first 32");
  }

  void CheckSlotPath(const sFile& f, int c, int s, const sRawLine* listLine) {
    std::string section = Fmt("Chassis%dSlot%d", c, s);
    bool found = false;
    std::string value = Value(f, section, "PCISlotPath", &found);
    const sRawLine* at = f.raw.FindKey(section, "PCISlotPath");
    // Covers a missing section, a missing key and an empty value alike. The finding points to the
    // nearest thing that exists: the key's line, else the slot's section, else the line of the
    // list that names the slot.
    if (value.empty()) {
      const sRawLine* where = at                           ? at
                              : f.raw.FindSection(section) ? f.raw.FindSection(section)
                                                           : listLine;
      AddAtLine(
          kWarning, "slot-without-path", f, where,
          "slot " + std::to_string(s) + " of chassis " + std::to_string(c) + " has no " +
              (f.raw.FindSection(section) ? "PCISlotPath" : "section [" + section + "]") +
              ": the module passes the slot over (write PCISlotPath = None if it has no PCI path)");
      return;
    }
    // Only the first letter decides, in either case, so "None" and "n/a" have the same effect. The
    // length and number checks below would make no sense for such a text, hence the return.
    if (value[0] == 'N' || value[0] == 'n') {
      Add(kNote, "slot-path-none", f, at, ValueColumn(at, 0), at != nullptr,
          "slot " + std::to_string(s) + " of chassis " + std::to_string(c) + " has no PCI path (" +
              value + "): the module passes it over");
      return;
    }
    CheckLength(f, section, "PCISlotPath", value);
    // From here on the work is done on the cut text, because that is what the module would turn
    // into a path: the entry count, the stop position and the device key all follow from it.
    std::string v = value.substr(0, kPxisysValueLimit);
    tScanList32 out{};
    int read = ScanHexList32(v, out);
    size_t fields = static_cast<size_t>(std::count(v.begin(), v.end(), ',')) + 1;
    if (static_cast<size_t>(read) < std::min<size_t>(fields, kScanListCapacity)) {
      size_t stop = ScanStop(v, read, true);
      Add(kWarning, "slot-path-stops", f, at, ValueColumn(at, stop), at != nullptr,
          "PCISlotPath stops after " + std::to_string(read) + " of " + std::to_string(fields) +
              " numbers: the module takes the path " +
              (read ? Quote(v.substr(0, stop)) : std::string("as empty")));
    }
    if (fields > kScanListCapacity)
      Add(kWarning, "slot-path-too-long", f, at, ValueColumn(at, EntryStart(v, kScanListCapacity)),
          at != nullptr,
          "PCISlotPath has " + std::to_string(fields) + " numbers: the module reads the first 32");
    // The device key keeps the text as written; bridge keys are two upper-case digits each.
    std::string canonical;
    // Rebuilds the path from the numbers that were read, in the form of a bridge key: two
    // upper-case digits, a comma after each number and "null" at the end. "1f,0a" becomes
    // "1F,0A,null".
    for (int k = 0; k < read; ++k)
      canonical += Fmt("%02X,", static_cast<int>(out[k]));
    canonical += "null";
    std::string deviceKey = v + ",null";
    // With no number read there is nothing to advise, and canonical is only "null", too short for
    // the 5 characters removed from it below. Otherwise a difference in the text is enough for a
    // mismatch, even when both sides mean the same numbers.
    if (read > 0 && deviceKey != canonical) {
      // Finds the first character that differs, for the caret: 1 for "1f,0a" (f against F), and 0
      // for "5,1F" (5 against the 0 of "05").
      size_t bad = 0;
      while (bad < v.size() && bad < canonical.size() && v[bad] == canonical[bad])
        ++bad;
      bool lower = false;
      for (char ch : v)
        lower |= ch >= 'a' && ch <= 'f';
      Add(kWarning, "slot-path-never-matches", f, at, ValueColumn(at, bad), at != nullptr,
          std::string("PCISlotPath ") + Quote(v) +
              (lower ? " is in lower case" : " is not two upper-case digits per number") +
              ": its device key " + Quote(deviceKey) +
              " never equals a bridge's slot path key, so no chassis gets slot " +
              std::to_string(s) + " as its entry; write " +
              canonical.substr(0, canonical.size() - 5));
    }
  }

  // Follows the lists down from [System]: chassis, then slots, trigger buses and PCI bus segments.
  // The list lines are kept along the way, because a section that does not exist can only be
  // reported where its number is listed.
  void Pxisys() {
    sFile& f = pxisys_;
    if (!Load(f, GetPxisysIniPath(), kPxisysFile)) {
      AddFile(kNote, "file-missing", RootRelative(root_, HostPathOf(root_, GetPxisysIniPath())),
              "there is no pxisys.ini: the module finds no PXI-1 chassis");
      return;
    }
    bool found = false;
    std::string list = Value(f, "System", "ChassisList", &found);
    const sRawLine* listLine = f.raw.FindKey("System", "ChassisList");
    if (!found)
      AddAtLine(kWarning, "no-chassis-list", f, f.raw.FindSection("System"),
                "no ChassisList in [System]: the module reads no chassis of this file");
    CheckLength(f, "System", "ChassisList", list);
    CheckList(f, "System", "ChassisList", list.substr(0, kPxisysValueLimit), true);
    std::vector<int32_t> chassis = ParsePxisysNumberList(list);
    // The index k also serves as the entry number in the text, since the parser returns the
    // numbers in their written order from the front of the list.
    for (size_t k = 0; k < chassis.size(); ++k) {
      int c = chassis[k];
      std::string section = Fmt("Chassis%d", c);
      if (!IniFindSection(f.ini, section.c_str())) {
        Add(kWarning, "chassis-without-section", f, listLine,
            ValueColumn(listLine, EntryStart(list, k)), listLine != nullptr,
            "chassis " + std::to_string(c) + " has no section [" + section +
                "]: the module reads it with no model, slots or bus segments");
        continue;
      }
      // Recorded only once the section is known to exist. A chassis without one has had its
      // warning above and must not get a second from CrossCheck for its missing vendor and model.
      pxisysChassis_.push_back(
          {c, Value(f, section, "Vendor", &found), Value(f, section, "Model", &found)});
      for (const char* key : {"Model", "Vendor", "TriggerBusList"})
        CheckLength(f, section, key, Value(f, section, key, &found));
      std::string slots = Value(f, section, "SlotList", &found);
      std::string segments = Value(f, section, "PCIBusSegmentList", &found);
      for (const auto& [key, value] :
           {std::make_pair("SlotList", slots), std::make_pair("PCIBusSegmentList", segments),
            std::make_pair("TriggerBusList", Value(f, section, "TriggerBusList", &found))}) {
        CheckLength(f, section, key, value);
        CheckList(f, section, key, value.substr(0, kPxisysValueLimit), true);
      }
      const sRawLine* slotLine = f.raw.FindKey(section, "SlotList");
      std::set<int32_t> slotsWithPath;
      for (int32_t s : ParsePxisysNumberList(slots)) {
        // The fallback line handed over is that of SlotList, where the slot is named, or the
        // chassis section if the line is not indexed.
        CheckSlotPath(f, c, s, slotLine ? slotLine : f.raw.FindSection(section));
        bool has = false;
        std::string p = Value(f, Fmt("Chassis%dSlot%d", c, s), "PCISlotPath", &has);
        if (!p.empty() && p[0] != 'N' && p[0] != 'n')
          slotsWithPath.insert(s);
      }
      for (int32_t t : ParsePxisysNumberList(Value(f, section, "TriggerBusList", &found))) {
        std::string busSection = Fmt("Chassis%dTriggerBus%d", c, t);
        std::string busSlots = Value(f, busSection, "SlotList", &found);
        CheckLength(f, busSection, "SlotList", busSlots);
        // Kept as text for the trigger bus: nothing stops at a bad entry, and nothing warns.
        std::string bad;
        // Looks at every entry, unlike CheckList, which reports only where a scan ends.
        size_t badAt = FirstNonNumber(busSlots, &bad);
        if (badAt != std::string::npos) {
          const sRawLine* at = f.raw.FindKey(busSection, "SlotList");
          Add(kWarning, "list-not-number", f, at, ValueColumn(at, badAt), at != nullptr,
              (bad.empty() ? std::string("an empty entry") : Quote(bad) + " is not a number") +
                  " in the SlotList of trigger bus " + std::to_string(t) + " of chassis " +
                  std::to_string(c) + ": the module keeps the text as it stands");
        }
      }
      std::vector<int32_t> segs = ParsePxisysNumberList(segments);
      if (segs.empty())
        AddAtLine(kWarning, "no-bus-segment", f, f.raw.FindSection(section),
                  "chassis " + std::to_string(c) +
                      " lists no PCI bus segment (PCIBusSegmentList): the "
                      "module never finds it on the PCI tree");
      for (int32_t g : segs) {
        std::string segSection = Fmt("Chassis%dPCIBusSegment%d", c, g);
        std::string segSlots = Value(f, segSection, "SlotList", &found);
        CheckLength(f, segSection, "SlotList", segSlots);
        CheckList(f, segSection, "SlotList", segSlots.substr(0, kPxisysValueLimit), true);
        // One slot with a usable path is enough for a segment. Usable means the same as in
        // CheckSlotPath: a text that is not empty and does not begin with N or n.
        bool any = false;
        for (int32_t s : ParsePxisysNumberList(segSlots)) {
          bool has = false;
          std::string p = Value(f, Fmt("Chassis%dSlot%d", c, s), "PCISlotPath", &has);
          any |= !p.empty() && p[0] != 'N' && p[0] != 'n';
        }
        if (!any)
          AddAtLine(kWarning, "segment-without-path", f,
                    f.raw.FindSection(segSection) ? f.raw.FindSection(segSection)
                                                  : f.raw.FindKey(section, "PCIBusSegmentList"),
                    "bus segment " + std::to_string(g) + " of chassis " + std::to_string(c) +
                        " has no slot with a PCI path: the module finds nothing of the chassis "
                        "through it");
      }
    }
  }

  // pxiesys.ini, read key by key in the module's order (tPxiesysIni::ReadChassisInfo).
  void Pxiesys() {
    sFile& f = pxiesys_;
    if (!Load(f, GetPxiesysIniPath(), kPxiesysFile)) {
      AddFile(kNote, "file-missing", RootRelative(root_, HostPathOf(root_, GetPxiesysIniPath())),
              "there is no pxiesys.ini: the module finds no PXI Express chassis");
      return;
    }
    int32_t r = 0;
    std::string list = tPxiesysIni::ReadText(f.ini, "System", "ChassisList", r);
    const sRawLine* listLine = f.raw.FindKey("System", "ChassisList");
    if (r < 0)
      return;  // no ChassisList: no PXI Express chassis, and no failure
    CheckList(f, "System", "ChassisList", list, false);
    tNumberList numbers;
    numbers.AppendFromText(list);
    // The set sorts the chassis and drops repeats: a ChassisList of "3,1,3" is handled as 1, then
    // 3. The order counts, because a failure of chassis 1 also leaves 3 out. The written order
    // stays in numbers for finding an entry's column.
    std::set<int32_t> set;
    for (uint32_t n : numbers)
      set.insert(static_cast<int32_t>(n));
    // Once set, this stays set: the later chassis get only a note and their sections are not
    // checked, because the module does not reach them either.
    bool failed = false;
    for (int32_t c : set) {
      if (failed) {
        // At its section, or else at its entry of the ChassisList.
        const sRawLine* at = f.raw.FindSection(Fmt("Chassis%d", c));
        size_t column = at ? at->nameColumn : 0;
        if (!at && listLine) {
          at = listLine;
          size_t k = 0;
          while (k < numbers.size() && static_cast<int32_t>(numbers[k]) != c)
            ++k;
          column = ValueColumn(at, EntryStart(list, k));
        }
        Add(kNote, "chassis-not-synchronized", f, at, column, at != nullptr,
            "chassis " + std::to_string(c) + " is not synchronized: an earlier chassis failed");
        continue;
      }
      std::string section = Fmt("Chassis%d", c);
      if (!IniFindSection(f.ini, section.c_str())) {
        // Finds the entry number of the chassis in the list as written, for the caret. It stops
        // inside the list, since c was taken from numbers, and at the first mention if the chassis
        // is listed twice.
        size_t k = 0;
        for (; k < numbers.size() && static_cast<int32_t>(numbers[k]) != c; ++k) {
        }
        Add(kError, "chassis-without-section", f, listLine,
            ValueColumn(listLine, EntryStart(list, k)), listLine != nullptr,
            "chassis " + std::to_string(c) + " is listed but has no section [" + section +
                "]: the PXI Express synchronization fails here (-14601) and the chassis after it "
                "are "
                "not synchronized");
        failed = true;
        continue;
      }
      // Chassis returns false when a required key stopped the reading. Warnings and skipped slots
      // do not count as failures.
      failed = !Chassis(f, c, section);
    }
  }

  // Reads the keys of `keys` in order with result r; the first one missing or malformed is
  // reported with what it leaves unread. Returns the index of that key, or keys.size().
  size_t Group(const sFile& f, const std::string& section, const std::vector<const char*>& keys,
               bool numbers, int32_t& r) {
    // The values themselves are thrown away; only the result code matters. ModelInstance is the
    // one numeric key in a group that is otherwise read as text, so it is picked out by name.
    for (size_t i = 0; i < keys.size(); ++i) {
      if (numbers || std::string(keys[i]) == "ModelInstance")
        tPxiesysIni::ReadNumber(f.ini, section.c_str(), keys[i], r);
      else
        tPxiesysIni::ReadText(f.ini, section.c_str(), keys[i], r);
      if (r < 0)
        return i;
    }
    return keys.size();
  }

  std::vector<std::string> PresentAfter(const sFile& f, const std::string& section,
                                        const std::vector<const char*>& keys, size_t i) {
    // Asks the line index, not the engine, so it lists what the user wrote after the failing key
    // and would expect to be in effect.
    std::vector<std::string> present;
    for (size_t k = i + 1; k < keys.size(); ++k)
      if (f.raw.FindKey(section, keys[k]))
        present.push_back(keys[k]);
    return present;
  }

  // Reports the failure of required key keys[i]; false (the chassis stops there).
  bool Required(const sFile& f, const std::string& section, const std::vector<const char*>& keys,
                size_t i, int32_t r, const std::string& rest) {
    // All later keys are listed as unread whether or not they are in the file, since the module
    // does not get to them; Optional, in contrast, names only those present. The constant false
    // lets callers return the result directly.
    const sRawLine* at = f.raw.FindKey(section, keys[i]);
    std::vector<std::string> unread(keys.begin() + static_cast<long>(i) + 1, keys.end());
    std::string left = Join(unread, ", ");
    if (!rest.empty())
      left += (left.empty() ? "" : ", ") + rest;
    if (r == kPxiesysErrNotNumber)
      Add(kError, "required-not-number", f, at, ValueColumn(at, 0), at != nullptr,
          std::string(keys[i]) +
              " is not a signed 32-bit decimal number: the module stops reading "
              "the chassis here (-50175); left unread: " +
              left);
    else
      AddAtLine(kError, "required-missing", f, f.raw.FindSection(section),
                "[" + section + "] has no " + keys[i] +
                    " (required): the module stops reading the "
                    "chassis here (-50003); left unread: " +
                    left);
    return false;
  }

  void Optional(const sFile& f, const std::string& section, const std::vector<const char*>& keys,
                bool numbers, const char* what) {
    // Has its own result code, so a failure in an optional group does not reach the caller's r and
    // the chassis goes on.
    int32_t r = 0;
    size_t i = Group(f, section, keys, numbers, r);
    if (i >= keys.size())
      return;
    std::vector<std::string> present = PresentAfter(f, section, keys, i);
    const sRawLine* at = f.raw.FindKey(section, keys[i]);
    if (r == kPxiesysErrNotNumber)
      Add(kWarning, "optional-not-number", f, at, ValueColumn(at, 0), at != nullptr,
          std::string(keys[i]) + " is not a signed 32-bit decimal number: the module drops " +
              what +
              (present.empty() ? std::string() : " (" + Join(present, ", ") + " stay unread)"));
    else if (!present.empty())
      AddAtLine(kWarning, "optional-missing", f, f.raw.FindSection(section),
                "[" + section + "] has no " + keys[i] + ", so the module leaves " +
                    Join(present, ", ") + " unread: " + what + " stops at its first missing key");
  }

  // Walks the chassis in the module's order: its own required keys, the trigger buses, then the
  // slots. The order decides what each message calls unread; a trigger bus without a SlotList, for
  // example, costs all slots.
  bool Chassis(const sFile& f, int c, const std::string& section) {
    int32_t r = 0;
    const std::vector<const char*> required = {"Vendor", "Model", "SerialNumber", "SlotList",
                                               "TriggerBusList"};
    size_t i = Group(f, section, required, false, r);
    if (i < required.size())
      return Required(f, section, required, i, r,
                      "the slot lists of its trigger buses and all its slots");
    std::string slotList = tPxiesysIni::ReadText(f.ini, section.c_str(), "SlotList", r);
    std::string busList = tPxiesysIni::ReadText(f.ini, section.c_str(), "TriggerBusList", r);
    CheckList(f, section, "SlotList", slotList, false);
    CheckList(f, section, "TriggerBusList", busList, false);
    // Recorded as soon as the required keys are read, even if a trigger bus or slot fails later. A
    // chassis that fails earlier is not recorded, so CrossCheck treats its number as having no PXI
    // Express entry.
    pxiesysChassis_.push_back({c, tPxiesysIni::ReadText(f.ini, section.c_str(), "Vendor", r),
                               tPxiesysIni::ReadText(f.ini, section.c_str(), "Model", r)});
    tNumberList buses, slots;
    buses.AppendFromText(busList);
    slots.AppendFromText(slotList);
    for (uint32_t t : buses) {
      std::string busSection = Fmt("Chassis%dTriggerBus%d", c, static_cast<int>(t));
      tPxiesysIni::ReadText(f.ini, busSection.c_str(), "SlotList", r);
      if (r < 0) {
        AddAtLine(
            kError, "trigger-bus-without-slot-list", f,
            f.raw.FindSection(busSection) ? f.raw.FindSection(busSection)
                                          : f.raw.FindKey(section, "TriggerBusList"),
            "trigger bus " + std::to_string(t) + " of chassis " + std::to_string(c) + " has no " +
                (f.raw.FindSection(busSection) ? "SlotList" : "section [" + busSection + "]") +
                " (required): the module stops reading the chassis (-50003); left unread: "
                "the slot lists of the later trigger buses and all slots");
        return false;
      }
      CheckList(f, busSection, "SlotList",
                tPxiesysIni::ReadText(f.ini, busSection.c_str(), "SlotList", r), false);
    }
    for (size_t k = 0; k < slots.size(); ++k) {
      int s = static_cast<int>(slots[k]);
      std::string slotSection = Fmt("Chassis%dSlot%d", c, s);
      // Names what a failure at this slot costs. It is empty for the last slot, where the phrase
      // would promise slots that do not exist.
      std::string later =
          k + 1 < slots.size() ? "the slots after slot " + std::to_string(s) : std::string();
      std::string type = tPxiesysIni::ReadText(f.ini, slotSection.c_str(), "SlotType", r);
      if (r < 0) {
        const sRawLine* where = f.raw.FindSection(slotSection);
        AddAtLine(kError, "slot-without-type", f,
                  where ? where : f.raw.FindKey(section, "SlotList"),
                  "slot " + std::to_string(s) + " of chassis " + std::to_string(c) + " has no " +
                      (where ? "SlotType" : "section [" + slotSection + "]") +
                      " (required): the module stops reading the chassis (-50003)" +
                      (later.empty() ? std::string() : "; left unread: " + later));
        return false;
      }
      uint32_t code = tPxiesysIni::SlotTypeFromName(type);
      // An unknown type costs just this slot: the loop goes on and the chassis does not fail,
      // although the finding is an error.
      if (code == 0) {
        const sRawLine* at = f.raw.FindKey(slotSection, "SlotType");
        std::string hint;
        // The loop only serves the hint. When the text differs from a valid name in case alone,
        // the exact spelling is shown, since the lookup above did not accept it.
        for (const char* name : {"PXIeSystemSlot2Link", "PXIeSystemSlot4Link", "PXIePeripheralSlot",
                                 "PXIeHybridSlot", "PXIeSystemTimingSlot", "PXI-1Slot"})
          if (SameNoCase(name, type))
            hint = " (names are compared exactly: " + std::string(name) + ")";
        Add(kError, "unknown-slot-type", f, at, ValueColumn(at, 0), at != nullptr,
            "unknown slot type " + Quote(type) + ": the module skips slot " + std::to_string(s) +
                hint);
        continue;
      }
      // The type codes 1 and 2 need six link widths, the remaining known types two origins and two
      // widths. The optional Model group is read before the required keys here but after them in
      // the other branch, so a failing required key hides its findings only there.
      if (code <= 2) {
        Optional(f, slotSection, {"Model", "Vendor", "ModelInstance"}, false,
                 "the group Model, Vendor, ModelInstance");
        const std::vector<const char*> req = {
            "SystemSlotLinkWidth1", "SystemSlotLinkWidth2",       "SystemSlotLinkWidth3",
            "SystemSlotLinkWidth4", "ControllerModuleLinkWidth1", "ControllerModuleLinkWidth2"};
        size_t j = Group(f, slotSection, req, true, r);
        if (j < req.size())
          return Required(f, slotSection, req, j, r, later);
        Optional(f, slotSection, {"ControllerModuleLinkWidth3", "ControllerModuleLinkWidth4"}, true,
                 "the pair ControllerModuleLinkWidth3, ControllerModuleLinkWidth4");
        // A separate result code keeps a missing style away from r; the key is optional, so its
        // absence gives no finding, and only a text other than the two exact names does.
        int32_t local = 0;
        std::string style =
            tPxiesysIni::ReadText(f.ini, slotSection.c_str(), "ControllerModuleStyle", local);
        if (local >= 0 && style != "Embedded" && style != "Extender") {
          const sRawLine* at = f.raw.FindKey(slotSection, "ControllerModuleStyle");
          Add(kWarning, "controller-style", f, at, ValueColumn(at, 0), at != nullptr,
              "ControllerModuleStyle " + Quote(style) +
                  " is neither Embedded nor Extender (compared exactly): the module takes no "
                  "style");
        }
      } else {
        const std::vector<const char*> req = {"SystemSlotLinkOrigin1", "SystemSlotLinkOrigin2",
                                              "PeripheralSlotLinkWidth1",
                                              "PeripheralSlotLinkWidth2"};
        size_t j = Group(f, slotSection, req, true, r);
        if (j < req.size())
          return Required(f, slotSection, req, j, r, later);
        Optional(f, slotSection, {"Model", "Vendor", "ModelInstance"}, false,
                 "the group Model, Vendor, ModelInstance");
        Optional(f, slotSection,
                 {"PeripheralModuleLinkWidthMax", "PeripheralModuleLinkWidthNegotiated"}, true,
                 "the pair PeripheralModuleLinkWidthMax, PeripheralModuleLinkWidthNegotiated");
      }
    }
    return true;
  }

  void SingleBox() {
    std::string dir;
    int32_t r = 0;
    FindPxiDirectory(dir, r);
    // Without the directory there is no path to build for sbconfig.ini, so the note is filed under
    // registry.txt, where the entry would have to be.
    if (r < 0) {
      AddFile(kNote, "no-pxi-directory", "registry.txt",
              "the PXI directory is not in the registry (\"Path\" under "
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\KO-PXIRM\\CurrentVersion): the module "
              "never reads sbconfig.ini (-146102 in the single-box query)");
      return;
    }
    sFile& f = sbconfig_;
    if (!Load(f, dir + "\\sbconfig.ini", kSbconfigFile))
      return;  // no file: not a single-box system, and no failure
    if (f.loadResult < 0 && f.loadResult != kIniErrNoFile) {
      AddAtLine(
          kError, "sbconfig-unreadable", f, nullptr,
          "the module cannot read sbconfig.ini (-50207): trigger buses and bridges are made as "
          "for a system that is not single-box");
      return;
    }
    int32_t value = 0;
    // Only whether the value can be read is judged, not what it is. A malformed number is an error
    // because it stops the chassis synchronization; a missing one merely means "not single-box".
    int32_t got = IniGetInt32(f.ini, "SingleBoxSystem", "Configured", &value);
    const sRawLine* at = f.raw.FindKey("SingleBoxSystem", "Configured");
    if (got == kIniErrNotInt32)
      Add(kError, "configured-not-number", f, at, ValueColumn(at, 0), at != nullptr,
          "Configured is not a signed 32-bit decimal number: the single-box query fails (-50209) "
          "and "
          "the chassis synchronization stops");
    else if (got == 0)
      AddAtLine(kWarning, "configured-missing", f, f.raw.FindSection("SingleBoxSystem"),
                "no Configured value in [SingleBoxSystem]: the module takes the system as not "
                "single-box");
  }

  void Descriptions() {
    std::string dir = GetChassisDescriptionDirectory();
    std::vector<std::string> names;
    ListMatchingFiles((dir + "\\*.ini").c_str(), names);
    descriptionDir_ = RootRelative(root_, HostPathOf(root_, dir));
    // Maps an exact vendor and model pair, compared with case, to the first file that had it. The
    // order of names therefore decides which file is used and which one is called the duplicate.
    std::map<std::pair<std::string, std::string>, std::string> seen;
    for (const std::string& name : names) {
      // Each description gets a fresh sFile, so that the engine document and line index of one
      // file cannot mix with those of the next.
      auto f = std::make_unique<sFile>();
      if (!Load(*f, dir + "\\" + name, kDescriptionFile))
        continue;
      tChassisIni desc;
      int32_t code = desc.LoadFile(f->windowsPath.c_str());
      if (code < 0) {
        std::string missing;
        // The loader returns only a code, so the reason is worked out from the line index by
        // testing the needed sections and keys in turn. The first one absent is named; if all are
        // there, the message falls back to the general wording.
        if (!f->raw.FindSection("Version"))
          missing = "no [Version] section";
        else if (!f->raw.FindKey("Version", "Major"))
          missing = "no Major in [Version]";
        else if (!f->raw.FindKey("Version", "Minor"))
          missing = "no Minor in [Version]";
        else if (!f->raw.FindSection("Chassis"))
          missing = "no [Chassis] section";
        else if (!f->raw.FindKey("Chassis", "Model"))
          missing = "no Model in [Chassis]";
        else if (!f->raw.FindKey("Chassis", "Vendor"))
          missing = "no Vendor in [Chassis]";
        else
          missing = "it cannot be read";
        AddAtLine(kError, "description-skipped", *f, nullptr,
                  "the module skips this chassis description: " + missing + " (" +
                      std::to_string(code) + ")");
        continue;
      }
      bool found = false;
      std::string vendor = Value(*f, "Chassis", "Vendor", &found);
      std::string model = Value(*f, "Chassis", "Model", &found);
      auto key = std::make_pair(vendor, model);
      auto it = seen.find(key);
      if (it != seen.end()) {
        AddAtLine(kWarning, "description-duplicate", *f, f->raw.FindKey("Chassis", "Model"),
                  "the same Vendor and Model as " + it->second +
                      ", which the module lists first: it "
                      "uses that file and skips this one");
        continue;
      }
      seen[key] = f->display;
      // Reached only by files that load and are first with their pair. A chassis whose sole
      // description was skipped therefore also gets the warning of CrossCheck.
      descriptions_.insert(key);
      std::string buses = Value(*f, "Chassis", "TriggerBusList", &found);
      std::unique_ptr<tNumberList> parsed;
      if (ParseNumberList(buses.c_str(), &parsed) < 0) {
        const sRawLine* at = f->raw.FindKey("Chassis", "TriggerBusList");
        Add(kError, "description-trigger-bus-list", *f, at, ValueColumn(at, 0), at != nullptr,
            "TriggerBusList does not read as a number list (-665102: a comma without a number "
            "after "
            "it): a chassis of this model gets no section in pxiident.ini");
      }
      // Asks the loaded description itself for the slot count instead of parsing SlotList again;
      // the count is not used, only whether it can be had.
      uint32_t count = 0;
      if (desc.GetU32Property(kChassisPropSlotCount, count) < 0)
        AddAtLine(
            kWarning, "description-slot-list", *f, f->raw.FindSection("Chassis"),
            "SlotList is missing or does not read as a number list: the slot count is unknown");
      files_.push_back(std::move(f));
    }
    if (names.empty())
      AddFile(kNote, "no-descriptions", descriptionDir_,
              "no chassis description files here: every chassis known only by vendor and "
              "model gets no section in pxiident.ini");
  }

  // A pxisys.ini chassis is recorded in pxiident.ini through its description file.
  void CrossCheck() {
    for (const sChassisKey& c : pxisysChassis_) {
      // A chassis whose number was also read from pxiesys.ini needs no description here, so the
      // match is by number alone and ignores vendor and model.
      bool express = false;
      for (const sChassisKey& e : pxiesysChassis_)
        express |= e.number == c.number;
      if (express || descriptions_.count({c.vendor, c.model}))
        continue;
      std::string section = Fmt("Chassis%d", c.number);
      AddAtLine(kWarning, "no-description-for-chassis", pxisys_,
                pxisys_.raw.FindKey(section, "Model") ? pxisys_.raw.FindKey(section, "Model")
                                                      : pxisys_.raw.FindSection(section),
                "no chassis description in " + descriptionDir_ + " has Vendor " + Quote(c.vendor) +
                    " and Model " + Quote(c.model) + ": chassis " + std::to_string(c.number) +
                    " gets no section in pxiident.ini");
    }
  }

  struct sChassisKey {
    int number;
    std::string vendor, model;
  };

  std::string root_;
  // In order of discovery; Sorted works on a copy, which is why both reports can be const.
  std::vector<sFinding> findings_;
  size_t filesRead_ = 0;
  // Kept as members rather than locals of the reading methods because CrossCheck still needs the
  // line index of pxisys.ini to place its warnings.
  sFile pxisys_, pxiesys_, sbconfig_;
  std::vector<std::unique_ptr<sFile>> files_;
  std::vector<sChassisKey> pxisysChassis_, pxiesysChassis_;
  std::set<std::pair<std::string, std::string>> descriptions_;
  // Set by Descriptions and shown again by CrossCheck, relative to the root.
  std::string descriptionDir_;
};

}  // namespace

int CmdLint(const sInvocation& in) {
  if (!in.args.empty())
    throw Failure(kExitUsage, "too many arguments: " + in.args[0],
                  "usage: pxiconf lint [--strict]");
  // The root is resolved once, and the linter gets it from the session, so that file lookups and
  // displayed paths start from the same folder.
  Session s(ResolveRoot(in.root), false);
  Linter linter(s.root());
  linter.Run();
  // Has to run before the report is made, since it only adds to the findings; its results then
  // count toward the exit code like the others.
  if (in.Has("--hardware"))
    linter.Hardware();
  return in.Has("--json") ? linter.ReportJson(in.Has("--strict"))
                          : linter.Report(in.Has("--strict"));
}

}  // namespace pxiconf
