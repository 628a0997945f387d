#pragma once
// lint --hardware: pxisys.ini held against the PCI tree of the machine pxiconf runs on (Linux's
// sysfs: the profile's SysfsRoot when it takes its tree from there, else /sys).
#include <string>
#include <vector>

#include "raw_ini.h"

namespace pxiconf {

struct sHardwareFinding {
  int severity = 0;  // 0 note, 1 warning, 2 error
  std::string code;  // "slot-path-not-on-machine", ...
  std::string file;  // relative to the root, or the sysfs folder
  sRawLine at;       // the line shown (line 0: the whole file)
  size_t column = 0;
  std::string message, hint;
};

// Every PCISlotPath that matches no bridge or device of the machine, every bridge behind the
// controller's entry that no PCISlotPath names, and what the sysfs reader had to say.
std::vector<sHardwareFinding> HardwareFindings(const std::string& root);

}  // namespace pxiconf
