// The benchmark executable: generates its inputs in a fresh work folder, runs every benchmark
// and prints the side-by-side table.
//
//   kopxie_bench [--quick] [--slow-peers] [--work=FOLDER] [--keep] [benchmark options]
//     --quick       one short pass of everything (the CI run); figures are not meaningful
//     --slow-peers  also the peers whose cost grows faster than the file, on every file
//     --work        where the work folder is made (default: the system's temporary folder);
//                   saves are flushed to the disk, so this should be a real file system
//     --keep        leave the work folder in place
//     --rss-load=F  (used by the run itself) load F with the engine once, print the process's
//                   peak resident memory in KB and exit; without F, only the process's own
// Without --quick every benchmark runs in 7 rounds, interleaved: each round runs all of them once
// in a new random order, so that a change of the machine's load hits every implementation alike.
// The table holds the median of the rounds with the least and the most beside it, and ratios
// are taken round by round.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/ini_file.h"
#include "report.h"
#include "suite.h"

namespace {

int RssLoad(const std::string& path) {
  IniFile* ini = IniCreate();
  const int32_t loaded = path.empty() ? 0 : IniLoad(ini, path.c_str());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%ld\n", usage.ru_maxrss);
  IniDestroy(ini);
  return loaded == 0 ? 0 : 1;
}

// Peak resident memory in KB of a new process of this executable that loads `path` (nothing
// when empty), or -1.
long ChildRss(const std::string& path) {
  std::error_code error;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error) {
    return -1;
  }
  const std::string command = "'" + self + "' '--rss-load=" + path + "'";
  std::FILE* child = popen(command.c_str(), "r");
  if (child == nullptr) {
    return -1;
  }
  long kb = -1;
  if (std::fscanf(child, "%ld", &kb) != 1) {
    kb = -1;
  }
  return pclose(child) == 0 ? kb : -1;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Options options;
  bool keep = false;
  std::string base = std::filesystem::temp_directory_path().string();
  std::vector<char*> args = {argv[0]};
  bool repetitionsGiven = false, minTimeGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--rss-load=", 0) == 0) {
      return RssLoad(a.substr(11));
    } else if (a == "--quick") {
      options.quick = true;
    } else if (a == "--slow-peers") {
      options.slowPeers = true;
    } else if (a == "--keep") {
      keep = true;
    } else if (a.rfind("--work=", 0) == 0) {
      base = a.substr(7);
    } else {
      if (a.rfind("--benchmark_repetitions=", 0) == 0) {
        repetitionsGiven = true;
        options.rounds = std::atoi(a.c_str() + 24);
      }
      minTimeGiven |= a.rfind("--benchmark_min_time", 0) == 0;
      args.push_back(argv[i]);
    }
  }
  static char quickTime[] = "--benchmark_min_time=0.0005";
  static char fullTime[] = "--benchmark_min_time=0.2";
  static char repetitions[] = "--benchmark_repetitions=7";
  static char interleaved[] = "--benchmark_enable_random_interleaving=true";
  if (options.quick && !repetitionsGiven) {
    options.rounds = 1;
  }
  if (!minTimeGiven) {
    args.push_back(options.quick ? quickTime : fullTime);
  }
  if (!options.quick && !repetitionsGiven) {
    args.push_back(repetitions);
  }
  if (options.rounds > 1) {
    args.push_back(interleaved);
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);

  std::string pattern = base + "/kopxie-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "kopxie_bench: cannot make a work folder in %s\n", base.c_str());
    return 1;
  }
  options.work = pattern;
  int status = 0;
  try {
    const std::vector<bench::Input> inputs = bench::MakeInputs(options.work);
    bench::Memory memory;
    for (const bench::Input& in : inputs) {
      if (in.name == "sysdesc10m") {
        memory.input = in.name;
        memory.loadKb = ChildRss(in.path);
        memory.baseKb = ChildRss("");
      }
    }
    bench::RegisterIniBenchmarks(inputs, options);
#ifdef KOPXIE_BENCH_MODULE
    bench::RegisterModuleBenchmarks(options);
#endif
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
      status = 2;
    } else {
      bench::TableReporter reporter;
      benchmark::RunSpecifiedBenchmarks(&reporter);
      reporter.PrintTable(inputs, memory, options);
    }
    benchmark::Shutdown();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kopxie_bench: %s\n", e.what());
    status = 1;
  }
  if (!keep) {
    std::error_code ignored;
    std::filesystem::remove_all(options.work, ignored);
  }
  return status;
}
