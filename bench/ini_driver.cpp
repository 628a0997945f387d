// kopxie_ini_driver: one INI operation on one file, timed in a loop, for profiles (perf record,
// strace, callgrind) and for comparisons of two builds, where the benchmark's interleaved table
// is too coarse. Run it pinned to one core and take the least of a few alternating runs.
//
//   kopxie_ini_driver load   FILE N   N loads into a new object each (IniCreate, IniLoad,
//                                     IniDestroy), as the benchmark's load
//   kopxie_ini_driver lookup FILE N   every key of the file in a random order, repeated to at
//                                     least 1,000,000 lookups, N times; reads each value's
//                                     first byte
//   kopxie_ini_driver exists FILE N   the same, reading nothing of the value
//   kopxie_ini_driver names  FILE N   only what a lookup does with its two names before any
//                                     search: measure, trim and hash them
//   kopxie_ini_driver map    FILE N   the same keys in a std::unordered_map from
//                                     "section=key" (joined beforehand, exact) to the value
//   kopxie_ini_driver save   FILE N OUT   N saves of the loaded file to OUT
// Prints the time per operation.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "files/ini_file.h"
#include "files/ini_text.h"

namespace {

using Clock = std::chrono::steady_clock;
using Names = std::vector<std::pair<std::string, std::string>>;

constexpr size_t kLeastLookups = 1000000;

int Usage() {
  std::fprintf(stderr,
               "usage: kopxie_ini_driver load|lookup|exists|names|map FILE N\n"
               "       kopxie_ini_driver save FILE N OUT\n");
  return 2;
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

IniFile* Loaded(const char* path) {
  IniFile* ini = IniCreate();
  if (ini == nullptr || IniLoad(ini, path) != 0) {
    std::fprintf(stderr, "kopxie_ini_driver: cannot load %s\n", path);
    std::exit(1);
  }
  return ini;
}

// Every (section, key) of the object in a random order (fixed seed), repeated to at least
// kLeastLookups.
Names Lookups(IniFile* ini) {
  Names keys;
  for (uint32_t s = 1; s <= IniSectionCount(ini); ++s) {
    const char* name = nullptr;
    IniSectionName(ini, s, &name);
    const IniSection* section = IniFindSection(ini, name);
    for (uint32_t k = 1; k <= IniKeyCount(section); ++k) {
      keys.emplace_back(name, IniEntryKey(IniKeyAt(section, k)));
    }
  }
  std::mt19937 random(1);
  std::shuffle(keys.begin(), keys.end(), random);
  Names all;
  while (!keys.empty() && all.size() < kLeastLookups) {
    all.insert(all.end(), keys.begin(), keys.end());
  }
  return all;
}

void Report(const char* what, double seconds, size_t operations, const char* unit) {
  const double each = seconds / static_cast<double>(operations);
  if (std::strcmp(unit, "ns") == 0) {
    std::printf("%s %.2f ns\n", what, each * 1e9);
  } else {
    std::printf("%s %.2f us\n", what, each * 1e6);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    return Usage();
  }
  const std::string mode = argv[1];
  const char* path = argv[2];
  const long n = std::atol(argv[3]);
  if (n <= 0) {
    return Usage();
  }
  volatile char sink = 0;
  if (mode == "load") {
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < n; ++i) {
      IniDestroy(Loaded(path));
    }
    Report("load", Seconds(start), static_cast<size_t>(n), "us");
  } else if (mode == "lookup" || mode == "exists") {
    IniFile* ini = Loaded(path);
    const Names all = Lookups(ini);
    const bool read = mode == "lookup";
    size_t found = 0;
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < n; ++i) {
      for (const auto& [section, key] : all) {
        const char* value = nullptr;
        if (IniGetValue(ini, section.c_str(), key.c_str(), &value) == 1) {
          ++found;
          if (read) {
            sink = value[0];
          }
        }
      }
    }
    Report(mode.c_str(), Seconds(start), static_cast<size_t>(n) * all.size(), "ns");
    IniDestroy(ini);
    if (found != static_cast<size_t>(n) * all.size()) {
      std::fprintf(stderr, "kopxie_ini_driver: %zu keys not found\n", all.size() * n - found);
      return 1;
    }
  } else if (mode == "names") {
    IniFile* ini = Loaded(path);
    const Names all = Lookups(ini);
    uint32_t mixed = 0;
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < n; ++i) {
      for (const auto& [section, key] : all) {
        const char* s = section.c_str();
        const char* k = key.c_str();
        mixed += ini_engine::HashTrimmed(ini_engine::Trim(s, std::strlen(s))) ^
                 ini_engine::HashTrimmed(ini_engine::Trim(k, std::strlen(k)));
      }
    }
    Report("names", Seconds(start), static_cast<size_t>(n) * all.size(), "ns");
    sink = static_cast<char>(mixed);
    IniDestroy(ini);
  } else if (mode == "map") {
    IniFile* ini = Loaded(path);
    const Names all = Lookups(ini);
    std::unordered_map<std::string, std::string> map;
    std::vector<std::string> joined;
    joined.reserve(all.size());
    for (const auto& [section, key] : all) {
      joined.push_back(section + "=" + key);
      const char* value = nullptr;
      IniGetValue(ini, section.c_str(), key.c_str(), &value);
      map.emplace(joined.back(), value);
    }
    IniDestroy(ini);
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < n; ++i) {
      for (const std::string& k : joined) {
        const auto it = map.find(k);
        if (it != map.end()) {
          sink = it->second[0];
        }
      }
    }
    Report("map", Seconds(start), static_cast<size_t>(n) * joined.size(), "ns");
  } else if (mode == "save" && argc >= 5) {
    IniFile* ini = Loaded(path);
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < n; ++i) {
      if (IniSave(ini, argv[4]) != 0) {
        std::fprintf(stderr, "kopxie_ini_driver: cannot save %s\n", argv[4]);
        return 1;
      }
    }
    Report("save", Seconds(start), static_cast<size_t>(n), "us");
    IniDestroy(ini);
  } else {
    return Usage();
  }
  (void)sink;
  return 0;
}
