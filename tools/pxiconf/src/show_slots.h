#pragma once
// show on a machine whose hardware profile takes the PCI tree from sysfs: every PCI function of
// the description string that the expert stored, with its identifiers and the slot of
// pxisys.ini it belongs to.
#include <string>

#include "model.h"

namespace pxiconf {

// Empty unless the root's profile says "[Pci] Source = sysfs".
std::string ShowSysfsSlots(const std::string& root, const sSystemView& view);

}  // namespace pxiconf
