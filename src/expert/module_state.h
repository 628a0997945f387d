#pragma once
// Module-wide state: made when the module is loaded, destroyed when it is unloaded.
#include <string>
#include <vector>

// The slot paths of the PXI bridges for which the configuration API answers attribute 272, as
// the last bridge synchronization found them (8-bit texts); empty at load. Defined with the
// bridge refresh that reads it (bridges/bridge_refresh.cpp).
extern std::vector<std::string> gPxiBridgeSlotPaths;

// Releases the module-wide configuration API wrapper, if there is one (the expert's destructor
// calls it). Finalizes its session, frees its library and leaves none.
void ReleaseModuleCfgApiWrapper();
