/*
 * Runs one action of the module on a freshly built machine and judges what it left behind.
 * RunAction is the path through the code: a SweepMachine puts a sample's files and registry in
 * place and loads the module against a new host, an optional refresh prepares it, and the plan's
 * arm and disarm enclose the action. The database is then checked, the module closed and the
 * remaining host interfaces counted. ExpectSound holds the outcome against the codes from
 * AllowedResults, and SweepTally sums up the runs.
 */
#include "sweeps/sweep_machine.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/host_schema.h"
#include "kopxistack/testkit.h"
#include "sweeps/reference_check.h"
#include "zvshost/event.h"

namespace kopxie_sweep {
namespace {

constexpr GUID kComponent = {
    0x4E196DBB, 0x339B, 0x4057, {0x8F, 0xCB, 0xCB, 0xC6, 0xDA, 0x74, 0x99, 0x7D}};
// These codes serve as accepted failure answers in the action table below.
constexpr HRESULT kHrFailCode = static_cast<HRESULT>(0x80004005);
constexpr HRESULT kHrBadArgument = static_cast<HRESULT>(0x80070057);
// A typed handle that cannot be bound (its class, or its attribute's meta information, could not
// be had) is a schema mismatch, which the commands and notifications answer as it is.
constexpr HRESULT kHrMismatch = static_cast<HRESULT>(0x80040306);

// The carriage return is stripped too, because getline leaves it at the end of a CRLF line. Text
// of nothing but blanks gives an empty string.
std::string Trim(const std::string& text) {
  size_t b = text.find_first_not_of(" \t\r");
  if (b == std::string::npos)
    return std::string();
  size_t e = text.find_last_not_of(" \t\r");
  return text.substr(b, e - b + 1);
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower is undefined for a negative char, which a byte above 0x7F can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// c/Windows/pxisys.ini -> C:\Windows\pxisys.ini
std::string WindowsPath(const std::string& relative) {
  // The first character becomes the drive letter, so the path must not be empty; PutSample checks
  // the "c/" form before it calls this.
  std::string path(1, static_cast<char>(std::toupper(static_cast<unsigned char>(relative[0]))));
  path += ':';
  for (size_t i = 1; i < relative.size(); ++i)
    path += relative[i] == '/' ? '\\' : relative[i];
  return path;
}

// The quoted text at text[i] (a doubled quote is one quote); i is left after it.
bool ReadQuoted(const std::string& text, size_t& i, std::string* out) {
  // False means no opening quote, with i unmoved, or no closing one, with i at the end of the
  // text. Example: "a""b"=sz: gives a"b and leaves i at the equals sign.
  if (i >= text.size() || text[i] != '"')
    return false;
  out->clear();
  for (++i; i < text.size(); ++i) {
    if (text[i] != '"') {
      *out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '"') {
      *out += '"';
      // Steps over the second quote of the pair, which would otherwise be taken for the closing
      // one.
      ++i;
    } else {
      ++i;
      return true;
    }
  }
  return false;
}

// The sz values of a sample's registry.txt.
bool PutRegistry(kopxie_test::TestSystem& system, const std::string& text) {
  // The key of the last bracketed line holds for the value lines after it. A line that is not a
  // quoted name with a quoted sz value is skipped without counting as a failure; only a failed
  // write makes the result false.
  std::istringstream lines(text);
  std::string line, key;
  bool ok = true;
  while (std::getline(lines, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#')
      continue;
    if (line[0] == '[') {
      // The length leaves out both brackets: for "[ab]" the closing one is at 3, so two characters
      // are taken from position 1.
      key = line.substr(1, line.find(']') - 1);
      const std::string root = "HKEY_LOCAL_MACHINE\\";
      if (key.compare(0, root.size(), root) == 0)
        key = key.substr(root.size());
      continue;
    }
    size_t i = 0;
    std::string name, value;
    const std::string sz = "=sz:";
    // ReadQuoted has left i just past the name, so "=sz:" must follow at once; values of other
    // types drop out here.
    if (!ReadQuoted(line, i, &name) || line.compare(i, sz.size(), sz) != 0)
      continue;
    i += sz.size();
    if (!ReadQuoted(line, i, &value))
      continue;
    // The chassis description value lives in the 32-bit view on a 64-bit system.
    ok = system.SetRegistryString(key, name, value, REG_SZ,
                                  key.find("PXISA") != std::string::npos) &&
         ok;
  }
  return ok;
}

bool PutSample(kopxie_test::TestSystem& system, const std::string& sample,
               const std::string& profile) {
  // The slash keeps a sample from also matching one whose name merely begins with the same
  // letters.
  const std::string prefix = sample + "/";
  bool any = false;
  bool ok = true;
  for (const auto& [name, bytes] : SampleFiles()) {
    if (name.compare(0, prefix.size(), prefix) != 0)
      continue;
    any = true;
    const std::string relative = name.substr(prefix.size());
    if (relative == "registry.txt") {
      // The write stands to the left of && so that it is still carried out after an earlier file
      // has failed.
      ok = PutRegistry(system, bytes) && ok;
    } else if (relative.size() > 2 && relative[1] == '/') {
      // Only files below a one-letter drive folder go onto the machine; others in the sample's
      // folder are passed over.
      const std::string path = WindowsPath(relative);
      // A profile handed in replaces the sample's own hardware profile, so the edited text is in
      // place before the module is loaded. An empty one keeps the sample's bytes.
      const bool isProfile = SameName(path, kProfilePath);
      ok = system.PutFile(path, isProfile && !profile.empty() ? profile : bytes) && ok;
    }
  }
  // The journal is written by the stand-ins; it goes with the machine.
  system.RemoveAtEnd(kJournalPath);
  if (!any)
    ADD_FAILURE() << "no sample " << sample;
  return any && ok;
}

// A number of the profile ("0x..." or decimal), or 0.
uint64_t ProfileNumber(const std::string& profile, const std::string& section,
                       const std::string& key) {
  std::istringstream lines(profile);
  std::string line;
  bool inSection = false;
  while (std::getline(lines, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#')
      continue;
    if (line[0] == '[') {
      inSection = SameName(Trim(line.substr(1, line.find(']') - 1)), section);
      continue;
    }
    size_t eq = line.find('=');
    // Base 0 lets strtoull tell the notation by its prefix: "0x10" gives 16 and "10" gives 10. The
    // first match ends the search.
    if (inSection && eq != std::string::npos && SameName(Trim(line.substr(0, eq)), key))
      return std::strtoull(Trim(line.substr(eq + 1)).c_str(), nullptr, 0);
  }
  return 0;
}

// The event goes straight to the expert's handler, so the value returned is the handler's own
// answer. Without an object the payload carries the null identifier.
HRESULT Command(SweepMachine& machine, const std::string& provider, const std::string& command,
                const GUID& object = GUID{}) {
  auto event = zvshost::MakeEvent(1, 0, zvshost::CommandPayload(provider, object, command));
  return machine.expert()->HandleEvent(machine.configuration(), event.get());
}

HRESULT Timestamp(SweepMachine& machine, uint64_t a, uint64_t b) {
  auto event = zvshost::MakeEvent(
      1, 0, zvshost::TimestampPayload("PXI Provider 4.0", "RmUpdateTimestamp", a, b));
  return machine.expert()->HandleEvent(machine.configuration(), event.get());
}

// The value the reenumeration gives attribute 1 in the "RmUpdateTimestamp" action: one that no
// sample starts with.
constexpr uint64_t kReenumeratedAttribute1 = 0x00010000DEAD0001ull;

// faultCode says whether the code of an injected fault may come back as the answer; AllowedResults
// adds that code only then.
sAction CommandAction(const std::string& provider, const std::string& command,
                      std::set<HRESULT> failures, bool faultCode) {
  sAction action;
  action.name = command;
  action.afterRefresh = true;
  action.failureCodes = std::move(failures);
  action.mayReturnFaultCode = faultCode;
  // The strings are captured by value because the action outlives this call in the static list of
  // Actions. Only "Refresh Bridge" is given an object to act on.
  action.run = [provider, command](SweepMachine& m, const sTargets& t) {
    return Command(m, provider, command, command == "Refresh Bridge" ? t.bridge : GUID{});
  };
  return action;
}

// Names are more than labels: those starting with lower-case "refresh" get special treatment in
// AllowedResults and the memory sweep. "Refresh Bridge" and "RefreshStaticTriggerProperties"
// escape it by their capital letter. KOPXIE_SWEEP_ACTION also selects by the exact name.
std::vector<sAction> MakeActions() {
  std::vector<sAction> actions;
  // A refresh answers 0 whatever happens inside it.
  actions.push_back({"refresh", false, {}, false, nullptr, [](SweepMachine& m, const sTargets&) {
                       return m.expert()->Refresh(m.configuration(), 0);
                     }});
  // Unlike the first action, this one refreshes a host that the preparation has already filled.
  actions.push_back(
      {"refresh again", true, {}, false, nullptr, [](SweepMachine& m, const sTargets&) {
         return m.expert()->Refresh(m.configuration(), 0);
       }});
  // The identification pushes answer the rebuild's code: the failed host call's code, or
  // 0x80004005 (file, re-initialization).
  actions.push_back(CommandAction("PXI Provider 2.4", "TranslateZvsToPxiIdent",
                                  {kHrFailCode, kHrMismatch}, true));
  actions.push_back(
      CommandAction("PXI Provider 2.0", "BlastPxiIdent", {kHrFailCode, kHrMismatch}, true));
  // The trigger commands answer the last reload's result, which the preparation set.
  actions.push_back(CommandAction("PXI Provider 1.4", "RefreshStaticTriggerProperties", {}, false));
  actions.push_back(
      CommandAction("PXI Provider 1.3", "UpdatePxiSystemInformation", {kHrFailCode}, false));
  actions.push_back(
      CommandAction("PXI Provider 1.3", "CreateStaticTriggerReservations", {}, false));
  actions.push_back(CommandAction("PXI Provider 1.3", "SendStaticTriggerRoutesFromZVS", {}, false));
  // A failed host call ends the command with r as it stood (0).
  actions.push_back(CommandAction("PXI Provider", "Refresh Bridge", {}, false));
  // The system was re-enumerated with a new attribute 1: the timestamp check refreshes.
  {
    sAction action;
    action.name = "RmUpdateTimestamp";
    action.afterRefresh = true;
    action.failureCodes = {kHrFailCode, kHrBadArgument};
    action.mayReturnFaultCode = false;
    // RunAction applies this edit before it builds the machine. The value goes into the
    // "Reenumerated" section, so "Component 0", from which FindTargets reads, keeps its old
    // attributes.
    action.profileEdit = [](const std::string& profile) {
      char value[32];
      std::snprintf(value, sizeof value, "0x%llX",
                    static_cast<unsigned long long>(kReenumeratedAttribute1));
      return WithProfileKey(profile, "Reenumerated", "Component 0/1", value);
    };
    // Only the first number differs from the profile's "Component 0"; the second is passed
    // unchanged.
    action.run = [](SweepMachine& m, const sTargets& t) {
      return Timestamp(m, kReenumeratedAttribute1, t.attribute2);
    };
    actions.push_back(std::move(action));
  }
  // The timestamp of the system as it is: nothing to do.
  actions.push_back({"RmUpdateTimestamp unchanged",
                     true,
                     {kHrFailCode, kHrBadArgument},
                     false,
                     nullptr,
                     [](SweepMachine& m, const sTargets& t) {
                       return Timestamp(m, t.attribute1, t.attribute2);
                     }});
  // One chassis changed on its own: its contents go, the answer is 0 (or the mismatch of a
  // chassis that cannot be bound).
  actions.push_back({"ObjectChanged chassis",
                     true,
                     {kHrMismatch},
                     false,
                     nullptr,
                     [](SweepMachine& m, const sTargets& t) {
                       // The pointer lets go of the chassis when the lambda returns, so the test
                       // itself holds nothing when Close counts the interfaces.
                       tComPtr<IzvsObject> chassis = m.host().Object(t.chassis);
                       return m.expert()->ObjectChanged(chassis.get(), 0);
                     }});
  // The user edited a chassis's identity: the chassis loses its contents, pxiident.ini is
  // rebuilt, the PXI system re-initialized and the chassis synchronized again.
  actions.push_back(
      {"ObjectsChanged chassis identity",
       true,
       {kHrFailCode, kHrMismatch},
       true,
       nullptr,
       [](SweepMachine& m, const sTargets& t) {
         tComPtr<IzvsObject> chassis = m.host().Object(t.chassis);
         zvshost::ChangeList changes;
         // Three attributes of the same chassis are marked as changed, while the object list below
         // names the chassis once.
         changes.Add(chassis.get(), {kAttrChassisModel, kAttrChassisVendor, kAttrChassisNumber});
         IzvsObject* objects[] = {chassis.get()};
         return m.expert()->ObjectsChanged(0, 0, 1, objects, changes.size(), changes.records());
       }});
  // The user edited a trigger reservation: pxiident.ini is rebuilt and the triggers reloaded.
  actions.push_back({"ObjectsChanged trigger reservation",
                     true,
                     {kHrFailCode, kHrMismatch},
                     true,
                     nullptr,
                     [](SweepMachine& m, const sTargets& t) {
                       tComPtr<IzvsObject> bus = m.host().Object(t.triggerBus);
                       zvshost::ChangeList changes;
                       changes.Add(bus.get(), {kAttrTriggerBusReservations});
                       // No objects are listed here, hence the 0 and the null pointer; the change
                       // record alone names the bus.
                       return m.expert()->ObjectsChanged(0, 0, 0, nullptr, changes.size(),
                                                         changes.records());
                     }});
  return actions;
}

// Takes the first fitting object of each class in database order. A class that is not found leaves
// its target at the default, as can happen when the action has no refresh before it.
sTargets FindTargets(SweepMachine& machine, const std::string& profile) {
  sTargets targets;
  const zvshost::Database& db = machine.host().database();
  bool bridge = false, chassis = false, bus = false;
  for (const zvshost::Object* object : db.Objects()) {
    if (!bridge && SameGuid(object->classId, kClassBridge)) {
      targets.bridge = object->id;
      bridge = true;
    } else if (!chassis && SameGuid(object->classId, kClassChassis)) {
      zvshost::Value number;
      // A chassis whose number cannot be read or is 0xFFFFFFFF is passed over, and a later one can
      // still be chosen.
      if (db.Get(object->id, kAttrChassisNumber, &number).ok() && number.u32 != 0xFFFFFFFFu) {
        targets.chassis = object->id;
        chassis = true;
      }
    } else if (!bus && SameGuid(object->classId, kClassTriggerBus)) {
      targets.triggerBus = object->id;
      bus = true;
    }
  }
  // These come from the profile text the machine was built with, not from the host's database; a
  // missing entry gives 0.
  targets.attribute1 = ProfileNumber(profile, "Component 0", "1");
  targets.attribute2 = ProfileNumber(profile, "Component 0", "2");
  return targets;
}

}  // namespace

// A sample is known by its hardware profile: "mixed/c/ko-rt/pxistack/hardware.ini" yields "mixed".
// Folders without that file are not listed.
std::vector<std::string> SampleNames() {
  std::vector<std::string> names;
  const std::string tail = "/c/ko-rt/pxistack/hardware.ini";
  for (const auto& [name, bytes] : SampleFiles()) {
    if (name.size() > tail.size() &&
        name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
      names.push_back(name.substr(0, name.size() - tail.size()));
  }
  return names;
}

// An unknown sample gives an empty text, not a failure; PutSample is what reports it.
std::string SampleProfile(const std::string& sample) {
  auto it = SampleFiles().find(sample + "/c/ko-rt/pxistack/hardware.ini");
  return it == SampleFiles().end() ? std::string() : it->second;
}

// Any step that fails returns early with ok_ still false, so callers must ask ok() before using
// the expert.
SweepMachine::SweepMachine(const std::string& sample, const std::string& profile)
    : host_(std::make_unique<zvshost::Host>()) {
  if (!PutSample(system_, sample, profile))
    return;
  // Counted before the module is loaded, so that Close can tell the host's own interfaces from
  // those left by the module.
  hostOwnInterfaces_ = host_->LiveInterfaces();
  const std::string module = zvshost::PathBesideExecutable("koPXIe.zve");
#ifdef _WIN32
  // Under Wine the module and the libraries it loads stay loaded from the first run on: a
  // process that loads and frees them some hundreds of times ends in an abort. Each run still
  // has a fresh host and expert.
  static const bool kept = LoadLibraryA(module.c_str()) && LoadLibraryA("kopxicfgapi.dll") &&
                           LoadLibraryA("kopxirmu.dll");
  (void)kept;
#endif
  if (!loader_.Open(module)) {
    ADD_FAILURE() << loader_.error();
    return;
  }
  // The expert must exist before it can be given its configuration; the || skips the second call
  // when the first one fails.
  if (loader_.CreateExpert(kComponent) != 0 || loader_.SetConfiguration(configuration()) != 0) {
    ADD_FAILURE() << "no expert";
    return;
  }
  ok_ = true;
}

SweepMachine::~SweepMachine() {
  // RunAction has usually closed the machine by now, so loader_.Close must bear a second call.
  Close();
}

bool SweepMachine::SetProfile(const std::string& text) {
  if (!system_.PutFile(kProfilePath, text))
    return false;
  // From here on the journal holds only calls made under the new profile. If the write failed, the
  // journal is left as it was.
  kopxistack::ClearJournal();
  return true;
}

uint32_t SweepMachine::Close() {
  // The module has to be closed first, since the interfaces it still holds until then are no leak.
  // With 2 of the host's own and 5 live afterwards, the result is 3; the comparison keeps the
  // unsigned subtraction from wrapping.
  loader_.Close();
  const uint32_t live = host_->LiveInterfaces();
  return live > hostOwnInterfaces_ ? live - hostOwnInterfaces_ : 0;
}

const std::vector<sAction>& Actions() {
  static const std::vector<sAction> actions = MakeActions();
  return actions;
}

std::vector<sAction> SelectedActions() {
  // Unset or empty selects all actions. A name that matches none gives an empty list, and the
  // sweeps then have nothing to run.
  const char* only = std::getenv("KOPXIE_SWEEP_ACTION");
  std::vector<sAction> selected;
  for (const sAction& action : Actions()) {
    if (!only || !*only || action.name == only)
      selected.push_back(action);
  }
  return selected;
}

// Until prepared is set, an early return skips all of the plan's callbacks, and ExpectSound
// reports the run as not prepared.
sOutcome RunAction(const std::string& sample, const sAction& action, const sFaultPlan& plan) {
  sOutcome outcome;
  // The plan's profile takes precedence over the sample's, and the action's own edit is applied on
  // top of either.
  std::string profile = plan.profile.empty() ? SampleProfile(sample) : plan.profile;
  if (action.profileEdit)
    profile = action.profileEdit(profile);
  SweepMachine machine(sample, profile);
  if (!machine.ok())
    return outcome;
  // This refresh runs before arm, so that a fault cannot strike the preparation and call numbers
  // start with the action.
  if (action.afterRefresh && machine.expert()->Refresh(machine.configuration(), 0) != 0)
    return outcome;
  const sTargets targets = FindTargets(machine, profile);
  outcome.prepared = true;
  kopxistack::ClearJournal();
  if (plan.arm)
    plan.arm(machine);
  // Exceptions are caught here so that disarm and the checks still run and the sweep can go on to
  // its next point.
  try {
    outcome.result = action.run(machine, targets);
  } catch (const std::exception& e) {
    outcome.exception = std::string("std::exception: ") + e.what();
  } catch (...) {
    outcome.exception = "an exception that is not a std::exception";
  }
  // Disarming comes before the journal and the database are read, so that these reads are neither
  // failed nor counted.
  if (plan.disarm)
    plan.disarm(machine);
  if (plan.keepJournal) {
    for (const std::string& line : kopxistack::ReadJournal())
      outcome.journal += line + "\n";
  }
  // Checked while the module is still loaded, so this is the state the action left and not one
  // that closing may have changed.
  outcome.dangling = DanglingReferences(machine.host().database());
  outcome.leakedInterfaces = machine.Close();
  // The memory sweep counts unreturned blocks here, which makes sense only after the module has
  // been closed.
  if (plan.afterClose)
    plan.afterClose();
  return outcome;
}

std::set<HRESULT> AllowedResults(const sAction& action, HRESULT unfaulted,
                                 const HRESULT* faultCode) {
  // A refresh answers 0, whatever happened inside it, even unfaulted.
  if (action.name.compare(0, 7, "refresh") == 0)
    return {0};
  // Example: an unfaulted 0, the failure code 0x80004005 and an injected 0x80040F01 give three
  // allowed answers if the action may pass the fault on, otherwise two. A null faultCode adds
  // nothing.
  std::set<HRESULT> allowed = action.failureCodes;
  allowed.insert(unfaulted);
  if (faultCode && action.mayReturnFaultCode)
    allowed.insert(*faultCode);
  return allowed;
}

// GoogleTest accepts only letters, digits and underscores here, so "a-b" becomes "a_b". Names must
// stay distinct after that, or the suite cannot be registered.
std::string ParamName(const std::string& sample) {
  std::string name = sample;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)))
      c = '_';
  }
  return name;
}

bool ExpectSound(const sOutcome& outcome, const std::set<HRESULT>& allowed,
                 const std::string& what) {
  // Without preparation the other fields say nothing about the module, so they are not checked.
  if (!outcome.prepared) {
    ADD_FAILURE() << what << ": the machine could not be prepared";
    return false;
  }
  // Worked out apart from the EXPECT macros, which record a failure but return no verdict. The
  // sweeps count the false answers and stop at kMaxUnsoundRuns.
  const bool sound = outcome.exception.empty() && allowed.count(outcome.result) != 0 &&
                     outcome.dangling.empty() && outcome.leakedInterfaces == 0;
  EXPECT_EQ(outcome.exception, "") << what;
  // After an exception the result was never assigned by the action, so judging it would only add a
  // misleading message.
  if (outcome.exception.empty()) {
    EXPECT_TRUE(allowed.count(outcome.result) != 0)
        << what << ": result " << HexCode(outcome.result) << " is not one the operation gives";
  }
  EXPECT_TRUE(outcome.dangling.empty())
      << what << ": " << outcome.dangling.size() << " references to removed objects, first "
      << (outcome.dangling.empty() ? std::string() : outcome.dangling.front());
  EXPECT_EQ(outcome.leakedInterfaces, 0u) << what << ": host interfaces left behind";
  return sound;
}

// A positive number in the environment overrides the default; 0 or text that is no number does
// not. The result is kept from being 0 by default, since SampledNumbers would then never advance.
uint32_t Stride(uint32_t defaultStride) {
  if (const char* text = std::getenv("KOPXIE_SWEEP_STRIDE")) {
    unsigned long value = std::strtoul(text, nullptr, 10);
    if (value > 0)
      return static_cast<uint32_t>(value);
  }
  return defaultStride == 0 ? 1 : defaultStride;
}

// Numbers count from 1, so callers index with i - 1. The last point is always included: 10 points
// at stride 4 give 1, 5, 9 and 10.
std::vector<uint32_t> SampledNumbers(uint32_t count, uint32_t defaultStride) {
  const uint32_t stride = Stride(defaultStride);
  std::vector<uint32_t> numbers;
  for (uint32_t n = 1; n <= count; n += stride)
    numbers.push_back(n);
  // Testing count first keeps back() from being called on an empty list.
  if (count > 0 && numbers.back() != count)
    numbers.push_back(count);
  return numbers;
}

std::string HexCode(HRESULT code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

// A run counts even if its fault was never reached, so the gap between runs and injected faults
// shows how many points were missed.
void SweepTally::Add(const sOutcome& outcome, bool injected) {
  ++runs_;
  if (injected)
    ++injected_;
  ++results_[outcome.result];
}

void SweepTally::Report() const {
  std::string results;
  for (const auto& [code, count] : results_) {
    if (!results.empty())
      results += ' ';
    // Each code is followed by its number of runs, as in "0x00000000x12 0x80004005x3".
    results += HexCode(code) + "x" + std::to_string(count);
  }
  std::printf(
      "[ sweep    ] %s %s \"%s\": %llu points, %llu runs, %llu faults injected; results %s\n",
      sweep_.c_str(), sample_.c_str(), action_.c_str(), static_cast<unsigned long long>(points_),
      static_cast<unsigned long long>(runs_), static_cast<unsigned long long>(injected_),
      results.c_str());
  // Flushed at once so that the line is not lost in the buffer if a later run brings the process
  // down.
  std::fflush(stdout);
  // The file is opened for appending, so that the lines of successive sweeps collect in it, one
  // per tally with tabs between the fields.
  if (const char* path = std::getenv("KOPXIE_SWEEP_REPORT")) {
    std::ofstream(path, std::ios::app)
        << sweep_ << '\t' << sample_ << '\t' << action_ << '\t' << points_ << '\t' << runs_ << '\t'
        << injected_ << '\t' << results << '\n';
  }
}

// Returns an edited copy in which the key has the given value: an existing entry is replaced, a
// missing one added to its section, and a missing section appended at the end.
std::string WithProfileKey(const std::string& profile, const std::string& section,
                           const std::string& key, const std::string& value) {
  std::vector<std::string> lines;
  {
    std::istringstream in(profile);
    std::string line;
    while (std::getline(in, line))
      lines.push_back(line);
  }
  const std::string entry = key + " = " + value;
  // The first section of that name is the one the stand-ins read.
  size_t begin = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string t = Trim(lines[i]);
    if (!t.empty() && t[0] == '[' && SameName(Trim(t.substr(1, t.find(']') - 1)), section)) {
      begin = i;
      break;
    }
  }
  if (begin == lines.size()) {
    lines.push_back("[" + section + "]");
    lines.push_back(entry);
  } else {
    size_t last = begin;  // the section's last line that is not blank
    size_t i = begin + 1;
    bool replaced = false;
    for (; i < lines.size(); ++i) {
      std::string t = Trim(lines[i]);
      if (!t.empty() && t[0] == '[')
        break;
      // Skipping comments keeps a commented-out key from being taken for the entry.
      if (t.empty() || t[0] == ';' || t[0] == '#')
        continue;
      // A new entry goes right after this line, ahead of blank lines and comments that end the
      // section. In a section with no entries it follows the header.
      last = i;
      size_t eq = t.find('=');
      if (eq != std::string::npos && SameName(Trim(t.substr(0, eq)), key)) {
        // The loop goes on after a match, so a key that is repeated in the section gets the new
        // value in each place.
        lines[i] = entry;
        replaced = true;
      }
    }
    if (!replaced)
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last + 1), entry);
  }
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

}  // namespace kopxie_sweep
