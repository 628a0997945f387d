// Refresh: the PXI part of the host's database brought up to date, in a fixed order.
#include "bridges/bridge_sync_expert.h"
#include "chassis_sync/chassis_synchronization_expert.h"
#include "chassis_sync/pxi_pxi_system.h"
#include "expert/resource_expert.h"
#include "files/cfgapi_wrapper.h"
#include "ident/identification_exchange.h"
#include "ident/trigger_configuration.h"

namespace {

// Creates the module-wide configuration API wrapper when there is none. A wrapper whose
// creation reported an error is destroyed again: the refresh runs without the configuration
// API, and the next refresh tries again.
void EnsureCfgApiWrapper() {
  if (gCfgApiWrapper)
    return;
  sStatus status;
  InitStatus(status);
  auto* wrapper = new cCfgApiWrapper(status);
  if (StatusHasError(status)) {
    delete wrapper;
    return;
  }
  gCfgApiWrapper = wrapper;
}

}  // namespace

void CPxiResourceExpert::RunRefresh() {
  int32_t result = 0;
  tZvsPxiSystem system;
  GetOrCreatePxiSystem(configuration_, &system, result);
  EnsureCfgApiWrapper();
  if (firstRefresh_) {
    // PushIdentification starts no chassis synchronization of its own while the flag is set:
    // the one below follows anyway.
    if (ImportControllerIdentity(true, system, result))
      PushIdentification(this, configuration_, kIdentReinitialize);
    firstRefresh_ = false;
  } else {
    ImportControllerIdentity(false, system, result);
  }
  // The bridge synchronization never changes the result, so a failed bridge run still lets the
  // chassis synchronization run. The chassis expert goes first, then the bridge expert, then
  // the handle.
  tPciBridgeSynchronizationExpert bridges(configuration_, system);
  bridges.Run(result);
  tChassisSynchronizationExpert chassis(this, configuration_, system);
  chassis.Run(result);
}

HRESULT CPxiResourceExpert::Refresh(IzvsConfiguration* configuration, int32_t mode) {
  if (!configuration)
    return kHrNullArgument;
  if (mode != 0)
    return kHrOk;
  // The work uses the stored configuration; without one there is nothing to refresh.
  if (!configuration_)
    return kHrOk;
  try {
    RunRefresh();
  } catch (...) {
    // Whatever ended the refresh, the host sees success; the database stays as far as it got.
  }
  return kHrOk;
}
