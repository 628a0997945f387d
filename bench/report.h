#pragma once
// Console output of every run as usual, then one side-by-side table: the engine against each
// peer as a ratio, the module's refresh times with the exponents fitted to them, where a refresh
// spends its time, and each target of the suite met or not. Every figure is the median of the
// rounds with the least and the most beside it; a ratio is taken in each round (both sides ran
// in it) and its rounds' median, least and most are shown.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "inputs.h"
#include "suite.h"

namespace bench {

// Peak resident memory of a process that loads one input with the engine, and of one that
// loads nothing (the executable and its libraries), in KB; -1 when not measured.
struct Memory {
  std::string input;
  long loadKb = -1;
  long baseKb = -1;
};

class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  // Prints the table for the inputs (in their order) to stdout.
  void PrintTable(const std::vector<Input>& inputs, const Memory& memory,
                  const Options& options) const;

 private:
  struct Result {
    std::vector<double> rounds;  // seconds per iteration, by round; 0 where it did not run
    double seconds = 0;          // median of the rounds
    double least = 0, most = 0;
    std::map<std::string, double> counters;
    std::string error;
  };
  struct Spread {
    double median = 0, least = 0, most = 0;
    bool valid = false;
  };
  const Result* Find(const std::string& name) const;
  // other's time / ours, round by round.
  static Spread RatioOf(const Result& other, const Result& ours);
  void PrintIni(const std::vector<Input>& inputs) const;
  void PrintModule() const;
  void PrintTargets(const std::vector<Input>& inputs, const Memory& memory) const;

  std::map<std::string, Result> results_;
};

// "N cores, <model name>" from /proc/cpuinfo.
std::string MachineSummary();
// "load average a b c" from /proc/loadavg.
std::string LoadSummary();

}  // namespace bench
