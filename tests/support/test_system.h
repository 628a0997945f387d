#pragma once
// A clean machine for each test, on both targets.
//
// Natively the machine is a fresh system root (a temporary folder named by
// KOPXIE_SYSTEM_ROOT, with C:\Windows in it), removed with everything in it at the end; the
// fault injector is cleared at both ends. Under Wine it is the prefix itself: its C drive and
// its registry. What a TestSystem placed there is taken away at the end: the files it put,
// the folders it created (with whatever ended up inside them), the registry values it set
// (earlier values come back) and the keys it created.
//
// Paths are Windows paths ("C:\Windows\pxisys.ini"); texts are 8-bit in the system code
// page. Every operation goes through the Win32 functions, so natively it is counted by the
// fault injector's call counters; arm faults after setting the machine up.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "support/win32.h"

namespace kopxie_test {

class TestSystem {
 public:
  TestSystem();
  ~TestSystem();
  TestSystem(const TestSystem&) = delete;
  TestSystem& operator=(const TestSystem&) = delete;

  // Writes the file whole, creating the folders on the way. False (with a gtest failure
  // added) when it could not.
  bool PutFile(const std::string& windows_path, const std::string& bytes);
  // The file's bytes, or nothing when it cannot be read.
  std::optional<std::string> ReadFile(const std::string& windows_path) const;
  bool Exists(const std::string& windows_path) const;
  // Deletes a file (clearing its read-only attribute first); true when it is gone.
  bool RemoveFile(const std::string& windows_path);
  // Creates the folder and every folder above it; removed at the end if it was new.
  bool MakeDirectory(const std::string& windows_path);
  // Sets or clears the file's read-only attribute.
  bool SetReadOnly(const std::string& windows_path, bool read_only);
  // Removes the file at the end (for files that the code under test creates).
  void RemoveAtEnd(const std::string& windows_path);

  // Registry values under HKEY_LOCAL_MACHINE. `key` is a path below it ("SOFTWARE\..."),
  // created when missing. For REG_MULTI_SZ, `value` holds the strings separated by '\0'
  // (the final double terminator is added). `view32` opens the keys with KEY_WOW64_32KEY.
  bool SetRegistryString(const std::string& key, const std::string& name, const std::string& value,
                         DWORD type = REG_SZ, bool view32 = false);
  bool SetRegistryDword(const std::string& key, const std::string& name, DWORD value,
                        bool view32 = false);
  // Any type, the bytes as given.
  bool SetRegistryValue(const std::string& key, const std::string& name, DWORD type,
                        const std::string& bytes, bool view32 = false);
  // True when the value is gone (also when it never existed).
  bool DeleteRegistryValue(const std::string& key, const std::string& name, bool view32 = false);

  // Natively the host folder of the system root; empty under Wine.
  const std::string& root() const { return root_; }

 private:
  struct Placed;
  bool RememberValue(const std::string& key, const std::string& name, bool view32);

  std::string root_;
  std::string previous_root_;
  bool had_previous_root_ = false;
  std::unique_ptr<Placed> placed_;
};

// The platform layer's fault injector, where there is one (natively; not on Windows).
bool FaultsAvailable();
// Makes call `call` (1 = the next) of `function` fail with `error`, or every call from that
// one when `every_call_from_then`. False where faults are not available or the name is
// unknown.
bool ArmFault(const char* function, uint32_t call, DWORD error, bool every_call_from_then = false);
// Disarms `function`, keeping the counters.
void DisarmFault(const char* function);
// Disarms everything and resets the counters.
void ClearFaults();
// Calls of `function` since the last ClearFaults (0 where not available).
uint32_t FaultCalls(const char* function);
// Calls of `function` that an armed fault made fail.
uint32_t FaultFailures(const char* function);
// The access mask of the last RegOpenKeyExA (0 where not available): the registry view that a
// caller asked for.
uint32_t LastRegistryOpenAccess();

}  // namespace kopxie_test

// Skips the current test where the platform has no fault injector.
#define KOPXIE_REQUIRE_FAULTS()                                                              \
  do {                                                                                       \
    if (!::kopxie_test::FaultsAvailable())                                                   \
      GTEST_SKIP() << "no fault injector on this platform: reached through real conditions"; \
  } while (0)
