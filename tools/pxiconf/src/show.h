#pragma once
// The PXI system rendered for people (a tree), for scripts (JSON, schema in show.schema.json
// beside this file and in docs/pxiconf.md) and as pictures (SVG).
#include <string>
#include <utility>
#include <vector>

#include "model.h"

namespace pxiconf {

std::string ShowText(const sSystemView& view);
std::string ShowJson(const sSystemView& view);
// One SVG per chassis ("chassis-<number>.svg", "chassis-<slot path key>.svg" without a number)
// and one of the PCI bridge tree ("pci-bridges.svg"): (file name, contents).
std::vector<std::pair<std::string, std::string>> ShowSvg(const sSystemView& view);

}  // namespace pxiconf
