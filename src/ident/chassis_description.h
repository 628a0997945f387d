#pragma once
// Chassis description files: one INI file per chassis model, supplied with the model, naming its
// vendor and model, its slots, trigger buses and trigger bridges. The identification database
// reads a model's trigger bus list from them when it records a chassis known only by vendor and
// model.
//
//   [Version]  Major, Minor                  both required, values not interpreted
//   [Chassis]  Vendor, Model                 both required; the key of the collection
//              TriggerBusList                comma-separated decimal bus numbers (optional)
//              TriggerBridgeList             (optional)
//              SlotList                      comma-separated decimal slot numbers
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "files/ini_file.h"

// Result codes.
constexpr int32_t kChassisDescErrNoDirectory = -153101;  // no directory given
constexpr int32_t kChassisDescErrLoad = -153102;         // the file cannot be loaded
constexpr int32_t kChassisDescErrNotFound = -153102;     // no description for vendor and model
constexpr int32_t kChassisDescErrIncomplete = -153103;   // required section, key or value missing
constexpr int32_t kChassisDescErrNotLoaded = -153104;    // no file is loaded
constexpr int32_t kChassisDescErrProperty = -153200;     // property identifier not handled
constexpr int32_t kChassisDescErrSave = -153202;         // writing the file failed

// Property identifiers of tChassisIni.
constexpr uint32_t kChassisPropVendor = 9000;             // string: [Chassis] Vendor
constexpr uint32_t kChassisPropModel = 9001;              // string: [Chassis] Model
constexpr uint32_t kChassisPropTriggerBusList = 9004;     // string: [Chassis] TriggerBusList
constexpr uint32_t kChassisPropTriggerBridgeList = 9005;  // string: [Chassis] TriggerBridgeList
constexpr uint32_t kChassisPropSlotCount = 9102;          // u32: entries of [Chassis] SlotList

struct tIniFileDeleter {
  void operator()(IniFile* ini) const { IniDestroy(ini); }
};
using tIniFilePtr = std::unique_ptr<IniFile, tIniFileDeleter>;

// One hardware description file held in memory. Not loaded until LoadFile succeeds.
class tHardwareDescriptionIni {
 public:
  tHardwareDescriptionIni() = default;
  tHardwareDescriptionIni(const tHardwareDescriptionIni&) = delete;
  tHardwareDescriptionIni& operator=(const tHardwareDescriptionIni&) = delete;
  virtual ~tHardwareDescriptionIni();

  // Replaces whatever was loaded by the file at `path` (8-bit file functions). 0, or
  // kChassisDescErrLoad with an empty object and no path kept.
  virtual int32_t LoadFile(const char* path);
  // Drops the contents and the path. Always 0.
  virtual int32_t UnloadFile();
  // The path of the loaded file; empty when nothing is loaded.
  virtual const std::string& GetFilePath() const;
  // Writes the contents to `path` through the INI engine's safe rewrite: 0,
  // kChassisDescErrNotLoaded or kChassisDescErrSave.
  virtual int32_t SaveFile(const char* path);
  virtual int32_t GetU32Property(uint32_t id, uint32_t& out) = 0;
  virtual int32_t GetStringProperty(uint32_t id, std::string& out) = 0;

  // The contents; null while nothing is loaded. Owned by this object.
  IniFile* Ini() const { return ini_.get(); }

 protected:
  tIniFilePtr ini_;
  std::string path_;
};

// A chassis description file. Loading succeeds only for a complete description: sections
// "Version" (Major, Minor) and "Chassis" (Vendor, Model).
class tChassisIni : public tHardwareDescriptionIni {
 public:
  // 0, kChassisDescErrLoad, or kChassisDescErrIncomplete (the file is then unloaded).
  int32_t LoadFile(const char* path) override;
  // kChassisPropSlotCount only: the number of entries of SlotList (missing:
  // kChassisDescErrIncomplete; unreadable: the number list parser's code).
  int32_t GetU32Property(uint32_t id, uint32_t& out) override;
  // Vendor and Model (missing: kChassisDescErrIncomplete); TriggerBusList and TriggerBridgeList
  // (missing: the empty text). Other identifiers: kChassisDescErrProperty.
  int32_t GetStringProperty(uint32_t id, std::string& out) override;
};

// The descriptions of one directory, keyed by (Vendor, Model) compared byte for byte. Owns them.
template <class tDescription>
class tHardwareDescriptionDb {
 public:
  using tKey = std::pair<std::string, std::string>;

  tHardwareDescriptionDb() = default;
  tHardwareDescriptionDb(const tHardwareDescriptionDb&) = delete;
  tHardwareDescriptionDb& operator=(const tHardwareDescriptionDb&) = delete;
  virtual ~tHardwareDescriptionDb() = default;

  // Loads every "*.ini" of `directory` in the order the file system lists them, skipping files
  // that do not load or lack Vendor or Model; of two files with the same Vendor and Model the
  // first listed wins. A missing directory gives an empty collection. Descriptions loaded
  // before stay. 0, or kChassisDescErrNoDirectory for a null directory.
  int32_t LoadDirectory(const char* directory);

  // Exact lookup. 0 and *out := the description (still owned by the collection), or
  // kChassisDescErrNotFound and *out untouched.
  int32_t FindByVendorModel(const char* vendor, const char* model, tDescription** out) const;

  const std::string& Directory() const { return directory_; }
  size_t Count() const { return descriptions_.size(); }

 private:
  std::string directory_;
  std::map<tKey, std::unique_ptr<tDescription>> descriptions_;
};

using tChassisDescriptionDb = tHardwareDescriptionDb<tChassisIni>;

extern template class tHardwareDescriptionDb<tChassisIni>;
