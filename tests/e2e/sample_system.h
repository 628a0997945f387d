#pragma once
// The end-to-end machine: a bundled sample system (samples/<name>) put onto a TestSystem, the
// reference host, and the built koPXIe.zve loaded through the host's loader with one expert on
// the host's configuration.
//
// Expected files (tests/e2e/expected/) are compared whole. With KOPXIE_E2E_ACTUAL set to a
// folder of the build machine, every compared text is also written there under its expected
// name, for review.
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kopxistack/testkit.h"
#include "support/test_system.h"
#include "zvshost/event.h"
#include "zvshost/host.h"
#include "zvshost/loader.h"

std::map<std::string, std::string> SampleFiles();
std::map<std::string, std::string> ExpectedFiles();

namespace kopxie_e2e {

inline constexpr GUID kComponent = {
    0x4E196DBB, 0x339B, 0x4057, {0x8F, 0xCB, 0xCB, 0xC6, 0xDA, 0x74, 0x99, 0x7D}};

inline constexpr char kPxiIdentPath[] = "C:\\Program Files\\Orvane\\PXI\\pxiident.ini";
inline constexpr char kProfilePath[] = "C:\\ko-rt\\pxistack\\hardware.ini";

// Puts every file of the sample at its Windows path (c/... is C:\...) and sets the registry
// values of its registry.txt. False (with a failure added) when the sample is unknown.
bool PutSample(kopxie_test::TestSystem& system, const std::string& sample);

// The sample's file (relative to its folder, '/' separated), or the empty text.
std::string SampleFile(const std::string& sample, const std::string& relative);

// Compares actual with the expected file `name` (a failure names the first differing line).
void ExpectMatchesFile(const std::string& name, const std::string& actual);

// Every line of the journal whose function is one of `functions`.
std::vector<std::string> JournalOf(std::initializer_list<const char*> functions);

// One machine with one sample, one host and one expert of the loaded module.
class SampleMachine {
 public:
  // Loads the module and puts the sample; an empty name puts nothing.
  explicit SampleMachine(const std::string& sample);
  ~SampleMachine();

  bool ok() const { return ok_; }
  IzvsResourceExpert4* expert() const { return loader_.expert(); }
  zvshost::Host& host() { return *host_; }
  IzvsConfiguration* configuration() { return host_->configuration(); }
  kopxie_test::TestSystem& system() { return system_; }

  // Refresh(configuration, 0).
  HRESULT Refresh();
  // HandleEvent of an event of kind 1 with the command payload.
  HRESULT Command(const std::string& provider, const std::string& command,
                  const GUID& object = GUID{});
  // The whole database as the host dumps it.
  std::string Dump() const;
  // pxiident.ini, or "<missing>".
  std::string PxiIdent() const;
  // Replaces the hardware profile (and clears the journal); SampleProfile is the sample's own.
  bool SetProfile(const std::string& text);
  std::string SampleProfile() const;

  // A fresh expert (the old one released) on the same host.
  void RecreateExpert();
  // The expert released, a fresh host with an empty database, and a fresh expert on it.
  void ResetHost();
  // Releases the expert (the module stays loaded).
  void ReleaseExpert() { loader_.ReleaseExpert(); }
  // Sets a string or 32-bit attribute of a database object, as a user edit through the host.
  void SetText(IzvsObject* object, uint32_t attr, const std::string& text);
  void SetU32(IzvsObject* object, uint32_t attr, uint32_t value);
  uint32_t GetU32(IzvsObject* object, uint32_t attr);
  // The first object of the class whose string attribute `attr` is `text`, or none.
  tComPtr<IzvsObject> FindObject(const GUID& classId, uint32_t attr, const std::string& text);

 private:
  std::string sample_;
  kopxie_test::TestSystem system_;
  std::unique_ptr<zvshost::Host> host_;
  zvshost::ModuleLoader loader_;
  bool ok_ = false;
};

}  // namespace kopxie_e2e
