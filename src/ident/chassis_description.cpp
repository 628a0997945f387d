/*
 * Reads hardware description INI files into memory and collects those of one directory by vendor
 * and model. The base class owns the INI object and its path; the chassis class adds a
 * completeness check on load and answers property queries from the stored texts. LoadDirectory
 * loads each listed file into a new description and keeps the ones that pass, and
 * FindByVendorModel lends out pointers that stay owned by the collection. Property reads need an
 * earlier load, so they test ini_ first.
 */
#include "ident/chassis_description.h"

#include <string>
#include <vector>

#include "support/number_list.h"
#include "files/pxi_paths.h"

namespace {

const char kVersionSection[] = "Version";
const char kChassisSection[] = "Chassis";

// The stored value of `key` in `section`, or null.
const char* ValueOf(IniFile* ini, const char* section, const char* key) {
  const char* value = nullptr;
  if (IniGetValue(ini, section, key, &value) != 1) {
    return nullptr;
  }
  return value;
}

}  // namespace

tHardwareDescriptionIni::~tHardwareDescriptionIni() = default;

int32_t tHardwareDescriptionIni::LoadFile(const char* path) {
  // Old contents and path go before the new file is tried, so a failed load cannot leave the
  // previous description readable.
  ini_.reset();
  path_.clear();
  ini_.reset(IniCreate());
  if (!ini_) {
    return kChassisDescErrLoad;
  }
  if (path == nullptr || IniLoad(ini_.get(), path) < 0) {
    // A failed read may leave part of the file behind; keep the object, but empty.
    ini_.reset(IniCreate());
    return kChassisDescErrLoad;
  }
  path_ = path;
  return 0;
}

int32_t tHardwareDescriptionIni::UnloadFile() {
  ini_.reset();
  path_.clear();
  return 0;
}

const std::string& tHardwareDescriptionIni::GetFilePath() const {
  return path_;
}

int32_t tHardwareDescriptionIni::SaveFile(const char* path) {
  if (!ini_) {
    return kChassisDescErrNotLoaded;
  }
  // Saving to another place does not change path_, so GetFilePath still names the file that was
  // loaded.
  if (IniSave(ini_.get(), path) < 0) {
    return kChassisDescErrSave;
  }
  return 0;
}

int32_t tChassisIni::LoadFile(const char* path) {
  int32_t result = tHardwareDescriptionIni::LoadFile(path);
  if (result < 0) {
    return result;
  }
  IniFile* ini = ini_.get();
  // Only the presence of the keys is tested, not their values, which is why GetStringProperty and
  // LoadDirectory still check for null.
  if (IniKeyExists(ini, kVersionSection, "Major") != 1 ||
      IniKeyExists(ini, kVersionSection, "Minor") != 1 ||
      IniKeyExists(ini, kChassisSection, "Model") != 1 ||
      IniKeyExists(ini, kChassisSection, "Vendor") != 1) {
    UnloadFile();
    return kChassisDescErrIncomplete;
  }
  return 0;
}

int32_t tChassisIni::GetU32Property(uint32_t id, uint32_t& out) {
  if (!ini_) {
    return kChassisDescErrNotLoaded;
  }
  if (id != kChassisPropSlotCount) {
    return kChassisDescErrProperty;
  }
  const char* slots = ValueOf(ini_.get(), kChassisSection, "SlotList");
  if (slots == nullptr) {
    return kChassisDescErrIncomplete;
  }
  std::unique_ptr<tNumberList> list;
  int32_t result = ParseNumberList(slots, &list);
  if (result < 0) {
    return result;
  }
  // SlotList "1,2,3,4" gives 4. out is written only here, so a failure leaves the caller's number
  // alone.
  out = static_cast<uint32_t>(list->size());
  return 0;
}

int32_t tChassisIni::GetStringProperty(uint32_t id, std::string& out) {
  if (!ini_) {
    return kChassisDescErrNotLoaded;
  }
  const char* key = nullptr;
  bool required = false;
  switch (id) {
    case kChassisPropVendor:
      key = "Vendor";
      required = true;
      break;
    case kChassisPropModel:
      key = "Model";
      required = true;
      break;
    case kChassisPropTriggerBusList:
      key = "TriggerBusList";
      break;
    case kChassisPropTriggerBridgeList:
      key = "TriggerBridgeList";
      break;
    default:
      return kChassisDescErrProperty;
  }
  const char* value = ValueOf(ini_.get(), kChassisSection, key);
  if (value == nullptr) {
    if (required) {
      return kChassisDescErrIncomplete;
    }
    // Both trigger lists are optional, so a missing one is a success with empty text.
    out.clear();
    return 0;
  }
  out = value;
  return 0;
}

template <class tDescription>
int32_t tHardwareDescriptionDb<tDescription>::LoadDirectory(const char* directory) {
  if (directory == nullptr) {
    return kChassisDescErrNoDirectory;
  }
  directory_ = directory;
  std::vector<std::string> names;
  ListMatchingFiles((directory_ + "\\*.ini").c_str(), names);
  for (const std::string& name : names) {
    auto description = std::make_unique<tDescription>();
    if (description->LoadFile((directory_ + "\\" + name).c_str()) < 0) {
      continue;
    }
    const char* vendor = ValueOf(description->Ini(), kChassisSection, "Vendor");
    const char* model = ValueOf(description->Ini(), kChassisSection, "Model");
    if (vendor == nullptr || model == nullptr) {
      continue;
    }
    // The key copies both texts, so it does not depend on the description, whose ownership moves
    // to the map next.
    tKey key(vendor, model);
    // emplace keeps the entry already present: the first file listed wins.
    descriptions_.emplace(std::move(key), std::move(description));
  }
  return 0;
}

template <class tDescription>
int32_t tHardwareDescriptionDb<tDescription>::FindByVendorModel(const char* vendor,
                                                                const char* model,
                                                                tDescription** out) const {
  if (vendor == nullptr || model == nullptr || out == nullptr) {
    return kChassisDescErrNotFound;
  }
  auto found = descriptions_.find(tKey(vendor, model));
  if (found == descriptions_.end()) {
    return kChassisDescErrNotFound;
  }
  *out = found->second.get();
  return 0;
}

// The method bodies are in this source file, so a collection of another description type needs its
// own instantiation here or it will not link.
template class tHardwareDescriptionDb<tChassisIni>;
