#pragma once
// For tests: the hardware profile and the journal of the PXI stand-ins, on both targets (through
// the Win32 file functions, so a Linux system root and a Wine prefix work alike).
//
// Journal lines, one per call a stand-in received, in order (see docs/hardware-profile.md):
//   KoPxiCfgApi_GetComponentList(1, 4, count=0) -> -313032 count=2
//   UpdatePxiSystemInformation(0, "c:\ko-rt\system\pxisys.ini") -> 0
#include <string>
#include <vector>

#include "kopxistack/stand_in.h"

namespace kopxistack {

// Writes the profile (creating its folder) and clears the journal. False when a file function
// failed.
bool WriteProfile(const std::string& text);
// Removes the profile and the journal: the libraries then answer with their defaults.
void RemoveProfile();

// The journal's lines without their line ends; empty when there is none.
std::vector<std::string> ReadJournal();
// The lines whose function name (the text before "(") is the given one.
std::vector<std::string> JournalCalls(const std::string& function);
void ClearJournal();

}  // namespace kopxistack
