#include "expert/module_state.h"
#include "files/cfgapi_wrapper.h"

void ReleaseModuleCfgApiWrapper() {
  // The wrapper's destructor finalizes its session and frees the library.
  delete gCfgApiWrapper;
  gCfgApiWrapper = nullptr;
}
