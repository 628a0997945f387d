#pragma once
// A machine for the PXI stand-ins per test: natively a fresh system root (KOPXIE_SYSTEM_ROOT)
// that is removed afterwards, under Wine the prefix's C drive. The profile is written with
// UseProfile; the journal starts empty.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#ifndef _WIN32
#include <filesystem>
#include <unistd.h>
#endif

#include "kopxistack/testkit.h"
#include "support/win32.h"

class PxiStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    std::string pattern = (std::filesystem::temp_directory_path() / "kopxistack-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ + "/c");
    setenv("KOPXIE_SYSTEM_ROOT", root_.c_str(), 1);
#endif
    UseProfile("");
  }

  void TearDown() override {
    kopxistack::RemoveProfile();
#ifndef _WIN32
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
#endif
  }

  void UseProfile(const std::string& text) {
    ASSERT_TRUE(kopxistack::WriteProfile(text));
  }

  std::vector<std::string> Journal() const {
    return kopxistack::ReadJournal();
  }

 private:
  std::string root_;
};

template <class T>
T ProcAs(HMODULE module, const char* name) {
  return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The PCI topology of the description string
//   b0=(d1E=[f0={1A2B&3C4D:b1=(d0=[f0={5E6F&7A8B}])}]d1F=[f0={1A2B&3C40}f3={1A2B&3C43;1A2B&0001}])
constexpr const char kOneBridgeTopology[] =
    "[Pci]\n"
    "RootBus = 0\n"
    "[Pci Bus 0]\n"
    "1E.0 = 1A2B&3C4D bus 1\n"
    "1F.0 = 1A2B&3C40\n"
    "1F.3 = 1A2B&3C43;1A2B&0001\n"
    "[Pci Bus 1]\n"
    "0.0 = 5E6F&7A8B\n";
