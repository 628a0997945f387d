#include "report.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>

#include "suite.h"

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

std::string Ratio(double r) {
  char text[32];
  std::snprintf(text, sizeof text, r >= 100 ? "%.0fx" : (r >= 10 ? "%.1fx" : "%.2fx"), r);
  return text;
}

std::string Rate(double bytesPerSecond) {
  char text[32];
  const double mb = bytesPerSecond / (1024 * 1024);
  std::snprintf(text, sizeof text, mb >= 100 ? "%.0f MB/s" : "%.1f MB/s", mb);
  return text;
}

// Least-squares slope of log(y) against log(x).
double FitExponent(const std::vector<std::pair<double, double>>& points) {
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

void Target(const std::string& what, const std::string& measured, int met) {
  std::printf("  %-58s %-34s %s\n", what.c_str(), measured.c_str(),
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

void TableReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    const std::string name = run.run_name.function_name;
    Result& r = results_[name];
    if (run.error_occurred) {
      r.error = run.error_message;
      continue;
    }
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    if (run.run_type == Run::RT_Aggregate && !median) {
      continue;
    }
    if (r.median && !median) {
      continue;
    }
    r.median = median;
    r.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    for (const auto& c : run.counters) {
      r.counters[c.first] = c.second.value;
    }
  }
  ConsoleReporter::ReportRuns(runs);
}

const TableReporter::Result* TableReporter::Find(const std::string& name) const {
  const auto it = results_.find(name);
  return it == results_.end() || !it->second.error.empty() ? nullptr : &it->second;
}

void TableReporter::PrintTable(const std::vector<Input>& inputs, bool quick) const {
  std::printf("\n==== koPXIe benchmarks on %s%s\n", MachineSummary().c_str(),
              quick ? " (quick run: one short pass, figures not meaningful)" : "");
  PrintIni(inputs);
  PrintModule();
  PrintTargets(inputs);
}

void TableReporter::PrintIni(const std::vector<Input>& inputs) const {
  const std::vector<std::string>& impls = IniImplementations();
  std::printf(
      "\nINI engine: koPXIe's time per operation, and each other's time divided by koPXIe's\n"
      "(above 1: koPXIe is faster; lookup: 10,000 random keys; '-': no such operation)\n\n");
  std::printf("%-7s %-11s %9s %7s  %-22s", "op", "input", "size", "keys", kEngine);
  for (size_t i = 1; i < impls.size(); ++i) {
    std::printf(" %10s", impls[i].c_str());
  }
  std::printf("\n");
  for (const char* op : {"load", "lookup", "save"}) {
    for (const Input& in : inputs) {
      const std::string stem = std::string(op) + "/" + in.name + "/";
      const Result* ours = Find(stem + kEngine);
      std::string cell = "failed or not run";
      if (ours != nullptr) {
        if (std::string(op) == "lookup") {
          cell = Seconds(ours->seconds / static_cast<double>(in.lookups.size())) + "/key";
        } else {
          cell = Seconds(ours->seconds) + "  " + Rate(in.bytes / ours->seconds);
        }
      }
      std::printf("%-7s %-11s %9s %7zu  %-22s", op, in.name.c_str(), Bytes(in.bytes).c_str(),
                  in.keys, cell.c_str());
      for (size_t i = 1; i < impls.size(); ++i) {
        const Result* other = Find(stem + impls[i]);
        const bool ran = results_.count(stem + impls[i]) != 0;
        std::string text = ran ? "failed" : "-";
        if (other != nullptr && ours != nullptr) {
          text = Ratio(other->seconds / ours->seconds);
        }
        std::printf(" %10s", text.c_str());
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
  bool any = false;
  for (const auto& [name, r] : results_) {
    if (name.rfind("refresh/", 0) != 0 && name.rfind("walk/", 0) != 0 &&
        name.rfind("ident/", 0) != 0) {
      continue;
    }
    if (!any) {
      std::printf("\nModule: time per operation (median), host calls and allocations per run\n\n");
      std::printf("%-28s %12s %10s %10s %8s\n", "benchmark", "time", "host calls", "allocs",
                  "chassis");
      any = true;
    }
    if (!r.error.empty()) {
      std::printf("%-28s failed: %s\n", name.c_str(), r.error.c_str());
      continue;
    }
    auto counter = [&r](const char* c) {
      const auto it = r.counters.find(c);
      return it == r.counters.end() ? std::string("-") : std::to_string(std::lround(it->second));
    };
    std::printf("%-28s %12s %10s %10s %8s\n", name.c_str(), Seconds(r.seconds).c_str(),
                counter("host_calls").c_str(), counter("allocs").c_str(),
                counter("chassis").c_str());
    if (name.rfind("refresh/generated", 0) == 0 && r.counters.count("chassis") != 0) {
      points.push_back({r.counters.at("chassis"), r.seconds});
    }
  }
  if (points.size() >= 2) {
    std::printf("\nrefresh time against chassis count: fitted exponent %.2f\n",
                FitExponent(points));
  }
  if (!any) {
    std::printf("\nModule: no module benchmarks in this build (the refresh is not built)\n");
  }
}

void TableReporter::PrintTargets(const std::vector<Input>& inputs) const {
  const std::vector<std::string>& impls = IniImplementations();
  std::printf("\nTargets\n");
  // Load: against the fastest model-building peer on each file.
  {
    double worst = 0;
    std::string where;
    bool all = true;
    for (const Input& in : inputs) {
      const Result* ours = Find("load/" + in.name + "/" + kEngine);
      double best = 0;
      std::string bestName;
      for (size_t i = 1; i < impls.size(); ++i) {
        const Result* r = impls[i] == kFloor ? nullptr : Find("load/" + in.name + "/" + impls[i]);
        if (r != nullptr && (best == 0 || r->seconds < best)) {
          best = r->seconds;
          bestName = impls[i];
        }
      }
      if (ours == nullptr || best == 0) {
        all = false;
        continue;
      }
      const double ratio = best / ours->seconds;
      if (where.empty() || ratio < worst) {
        worst = ratio;
        where = in.name + " vs " + bestName;
      }
    }
    Target("INI load >= 5x the best model-building peer, every file",
           where.empty() ? "-" : "least " + Ratio(worst) + " (" + where + ")",
           where.empty() || !all ? -1 : worst >= 5);
  }
  // Lookups on the large file.
  {
    const Result* ours = Find("lookup/sysdesc10m/koPXIe");
    double best = 0;
    std::string bestName;
    for (size_t i = 1; i < impls.size(); ++i) {
      const Result* r = Find("lookup/sysdesc10m/" + impls[i]);
      if (r != nullptr && (best == 0 || r->seconds < best)) {
        best = r->seconds;
        bestName = impls[i];
      }
    }
    const bool have = ours != nullptr && best != 0;
    Target("INI lookups >= 5x faster than the best peer, sysdesc10m",
           have ? Ratio(best / ours->seconds) + " (vs " + bestName + ")" : "-",
           have ? best / ours->seconds >= 5 : -1);
  }
  // Save against the fsync + rename floor.
  {
    double worst = 0;
    std::string where;
    for (const Input& in : inputs) {
      const Result* ours = Find("save/" + in.name + "/" + kEngine);
      const Result* floor = Find("save/" + in.name + "/" + kFloor);
      if (ours != nullptr && floor != nullptr) {
        const double ratio = floor->seconds / ours->seconds;
        if (where.empty() || ratio < worst) {
          worst = ratio;
          where = in.name;
        }
      }
    }
    Target("INI save at >= 0.8x the fsync + rename floor, every file",
           where.empty() ? "-" : "least " + Ratio(worst) + " (" + where + ")",
           where.empty() ? -1 : worst >= 0.8);
  }
  // Linear load.
  {
    const Result* big = Find("load/sysdesc10m/koPXIe");
    const Result* small = Find("load/sysdesc1m/koPXIe");
    const bool have = big != nullptr && small != nullptr;
    Target("INI load of sysdesc10m <= 11x that of sysdesc1m",
           have ? Ratio(big->seconds / small->seconds) : "-",
           have ? big->seconds / small->seconds <= 11 : -1);
  }
  // Refresh of the 17-chassis sample against the fastest peer parsing its files.
  {
    const Result* refresh = Find("refresh/sample-large");
    double best = 0;
    std::string bestName;
    for (size_t i = 1; i < impls.size(); ++i) {
      const Result* r = Find("parse/sample-large/" + impls[i]);
      if (r != nullptr && (best == 0 || r->seconds < best)) {
        best = r->seconds;
        bestName = impls[i];
      }
    }
    const bool have = refresh != nullptr && best != 0;
    Target("refresh of the 17-chassis sample <= 10x a peer's parse",
           have ? Ratio(refresh->seconds / best) + " (vs " + bestName + ")" : "-",
           have ? refresh->seconds / best <= 10 : -1);
  }
  // Scaling of the refresh.
  {
    std::vector<std::pair<double, double>> points;
    for (const auto& [name, r] : results_) {
      if (name.rfind("refresh/generated", 0) == 0 && r.error.empty() &&
          r.counters.count("chassis") != 0) {
        points.push_back({r.counters.at("chassis"), r.seconds});
      }
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", points.size() >= 2 ? FitExponent(points) : 0.0);
    Target("refresh time against chassis count (8..255), exponent <= 1.2",
           points.size() >= 2 ? text : "-", points.size() >= 2 ? FitExponent(points) <= 1.2 : -1);
  }
}

}  // namespace bench
