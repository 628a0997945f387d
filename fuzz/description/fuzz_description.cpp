// The extended system description string: the PCI bridge hierarchy and the walk. Neither may
// fail in any other way than its own exception. Where both read a string written in the
// canonical form (tags in lower case, hexadecimal digits in upper case), they must name the
// same bridges with the same buses.
//
// Still to come: the walk that builds the host's bridge objects, compared with this plain
// walk on the same strings once that expert is in place.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridges/bridge_hierarchy.h"
#include "bridges/system_description.h"

namespace {

using nKOPXIRM100::tPciBridgeHierarchy;
using nKOPXIRM100::tPxiModuleException;
using tParseException = tSystemDescriptionWalker::CPxiSystemDescriptionStringParseException;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "description: %s\n", what);
    std::abort();
  }
}

// Tags in lower case, each where the grammar puts it ("b" at the start or after ":", "d" after
// "(" or "]", "f" after "[" or "}"), hexadecimal digits in upper case.
bool Canonical(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const char before = i == 0 ? 0 : s[i - 1];
    bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') ||
              std::string_view("=()[]{}&;:").find(c) != std::string_view::npos;
    ok = ok || (c == 'b' && (i == 0 || before == ':'));
    ok = ok || (c == 'd' && (before == '(' || before == ']'));
    ok = ok || (c == 'f' && (before == '[' || before == '}'));
    if (!ok) {
      return false;
    }
  }
  return true;
}

// A key whose elements are all two digits: device numbers up to 31, function numbers up to 7.
bool RealSlots(const std::string& key) {
  size_t at = 0;
  while (key.size() - at > 4) {
    if (key.size() - at < 3 || key[at + 2] != ',') {
      return false;
    }
    at += 3;
  }
  return key.compare(at, std::string::npos, "null") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);

  bool hierarchyRead = false;
  tPciBridgeHierarchy hierarchy;
  try {
    hierarchy = tPciBridgeHierarchy(s);
    hierarchyRead = true;
  } catch (const tPxiModuleException& e) {
    Check(e.code() == nKOPXIRM100::kPxiModuleNoRootBus ||
              e.code() == nKOPXIRM100::kPxiModuleBadNumber,
          "hierarchy exception code");
  }
  if (hierarchyRead) {
    Check(s.empty() == hierarchy.empty(), "an empty hierarchy only for the empty text");
    for (size_t i = 1; i < hierarchy.size(); ++i) {
      Check(!hierarchy[i].path.empty(), "a bridge has a slot path");
      Check(hierarchy[i].subordinateBus >= static_cast<int32_t>(hierarchy[i].secondaryBus),
            "subordinate bus at least the secondary bus");
    }
  }

  tSystemDescriptionTree tree;
  bool walked = false;
  try {
    const size_t end = tree.ParseHostBridge(s);
    Check(end <= s.size(), "walk ends inside the text");
    walked = true;
  } catch (const tParseException& e) {
    Check(e.position() <= s.size(), "parse exception position inside the text");
  }
  const auto& bridges = tree.bridges();
  for (size_t i = 0; i < bridges.size(); ++i) {
    const auto& b = bridges[i];
    Check((i == 0) == (b.parent == sDescribedBridge::kNoParent), "only the host has no parent");
    Check(i == 0 || b.parent < i, "a parent comes before its bridges");
    Check(!walked || b.subordinateKnown, "a complete walk knows every subordinate bus");
  }

  if (walked && hierarchyRead && Canonical(s)) {
    Check(hierarchy.size() == bridges.size(), "both read the same number of bridges");
    for (size_t i = 0; i < bridges.size(); ++i) {
      Check(hierarchy[i].secondaryBus == bridges[i].secondaryBus, "same secondary bus");
      Check(static_cast<uint32_t>(hierarchy[i].subordinateBus) == bridges[i].subordinateBus,
            "same subordinate bus");
      if (RealSlots(bridges[i].slotPathKey)) {
        Check(hierarchy[i].path.SlotPathKey() == bridges[i].slotPathKey, "same slot path key");
      }
    }
  }
  return 0;
}
