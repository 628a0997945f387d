// The chassis description collection: the input is up to four files ("\n#file\n" between
// them, itself an ignored line), written as a.ini, b.ini, ... into one folder that the
// collection loads. Every description must answer its properties with the codes of its table;
// a vendor and model pair finds the first file listed that describes it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/fuzz_files.h"
#include "ident/chassis_description.h"

namespace {

// Aborting turns a broken rule into a crash, which libFuzzer reports together with the input;
// unlike assert, this also works in builds with NDEBUG.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "chassis_description: %s\n", what);
    std::abort();
  }
}

// With one letter per file, the names run from a.ini to d.ini, so their alphabetical order is the
// order of the parts. Further separators stay as text in the fourth file.
constexpr size_t kMaxFiles = 4;

// Expects a description that loaded with code 0; an object after a failed load would break the
// first check.
void CheckProperties(tChassisIni& d) {
  for (uint32_t id : {kChassisPropVendor, kChassisPropModel}) {
    std::string text;
    Check(d.GetStringProperty(id, text) == 0, "a loaded description has Vendor and Model");
  }
  // A file without these lists must still give code 0.
  for (uint32_t id : {kChassisPropTriggerBusList, kChassisPropTriggerBridgeList}) {
    std::string text = "unchanged";
    Check(d.GetStringProperty(id, text) == 0, "optional lists read");
  }
  std::string text;
  Check(d.GetStringProperty(kChassisPropSlotCount, text) == kChassisDescErrProperty,
        "a number property is no text property");
  uint32_t count = 0;
  // The slot count depends on the file's text, so a loaded description may still refuse it, but
  // only with one of these codes.
  const int32_t r = d.GetU32Property(kChassisPropSlotCount, count);
  Check(r == 0 || r == kChassisDescErrIncomplete || r == -665102, "slot count result");
  Check(d.GetU32Property(kChassisPropVendor, count) == kChassisDescErrProperty,
        "a text property is no number property");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::tScratchFolder& scratch = fuzz::Scratch();
  std::vector<std::string> names;
  // Even empty input gives one part, so a.ini is written every time.
  for (const std::string_view part : fuzz::SplitParts(data, size, kMaxFiles)) {
    const std::string name = std::string(1, static_cast<char>('a' + names.size())) + ".ini";
    scratch.Put(name, reinterpret_cast<const uint8_t*>(part.data()), part.size());
    names.push_back(name);
  }

  // Loaded before the loop below writes copy.out into the same folder.
  tChassisDescriptionDb db;
  Check(db.LoadDirectory(scratch.path().c_str()) == 0, "LoadDirectory");
  Check(db.Count() <= names.size(), "no more descriptions than files");

  size_t loaded = 0;
  for (const std::string& name : names) {
    tChassisIni single;
    const int32_t r = single.LoadFile(scratch.File(name).c_str());
    Check(r == 0 || r == kChassisDescErrLoad || r == kChassisDescErrIncomplete, "LoadFile result");
    // Each of these checks reads "if r is this code, then": the left side passes every other
    // result.
    Check(r != 0 || single.Ini() != nullptr, "contents when loaded");
    Check(r != kChassisDescErrIncomplete || single.Ini() == nullptr, "unloaded when incomplete");
    Check(r != kChassisDescErrLoad || single.Ini() == nullptr || IniSectionCount(single.Ini()) == 0,
          "an empty object after a failed load");
    if (r != 0) {
      Check(single.GetFilePath().empty(), "no path kept after a failed load");
      continue;
    }
    ++loaded;
    CheckProperties(single);
    std::string vendor, model;
    single.GetStringProperty(kChassisPropVendor, vendor);
    single.GetStringProperty(kChassisPropModel, model);
    tChassisIni* found = nullptr;
    Check(db.FindByVendorModel(vendor.c_str(), model.c_str(), &found) == 0 && found != nullptr,
          "a loadable description is in the collection");
    CheckProperties(*found);
    // The first file listed with this pair wins; files are listed by name.
    const std::string& path = found->GetFilePath();
    // All names have five characters, so the path's tail is the found file's name. If a.ini and
    // c.ini share a pair, the turn of c.ini finds a.ini, which sorts lower and passes; finding
    // c.ini on the turn of a.ini aborts.
    Check(path.size() >= name.size() &&
              path.compare(path.size() - name.size(), name.size(), name) <= 0,
          "the first file listed wins");

    const std::string copy = scratch.File("copy.out");
    // A refused save is accepted; only a reported success must load again.
    if (single.SaveFile(copy.c_str()) == 0) {
      tChassisIni reread;
      Check(reread.LoadFile(copy.c_str()) == 0, "a saved description loads again");
      std::string v2, m2;
      reread.GetStringProperty(kChassisPropVendor, v2);
      reread.GetStringProperty(kChassisPropModel, m2);
      Check(v2 == vendor && m2 == model, "a saved description keeps its vendor and model");
    }
  }
  Check(db.Count() <= loaded, "only loadable files are collected");
  // The folder serves every input of the process: after three parts, a leftover c.ini would join
  // the next input's collection.
  scratch.Empty();
  return 0;
}
