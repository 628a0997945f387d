// The three PXI libraries failing: for every call that the unfaulted action makes into them (as
// their journal records it), the hardware profile's setting that makes that call fail, one per
// run; then each library missing and each function it is asked for missing. The profile is
// written after the preparation, so that the fault meets the action only.
//
// The stand-ins fail by setting, not by call number: an attribute's forced result holds for every
// request of that attribute, the configuration API reads its profile at initialization and
// re-enumeration only. A run counts as injected when its journal shows the failure handed out.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "sweeps/sweep_machine.h"

namespace kopxie_sweep {
namespace {

// Codes no stand-in gives unless told to.
constexpr char kCfgFailure[] = "-313099";
constexpr char kServiceFailure[] = "-26999";
// The service's "put the previous pxiident.ini back".
constexpr char kServiceRestore[] = "-26807";

struct sPxiFault {
  std::string label;  // for messages and the tally
  std::string section, key, value;
  // Injected when a line of the run's journal starts with `call` and its outputs (after "->")
  // hold `mark`; with an empty call, when the journal differs from the unfaulted one.
  std::string call;
  std::string mark;
  bool operator<(const sPxiFault& o) const { return label < o.label; }
};

// The lookup names the module asks each library for.
const char* const kCfgApiNames[] = {
    "KoPxiCfgApi_Initialize",
    "KoPxiCfgApi_Finalize",
    "KoPxiCfgApi_ReenumerateSystem",
    "KoPxiCfgApi_RegisterNotificationHandler",
    "KoPxiCfgApi_UnregisterNotificationHandler",
    "KoPxiCfgApi_FlushNotificationQueue",
    "KoPxiCfgApi_GetComponentCount",
    "KoPxiCfgApi_GetComponentList",
    "KoPxiCfgApi_CreatePxi1ControllerAndChassis",
    "KoPxiCfgApi_DeleteComponent",
    "KoPxiCfgApi_GetChassisOrControllerRoot",
    "KoPxiCfgApi_GetController",
    "KoPxiCfgApi_GetControllerFromChassis",
    "KoPxiCfgApi_IdentifyPxi1Controller",
    "KoPxiCfgApi_GetDeviceBusDevFunc",
    "KoPxiCfgApi_GetChassis",
    "KoPxiCfgApi_GetContainingChassis",
    "KoPxiCfgApi_IdentifyPxi1Chassis",
    "KoPxiCfgApi_GetContainedPeripherals",
    "KoPxiCfgApi_GetChassisBusList",
    "KoPxiCfgApi_StartBatchUpdate",
    "KoPxiCfgApi_RevertBatchUpdate",
    "KoPxiCfgApi_FinishBatchUpdate",
    "KoPxiCfgApi_GetTriggerRoute",
    "KoPxiCfgApi_SetTriggerRoute",
    "KoPxiCfgApi_GetLineReservation",
    "KoPxiCfgApi_SetLineReservation",
    "KoPxiCfgApi_GetAttribute",
    "KoPxiCfgApi_SetAttribute",
    "KoPxiCfgApi_GetLastStatus",
    "KoPxiCfgApi_ClearStatus",
};
const char* const kRmNames[] = {
    "_UpdatePxiSystemInformation@8",
    "_ReloadStaticTriggerPropertiesFromPxiIdent@0",
    "_PxiSysInfoGetExtendedSystemDescriptionString@4",
    "_PxiSysInfoDestroySystemDescriptionString@4",
};
const char* const kRmFunctions[] = {
    "UpdatePxiSystemInformation(",
    "ReloadStaticTriggerPropertiesFromPxiIdent(",
    "PxiSysInfoGetExtendedSystemDescriptionString(",
    "PxiSysInfoDestroySystemDescriptionString(",
};

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The arguments of a journal line: "F(1, 200, 257, size=0) -> ..." gives {"1", "200", "257",
// "size=0"}.
std::vector<std::string> Arguments(const std::string& line) {
  std::vector<std::string> args;
  size_t open = line.find('(');
  size_t close = line.find(')', open);
  if (open == std::string::npos || close == std::string::npos)
    return args;
  std::istringstream in(line.substr(open + 1, close - open - 1));
  std::string arg;
  while (std::getline(in, arg, ',')) {
    size_t b = arg.find_first_not_of(' ');
    args.push_back(b == std::string::npos ? std::string() : arg.substr(b));
  }
  return args;
}

// "F(a, b, c" with the first `count` arguments.
std::string CallPrefix(const std::string& line, size_t count) {
  std::vector<std::string> args = Arguments(line);
  std::string prefix = line.substr(0, line.find('(') + 1);
  for (size_t i = 0; i < count && i < args.size(); ++i)
    prefix += (i ? ", " : "") + args[i];
  return prefix;
}

// The settings that make the calls of the journal fail, one per kind of call.
std::set<sPxiFault> FaultsOf(const std::vector<std::string>& journal) {
  std::set<sPxiFault> faults;
  // The configuration API is loaded by the refresh that creates its wrapper (its journal then
  // starts with the initialization); the resource manager by each operation that uses it.
  bool cfgapi = false, rm = false;
  auto add = [&](const std::string& label, const std::string& section, const std::string& key,
                 const std::string& value, const std::string& call, const std::string& mark) {
    faults.insert({label, section, key, value, call, mark});
  };
  for (const std::string& line : journal) {
    const std::vector<std::string> args = Arguments(line);
    if (StartsWith(line, "KoPxiCfgApi_Initialize("))
      cfgapi = true;
    for (const char* f : kRmFunctions)
      rm = rm || StartsWith(line, f);
    const std::string fail = std::string("-> ") + kCfgFailure;
    if (StartsWith(line, "KoPxiCfgApi_Initialize(")) {
      add("Initialize", "ConfigurationApi", "InitializeResult", kCfgFailure,
          "KoPxiCfgApi_Initialize(", fail);
    } else if (StartsWith(line, "KoPxiCfgApi_ReenumerateSystem(")) {
      add("ReenumerateSystem", "ConfigurationApi", "ReenumerateResult", kCfgFailure,
          "KoPxiCfgApi_ReenumerateSystem(", fail);
    } else if (StartsWith(line, "KoPxiCfgApi_GetComponentList(") && args.size() >= 2) {
      add("GetComponentList type " + args[1], "Components " + args[1], "Result", kCfgFailure,
          CallPrefix(line, 2) + ",", fail);
    } else if (StartsWith(line, "KoPxiCfgApi_GetAttribute(") && args.size() >= 3) {
      add("GetAttribute " + args[1] + "/" + args[2], "Component " + args[1], args[2] + ".Result",
          kCfgFailure, CallPrefix(line, 3) + ",", fail);
    } else if (StartsWith(line, "KoPxiCfgApi_GetContainingChassis(") && args.size() >= 2) {
      add("GetContainingChassis " + args[1], "Component " + args[1], "Chassis.Result", kCfgFailure,
          CallPrefix(line, 2) + ")", fail);
    } else if (StartsWith(line, "UpdatePxiSystemInformation(")) {
      add("UpdatePxiSystemInformation", "ResourceManager", "UpdateResult", kServiceFailure,
          "UpdatePxiSystemInformation(", std::string("-> ") + kServiceFailure);
    } else if (StartsWith(line, "ReloadStaticTriggerPropertiesFromPxiIdent(")) {
      add("ReloadStaticTriggerProperties", "ResourceManager", "ReloadResult", kServiceFailure,
          "ReloadStaticTriggerPropertiesFromPxiIdent(", std::string("-> ") + kServiceFailure);
    } else if (StartsWith(line, "PxiSysInfoGetExtendedSystemDescriptionString(")) {
      add("GetExtendedSystemDescriptionString", "ResourceManager", "DescriptionResult",
          kServiceFailure, "PxiSysInfoGetExtendedSystemDescriptionString(",
          std::string("-> ") + kServiceFailure);
      add("GetExtendedSystemDescriptionString null", "ResourceManager", "DescriptionNull", "1",
          "PxiSysInfoGetExtendedSystemDescriptionString(", "text=null");
    } else if (StartsWith(line, "nKOPXIINIT100_openPXISession(")) {
      add("openPXISession", "Service", "OpenStatus", kServiceFailure,
          "nKOPXIINIT100_openPXISession(", std::string("status=") + kServiceFailure);
    } else if (StartsWith(line, "nKOPXIINIT100_getChassisU32Attribute(") && args.size() >= 3) {
      add("getChassisU32Attribute " + args[1] + "/" + args[2], "Chassis " + args[1],
          args[2] + ".Status", kServiceFailure, CallPrefix(line, 3) + ",",
          std::string("status=") + kServiceFailure);
    } else if (StartsWith(line, "initPXIEx(") && args.size() >= 2) {
      for (const char* code : {kServiceFailure, kServiceRestore}) {
        add("initPXIEx mode " + args[1] + " " + code, "Service", "InitPXIEx." + args[1], code,
            CallPrefix(line, 2) + ",", std::string("status=") + code);
      }
    }
  }
  // The libraries that the module loads by name: each missing, and each name it is asked for
  // missing.
  if (cfgapi) {
    add("missing kopxicfgapi.dll", "Faults", "MissingLibraries", "kopxicfgapi.dll", "", "");
    for (const char* name : kCfgApiNames)
      add(std::string("missing ") + name, "Faults", "MissingFunctions", name, "", "");
  }
  if (rm) {
    add("missing kopxirmu.dll", "Faults", "MissingLibraries", "kopxirmu.dll", "", "");
    for (const char* name : kRmNames)
      add(std::string("missing ") + name, "Faults", "MissingFunctions", name, "", "");
  }
  return faults;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    lines.push_back(line);
  return lines;
}

bool Injected(const sPxiFault& fault, const std::string& journal, const std::string& unfaulted) {
  if (fault.call.empty())
    return journal != unfaulted;
  for (const std::string& line : Lines(journal)) {
    if (!StartsWith(line, fault.call))
      continue;
    size_t arrow = line.find("->");
    if (arrow != std::string::npos && line.find(fault.mark, arrow) != std::string::npos)
      return true;
  }
  return false;
}

// Every setting in CI on the small samples; on the large one every ninth.
uint32_t DefaultStride(const std::string& sample) {
  return sample == "large" ? 9 : 1;
}

class PxiLibrarySweep : public ::testing::TestWithParam<std::string> {};

TEST_P(PxiLibrarySweep, EveryLibraryCallFailingInTurn) {
  const std::string sample = GetParam();
  for (const sAction& action : SelectedActions()) {
    const std::string name = sample + " \"" + action.name + "\"";
    sFaultPlan counting;
    counting.keepJournal = true;
    const sOutcome unfaulted = RunAction(sample, action, counting);
    if (!ExpectSound(unfaulted, AllowedResults(action, unfaulted.result, nullptr),
                     name + " unfaulted"))
      continue;
    const std::set<HRESULT> allowed = AllowedResults(action, unfaulted.result, nullptr);
    const std::vector<std::string> calls = Lines(unfaulted.journal);
    const std::set<sPxiFault> faults = FaultsOf(calls);
    SweepTally tally("PXI libraries", sample, action.name);
    tally.SetPoints(calls.size());
    int unsound = 0;
    const std::vector<sPxiFault> list(faults.begin(), faults.end());
    for (uint32_t i : SampledNumbers(static_cast<uint32_t>(list.size()), DefaultStride(sample))) {
      const sPxiFault& fault = list[i - 1];
      sFaultPlan plan;
      plan.keepJournal = true;
      plan.arm = [&](SweepMachine& m) {
        std::optional<std::string> profile = m.system().ReadFile(kProfilePath);
        ASSERT_TRUE(profile.has_value());
        ASSERT_TRUE(m.SetProfile(WithProfileKey(*profile, fault.section, fault.key, fault.value)));
      };
      const sOutcome outcome = RunAction(sample, action, plan);
      tally.Add(outcome, Injected(fault, outcome.journal, unfaulted.journal));
      if (!ExpectSound(outcome, allowed, name + ": " + fault.label) && ++unsound >= kMaxUnsoundRuns)
        break;
    }
    tally.Report();
  }
}

#ifdef _WIN32
// Under Wine the host-call sweep runs; the libraries' own failures are covered natively.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PxiLibrarySweep);
#else
INSTANTIATE_TEST_SUITE_P(Samples, PxiLibrarySweep, ::testing::ValuesIn(SampleNames()),
                         [](const auto& info) { return ParamName(info.param); });
#endif

}  // namespace
}  // namespace kopxie_sweep
