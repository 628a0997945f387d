#include "expert/module_state.h"

// SEAM: the module-wide configuration API wrapper (gCfgApiWrapper of files/cfgapi_wrapper.h)
// is not part of the build yet. Once it is, this becomes:
//   delete gCfgApiWrapper;   // finalizes the session and frees the library
//   gCfgApiWrapper = nullptr;
void ReleaseModuleCfgApiWrapper() {}
