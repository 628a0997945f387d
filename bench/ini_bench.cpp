// The INI engine against its peers and the floor: load, lookups of every key in a random order
// (warm, and cold: a few lookups after the caches were flushed) and a durable save of every
// input. Each peer builds the model its library offers; every save ends with the file on the
// disk (fsync), renamed onto the target and the folder flushed, as the engine's does. Every
// lookup reads the first byte of the value it found, as a caller would.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <unordered_map>

#include "alloc_count.h"
#include "durable.h"
#include "files/ini_file.h"
#include "suite.h"

#ifdef KOPXIE_BENCH_INIH
#include <INIReader.h>
#include <ini.h>
#endif
#ifdef KOPXIE_BENCH_SIMPLEINI
#include <SimpleIni.h>
#endif
#ifdef KOPXIE_BENCH_INIPARSER
extern "C" {
#include <iniparser/iniparser.h>
}
#endif
#ifdef KOPXIE_BENCH_BOOST
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#endif

namespace bench {
namespace {

constexpr size_t kColdLookups = 1000;  // per flush of the caches

// One implementation's in-memory model of a file.
class Model {
 public:
  virtual ~Model() = default;
  virtual bool Load(const std::string& path) = 0;
  // Called before the timed lookups with the keys they will ask for.
  virtual void Prepare(const std::vector<Lookup>&) {}
  // How many of the keys [first, first + count) were found; -1 when the model has no lookups.
  virtual long Find(const std::vector<Lookup>& lookups, size_t first, size_t count) = 0;
  long Find(const std::vector<Lookup>& lookups) { return Find(lookups, 0, lookups.size()); }
  // Whether lookups ignore letter case in names, as the engine's do.
  virtual bool IgnoresCase() const { return true; }
  // False when it failed; the model has no writer when CanSave is false.
  virtual bool Save(const std::string& path) = 0;
  virtual bool CanSave() const { return true; }
};

struct Implementation {
  std::string name;
  std::function<std::unique_ptr<Model>()> make;
  // Files larger than this take too long for a routine run (a cost that grows faster than the
  // file); 0 for no limit. They run with --slow-peers.
  size_t routineLimit = 0;
};

class Engine : public Model {
 public:
  Engine() : ini_(IniCreate()) {}
  ~Engine() override { IniDestroy(ini_); }
  bool Load(const std::string& path) override { return IniLoad(ini_, path.c_str()) == 0; }
  long Find(const std::vector<Lookup>& lookups, size_t first, size_t count) override {
    long found = 0;
    for (size_t i = first; i < first + count; ++i) {
      const Lookup& l = lookups[i];
      const char* value = nullptr;
      if (IniGetValue(ini_, l.section.c_str(), l.key.c_str(), &value) == 1) {
        ++found;
        benchmark::DoNotOptimize(value[0]);
      }
    }
    return found;
  }
  bool Save(const std::string& path) override { return IniSave(ini_, path.c_str()) == 0; }

 private:
  IniFile* ini_;
};

#ifdef KOPXIE_BENCH_INIH
// inih calls back for every key; the callbacks are stored into a vector, so that it builds a
// model as the others do. A vector has no lookups.
class InihVector : public Model {
 public:
  bool Load(const std::string& path) override {
    return ini_parse(path.c_str(), &InihVector::Store, this) == 0;
  }
  long Find(const std::vector<Lookup>&, size_t, size_t) override { return -1; }
  bool Save(const std::string&) override { return false; }
  bool CanSave() const override { return false; }

 private:
  struct Entry {
    std::string section, name, value;
  };
  static int Store(void* user, const char* section, const char* name, const char* value) {
    static_cast<InihVector*>(user)->entries_.push_back({section, name, value});
    return 1;
  }
  std::vector<Entry> entries_;
};

// inih's callbacks stored into a hash map from "section=name" to the value, names as written:
// the fastest lookups a reader of this kind gets, but exact in letter case (the engine's are
// not). The looked-up keys are joined beforehand.
class InihHashMap : public Model {
 public:
  bool Load(const std::string& path) override {
    return ini_parse(path.c_str(), &InihHashMap::Store, this) == 0;
  }
  void Prepare(const std::vector<Lookup>& lookups) override {
    keys_.clear();
    keys_.reserve(lookups.size());
    for (const Lookup& l : lookups) {
      keys_.push_back(l.section + "=" + l.peerKey);
    }
  }
  long Find(const std::vector<Lookup>&, size_t first, size_t count) override {
    long found = 0;
    for (size_t i = first; i < first + count; ++i) {
      const auto it = map_.find(keys_[i]);
      if (it != map_.end()) {
        ++found;
        benchmark::DoNotOptimize(it->second[0]);
      }
    }
    return found;
  }
  bool IgnoresCase() const override { return false; }
  bool Save(const std::string&) override { return false; }
  bool CanSave() const override { return false; }

 private:
  static int Store(void* user, const char* section, const char* name, const char* value) {
    InihHashMap* self = static_cast<InihHashMap*>(user);
    std::string key = section;
    key += '=';
    key += name;
    self->map_.emplace(std::move(key), value);
    return 1;
  }
  std::unordered_map<std::string, std::string> map_;
  std::vector<std::string> keys_;
};

// inih's own C++ model: a map from "section=name" in lower case to the value.
class InihReader : public Model {
 public:
  bool Load(const std::string& path) override {
    reader_ = std::make_unique<INIReader>(path);
    return reader_->ParseError() == 0;
  }
  long Find(const std::vector<Lookup>& lookups, size_t first, size_t count) override {
    long found = 0;
    for (size_t i = first; i < first + count; ++i) {
      const Lookup& l = lookups[i];
      const std::string value = reader_->Get(l.section, l.peerKey, std::string());
      if (!value.empty()) {
        ++found;
        benchmark::DoNotOptimize(value[0]);
      }
    }
    return found;
  }
  bool Save(const std::string&) override { return false; }
  bool CanSave() const override { return false; }

 private:
  std::unique_ptr<INIReader> reader_;
};
#endif

#ifdef KOPXIE_BENCH_SIMPLEINI
class SimpleIni : public Model {
 public:
  SimpleIni() : ini_(false, false, false) {}
  bool Load(const std::string& path) override { return ini_.LoadFile(path.c_str()) >= 0; }
  long Find(const std::vector<Lookup>& lookups, size_t first, size_t count) override {
    long found = 0;
    for (size_t i = first; i < first + count; ++i) {
      const Lookup& l = lookups[i];
      const char* value = ini_.GetValue(l.section.c_str(), l.peerKey.c_str(), nullptr);
      if (value != nullptr) {
        ++found;
        benchmark::DoNotOptimize(value[0]);
      }
    }
    return found;
  }
  bool Save(const std::string& path) override {
    std::string text;
    return ini_.Save(text) >= 0 && WriteDurably(path, text.data(), text.size());
  }

 private:
  CSimpleIniA ini_;
};
#endif

#ifdef KOPXIE_BENCH_INIPARSER
// iniparser looks keys up as "section:key".
class IniParser : public Model {
 public:
  ~IniParser() override {
    if (dict_ != nullptr) {
      iniparser_freedict(dict_);
    }
  }
  bool Load(const std::string& path) override {
    dict_ = iniparser_load(path.c_str());
    return dict_ != nullptr;
  }
  void Prepare(const std::vector<Lookup>& lookups) override {
    keys_.clear();
    for (const Lookup& l : lookups) {
      keys_.push_back(l.section + ":" + l.peerKey);
    }
  }
  long Find(const std::vector<Lookup>&, size_t first, size_t count) override {
    long found = 0;
    for (size_t i = first; i < first + count; ++i) {
      const char* value = iniparser_getstring(dict_, keys_[i].c_str(), nullptr);
      if (value != nullptr) {
        ++found;
        benchmark::DoNotOptimize(value[0]);
      }
    }
    return found;
  }
  bool Save(const std::string& path) override {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* f = open_memstream(&text, &size);
    if (f == nullptr) {
      return false;
    }
    iniparser_dump_ini(dict_, f);
    const bool ok = std::fclose(f) == 0 && WriteDurably(path, text, size);
    std::free(text);
    return ok;
  }

 private:
  dictionary* dict_ = nullptr;
  std::vector<std::string> keys_;
};
#endif

#ifdef KOPXIE_BENCH_BOOST
class PropertyTree : public Model {
 public:
  bool Load(const std::string& path) override {
    try {
      boost::property_tree::read_ini(path, tree_);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  long Find(const std::vector<Lookup>& lookups, size_t first, size_t count) override {
    long found = 0;
    for (size_t i = first; i < first + count; ++i) {
      const Lookup& l = lookups[i];
      const auto section = tree_.find(l.section);
      if (section != tree_.not_found()) {
        const auto key = section->second.find(l.peerKey);
        if (key != section->second.not_found()) {
          ++found;
          benchmark::DoNotOptimize(key->second.data()[0]);
        }
      }
    }
    return found;
  }
  bool IgnoresCase() const override { return false; }
  bool Save(const std::string& path) override {
    try {
      std::ostringstream text;
      boost::property_tree::write_ini(text, tree_);
      const std::string s = text.str();
      return WriteDurably(path, s.data(), s.size());
    } catch (const std::exception&) {
      return false;
    }
  }

 private:
  boost::property_tree::ptree tree_;
};
#endif

template <typename T>
Implementation Make(const char* name, size_t routineLimit = 0) {
  return {name, [] { return std::unique_ptr<Model>(new T); }, routineLimit};
}

const std::vector<Implementation>& Implementations() {
  static const std::vector<Implementation> all = {
      Make<Engine>(kEngine),
#ifdef KOPXIE_BENCH_INIH
      Make<InihVector>("inih"),
      Make<InihHashMap>("inih+map"),
      Make<InihReader>("INIReader"),
#endif
#ifdef KOPXIE_BENCH_SIMPLEINI
      Make<SimpleIni>("SimpleIni"),
#endif
#ifdef KOPXIE_BENCH_INIPARSER
      // Every key added is compared with every key before it: 1.8 s for 1 MB, 100 s for 10.
      Make<IniParser>("iniparser", 2u << 20),
#endif
#ifdef KOPXIE_BENCH_BOOST
      Make<PropertyTree>("Boost.PT"),
#endif
  };
  return all;
}

void CountAllocations(benchmark::State& state, uint64_t before) {
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(Allocations() - before),
                                                benchmark::Counter::kAvgIterations);
}

void LoadBench(benchmark::State& state, const Implementation& impl, const Input& in) {
  const uint64_t before = Allocations();
  for (auto _ : state) {
    std::unique_ptr<Model> model = impl.make();
    if (!model->Load(in.path)) {
      state.SkipWithError("load failed");
      break;
    }
  }
  CountAllocations(state, before);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.bytes));
}

void LookupBench(benchmark::State& state, const Implementation& impl, const Input& in) {
  std::unique_ptr<Model> model = impl.make();
  if (!model->Load(in.path)) {
    state.SkipWithError("load failed");
    return;
  }
  model->Prepare(in.lookups);
  for (auto _ : state) {
    if (model->Find(in.lookups) != static_cast<long>(in.lookups.size())) {
      state.SkipWithError("a key was not found");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * in.lookups.size()));
}

// Writes over a buffer larger than the processor's caches, so that the next lookups find none
// of the model in them.
void EvictCaches() {
  static std::vector<char> buffer(64u << 20);
  static char round = 0;
  ++round;
  for (size_t i = 0; i < buffer.size(); i += 64) {
    buffer[i] = round;
  }
  benchmark::ClobberMemory();
}

// A few lookups after the caches were flushed, from a different place of the random order
// each time: what a caller pays for its first lookups in a model it has not touched lately.
void ColdLookupBench(benchmark::State& state, const Implementation& impl, const Input& in) {
  std::unique_ptr<Model> model = impl.make();
  if (!model->Load(in.path)) {
    state.SkipWithError("load failed");
    return;
  }
  model->Prepare(in.lookups);
  size_t first = 0;
  for (auto _ : state) {
    state.PauseTiming();
    EvictCaches();
    first = (first + kColdLookups) % (in.lookups.size() - kColdLookups);
    state.ResumeTiming();
    if (model->Find(in.lookups, first, kColdLookups) != static_cast<long>(kColdLookups)) {
      state.SkipWithError("a key was not found");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kColdLookups));
}

void SaveBench(benchmark::State& state, const Implementation& impl, const Input& in,
               const std::string& target) {
  std::unique_ptr<Model> model = impl.make();
  if (!model->Load(in.path)) {
    state.SkipWithError("load failed");
    return;
  }
  for (auto _ : state) {
    if (!model->Save(target)) {
      state.SkipWithError("save failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.bytes));
}

void FloorLoadBench(benchmark::State& state, const Input& in) {
  for (auto _ : state) {
    if (CountLines(in.path) != static_cast<long long>(in.lines)) {
      state.SkipWithError("line count differs");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.bytes));
}

void FloorSaveBench(benchmark::State& state, const Input& in, const std::string& target) {
  std::string text;
  if (!ReadWhole(in.path, &text)) {
    state.SkipWithError("read failed");
    return;
  }
  for (auto _ : state) {
    if (!WriteDurably(target, text.data(), text.size())) {
      state.SkipWithError("write failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.bytes));
}

void ParseBench(benchmark::State& state, const Implementation& impl,
                const std::vector<std::string>& files) {
  for (auto _ : state) {
    for (const std::string& file : files) {
      std::unique_ptr<Model> model = impl.make();
      if (!model->Load(file)) {
        state.SkipWithError(("load failed: " + file).c_str());
        return;
      }
    }
  }
}

}  // namespace

void RegisterParseBenchmarks(const std::string& system, const std::vector<std::string>& files) {
  static std::map<std::string, std::vector<std::string>> kept;
  kept[system] = files;
  for (const Implementation& impl : Implementations()) {
    benchmark::RegisterBenchmark(("parse/" + system + "/" + impl.name).c_str(), ParseBench,
                                 std::cref(impl), std::cref(kept[system]))
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
  }
}

bool IniIgnoresCase(const std::string& implementation) {
  for (const Implementation& impl : Implementations()) {
    if (impl.name == implementation) {
      return impl.make()->IgnoresCase();
    }
  }
  return false;
}

const std::vector<std::string>& IniImplementations() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const Implementation& impl : Implementations()) {
      n.push_back(impl.name);
    }
    n.push_back(kFloor);
    return n;
  }();
  return names;
}

void RegisterIniBenchmarks(const std::vector<Input>& inputs, const Options& options) {
  // Registered benchmarks keep references to these for the whole run.
  static std::vector<Input> kept;
  kept = inputs;
  const std::string out = options.work + "/out-";
  for (const char* op : {"load", "lookup", "lookup-cold", "save"}) {
    const std::string opName = op;
    for (const Input& in : kept) {
      for (const Implementation& impl : Implementations()) {
        const size_t limit =
            options.quick && impl.routineLimit != 0 ? impl.routineLimit / 8 : impl.routineLimit;
        if (limit != 0 && in.bytes > limit && !options.slowPeers) {
          continue;
        }
        const std::string name = opName + "/" + in.name + "/" + impl.name;
        const std::string target = out + impl.name + "-" + in.name + ".ini";
        benchmark::internal::Benchmark* b = nullptr;
        if (opName == "load") {
          b = benchmark::RegisterBenchmark(name.c_str(), LoadBench, std::cref(impl), std::cref(in));
        } else if (opName == "lookup") {
          if (impl.make()->Find({}) < 0) {
            continue;
          }
          b = benchmark::RegisterBenchmark(name.c_str(), LookupBench, std::cref(impl),
                                           std::cref(in));
        } else if (opName == "lookup-cold") {
          // the files where a cold model differs from a warm one
          if (impl.make()->Find({}) < 0 || (in.name != "sysdesc100k" && in.name != "sysdesc10m")) {
            continue;
          }
          b = benchmark::RegisterBenchmark(name.c_str(), ColdLookupBench, std::cref(impl),
                                           std::cref(in));
          b->Iterations(options.quick ? 1 : 20);
        } else {
          if (!impl.make()->CanSave()) {
            continue;
          }
          b = benchmark::RegisterBenchmark(name.c_str(), SaveBench, std::cref(impl), std::cref(in),
                                           target);
        }
        b->UseRealTime()->Unit(benchmark::kMicrosecond);
      }
      const std::string floorName = opName + "/" + in.name + "/" + kFloor;
      if (opName == "load") {
        benchmark::RegisterBenchmark(floorName.c_str(), FloorLoadBench, std::cref(in))
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
      } else if (opName == "save") {
        benchmark::RegisterBenchmark(floorName.c_str(), FloorSaveBench, std::cref(in),
                                     out + "floor-" + in.name + ".ini")
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
      }
    }
  }
}

}  // namespace bench
