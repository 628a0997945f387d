// The benchmark executable: generates its inputs in a fresh work folder, runs every benchmark
// and prints the side-by-side table.
//
//   kopxie_bench [--quick] [--slow-peers] [--work=FOLDER] [--keep] [benchmark options]
//     --quick       one short pass of everything (the CI run); figures are not meaningful
//     --slow-peers  also the peers whose cost grows faster than the file, on every file
//     --work        where the work folder is made (default: the system's temporary folder);
//                   saves are flushed to the disk, so this should be a real file system
//     --keep        leave the work folder in place
// Without --quick each benchmark runs 5 times and the table holds the medians.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "report.h"
#include "suite.h"

int main(int argc, char** argv) {
  bench::Options options;
  bool keep = false;
  std::string base = std::filesystem::temp_directory_path().string();
  std::vector<char*> args = {argv[0]};
  bool repetitionsGiven = false, minTimeGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") {
      options.quick = true;
    } else if (a == "--slow-peers") {
      options.slowPeers = true;
    } else if (a == "--keep") {
      keep = true;
    } else if (a.rfind("--work=", 0) == 0) {
      base = a.substr(7);
    } else {
      repetitionsGiven |= a.rfind("--benchmark_repetitions", 0) == 0;
      minTimeGiven |= a.rfind("--benchmark_min_time", 0) == 0;
      args.push_back(argv[i]);
    }
  }
  static char quickTime[] = "--benchmark_min_time=0.0005";
  static char fullTime[] = "--benchmark_min_time=0.2";
  static char repetitions[] = "--benchmark_repetitions=5";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  if (!minTimeGiven) {
    args.push_back(options.quick ? quickTime : fullTime);
  }
  if (!options.quick && !repetitionsGiven) {
    args.push_back(repetitions);
    args.push_back(aggregates);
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
      reporter.PrintTable(inputs, options.quick);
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
