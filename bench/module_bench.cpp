// The module as the configuration host drives it: a refresh of each bundled sample and of
// generated systems of 8 to 255 chassis (time, host calls, allocations), where the refresh of
// the largest one spends its time, the peers parsing a sample's files for comparison, and the
// walk of the extended system description string.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "alloc_count.h"
#include "code_samples.h"
#include "bridges/system_description.h"
#include "suite.h"
#include "zvshost/host.h"
#include "zvshost/loader.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

constexpr GUID kComponent = {
    0x4E196DBB, 0x339B, 0x4057, {0x8F, 0xCB, 0xCB, 0xC6, 0xDA, 0x74, 0x99, 0x7D}};

void Put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

std::string Hex2(unsigned n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", n);
  return text;
}

std::string List(unsigned first, unsigned last) {
  std::string s;
  for (unsigned n = first; n <= last; ++n) {
    s += (n == first ? "" : ",") + std::to_string(n);
  }
  return s;
}

// A system of `count` chassis on one machine: chassis i sits behind a bridge at function
// (i - 1) of bus 0 (device (i - 1) / 8) with its own bus i; odd chassis are PXI-1 chassis of 8
// slots, even ones PXI Express chassis of 5 slots that pxiesys.ini describes as well. The files
// of the chassis models, the registry and the controller come from the sample "mixed".
void GenerateSystem(const fs::path& root, const fs::path& base, unsigned count) {
  fs::copy(base, root, fs::copy_options::recursive);
  std::string pxisys = "[System]\r\nChassisList = " + List(1, count) + "\r\n";
  std::string pxiesys;
  std::string pxieList;
  std::string bus0;
  std::string buses;
  std::string chassisAttributes;
  std::string bridgeList;
  std::string bridgeComponents;
  for (unsigned i = 1; i <= count; ++i) {
    const bool express = i % 2 == 0;
    const unsigned slots = express ? 5 : 8;
    const std::string bridge = Hex2(((i - 1) / 8) << 3 | ((i - 1) % 8));
    const std::string c = "Chassis" + std::to_string(i);
    pxisys += "\r\n[" + c + "]\r\nModel = " + (express ? "KX-1050e" : "TS-1080") +
              "\r\nVendor = " + (express ? "Kestrel Instruments" : "Tern Systems") +
              "\r\nSlotList = " + List(1, slots) + "\r\nPCIBusSegmentList = 1\r\n" +
              "TriggerBusList = 1\r\n";
    pxisys += "\r\n[" + c + "PCIBusSegment1]\r\nSlotList = " + List(2, slots) + "\r\n";
    pxisys += "\r\n[" + c + "TriggerBus1]\r\nSlotList = " + List(1, slots) + "\r\n";
    pxisys += "\r\n[" + c + "Slot1]\r\nPCISlotPath = None\r\n";
    char busName[16];
    std::snprintf(busName, sizeof busName, "%X", i);
    buses += std::string("\r\n[Pci Bus ") + busName + "]\r\n";
    for (unsigned s = 2; s <= slots; ++s) {
      pxisys += "\r\n[" + c + "Slot" + std::to_string(s) +
                "]\r\nPCISlotPath = " + Hex2((s - 2) << 3) + "," + bridge + "\r\n";
      if (s == 3) {
        buses += std::to_string(s - 2) + ".0 = 1A2B&6120;1A2B&0120\r\n";
      }
    }
    char entry[64];
    std::snprintf(entry, sizeof entry, "%X.%u = 1A2B&5100 bus %X\r\n", (i - 1) / 8, (i - 1) % 8, i);
    bus0 += entry;
    // The configuration API knows each chassis bridge as a PXI bridge in that chassis.
    const std::string key = "\"" + bridge + ",null\"";
    bridgeList += (bridgeList.empty() ? "" : " ") + std::to_string(1000 + i);
    bridgeComponents +=
        "\r\n[Component " + std::to_string(1000 + i) + "]\r\n257 = \"Segment " + std::to_string(i) +
        "\"\r\n261 = " + key + "\r\n264 = 0\r\n272 = " + std::to_string(i) +
        "\r\n273 = 1\r\nChassis = " + std::to_string(2000 + i) + "\r\n\r\n[Component " +
        std::to_string(2000 + i) + "]\r\n261 = " + key + "\r\n";
    chassisAttributes += "\r\n[Chassis " + std::to_string(i) +
                         "]\r\n0 = " + (express ? "1\r\n3 = 0xFF" : "0") + "\r\n";
    if (express) {
      pxieList += (pxieList.empty() ? "" : ",") + std::to_string(i);
      pxiesys +=
          "\r\n[" + c +
          "]\r\nVendor = Kestrel Instruments\r\nModel = KX-1050e\r\nSerialNumber = " + "0B00" +
          Hex2(i) + "DE\r\nSlotList = 1,2,3,4,5\r\nTriggerBusList = 1\r\n";
      pxiesys += "\r\n[" + c + "TriggerBus1]\r\nSlotList = 1,2,3,4,5\r\n";
      pxiesys += "\r\n[" + c +
                 "Slot1]\r\nSlotType = PXIeSystemSlot4Link\r\nSystemSlotLinkWidth1 = 4\r\n"
                 "ControllerModuleLinkWidth1 = 4\r\nControllerModuleStyle = Extender\r\n";
      for (unsigned s = 2; s <= 5; ++s) {
        pxiesys += "\r\n[" + c + "Slot" + std::to_string(s) +
                   "]\r\nSlotType = PXIePeripheralSlot\r\nSystemSlotLinkOrigin1 = 1\r\n"
                   "PeripheralSlotLinkWidth1 = 4\r\n";
      }
    }
  }
  Put(root / "c/Windows/pxisys.ini", pxisys);
  Put(root / "c/Windows/pxiesys.ini", "[System]\r\nChassisList = " + pxieList + "\r\n" + pxiesys);
  Put(root / "c/ko-rt/pxistack/hardware.ini",
      "[Pci]\r\nRootBus = 0\r\n\r\n[Pci Bus 0]\r\n" + bus0 + buses +
          "\r\n[ConfigurationApi]\r\nInitializeResult = 0\r\nSession = 1\r\n"
          "\r\n[Components 4]\r\nList = 100\r\n" +
          "\r\n[Components 8]\r\nList = " + bridgeList + "\r\n" + bridgeComponents +
          "\r\n[Component 100]\r\n256 = \"Northwind Systems\"\r\n257 = \"NW-7450 Workstation\"\r\n"
          "261 = \"\"\r\n266 = 0\r\n" +
          "\r\n[Component 0]\r\n1 = 0x0001000000000101\r\n2 = 0x21\r\n"
          "\r\n[Service]\r\nOpenStatus = 0\r\nSession = 1\r\nInitPXIEx.0 = 0\r\nInitPXIEx.3 = "
          "0\r\n" +
          chassisAttributes);
}

struct System {
  std::string name;
  fs::path root;
  unsigned chassis = 0;
};

unsigned ChassisListed(const fs::path& pxisys) {
  std::ifstream in(pxisys);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("ChassisList", 0) == 0) {
      unsigned n = 0;
      for (char c : line) {
        n += c == ',';
      }
      return n + 1;
    }
  }
  return 0;
}

uint64_t HostCalls(zvshost::Host& host) {
  uint64_t calls = 0;
  for (const auto& c : host.faults().counters()) {
    calls += c.second;
  }
  return calls;
}

// A refresh of a database that the first refresh filled: what runs at every start of the host
// and after every hardware change. The stand-ins' journal is emptied between refreshes.
void RefreshBench(benchmark::State& state, const System& system) {
  setenv("KOPXIE_SYSTEM_ROOT", system.root.c_str(), 1);
  const fs::path journal = system.root / "c/ko-rt/pxistack/journal.txt";
  zvshost::ModuleLoader loader;
  if (!loader.Open(zvshost::PathBesideExecutable("koPXIe.zve"))) {
    state.SkipWithError(("module: " + loader.error()).c_str());
    return;
  }
  zvshost::Host host;
  if (loader.CreateExpert(kComponent) != 0 || loader.SetConfiguration(host.configuration()) != 0 ||
      loader.expert()->Refresh(host.configuration(), 0) != 0) {
    state.SkipWithError("the first refresh failed");
    return;
  }
  host.faults().ResetCounters();
  const uint64_t before = Allocations();
  uint64_t allocations = 0;
  for (auto _ : state) {
    const uint64_t start = Allocations();
    if (loader.expert()->Refresh(host.configuration(), 0) != 0) {
      state.SkipWithError("refresh failed");
      break;
    }
    allocations += Allocations() - start;
    state.PauseTiming();
    fs::remove(journal);
    state.ResumeTiming();
  }
  (void)before;
  const double n = static_cast<double>(state.iterations());
  state.counters["host_calls"] = static_cast<double>(HostCalls(host)) / n;
  state.counters["allocs"] = static_cast<double>(allocations) / n;
  state.counters["chassis"] = system.chassis;
  state.counters["objects"] = static_cast<double>(host.database().size());
  loader.Close();
  unsetenv("KOPXIE_SYSTEM_ROOT");
}

// Where the refresh of a system spends its time, sampled over a few refreshes (a benchmark of
// its own, so that the sampling does not slow the timed ones).
void ShareBench(benchmark::State& state, const System& system) {
  setenv("KOPXIE_SYSTEM_ROOT", system.root.c_str(), 1);
  const fs::path journal = system.root / "c/ko-rt/pxistack/journal.txt";
  zvshost::ModuleLoader loader;
  zvshost::Host host;
  if (!loader.Open(zvshost::PathBesideExecutable("koPXIe.zve")) ||
      loader.CreateExpert(kComponent) != 0 || loader.SetConfiguration(host.configuration()) != 0 ||
      loader.expert()->Refresh(host.configuration(), 0) != 0) {
    state.SkipWithError("the first refresh failed");
    return;
  }
  CodeSamples samples;
  for (auto _ : state) {
    samples.Start();
    const int32_t refreshed = loader.expert()->Refresh(host.configuration(), 0);
    samples.Stop();
    if (refreshed != 0) {
      state.SkipWithError("refresh failed");
      break;
    }
    fs::remove(journal);
  }
  for (const auto& [part, share] : samples.Shares()) {
    state.counters[part] = share;
  }
  loader.Close();
  unsetenv("KOPXIE_SYSTEM_ROOT");
}

// Description strings: deep, a chain of bridges each behind the one before (250 levels), and
// wide, 255 bridges on the root bus with 8 devices behind each.
std::string DeepDescription() {
  std::string s = "b0=(";
  for (unsigned i = 1; i <= 250; ++i) {
    s += "d1=[f0={1A2B&5100:b" + Hex2(i) + "=(";
  }
  s += "d0=[f0={5E6F&7A8B}]";
  for (unsigned i = 1; i <= 250; ++i) {
    s += ")}]";
  }
  return s + ")";
}

std::string WideDescription() {
  std::string s = "b0=(";
  for (unsigned d = 0; d < 32; ++d) {
    s += "d" + Hex2(d) + "=[";
    for (unsigned f = 0; f < 8 && d * 8 + f < 255; ++f) {
      s += "f" + std::to_string(f) + "={1A2B&5100:b" + Hex2(d * 8 + f + 1) + "=(";
      for (unsigned k = 0; k < 8; ++k) {
        s += "d" + Hex2(k) + "=[f0={1A2B&6120;1A2B&0120}]";
      }
      s += ")}";
    }
    s += "]";
  }
  return s + ")";
}

void WalkBench(benchmark::State& state, const std::string& text) {
  const uint64_t before = Allocations();
  size_t bridges = 0;
  for (auto _ : state) {
    tSystemDescriptionTree tree;
    tree.Walk(text);
    bridges = tree.bridges().size();
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(Allocations() - before),
                                                benchmark::Counter::kAvgIterations);
  state.counters["bridges"] = static_cast<double>(bridges);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

std::vector<std::string> InputFiles(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root / "c")) {
    if (e.is_regular_file() && e.path().extension() == ".ini" &&
        e.path().filename() != "hardware.ini") {
      files.push_back(e.path().string());
    }
  }
  return files;
}

}  // namespace

void RegisterModuleBenchmarks(const Options& options) {
  static std::vector<System> systems;
  const fs::path samples = KOPXIE_BENCH_SAMPLES_DIR;
  fs::create_directories(fs::path(options.work) / "systems");
  for (const char* sample : {"pxie-embedded", "mixed", "large"}) {
    System s{std::string("sample-") + sample, fs::path(options.work) / "systems" / sample};
    fs::copy(samples / sample, s.root, fs::copy_options::recursive);
    s.chassis = ChassisListed(s.root / "c/Windows/pxisys.ini");
    systems.push_back(s);
    RegisterParseBenchmarks(s.name, InputFiles(s.root));
  }
  for (unsigned count : {8u, 16u, 32u, 64u, 128u, 255u}) {
    // The large systems take seconds per refresh today; the quick run keeps to the small ones.
    if (options.quick && count > 32) {
      continue;
    }
    System s{"generated-" + std::to_string(count),
             fs::path(options.work) / "systems" / ("generated-" + std::to_string(count)), count};
    GenerateSystem(s.root, samples / "mixed", count);
    systems.push_back(s);
  }
  for (const System& s : systems) {
    benchmark::internal::Benchmark* b =
        benchmark::RegisterBenchmark(("refresh/" + s.name).c_str(), RefreshBench, std::cref(s));
    b->UseRealTime()->Unit(benchmark::kMillisecond);
    if (s.chassis >= 128) {
      b->Iterations(1);  // one refresh per round: each is timed once in every round
    }
  }
  // The samples of a refresh accumulate over the benchmark's runs; the quick run takes the one
  // of the largest system it has.
  const System& largest = systems.back();
  benchmark::RegisterBenchmark(("share/" + largest.name).c_str(), ShareBench, std::cref(largest))
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(options.quick ? 1 : 5)
      ->Repetitions(1);
  static const std::string deep = DeepDescription(), wide = WideDescription();
  benchmark::RegisterBenchmark("walk/deep-250", WalkBench, std::cref(deep))
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("walk/wide-255x8", WalkBench, std::cref(wide))
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace bench
