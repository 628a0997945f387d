/*
 * Turns finished benchmark runs into the closing table and the list of targets. ReportRuns files
 * each run under its benchmark name in results_, with one time per round, and PrintTable, called
 * once the runs are over, reads those results through the INI, module and target printers. Names
 * such as "load/sysdesc10m/koPXIe" (operation, input, implementation) are what ties a figure to
 * its place, so a renamed benchmark drops out of the table. Times are held in seconds, and most
 * comparisons between implementations are made round by round through RatioOf.
 */
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>

namespace bench {
namespace {

std::string Seconds(double s) {
  char text[32];
  if (s < 1e-6) {
    std::snprintf(text, sizeof text, "%.1f ns", s * 1e9);
  } else if (s < 1e-3) {
    std::snprintf(text, sizeof text, "%.2f us", s * 1e6);
  } else if (s < 1) {
    std::snprintf(text, sizeof text, "%.2f ms", s * 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.2f s", s);
  }
  return text;
}

std::string Bytes(double n) {
  char text[32];
  if (n < 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f KB", n / 1024);
  } else {
    std::snprintf(text, sizeof text, "%.2f MB", n / (1024 * 1024));
  }
  return text;
}

std::string Number(double r) {
  char text[32];
  std::snprintf(text, sizeof text, r >= 100 ? "%.0f" : (r >= 10 ? "%.1f" : "%.2f"), r);
  return text;
}

std::string Ratio(double r) {
  return Number(r) + "x";
}

// "4.60x [3.0-7.9]"; the median alone for one round.
std::string SpreadText(double median, double least, double most, bool ratio) {
  std::string text = ratio ? Ratio(median) : Number(median);
  if (least != most) {
    char range[48];
    // Each end of the range gets its own precision: 12.6 prints as 13, 3.04 as 3.0 and 0.456 as
    // 0.46.
    auto digits = [](double x) { return x >= 10 ? 0 : (x >= 1 ? 1 : 2); };
    std::snprintf(range, sizeof range, " [%.*f-%.*f]", digits(least), least, digits(most), most);
    text += range;
  }
  return text;
}

// Takes a copy because it sorts. An even count averages the middle two, so 1, 2, 3, 10 gives 2.5;
// no values give 0.
double Median(std::vector<double> v) {
  if (v.empty()) {
    return 0;
  }
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Rate(double bytesPerSecond) {
  char text[32];
  const double mb = bytesPerSecond / (1024 * 1024);
  std::snprintf(text, sizeof text, mb >= 100 ? "%.0f MB/s" : "%.1f MB/s", mb);
  return text;
}

// Least-squares slope of log(y) against log(x).
double FitExponent(const std::vector<std::pair<double, double>>& points) {
  // For times that grow as x^k the slope is k: 10 ms at 8 and 40 ms at 16 give log 4 / log 2 = 2.
  // Values must be above zero, and at least two different x are needed, or the divisor below is
  // zero.
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto& p : points) {
    const double x = std::log(p.first), y = std::log(p.second);
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double n = static_cast<double>(points.size());
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// The argument met has three states: below zero for no measurement, 0 for missed, anything else
// for reached. Callers therefore mix -1 with the result of a comparison.
void Target(const std::string& what, const std::string& measured, int met) {
  std::printf("  %-62s %-44s %s\n", what.c_str(), measured.c_str(),
              met < 0 ? "not measured" : (met ? "met" : "NOT MET"));
}

}  // namespace

std::string MachineSummary() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line, model = "unknown CPU";
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) {
      const size_t colon = line.find(':');
      if (colon != std::string::npos) {
        model = line.substr(line.find_first_not_of(" \t", colon + 1));
      }
      break;
    }
  }
  return std::to_string(std::thread::hardware_concurrency()) + " cores, " + model;
}

std::string LoadSummary() {
  std::ifstream loadavg("/proc/loadavg");
  double a = 0, b = 0, c = 0;
  // The file begins with the averages over 1, 5 and 15 minutes; failing to read any of the three
  // gives the fallback text.
  if (!(loadavg >> a >> b >> c)) {
    return "load average unknown";
  }
  char text[64];
  std::snprintf(text, sizeof text, "load average %.2f %.2f %.2f", a, b, c);
  return text;
}

void TableReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    // The function name leaves out suffixes the library adds, such as "/real_time", so that
    // lookups by operation, input and implementation match.
    const std::string name = run.run_name.function_name;
    // Creates the entry even for a run that failed, which lets PrintIni tell a failure from a
    // benchmark that did not run.
    Result& r = results_[name];
    if (run.error_occurred) {
      r.error = run.error_message;
      continue;
    }
    // The library's own mean, median and deviation are skipped; the figures are worked out here
    // from the single rounds.
    if (run.run_type == Run::RT_Aggregate) {
      continue;
    }
    // Slots are filled by repetition index, so that RatioOf can pair the same round of two
    // benchmarks. A slot not reached yet holds 0, which the code below and RatioOf read as not
    // run.
    const size_t round = static_cast<size_t>(std::max<int64_t>(0, run.repetition_index));
    if (r.rounds.size() <= round) {
      r.rounds.resize(round + 1, 0);
    }
    // The adjusted time is per iteration in the run's unit; 2.5 in milliseconds is divided by 1000
    // to give 0.0025 s.
    r.rounds[round] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    std::vector<double> ran;
    for (double s : r.rounds) {
      if (s > 0) {
        ran.push_back(s);
      }
    }
    // Worked out again from the rounds so far at each run, so the figures do not depend on how the
    // library groups its calls.
    r.seconds = Median(ran);
    r.least = *std::min_element(ran.begin(), ran.end());
    r.most = *std::max_element(ran.begin(), ran.end());
    for (const auto& c : run.counters) {
      // A later round overwrites the counters, so the table shows those of the last run reported,
      // not a median.
      r.counters[c.first] = c.second.value;
    }
  }
  ConsoleReporter::ReportRuns(runs);
}

// Gives null for an unknown name, and also for a benchmark with an error in any round, even if
// other rounds succeeded. The pointer leads into results_, which the printers do not change.
const TableReporter::Result* TableReporter::Find(const std::string& name) const {
  const auto it = results_.find(name);
  return it == results_.end() || !it->second.error.empty() || it->second.rounds.empty()
             ? nullptr
             : &it->second;
}

// Divides within a round, so that a load on the machine that slows both sides tends to cancel out.
// With 5, 8, 24 against 1, 2, 4 the ratios are 5, 4, 6 and their median is 5, where the medians
// alone would give 8 / 2 = 4. Rounds missing on either side are left out; callers must test valid,
// as there may be no common round.
TableReporter::Spread TableReporter::RatioOf(const Result& other, const Result& ours) {
  std::vector<double> ratios;
  for (size_t i = 0; i < other.rounds.size() && i < ours.rounds.size(); ++i) {
    if (other.rounds[i] > 0 && ours.rounds[i] > 0) {
      ratios.push_back(other.rounds[i] / ours.rounds[i]);
    }
  }
  Spread s;
  if (ratios.empty()) {
    return s;
  }
  s.median = Median(ratios);
  s.least = *std::min_element(ratios.begin(), ratios.end());
  s.most = *std::max_element(ratios.begin(), ratios.end());
  s.valid = true;
  return s;
}

void TableReporter::PrintTable(const std::vector<Input>& inputs, const Memory& memory,
                               const Options& options) const {
  std::printf("\n==== koPXIe benchmarks on %s, %s at the end%s\n", MachineSummary().c_str(),
              LoadSummary().c_str(),
              options.quick ? " (quick run: one short pass, figures not meaningful)" : "");
  std::printf("%d interleaved round%s; each figure: median [least-most] of the rounds\n",
              options.rounds, options.rounds == 1 ? "" : "s");
  PrintIni(inputs);
  PrintModule();
  PrintTargets(inputs, memory);
}

void TableReporter::PrintIni(const std::vector<Input>& inputs) const {
  // The first entry is taken to be the engine, which has a wider column of its own; the loops over
  // the others start at 1.
  const std::vector<std::string>& impls = IniImplementations();
  std::printf(
      "\nINI engine: koPXIe's time per operation, and each other's time divided by koPXIe's,\n"
      "round by round (above 1: koPXIe is faster; lookup: every key of the file in a random\n"
      "order; lookup-cold: 1,000 of them after the caches were flushed; '-': no such operation)\n"
      "\n");
  std::printf("%-11s %-11s %9s %7s  %-30s", "op", "input", "size", "keys", kEngine);
  for (size_t i = 1; i < impls.size(); ++i) {
    std::printf(" %16s", impls[i].c_str());
  }
  std::printf("\n");
  for (const char* op : {"load", "lookup", "lookup-cold", "save"}) {
    const bool lookup = std::string(op).rfind("lookup", 0) == 0;
    for (const Input& in : inputs) {
      const std::string stem = std::string(op) + "/" + in.name + "/";
      const Result* ours = Find(stem + kEngine);
      // No entry at all means the operation did not run on this input, and the row is dropped; an
      // entry that Find rejects still gets a row.
      if (ours == nullptr && results_.count(stem + kEngine) == 0) {
        continue;  // not run on this input
      }
      std::string cell = "failed or not run";
      if (ours != nullptr) {
        if (lookup) {
          // One timed operation is a whole pass, over the input's lookups or over 1,000 of them
          // when cold, so it is divided down to one key: 5 ms for 100,000 lookups is "50.0
          // ns/key". The 1,000 must agree with the cold benchmark.
          const double n =
              std::string(op) == "lookup" ? static_cast<double>(in.lookups.size()) : 1000.0;
          cell = Seconds(ours->seconds / n) + "/key [" + Seconds(ours->least / n) + "-" +
                 Seconds(ours->most / n) + "]";
        } else {
          cell = Seconds(ours->seconds) + " " + Rate(in.bytes / ours->seconds);
        }
      }
      std::printf("%-11s %-11s %9s %7zu  %-30s", op, in.name.c_str(), Bytes(in.bytes).c_str(),
                  in.keys, cell.c_str());
      for (size_t i = 1; i < impls.size(); ++i) {
        const Result* other = Find(stem + impls[i]);
        const bool ran = results_.count(stem + impls[i]) != 0;
        std::string text = ran ? "failed" : "-";
        if (other != nullptr && ours != nullptr) {
          const Spread r = RatioOf(*other, *ours);
          text = r.valid ? SpreadText(r.median, r.least, r.most, true) : "-";
        }
        std::printf(" %16s", text.c_str());
      }
      std::printf("\n");
    }
  }
  const Result* loadBig = Find("load/sysdesc10m/koPXIe");
  if (loadBig != nullptr && loadBig->counters.count("allocs") != 0) {
    std::printf("\nallocations per load of sysdesc10m:");
    for (const std::string& impl : impls) {
      const Result* r = Find("load/sysdesc10m/" + impl);
      if (r != nullptr && r->counters.count("allocs") != 0) {
        std::printf("  %s %.0f", impl.c_str(), r->counters.at("allocs"));
      }
    }
    std::printf("\n");
  }
}

void TableReporter::PrintModule() const {
  std::vector<std::pair<double, double>> points;
  // Ordered by chassis count, since the local exponents need neighbours; by name, "generated-128"
  // would come before "generated-16".
  std::map<double, const Result*> byChassis;
  bool any = false;
  for (const auto& [name, r] : results_) {
    if (name.rfind("refresh/", 0) != 0 && name.rfind("walk/", 0) != 0 &&
        name.rfind("ident/", 0) != 0) {
      continue;
    }
    // The heading waits for the first matching result, so a run without module benchmarks prints
    // the note at the end instead.
    if (!any) {
      std::printf("\nModule: time per operation, host calls and allocations per run\n\n");
      std::printf("%-26s %30s %10s %9s %10s %8s\n", "benchmark", "time [least-most]", "host calls",
                  "/chassis", "allocs", "chassis");
      any = true;
    }
    if (Find(name) == nullptr) {
      std::printf("%-26s failed: %s\n", name.c_str(), r.error.c_str());
      continue;
    }
    auto counter = [&r](const char* c) {
      const auto it = r.counters.find(c);
      return it == r.counters.end() ? std::string("-") : std::to_string(std::lround(it->second));
    };
    std::string perChassis = "-";
    if (r.counters.count("host_calls") != 0 && r.counters.count("chassis") != 0 &&
        r.counters.at("chassis") > 0) {
      perChassis = Number(r.counters.at("host_calls") / r.counters.at("chassis"));
    }
    const std::string time =
        Seconds(r.seconds) + " [" + Seconds(r.least) + "-" + Seconds(r.most) + "]";
    std::printf("%-26s %30s %10s %9s %10s %8s\n", name.c_str(), time.c_str(),
                counter("host_calls").c_str(), perChassis.c_str(), counter("allocs").c_str(),
                counter("chassis").c_str());
    // Only the generated systems enter the fit; the samples are listed but not used for scaling.
    if (name.rfind("refresh/generated", 0) == 0 && r.counters.count("chassis") != 0) {
      points.push_back({r.counters.at("chassis"), r.seconds});
      byChassis[r.counters.at("chassis")] = &r;
    }
  }
  if (points.size() >= 2) {
    std::printf("\nrefresh time against chassis count: fitted exponent %.2f; local exponents",
                FitExponent(points));
    // The loop condition needs a map that is not empty, which the test for two points ensures.
    // From 8 to 16 chassis, 10 ms growing to 25 ms gives log 2.5 / log 2 = 1.32.
    for (auto it = byChassis.begin(); std::next(it) != byChassis.end(); ++it) {
      const auto next = std::next(it);
      std::printf(" %g-%g %.2f", it->first, next->first,
                  std::log(next->second->seconds / it->second->seconds) /
                      std::log(next->first / it->first));
    }
    std::printf("\n");
  }
  for (const auto& [name, r] : results_) {
    if (name.rfind("share/", 0) != 0 || Find(name) == nullptr) {
      continue;
    }
    std::printf("%s: where the refresh's time goes (samples, the runtime counted for its caller)",
                name.c_str());
    for (const char* part :
         {"module", "stand-ins", "host", "platform", "platform for module",
          "platform for stand-ins", "platform for host", "runtime", "in runtime"}) {
      const auto it = r.counters.find(part);
      if (it != r.counters.end()) {
        std::printf(", %s %.0f%%", part, it->second * 100);
      }
    }
    const auto samples = r.counters.find("samples");
    std::printf(" (%ld samples)\n",
                samples == r.counters.end() ? 0L : std::lround(samples->second));
  }
  if (!any) {
    std::printf("\nModule: no module benchmarks in this build (the refresh is not built)\n");
  }
}

void TableReporter::PrintTargets(const std::vector<Input>& inputs, const Memory& memory) const {
  const std::vector<std::string>& impls = IniImplementations();
  std::printf("\nTargets (ratios: median of the rounds)\n");
  auto has = [&inputs](const std::string& name) {
    return std::any_of(inputs.begin(), inputs.end(),
                       [&name](const Input& in) { return in.name == name; });
  };
  // The least ratio over the files and peers chosen; met when it is at least `wanted`.
  auto least = [&](const std::string& op, const std::vector<std::string>& files, auto chosen,
                   const std::string& what, double wanted) {
    // The string where stays empty until a first ratio is found, which separates "no ratio yet"
    // from a worst of 0.
    double worst = 0;
    std::string where;
    // Cleared when a file yields no usable ratio; the target then counts as not measured, whatever
    // the other files gave.
    bool all = true;
    for (const std::string& file : files) {
      const Result* ours = Find(op + "/" + file + "/" + kEngine);
      bool any = false;
      for (size_t i = 1; i < impls.size(); ++i) {
        if (!chosen(impls[i])) {
          continue;
        }
        const Result* other = Find(op + "/" + file + "/" + impls[i]);
        if (other == nullptr || ours == nullptr) {
          continue;
        }
        const Spread r = RatioOf(*other, *ours);
        if (!r.valid) {
          continue;
        }
        any = true;
        if (where.empty() || r.median < worst) {
          worst = r.median;
          where = file + " vs " + impls[i] + ", " + SpreadText(r.median, r.least, r.most, true);
        }
      }
      all &= any;
    }
    Target(what, where.empty() ? "-" : "least " + where,
           where.empty() || !all ? -1 : worst >= wanted);
  };
  auto isPeer = [](const std::string& impl) { return impl != kFloor; };
  // Goes by median time, not by ratios; an empty string means no peer has a result.
  auto fastestPeer = [&](const std::string& op, const std::string& file) {
    std::string best;
    double seconds = 0;
    for (size_t i = 1; i < impls.size(); ++i) {
      const Result* r = isPeer(impls[i]) ? Find(op + "/" + file + "/" + impls[i]) : nullptr;
      if (r != nullptr && (best.empty() || r->seconds < seconds)) {
        best = impls[i];
        seconds = r->seconds;
      }
    }
    return best;
  };
  // Files not among the inputs are left out here, so that they do not make a target count as not
  // measured.
  std::vector<std::string> loadFiles, lookupFiles;
  for (const char* f : {"pxisys17", "sysdesc100k", "sysdesc10m"}) {
    if (has(f)) {
      loadFiles.push_back(f);
    }
  }
  for (const char* f : {"sysdesc100k", "sysdesc10m"}) {
    if (has(f)) {
      lookupFiles.push_back(f);
    }
  }
  // Load: against every model-building peer on each file; the least ratio is the fastest's.
  least("load", loadFiles, isPeer,
        "INI load >= 5x the fastest model-building peer (12 KB, 100 KB, 10 MB)", 5);
  {
    const Result* ours = Find("load/sysdesc10m/koPXIe");
    const Result* floor = Find("load/sysdesc10m/floor");
    const bool have = ours != nullptr && floor != nullptr;
    // Floor time over engine time: 0.25 lets the engine take four times as long as the floor.
    const Spread r = have ? RatioOf(*floor, *ours) : Spread{};
    Target("INI load of 10 MB >= 0.25 of the read floor",
           r.valid ? SpreadText(r.median, r.least, r.most, true) : "-",
           r.valid ? r.median >= 0.25 : -1);
  }
  least(
      "lookup", lookupFiles, [](const std::string& impl) { return impl == "inih+map"; },
      "INI lookups >= 1.5x inih + hash map (exact), 100 KB and 10 MB", 1.5);
  least(
      "lookup", lookupFiles,
      [isPeer](const std::string& impl) { return isPeer(impl) && IniIgnoresCase(impl); },
      "INI lookups >= 5x every peer that ignores case, 100 KB and 10 MB", 5);
  // Save against the durable floor.
  {
    // Unlike least, this passes over an input that lacks either result and judges by the remaining
    // ones. A ratio of 0.9 lets a save take about 1.11 times the floor's time.
    double worst = 0;
    std::string where;
    for (const Input& in : inputs) {
      const Result* ours = Find("save/" + in.name + "/" + kEngine);
      const Result* floor = Find("save/" + in.name + "/" + kFloor);
      if (ours != nullptr && floor != nullptr) {
        const Spread r = RatioOf(*floor, *ours);
        if (r.valid && (where.empty() || r.median < worst)) {
          worst = r.median;
          where = in.name + ", " + SpreadText(r.median, r.least, r.most, true);
        }
      }
    }
    Target("INI save >= 0.9x write + fsync + rename + folder fsync, every file",
           where.empty() ? "-" : "least " + where, where.empty() ? -1 : worst >= 0.9);
  }
  // Linear load.
  {
    const Result* big = Find("load/sysdesc10m/koPXIe");
    const Result* small = Find("load/sysdesc1m/koPXIe");
    // The larger file is about ten times the smaller, so 11 allows a tenth above linear growth.
    // The medians are divided directly, not round by round.
    const bool have = big != nullptr && small != nullptr;
    Target("INI load of sysdesc10m <= 11x that of sysdesc1m",
           have ? Ratio(big->seconds / small->seconds) : "-",
           have ? big->seconds / small->seconds <= 11 : -1);
  }
  // Memory of the large load.
  {
    constexpr double kBeforeMb = 43.6;  // the 10 MB load's peak before this round of work
    // The peak of the loading process is judged whole, and baseKb is only shown beside it. The
    // limit is 1.1 * 43.6 = 47.96 MB; a negative loadKb means the child process gave no figure.
    const double mb = memory.loadKb / 1024.0;
    char text[96];
    std::snprintf(text, sizeof text, "%.1f MB (%.1f MB without the load)", mb,
                  memory.baseKb / 1024.0);
    Target("peak RSS of the 10 MB load <= 1.1x 43.6 MB", memory.loadKb < 0 ? "-" : text,
           memory.loadKb < 0 ? -1 : mb <= 1.1 * kBeforeMb);
  }
  // Refresh of the 17-chassis sample against the fastest peer parsing its files.
  {
    const Result* refresh = Find("refresh/sample-large");
    const std::string best = fastestPeer("parse", "sample-large");
    const Result* parse = best.empty() ? nullptr : Find("parse/sample-large/" + best);
    const bool have = refresh != nullptr && parse != nullptr;
    Target("refresh of the 17-chassis sample <= 10x a peer's parse",
           have ? Ratio(refresh->seconds / parse->seconds) + " (vs " + best + ")" : "-",
           have ? refresh->seconds / parse->seconds <= 10 : -1);
  }
  // Scaling of the refresh.
  {
    std::vector<std::pair<double, double>> points;
    // These stay null when the two sizes were not run, as in a quick run, which stops at 32
    // chassis; the local exponent is then not measured.
    const Result* at128 = nullptr;
    const Result* at255 = nullptr;
    for (const auto& [name, r] : results_) {
      if (name.rfind("refresh/generated", 0) == 0 && Find(name) != nullptr &&
          r.counters.count("chassis") != 0) {
        points.push_back({r.counters.at("chassis"), r.seconds});
        at128 = r.counters.at("chassis") == 128 ? &r : at128;
        at255 = r.counters.at("chassis") == 255 ? &r : at255;
      }
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", points.size() >= 2 ? FitExponent(points) : 0.0);
    Target("refresh time against chassis count (8..255), exponent <= 1.2",
           points.size() >= 2 ? text : "-", points.size() >= 2 ? FitExponent(points) <= 1.2 : -1);
    const bool have = at128 != nullptr && at255 != nullptr;
    // From 128 to 255 is a factor of 1.99, so the limit of 1.15 allows the time to grow about 2.21
    // times.
    const double local =
        have ? std::log(at255->seconds / at128->seconds) / std::log(255.0 / 128) : 0;
    std::snprintf(text, sizeof text, "%.2f", local);
    Target("refresh, local exponent from 128 to 255 chassis <= 1.15", have ? text : "-",
           have ? local <= 1.15 : -1);
  }
}

}  // namespace bench
