#include "ident/identification_exchange.h"

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "support/number_list.h"
#include "bridges/slot_path.h"
#include "chassis_sync/chassis_synchronization_expert.h"
#include "chassis_sync/host_text.h"
#include "chassis_sync/pxi_pxi_system.h"
#include "files/cfgapi_wrapper.h"
#include "files/ini_file.h"
#include "files/pxi_paths.h"
#include "files/pxi_platform.h"
#include "files/pxirm_wrapper.h"
#include "ident/chassis_description.h"
#include "ident/trigger_host.h"
#include "support/status.h"
#include "support/string_util.h"
#include "support/win32.h"

namespace {

// Configuration API attributes of a controller component.
constexpr uint32_t kCfgControllerVendor = 256;
constexpr uint32_t kCfgControllerModel = 257;
constexpr uint32_t kCfgControllerSlotPath = 261;
constexpr uint32_t kCfgControllerKind = 266;  // 0 for a controller this system may take over

tChassisPassRunner gChassisPassRunner = RunChassisSynchronizationPass;

// Closes the database on every way out of the rebuild.
class tCloseOnExit {
 public:
  explicit tCloseOnExit(tIdentificationDb& db) : db_(db) {}
  ~tCloseOnExit() { db_.Close(); }
  tCloseOnExit(const tCloseOnExit&) = delete;
  tCloseOnExit& operator=(const tCloseOnExit&) = delete;

 private:
  tIdentificationDb& db_;
};

// pxiident.ini as it was before a rebuild, to put back when the re-initialization asks for it.
class tPreviousPxiIdent {
 public:
  // Reads the file. kHrFail when no INI object can be made or the path cannot be converted.
  HRESULT Take(const std::string& path) {
    ini_.reset(IniCreate());
    if (!ini_) {
      return kHrFail;
    }
    sStatus status;
    InitStatus(status);
    MultiByteToWide(path, path_, kCodePageUtf8, status);
    if (status.code < 0) {
      return kHrFail;
    }
    load_ = IniLoadW(ini_.get(), path_.c_str());
    return kHrOk;
  }
  // Only what was read whole, or the absence of a file (kept as the empty file), may replace the
  // rebuilt file: a file that could not be read would come back empty or cut short.
  bool Restorable() const { return load_ == 0 || load_ == kIniErrNoFile; }
  void Restore() const { IniSaveW(ini_.get(), path_.c_str()); }

 private:
  tIniFilePtr ini_;
  tWideString path_;
  int32_t load_ = kIniErrNoFile;
};

std::string Narrow(const IzvsStringAttribute& attribute) {
  return NarrowFromHost(attribute.Get());
}

std::string StrippedKey(const IzvsStringAttribute& attribute) {
  std::string key = Narrow(attribute);
  StripSlotPathTerminator(key);
  return key;
}

void WriteController(const tZvsPxiSystem& system, tIdentificationDb& db) {
  const std::string model = Narrow(system.controllerModel);
  const std::string vendor = Narrow(system.controllerVendor);
  if (model.empty() || vendor.empty() || model == kExternalPcModel) {
    return;
  }
  db.SetControllerProperty(kIdentControllerVendor, vendor.c_str());
  db.SetControllerProperty(kIdentControllerModel, model.c_str());
  const std::string key = StrippedKey(system.controllerSlotPathKey);
  db.SetControllerProperty(kIdentControllerEntryBridgeSlotPath, key.c_str());
}

void WriteChassis(const tZvsChassis& chassis, tIdentificationDb& db) {
  const uint32_t number = chassis.number.Get();
  if (number == kChassisNumberNone) {
    return;
  }
  // A chassis that cannot be recorded simply has no section; its line settings then fail
  // quietly.
  if ((chassis.flags.Get() & kChassisPxiExpress) != 0) {
    sIdentifiedChassis record;
    record.number = number;
    record.Vendor = Narrow(chassis.vendor);
    record.Model = Narrow(chassis.model);
    record.SerialNumber = Narrow(chassis.serialNumber);
    const std::vector<uint32_t> buses = ReadTriggerBusNumbers(chassis);
    record.TriggerBusList = tNumberList(buses.begin(), buses.end()).FormatNumberList();
    db.AddIdentifiedChassis(record);
  } else {
    sDescribedChassis record;
    record.number = number;
    record.Vendor = Narrow(chassis.vendor);
    record.Model = Narrow(chassis.model);
    record.EntryBridgeSlotPath = StrippedKey(chassis.slotPathKey);
    db.AddDescribedChassis(record);
  }
  DeriveLineSettings(chassis, number, db);
}

HRESULT SaveWithRetries(tIdentificationDb& db) {
  for (uint32_t attempt = 0; attempt < kPxiIdentSaveAttempts; ++attempt) {
    if (attempt > 0) {
      Sleep(kPxiIdentSaveRetryPauseMs);
    }
    if (db.Save() >= 0) {
      return kHrOk;
    }
  }
  return kHrFail;
}

// The reload of the static trigger properties; its answer is what the trigger commands report.
HRESULT ReloadTriggers(tIdentExchangeOwner& owner, HRESULT r) {
  try {
    CKOPxiRmWrapper library;
    owner.setLastTriggerReloadResult(library.ReloadStaticTriggerPropertiesFromPxiIdent());
    return r;
  } catch (...) {
    // Without the library nothing was reloaded: neither this call nor the trigger commands
    // after it may report success.
    owner.setLastTriggerReloadResult(kHrFail);
    return kHrFail;
  }
}

HRESULT Reinitialize(tIdentExchangeOwner& owner, IzvsConfiguration* configuration,
                     const tZvsPxiSystem& system, const tPreviousPxiIdent& previous, HRESULT r) {
  int32_t status = 0;
  initPXIEx(kInitPxiTargetAll, kInitPxiModeAfterIdent, &status);
  if (status == kInitPxiStatusRestoreIdent) {
    if (previous.Restorable()) {
      previous.Restore();
    }
    return kHrFail;
  }
  if (status < 0) {
    return kHrFail;
  }
  owner.setLastTriggerReloadResult(0);
  // The first refresh runs its own pass right after this.
  if (!owner.firstRefresh()) {
    try {
      gChassisPassRunner(owner.expert(), configuration, system);
    } catch (...) {
      // The identification is written and taken up, so whatever stops the pass (a failed host
      // call, a schema mismatch, memory) cannot turn that into a failure: the objects catch up
      // at the next pass.
    }
  }
  return r;
}

}  // namespace

HRESULT PushIdentification(tIdentExchangeOwner& owner, IzvsConfiguration* configuration,
                           uint32_t flags) {
  if (configuration == nullptr) {
    return kHrNullArgument;
  }
  try {
    int32_t found = 0;
    tZvsPxiSystem system;
    FindPxiSystem(configuration, &system, found);
    if (found < 0) {
      return found;
    }
    const bool reinitialize = (flags & kIdentReinitialize) != 0;
    tPreviousPxiIdent previous;
    if (reinitialize && previous.Take(GetPxiIdentIniPath()) < 0) {
      return kHrFail;
    }
    HRESULT r = RebuildPxiIdent(system);
    if (r < 0) {
      return r;
    }
    if (reinitialize) {
      return Reinitialize(owner, configuration, system, previous, r);
    }
    if ((flags & kIdentReloadTriggers) != 0) {
      return ReloadTriggers(owner, r);
    }
    return r;
  } catch (...) {
    return HostBoundaryResult();
  }
}

HRESULT RebuildPxiIdent(tZvsPxiSystem system) {
  tIdentificationDbIni db;
  return RebuildPxiIdent(system, db);
}

HRESULT RebuildPxiIdent(const tZvsPxiSystem& system, tIdentificationDbIni& db) {
  tCloseOnExit close(db);
  try {
    const std::string path = GetPxiIdentIniPath();
    if (db.Open(path.c_str()) < 0 || db.Clear() < 0) {
      return kHrFail;
    }
    if (system) {
      WriteController(system, db);
      for (const tComPtr<IzvsObject>& item : system.chassisList.Get()) {
        WriteChassis(tZvsChassis(item.get()), db);
      }
    }
  } catch (const CzvsException& e) {
    // Nothing is saved: pxiident.ini keeps its previous contents.
    return e.result();
  } catch (HRESULT code) {
    return code;
  } catch (const std::bad_alloc&) {
    return kHrOutOfMemory;
  }
  return SaveWithRetries(db);
}

HRESULT UpdatePxiSystemInformation() {
  try {
    CKOPxiRmWrapper library;
    return library.UpdatePxiSystemInformation() >= 0 ? kHrOk : kHrFail;
  } catch (...) {
    return kHrFail;
  }
}

bool ImportControllerIdentity(bool firstRefresh, const tZvsPxiSystem& system, int32_t result) {
  if (result < 0 || !system) {
    return false;
  }
  const std::string current = Narrow(system.controllerModel);
  if (current != kUnidentifiedModel && current != kExternalPcModel) {
    return false;
  }
  if (gCfgApiWrapper == nullptr) {
    return false;
  }
  if (!firstRefresh) {
    sStatus reenumerated;
    InitStatus(reenumerated);
    CfgReenumerateSystem(reenumerated);
  }
  sStatus status;
  InitStatus(status);
  std::vector<uint32_t> controllers;
  CfgGetComponentList(kCfgApiTypeController, controllers, status);
  if (status.code < 0 || controllers.size() != 1) {
    return false;
  }
  const uint32_t controller = controllers.front();
  uint32_t kind = 1;
  CfgGetAttributeU32(controller, kCfgControllerKind, kind, status);
  if (status.code < 0 || kind != 0) {
    return false;
  }
  std::string vendor;
  std::string model;
  std::string path;
  CfgGetAttributeText(controller, kCfgControllerVendor, vendor, status);
  CfgGetAttributeText(controller, kCfgControllerModel, model, status);
  CfgGetAttributeText(controller, kCfgControllerSlotPath, path, status);
  if (status.code < 0) {
    return false;
  }
  path = path.empty() ? std::string("null") : path + ",null";
  system.controllerVendor.Set(WideForHost(vendor));
  system.controllerModel.Set(WideForHost(model));
  system.controllerSlotPathKey.Set(WideForHost(path));
  system.embeddedController.Set(0);
  return true;
}

void RunChassisSynchronizationPass(CPxiResourceExpert* expert, IzvsConfiguration* configuration,
                                   const tZvsPxiSystem& system) {
  tChassisSynchronizationExpert pass(expert, configuration, system);
  int32_t result = 0;
  pass.Run(result);
}

tChassisPassRunner SetChassisPassRunnerForTesting(tChassisPassRunner runner) {
  tChassisPassRunner previous = gChassisPassRunner;
  gChassisPassRunner = runner != nullptr ? runner : RunChassisSynchronizationPass;
  return previous;
}
