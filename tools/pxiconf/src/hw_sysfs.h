#pragma once
// The PCI tree of Linux's sysfs in pxiconf: hw import-sysfs, and the tree as text.
#include <string>

#include "commands.h"

namespace kopxistack {
struct SysfsPci;
}

namespace pxiconf {

// hw import-sysfs [--sysfs DIR]: writes a hardware profile that takes the PCI tree from sysfs.
int CmdHwImportSysfs(const sInvocation& in);

// One line per function, indented by depth: "0.0 on bus 2  0000:02:00.0  00,00,E0,null  ...".
std::string SysfsTreeText(const kopxistack::SysfsPci& pci, const std::string& indent);

}  // namespace pxiconf
