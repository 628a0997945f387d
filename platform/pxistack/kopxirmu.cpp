// Stand-in for the PXI resource manager library: the extended system description string, made
// from the hardware profile's PCI topology ([Pci] and [Pci Bus <n>]) or given verbatim, and the
// results of the update and reload calls ([ResourceManager]). The profile is read again at every
// call.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/exports.h"
#include "common/journal.h"
#include "common/profile.h"
#include "common/sysfs_pci.h"
#include "kopxistack/stand_in.h"

namespace {

using kopxistack::Dec;
using kopxistack::Profile;
using kopxistack::Quote;
using kopxistack::Record;

// Owns the buffers between the description call and the destroy call. A pointer found here was
// allocated with new[] in this library, which is what makes it valid to delete.
std::set<char*> gTexts;  // texts handed out and not yet destroyed

// Upper-case hexadecimal, filled with zeros up to `width` but never cut: 0x1C gives "1C" at width
// 1 and "001C" at width 4.
std::string HexText(uint64_t value, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*llX", width, static_cast<unsigned long long>(value));
  return buffer;
}

// Takes bare digits only, with no prefix, sign or blanks. The limit of 16 digits keeps the value
// within 64 bits. On failure the output is unchanged.
bool ParseHex(const std::string& text, uint64_t* value) {
  if (text.empty() || text.size() > 16)
    return false;
  uint64_t v = 0;
  for (char c : text) {
    int digit = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                         : -1;
    if (digit < 0)
      return false;
    v = v * 16 + static_cast<uint64_t>(digit);
  }
  *value = v;
  return true;
}

// "VVVV&DDDD" → "VVVV&DDDD" in upper case with at least four digits each; false when malformed.
bool IdPair(const std::string& text, std::string* out) {
  // The first "&" divides the pair. A second one fails in ParseHex, as it is no digit. "8086&a110"
  // becomes "8086&A110".
  size_t amp = text.find('&');
  uint64_t a = 0, b = 0;
  if (amp == std::string::npos || !ParseHex(text.substr(0, amp), &a) ||
      !ParseHex(text.substr(amp + 1), &b)) {
    return false;
  }
  *out = HexText(a, 4) + "&" + HexText(b, 4);
  return true;
}

// The number in the section name is read as hexadecimal, so [Pci Bus 1C] is bus 28.
const Profile::Section* FindBus(const Profile& profile, uint64_t bus) {
  return profile.FindNumbered("Pci Bus ", bus, ParseHex);
}

// "b<bus>=(...)" with the devices of [Pci Bus <bus>], bridges followed recursively. A bus met a
// second time (a loop in the profile) is written without devices.
std::string Bus(const Profile& profile, uint64_t bus, std::set<uint64_t>* visited) {
  std::string text = "b" + HexText(bus, 1) + "=(";
  // The insert succeeds only at the first meeting with a bus, which ends the recursion when
  // bridges form a loop. A bus without a section is written the same way, as empty parentheses.
  const Profile::Section* section = visited->insert(bus).second ? FindBus(profile, bus) : nullptr;
  struct Function {
    uint64_t device, function;
    std::string ids;
    bool bridge;
    uint64_t secondary;
  };
  std::vector<Function> functions;
  if (section) {
    for (const auto& entry : section->keys) {
      // "<device>.<function> = <id pair>[;<id pair>] [bus <secondary>]"
      size_t dot = entry.first.find('.');
      Function f{0, 0, "", false, 0};
      // Device and function are hexadecimal like the bus numbers: "1C.0" is device 28. An entry
      // that does not parse is skipped, here and below, and the rest of the bus is still written.
      if (dot == std::string::npos || !ParseHex(entry.first.substr(0, dot), &f.device) ||
          !ParseHex(entry.first.substr(dot + 1), &f.function)) {
        continue;
      }
      std::vector<std::string> words = kopxistack::SplitWords(entry.second);
      if (words.empty())
        continue;
      size_t semicolon = words[0].find(';');
      std::string first, second;
      // Without a semicolon the position is npos, and substr then takes the whole word.
      if (!IdPair(words[0].substr(0, semicolon), &first))
        continue;
      f.ids = first;
      if (semicolon != std::string::npos) {
        if (!IdPair(words[0].substr(semicolon + 1), &second))
          continue;
        f.ids += ";" + second;
      }
      // Without a readable bus number after "bus" the entry stays in the list as a plain function.
      if (words.size() >= 3 && kopxistack::SameName(words[1], "bus") &&
          ParseHex(words[2], &f.secondary)) {
        f.bridge = true;
      }
      functions.push_back(f);
    }
  }
  // The brackets written below rely on this order, because functions of one device must stand next
  // to each other. Entries with the same address keep their order from the profile.
  std::stable_sort(functions.begin(), functions.end(), [](const Function& a, const Function& b) {
    return std::make_pair(a.device, a.function) < std::make_pair(b.device, b.function);
  });
  for (size_t i = 0; i < functions.size(); ++i) {
    const Function& f = functions[i];
    // A device's bracket opens at its first function and closes after its last, found by comparing
    // with the neighbours. Functions 1C.0 and 1C.1 give "d1C=[f0={...}f1={...}]".
    if (i == 0 || functions[i - 1].device != f.device)
      text += "d" + HexText(f.device, 1) + "=[";
    text += "f" + HexText(f.function, 1) + "={" + f.ids;
    // The bus behind the bridge is written inside the function's braces. `visited` is shared by
    // the whole walk, so when two bridges name the same bus, the one reached first gets its
    // devices.
    if (f.bridge)
      text += ":" + Bus(profile, f.secondary, visited);
    text += "}";
    if (i + 1 == functions.size() || functions[i + 1].device != f.device)
      text += "]";
  }
  return text + ")";
}

// The sources are tried in order: a verbatim string wins over sysfs, and sysfs wins over the [Pci]
// sections. Only the last walks the buses here.
std::string DescriptionString(const Profile& profile) {
  if (const std::string* verbatim = profile.Get("ResourceManager", "DescriptionString")) {
    return *verbatim;
  }
  std::string sysfs;
  if (kopxistack::SysfsSource(profile, &sysfs)) {
    // The machine's own PCI tree, read again at every call: hot-plugged functions appear.
    kopxistack::SysfsPci pci = kopxistack::ReadSysfsPci(sysfs);
    for (const std::string& message : pci.messages)
      Record("sysfs: " + message);
    return kopxistack::SysfsDescriptionString(pci);
  }
  // The root bus is hexadecimal as well; missing or unreadable, it is bus 0.
  uint64_t root = 0;
  const std::string* rootText = profile.Get("Pci", "RootBus");
  if (rootText && !ParseHex(*rootText, &root))
    root = 0;
  std::set<uint64_t> visited;
  return Bus(profile, root, &visited);
}

}  // namespace

// Flags and path are only recorded; no file is written at the path.
extern "C" int32_t KOPXISTACK_STDCALL RmUpdatePxiSystemInformation(int32_t flags,
                                                                   const char* path) {
  const Profile& profile = Profile::Current();
  int32_t result = static_cast<int32_t>(profile.Number("ResourceManager", "UpdateResult", 0));
  Record("UpdatePxiSystemInformation(" + Dec(flags) + ", " + Quote(path) + ") -> " + Dec(result));
  return result;
}

extern "C" int32_t KOPXISTACK_STDCALL RmReloadStaticTriggerPropertiesFromPxiIdent() {
  const Profile& profile = Profile::Current();
  int32_t result = static_cast<int32_t>(profile.Number("ResourceManager", "ReloadResult", 0));
  Record("ReloadStaticTriggerPropertiesFromPxiIdent() -> " + Dec(result));
  return result;
}

// A null pointer is refused first. A negative result leaves the caller's pointer untouched, while
// "DescriptionNull" reports success but hands out null. Otherwise the caller gets a new buffer,
// which it must give back through the destroy function.
extern "C" int32_t KOPXISTACK_STDCALL RmPxiSysInfoGetExtendedSystemDescriptionString(char** text) {
  const Profile& profile = Profile::Current();
  int32_t result = static_cast<int32_t>(profile.Number("ResourceManager", "DescriptionResult", 0));
  std::string out;
  if (!text) {
    result = kopxistack::kCfgBadArgument;
  } else if (result >= 0 && profile.Number("ResourceManager", "DescriptionNull", 0) != 0) {
    *text = nullptr;
    out = " text=null";
  } else if (result >= 0) {
    std::string description = DescriptionString(profile);
    // Allocated apart from the string, because the text must outlive this call. The extra byte
    // holds the terminating zero.
    char* copy = new char[description.size() + 1];
    std::memcpy(copy, description.c_str(), description.size() + 1);
    gTexts.insert(copy);
    *text = copy;
    out = " text=" + Quote(copy);
  }
  Record(std::string("PxiSysInfoGetExtendedSystemDescriptionString(") + (text ? "" : "null") +
         ") -> " + Dec(result) + out);
  return result;
}

// Looks the pointer up by its value before reading through it, so an unknown pointer is neither
// read nor freed. Null takes the same way, since it is never in the set.
extern "C" void KOPXISTACK_STDCALL RmPxiSysInfoDestroySystemDescriptionString(char* text) {
  if (gTexts.erase(text)) {
    // Recorded before the delete, because Quote still reads the text.
    Record("PxiSysInfoDestroySystemDescriptionString(" + Quote(text) + ")");
    delete[] text;
  } else {
    // The function returns nothing, so the error code appears in the journal only.
    Record("PxiSysInfoDestroySystemDescriptionString(" + std::string(text ? "unknown" : "null") +
           ") -> " + Dec(kopxistack::kRmUnknownText));
  }
}

KOPXISTACK_DLLMAIN("kopxirmu.dll")

#ifndef _WIN32
KOPXISTACK_EXPORT(UpdatePxiSystemInformation, "_UpdatePxiSystemInformation$8",
                  "_UpdatePxiSystemInformation@8", RmUpdatePxiSystemInformation)
KOPXISTACK_EXPORT(ReloadStaticTriggerPropertiesFromPxiIdent,
                  "_ReloadStaticTriggerPropertiesFromPxiIdent$0",
                  "_ReloadStaticTriggerPropertiesFromPxiIdent@0",
                  RmReloadStaticTriggerPropertiesFromPxiIdent)
KOPXISTACK_EXPORT(PxiSysInfoGetExtendedSystemDescriptionString,
                  "_PxiSysInfoGetExtendedSystemDescriptionString$4",
                  "_PxiSysInfoGetExtendedSystemDescriptionString@4",
                  RmPxiSysInfoGetExtendedSystemDescriptionString)
KOPXISTACK_EXPORT(PxiSysInfoDestroySystemDescriptionString,
                  "_PxiSysInfoDestroySystemDescriptionString$4",
                  "_PxiSysInfoDestroySystemDescriptionString@4",
                  RmPxiSysInfoDestroySystemDescriptionString)
#endif
