#pragma once
// The identification exchange between the host's objects and the PXI software stack:
// pxiident.ini rebuilt from the host objects and then, on request, the PXI system re-initialized
// or the resource manager's static trigger properties reloaded; an unidentified controller
// filled from the configuration API; the system description regenerated.
//
// Every operation here returns a result code and lets no exception out, except where stated.
#include <cstdint>

#include "expert/resource_expert.h"
#include "host/host_schema.h"
#include "ident/identification_db_ini.h"
#include "ident/trigger_configuration.h"

// Saving pxiident.ini: the first attempt and 20 more, each retry after a pause, so that about two
// seconds in which other programs of the PXI software stack hold the file are absorbed.
constexpr uint32_t kPxiIdentSaveAttempts = 21;
constexpr uint32_t kPxiIdentSaveRetryPauseMs = 100;

// The controller model of a system run from an external computer: it gets no "Controller"
// section, and is filled from the configuration API like an unidentified one.
constexpr char kExternalPcModel[] = "External PC";
// The controller model of a PXI system that nobody identified yet.
constexpr char kUnidentifiedModel[] = "Unidentified";

// What the exchange reads and writes of its resource expert.
class tIdentExchangeOwner {
 public:
  virtual ~tIdentExchangeOwner() = default;
  // While set, a re-initialization starts no chassis synchronization of its own.
  virtual bool firstRefresh() const = 0;
  // What the trigger commands answer afterwards.
  virtual void setLastTriggerReloadResult(int32_t value) = 0;
  // Handed to the chassis synchronization pass; may be null.
  virtual CPxiResourceExpert* expert() const = 0;
};

// The resource expert as the owner; a null expert keeps no state and is never in its first
// refresh.
class tExpertExchangeOwner : public tIdentExchangeOwner {
 public:
  explicit tExpertExchangeOwner(CPxiResourceExpert* expert) : expert_(expert) {}
  bool firstRefresh() const override { return expert_ != nullptr && expert_->firstRefresh(); }
  void setLastTriggerReloadResult(int32_t value) override {
    if (expert_ != nullptr) {
      expert_->setLastTriggerReloadResult(value);
    }
  }
  CPxiResourceExpert* expert() const override { return expert_; }

 private:
  CPxiResourceExpert* expert_;
};

// Rewrites pxiident.ini from the configuration's PXI system (RebuildPxiIdent) and then:
// - with kIdentReinitialize: keeps the previous file first, re-initializes the PXI system
//   (initPXIEx -1, 3) and on success sets the last trigger reload result to 0 and, outside the
//   first refresh, runs the chassis synchronization pass (its failed host calls are ignored).
//   A failed re-initialization gives 0x80004005; when it reported -26807 the previous file is
//   put back first, but only when it was read whole or there was none (then the empty file is
//   written): a previous file that could not be read never replaces the new one.
// - otherwise, with kIdentReloadTriggers: the resource manager library reloads its static
//   trigger properties and its answer becomes the last trigger reload result. A library or
//   function that cannot be had, or any other exception, sets both the last trigger reload
//   result and the result to 0x80004005.
// A null configuration: 0x80004003. FindPxiSystem's failure is returned as it is; a
// configuration without PXI system writes an empty file. The rebuild's failure is returned and
// nothing follows it. An exception that reaches the top gives HostBoundaryResult().
HRESULT PushIdentification(tIdentExchangeOwner& owner, IzvsConfiguration* configuration,
                           uint32_t flags);
inline HRESULT PushIdentification(CPxiResourceExpert* expert, IzvsConfiguration* configuration,
                                  uint32_t flags) {
  tExpertExchangeOwner owner(expert);
  return PushIdentification(owner, configuration, flags);
}

// Rebuilds pxiident.ini completely from the PXI system: the controller (when identified and not
// an external computer), then every chassis of its chassis list with a number, in list order,
// each with its routing sources and reservations. A chassis with flag 4 (described by
// pxiesys.ini) is recorded with its serial number and the trigger buses of its host objects,
// any other by vendor, model and entry bridge slot path, its trigger buses taken from its
// chassis description; one that cannot be recorded has no section. An empty handle writes an
// empty file. The file is saved only after every host read succeeded, with up to
// kPxiIdentSaveAttempts attempts kPxiIdentSaveRetryPauseMs apart.
// Result: 0; 0x80004005 when the file cannot be opened or no save succeeded; the code of a
// failed host call (or 0x80040306 for an object that does not fit its handle, 0x8007000E when
// memory runs out), and then the file is left as it was.
HRESULT RebuildPxiIdent(tZvsPxiSystem system);
// The same on a given database that is not open; it is opened on the path of pxiident.ini and
// closed again.
HRESULT RebuildPxiIdent(const tZvsPxiSystem& system, tIdentificationDbIni& db);

// Has the resource manager library regenerate the PXI system information
// (UpdatePxiSystemInformation(0, "c:\ko-rt\system\pxisys.ini")): 0 when it answered a
// non-negative value, else 0x80004005, also when the library cannot be had.
HRESULT UpdatePxiSystemInformation();

// Fills an unidentified controller (model "Unidentified" or "External PC") from the
// configuration API: exactly one controller component whose attribute 266 is 0 gives the
// system's controller vendor (256), model (257) and slot path key (261 followed by ",null", or
// "null"), and 0x58C00016 := 0. Outside the first refresh the configuration API re-enumerates
// the system first (its outcome is not looked at). False without change when `result` is
// negative, the controller is identified, there is no configuration API wrapper, or any query
// fails. A failed host read or write throws CzvsException.
bool ImportControllerIdentity(bool firstRefresh, const tZvsPxiSystem& system, int32_t result);

// The chassis synchronization pass that PushIdentification runs after a re-initialization.
using tChassisPassRunner = void (*)(CPxiResourceExpert* expert, IzvsConfiguration* configuration,
                                    const tZvsPxiSystem& system);
// A tChassisSynchronizationExpert on the configuration and the handle, run once; its result is
// not used. Failed host calls throw CzvsException.
void RunChassisSynchronizationPass(CPxiResourceExpert* expert, IzvsConfiguration* configuration,
                                   const tZvsPxiSystem& system);
// Replaces the pass that PushIdentification runs (null: RunChassisSynchronizationPass again) and
// returns the one before. For tests.
tChassisPassRunner SetChassisPassRunnerForTesting(tChassisPassRunner runner);
