// The PXI libraries' outputs as the module reads them: the input is the hardware profile of the
// stand-in libraries, so counts, texts, sizes and results come from it. The module's wrappers
// read the configuration API (component lists, text and number attributes, containing chassis,
// re-enumeration), the resource manager's description string and the service library's routing
// attributes.
//
// Oracle: the profile read by the stand-ins' own reader. Where the profile gives an answer
// plainly (no forced result, no growing list or text, no claimed count), the module must read
// exactly that answer: the list, the text up to its first zero (also when it comes without
// terminator), the number, the description string, the routing support. Where the library
// reports more components than it wrote, or another size than the text's, the module may read
// less, never more and never past the buffer (the sanitizers watch the buffers). Every
// description text the library handed out is destroyed once, and nothing else.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/fuzz_system.h"
#include "files/cfgapi_wrapper.h"
#include "files/dll_wrapper.h"
#include "files/pxirm_wrapper.h"
#include "ident/identification_db_ini.h"
#include "kopxistack/stand_in.h"
#include "common/profile.h"
#include "support/status.h"

namespace {

using kopxistack::Profile;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "pxistack: %s\n", what);
    std::abort();
  }
}

constexpr size_t kMaxComponents = 8;

bool Has(const Profile& p, const std::string& section, const std::string& key) {
  return p.Get(section, key) != nullptr;
}

// The section the configuration API answers a component from (the first that names it).
std::string ComponentSection(const Profile& p, uint32_t component) {
  for (const Profile::Section& s : p.sections()) {
    int64_t number = 0;
    if (s.name.size() >= 10 && kopxistack::SameName(s.name.substr(0, 10), "Component ") &&
        kopxistack::ParseNumber(s.name.substr(10), &number) &&
        static_cast<uint32_t>(number) == component) {
      return s.name;
    }
  }
  return std::string();
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         kopxistack::SameName(text.substr(0, prefix.size()), prefix);
}

bool Plain(const Profile& p) {
  // Loading faults and re-enumeration change what the libraries answer; sessions other than
  // the default are fine.
  return p.Find("Faults") == nullptr && p.Number("ConfigurationApi", "InitializeResult", 0) >= 0 &&
         p.Number("ConfigurationApi", "Session", 1) != 0;
}

void CheckList(const Profile& p, uint32_t type, const std::vector<uint32_t>& got, bool ok) {
  const std::string section = "Components " + std::to_string(type);
  if (Has(p, section, "Result") || Has(p, section, "Grow") || Has(p, section, "Endless") ||
      Has(p, section, "Claim")) {
    return;
  }
  std::vector<uint32_t> listed;
  for (uint64_t n : p.Numbers(section, "List"))
    listed.push_back(static_cast<uint32_t>(n));
  if (Has(p, section, "Overcount")) {
    Check(got.size() <= listed.size() && std::equal(got.begin(), got.end(), listed.begin()),
          "an overcounted list reads no more than the components written");
    return;
  }
  Check(ok && got == listed, "a plain component list reads as the profile lists it");
}

void CheckAttributes(const Profile& p, uint32_t component) {
  const std::string section = ComponentSection(p, component);
  for (uint32_t attribute : {256u, 257u, 261u}) {
    const std::string key = std::to_string(attribute);
    sStatus status;
    InitStatus(status);
    std::string text = "unchanged";
    CfgGetAttributeText(component, attribute, text, status);
    if (!section.empty() && (Has(p, section, key + ".Result") || Has(p, section, key + ".Grow") ||
                             Has(p, section, key + ".Endless"))) {
      continue;
    }
    if (section.empty() || !Has(p, section, key)) {
      Check(StatusHasError(status) && text == "unchanged", "a missing text fails, text unchanged");
      continue;
    }
    const std::string* value = p.Get(section, key);
    const std::string expected = value->substr(0, value->find('\0'));
    Check(!StatusHasError(status), "a plain text attribute reads");
    if (Has(p, section, key + ".ReportedSize")) {
      Check(expected.compare(0, text.size(), text) == 0 && text.size() <= expected.size(),
            "a text of another reported size reads no more than the text");
    } else {
      Check(text == expected, "a plain text attribute reads as the profile gives it");
    }
  }
  for (uint32_t attribute : {264u, 266u, 272u, 273u, 1u}) {
    const std::string key = std::to_string(attribute);
    sStatus status;
    InitStatus(status);
    uint32_t value = 0xDEADBEEF;
    CfgGetAttributeU32(component, attribute, value, status);
    int64_t number = 0;
    const std::string* text = section.empty() ? nullptr : p.Get(section, key);
    if (section.empty() || Has(p, section, key + ".Result") || text == nullptr) {
      continue;
    }
    if (attribute == 1 || !kopxistack::ParseNumber(*text, &number)) {
      Check(StatusHasError(status) && value == 0xDEADBEEF, "a failed number leaves the value");
      continue;
    }
    Check(!StatusHasError(status) && value == static_cast<uint32_t>(number),
          "a number attribute reads as the profile gives it");
  }
  sStatus status;
  InitStatus(status);
  uint32_t chassis = 0xDEADBEEF;
  CfgGetContainingChassis(component, chassis, status);
  int64_t number = 0;
  if (!section.empty() && !Has(p, section, "Chassis.Result") && Has(p, section, "Chassis") &&
      kopxistack::ParseNumber(*p.Get(section, "Chassis"), &number)) {
    Check(!StatusHasError(status) && chassis == static_cast<uint32_t>(number),
          "the containing chassis reads as the profile gives it");
  } else if (!section.empty() && !Has(p, section, "Chassis.Result")) {
    Check(StatusHasError(status) && chassis == 0xDEADBEEF, "no containing chassis: value left");
  }
}

void ConfigurationApi(const Profile& p) {
  sStatus status;
  InitStatus(status);
  gCfgApiWrapper = new cCfgApiWrapper(status);
  const bool open = !StatusHasError(status);
  if (Plain(p)) {
    Check(open && gCfgApiWrapper->session() != 0, "the configuration API opens");
  }
  if (open) {
    for (int pass = 0; pass < 2; ++pass) {
      for (uint32_t type : {kCfgApiTypeController, kCfgApiTypePxiBridge}) {
        std::vector<uint32_t> list;
        sStatus listed;
        InitStatus(listed);
        CfgGetComponentList(type, list, listed);
        if (pass == 0 && Plain(p)) {
          CheckList(p, type, list, !StatusHasError(listed));
        }
        for (size_t i = 0; i < list.size() && i < kMaxComponents; ++i) {
          if (pass == 0 && Plain(p)) {
            CheckAttributes(p, list[i]);
          } else {
            std::string text;
            sStatus s;
            InitStatus(s);
            CfgGetAttributeText(list[i], 257, text, s);
          }
        }
      }
      uint64_t wide = 0;
      sStatus s;
      InitStatus(s);
      CfgGetAttributeU64(1, wide, s);
      CfgGetAttributeU64(2, wide, s);
      sStatus again;
      InitStatus(again);
      CfgReenumerateSystem(again);
    }
  }
  delete gCfgApiWrapper;
  gCfgApiWrapper = nullptr;
}

void ResourceManager(const Profile& p, const std::string& journal) {
  std::string text = "unchanged";
  int32_t r = 0;
  try {
    CKOPxiRmWrapper rm;
    r = rm.PxiSysInfoGetExtendedSystemDescriptionString(text);
    rm.UpdatePxiSystemInformation();
    rm.ReloadStaticTriggerPropertiesFromPxiIdent();
  } catch (const CDllWrapperException&) {
    Check(p.Find("Faults") != nullptr, "the resource manager loads without loading faults");
    return;
  }
  const int64_t result = p.Number("ResourceManager", "DescriptionResult", 0);
  const std::string* verbatim = p.Get("ResourceManager", "DescriptionString");
  if (result < 0) {
    Check(r == static_cast<int32_t>(result) && text == "unchanged",
          "a failed description: its result, text unchanged");
  } else if (p.Number("ResourceManager", "DescriptionNull", 0) != 0) {
    Check(r == kPxiRmErrNoText && text == "unchanged", "no text: -52005, text unchanged");
  } else {
    Check(r == static_cast<int32_t>(result), "the description's result");
    if (verbatim != nullptr) {
      Check(text == verbatim->substr(0, verbatim->find('\0')),
            "the description string as the profile gives it");
    }
  }
  // The journal: one line per call; a text that was not handed out is refused as "unknown"
  // (or "null"), a handed-out one is destroyed with its text.
  std::string lines;
  kopxistack::ReadWholeFile(journal.c_str(), &lines);
  const std::string destroy = "PxiSysInfoDestroySystemDescriptionString(";
  size_t destroyed = 0;
  for (size_t at = 0; at < lines.size();) {
    size_t end = lines.find('\n', at);
    if (end == std::string::npos)
      end = lines.size();
    const std::string line = lines.substr(at, end - at);
    at = end + 1;
    if (line.compare(0, destroy.size(), destroy) != 0)
      continue;
    Check(line.compare(destroy.size(), 7, "unknown") != 0 &&
              line.compare(destroy.size(), 4, "null") != 0,
          "only handed-out texts are destroyed");
    ++destroyed;
  }
  const bool handedOut = result >= 0 && p.Number("ResourceManager", "DescriptionNull", 0) == 0;
  Check(destroyed == (handedOut ? 1u : 0u), "a handed-out text is destroyed once");
}

void Service(const Profile& p) {
  for (uint32_t chassis : {1u, 2u}) {
    bool supported = true;
    const int32_t r = QueryRoutingSupport(chassis, &supported);
    const Profile::Section* section = nullptr;
    size_t named = 0;
    for (const Profile::Section& s : p.sections()) {
      int64_t number = 0;
      if (StartsWith(s.name, "Chassis ") && kopxistack::ParseNumber(s.name.substr(8), &number) &&
          static_cast<uint32_t>(number) == chassis && named++ == 0) {
        section = &s;
      }
    }
    if (p.Number("Service", "OpenStatus", 0) < 0) {
      Check(r < 0 && !supported, "a session that does not open: failure, not supported");
      continue;
    }
    if (section == nullptr) {
      Check(!supported && r < 0, "a chassis the library does not know is not supported");
      continue;
    }
    if (Has(p, section->name, "0.Status") || Has(p, section->name, "3.Status")) {
      continue;
    }
    int64_t kind = 0, lines = 0;
    const std::string* k = p.Get(section->name, "0");
    const std::string* l = p.Get(section->name, "3");
    const bool readKind = k != nullptr && kopxistack::ParseNumber(*k, &kind);
    const bool readLines = l != nullptr && kopxistack::ParseNumber(*l, &lines);
    const bool expected = readKind && static_cast<uint32_t>(kind) == 1 && readLines &&
                          (static_cast<uint32_t>(lines) & 0xFF) == 0xFF;
    Check(supported == expected, "routing support as the profile's attributes 0 and 3 say");
    Check((r >= 0) == (readKind && (static_cast<uint32_t>(kind) != 1 || readLines)),
          "the routing query fails exactly when an attribute it reads is missing");
  }
}

// A list that claims more than 2^24 components but less than 2^30 (whose byte size still fits
// 32 bits) makes the wrapper allocate room for all of them, up to 4 GiB, as it should; running
// out of memory there is the memory sweeps' case, so such profiles are left out here.
// (Also a claim that re-enumeration sets.)
bool Gigabytes(int64_t value) {
  const uint32_t claim = static_cast<uint32_t>(value);
  return claim > (1u << 24) && claim < (1u << 30);
}

bool ClaimsGigabytes(const Profile& p) {
  for (const Profile::Section& s : p.sections()) {
    if (StartsWith(s.name, "Components") && Gigabytes(p.Number(s.name, "Claim", 0))) {
      return true;
    }
    if (!kopxistack::SameName(s.name, "Reenumerated")) {
      continue;
    }
    for (const auto& [key, value] : s.keys) {
      int64_t number = 0;
      if (key.size() >= 6 && kopxistack::SameName(key.substr(key.size() - 6), "/Claim") &&
          kopxistack::ParseNumber(value, &number) && Gigabytes(number)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& root = fuzz::SystemRoot();
  static const bool folders = [&] {
    fuzz::MakeFolder(root, "c/ko-rt/pxistack");
    return true;
  }();
  (void)folders;
  fuzz::PutSystemFile("c/ko-rt/pxistack/hardware.ini", data, size);
  const std::string journal = "C:\\ko-rt\\pxistack\\journal.txt";
  std::remove((root + "/c/ko-rt/pxistack/journal.txt").c_str());
  const Profile profile = Profile::Parse(std::string(reinterpret_cast<const char*>(data), size));
  if (ClaimsGigabytes(profile)) {
    return 0;
  }

  ConfigurationApi(profile);
  ResourceManager(profile, journal);
  Service(profile);
  std::remove((root + "/c/ko-rt/pxistack/journal.txt").c_str());
  return 0;
}
