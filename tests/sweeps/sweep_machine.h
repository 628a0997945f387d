#pragma once
// The machinery of the fault sweeps: a bundled sample on a fresh machine with a fresh host and
// the built koPXIe.zve loaded for one run, the actions that a run performs through the expert's
// slots, and the checks that every run must pass whatever failed underneath:
// - no C++ exception leaves the module (the slots answer with result codes);
// - the result is one that the operation can give (a refresh always 0);
// - every reference in the database names an object that still exists;
// - the module holds no host interface once its expert is released and the module unloaded.
//
// A sweep prepares the machine (for most actions one unfaulted refresh), arms its fault, runs
// the action, disarms, and checks. Each run loads the module anew, so that no module-wide state
// (the configuration API wrapper, cached registry values) carries one run's fault into the next.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/test_system.h"
#include "zvshost/host.h"
#include "zvshost/loader.h"

namespace kopxie_sweep {

// Every file under samples/, by its path relative to that folder ('/' separated).
const std::map<std::string, std::string>& SampleFiles();
// The sample folders that hold a hardware profile, in name order.
std::vector<std::string> SampleNames();
// The sample's hardware profile.
std::string SampleProfile(const std::string& sample);

inline constexpr char kProfilePath[] = "C:\\ko-rt\\pxistack\\hardware.ini";
inline constexpr char kJournalPath[] = "C:\\ko-rt\\pxistack\\journal.txt";

// One machine for one run.
class SweepMachine {
 public:
  // The sample on a fresh system (its hardware profile replaced by `profile` when that is not
  // empty), a fresh host with an empty database, the module loaded, one expert on the host's
  // configuration.
  explicit SweepMachine(const std::string& sample, const std::string& profile = std::string());
  ~SweepMachine();
  SweepMachine(const SweepMachine&) = delete;
  SweepMachine& operator=(const SweepMachine&) = delete;

  bool ok() const { return ok_; }
  zvshost::Host& host() { return *host_; }
  IzvsConfiguration* configuration() { return host_->configuration(); }
  IzvsResourceExpert4* expert() const { return loader_.expert(); }
  kopxie_test::TestSystem& system() { return system_; }

  // Replaces the hardware profile (the journal starts afresh).
  bool SetProfile(const std::string& text);

  // Releases the expert and unloads the module. Returns the host interfaces still alive beyond
  // those the host holds itself: references the module kept or lost.
  uint32_t Close();

 private:
  kopxie_test::TestSystem system_;
  std::unique_ptr<zvshost::Host> host_;
  zvshost::ModuleLoader loader_;
  uint32_t hostOwnInterfaces_ = 0;
  bool ok_ = false;
};

// Objects of the prepared database that actions aim at (null identifiers when there is none).
struct sTargets {
  GUID bridge{};            // the first PCI bridge object ("Refresh Bridge")
  GUID chassis{};           // the first chassis with a number (a user's edit of it)
  GUID triggerBus{};        // the first trigger bus (a reservation edit)
  uint64_t attribute1 = 0;  // the configuration API's attributes of component 0 as the profile
  uint64_t attribute2 = 0;  // gives them ("RmUpdateTimestamp")
};

// What a run does through the expert, after its preparation.
struct sAction {
  std::string name;
  bool afterRefresh;  // prepared by one unfaulted refresh
  // The codes the operation may answer besides its unfaulted one, whatever failed underneath.
  std::set<HRESULT> failureCodes;
  // A failed host call's own code may be the answer.
  bool mayReturnFaultCode;
  // Changes the hardware profile of the whole run (null: the profile as it is).
  std::function<std::string(const std::string&)> profileEdit;
  std::function<HRESULT(SweepMachine&, const sTargets&)> run;
};

// The actions of every sweep: the first refresh, a second refresh, each provider command, and
// change notifications (a chassis edited by the user, a trigger reservation edited).
const std::vector<sAction>& Actions();
// The actions a sweep runs: every one, or with KOPXIE_SWEEP_ACTION set only the one of that name
// (scripts/sweep.sh runs the actions in parallel that way).
std::vector<sAction> SelectedActions();

// What one run saw.
struct sOutcome {
  bool prepared = false;  // the machine was set up and its preparation ran
  HRESULT result = 0;
  std::string exception;              // what crossed the boundary; empty when nothing did
  std::vector<std::string> dangling;  // references naming removed objects
  uint32_t leakedInterfaces = 0;
  std::string journal;  // the PXI libraries' journal of the action (when kept)
};

// The fault of one run.
struct sFaultPlan {
  std::string profile;  // the machine's hardware profile; empty: the sample's
  // Called after the preparation, right before the action, and right after it.
  std::function<void(SweepMachine&)> arm;
  std::function<void(SweepMachine&)> disarm;
  // Called after the module was unloaded (the allocation hook checks for lost blocks here).
  std::function<void()> afterClose;
  bool keepJournal = false;
};

// One run of `action` on a fresh machine with `sample`.
sOutcome RunAction(const std::string& sample, const sAction& action, const sFaultPlan& plan);

// Adds a failure for every check that the outcome breaks; `allowed` are the results the run may
// give. `what` names the run in the messages.
// True when the outcome is sound.
bool ExpectSound(const sOutcome& outcome, const std::set<HRESULT>& allowed,
                 const std::string& what);

// The results a faulted run of `action` may give, its unfaulted one being `unfaulted`; with
// `faultCode` as a host call's failure code when the action may answer that.
std::set<HRESULT> AllowedResults(const sAction& action, HRESULT unfaulted,
                                 const HRESULT* faultCode);

// Runs a sweep over one action stops after this many unsound runs: the rest would repeat them.
inline constexpr int kMaxUnsoundRuns = 3;

// The name of a sample as a test's parameter name ("pxie-embedded" -> "pxie_embedded").
std::string ParamName(const std::string& sample);

// The fault numbers 1..count that a sweep runs: every one with stride 1, else 1, 1 + stride, ...
// and always the last. The stride is KOPXIE_SWEEP_STRIDE when set (scripts/sweep.sh sets 1),
// else `defaultStride`.
std::vector<uint32_t> SampledNumbers(uint32_t count, uint32_t defaultStride);
uint32_t Stride(uint32_t defaultStride);

// Tally of one sweep over one action: printed, and appended to the file KOPXIE_SWEEP_REPORT
// names (tab-separated: sweep, sample, action, points, runs, injected, results).
class SweepTally {
 public:
  SweepTally(std::string sweep, std::string sample, std::string action)
      : sweep_(std::move(sweep)), sample_(std::move(sample)), action_(std::move(action)) {}
  void SetPoints(uint64_t points) { points_ = points; }
  void Add(const sOutcome& outcome, bool injected);
  uint64_t runs() const { return runs_; }
  uint64_t injected() const { return injected_; }
  // Prints and records the tally.
  void Report() const;

 private:
  std::string sweep_, sample_, action_;
  uint64_t points_ = 0, runs_ = 0, injected_ = 0;
  std::map<HRESULT, uint64_t> results_;
};

std::string HexCode(HRESULT code);

// The profile text with `key = value` set in `section` (added at the end when missing); names
// compare without regard to case, as the stand-ins read them.
std::string WithProfileKey(const std::string& profile, const std::string& section,
                           const std::string& key, const std::string& value);

}  // namespace kopxie_sweep
