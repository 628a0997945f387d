#pragma once
// Console output of every run as usual, then one side-by-side table: the engine against each
// peer as a ratio, the module's refresh times with the exponent fitted to them, and each target
// of the suite met or not.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "inputs.h"

namespace bench {

class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  // Prints the table for the inputs (in their order) to stdout.
  void PrintTable(const std::vector<Input>& inputs, bool quick) const;

 private:
  struct Result {
    double seconds = 0;  // per iteration: the median when repeated
    bool median = false;
    std::map<std::string, double> counters;
    std::string error;
  };
  const Result* Find(const std::string& name) const;
  void PrintIni(const std::vector<Input>& inputs) const;
  void PrintModule() const;
  void PrintTargets(const std::vector<Input>& inputs) const;

  std::map<std::string, Result> results_;
};

// "N cores, <model name>" from /proc/cpuinfo.
std::string MachineSummary();

}  // namespace bench
