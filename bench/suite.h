#pragma once
// What the benchmark executable runs, shared by its parts.
//
// Benchmark names: "<operation>/<input>/<implementation>", operations "load", "lookup",
// "lookup-cold" and "save" for the INI files; the module benchmarks name theirs
// "refresh/<system>", "share/<system>" (where a refresh spends its time), "walk/<tree>" and
// "ident/<system>". The table (report.h) is built from these names.
#include <string>
#include <vector>

#include "inputs.h"

namespace bench {

struct Options {
  bool quick = false;      // one short run of each benchmark, so that the suite never rots
  bool slowPeers = false;  // also run peers whose cost grows faster than the file
  std::string work;        // folder of the generated files
  int rounds = 7;          // repetitions of every benchmark, interleaved
};

// Our engine first, then the peers compiled in, then the floor.
const std::vector<std::string>& IniImplementations();
// Whether the implementation's lookups ignore letter case in names, as the engine's do.
bool IniIgnoresCase(const std::string& implementation);
constexpr char kEngine[] = "koPXIe";
constexpr char kFloor[] = "floor";

void RegisterIniBenchmarks(const std::vector<Input>& inputs, const Options& options);
// "parse/<system>/<implementation>": each implementation loading every file of a system, for
// the comparison with the module's refresh of it.
void RegisterParseBenchmarks(const std::string& system, const std::vector<std::string>& files);
// Registers nothing when the module's refresh is not built.
void RegisterModuleBenchmarks(const Options& options);

}  // namespace bench
