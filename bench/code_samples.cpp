/*
 * At each timer tick a signal handler looks up the interrupted address of one thread in a table of
 * executable address ranges and counts the sample for the part that owns it. Start fills the table
 * and the stack bound before it arms the timer, because the handler reads both without a lock.
 * Shares turns the counters into fractions. All this state belongs to the process, so constructing
 * a second CodeSamples also clears the counts of the first.
 */
#include "code_samples.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <ucontext.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace bench {
namespace {

enum Part { kModule, kStandIns, kPlatform, kHost, kRuntime, kParts };
// Indexed by Part, so the order must follow the enum.
const char* const kPartNames[kParts] = {"module", "stand-ins", "platform", "host", "runtime"};

struct Range {
  uintptr_t low, high;
  Part part;
};
// Executable segments beyond this many are dropped, and addresses in them then pass for the
// runtime's.
constexpr size_t kMostRanges = 64;
Range gRanges[kMostRanges];
size_t gRangeCount = 0;
uintptr_t gStackHigh = 0;  // the sampled thread's stack ends below this
std::atomic<uint64_t> gCounts[kParts];
std::atomic<uint64_t> gInRuntime{0};
std::atomic<uint64_t> gPlatformFor[kParts];  // platform samples by the part that called it
timer_t gTimer;

// Only the bare file name is tested, and the first match wins. The loader gives an empty name for
// the main executable, so `self`, itself a bare name, stands in and yields kHost unless an earlier
// test matches.
Part PartOfFile(const char* path, const std::string& self) {
  std::string file = path != nullptr && path[0] != 0 ? path : self;
  const size_t slash = file.rfind('/');
  file = slash == std::string::npos ? file : file.substr(slash + 1);
  if (file.find("koPXIe") != std::string::npos) {
    return kModule;
  }
  if (file.find("kopxi") != std::string::npos) {
    return kStandIns;
  }
  if (file.find("kowin32") != std::string::npos) {
    return kPlatform;
  }
  if (file.find("zvs") != std::string::npos || file == self) {
    return kHost;
  }
  return kRuntime;
}

int AddRanges(dl_phdr_info* info, size_t, void* data) {
  const std::string& self = *static_cast<const std::string*>(data);
  const Part part = PartOfFile(info->dlpi_name, self);
  if (part == kRuntime) {
    return 0;
  }
  for (int i = 0; i < info->dlpi_phnum && gRangeCount < kMostRanges; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) != 0) {
      const uintptr_t low = info->dlpi_addr + ph.p_vaddr;
      gRanges[gRangeCount++] = {low, low + ph.p_memsz, part};
    }
  }
  return 0;
}

inline Part PartAt(uintptr_t address) {
  for (size_t i = 0; i < gRangeCount; ++i) {
    if (address >= gRanges[i].low && address < gRanges[i].high) {
      return gRanges[i].part;
    }
  }
  return kRuntime;
}

void OnTick(int, siginfo_t*, void* context) {
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
  uintptr_t pc = 0, sp = 0;
#if defined(__x86_64__)
  pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
  sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  pc = static_cast<uintptr_t>(uc->uc_mcontext.pc);
  sp = static_cast<uintptr_t>(uc->uc_mcontext.sp);
#else
  (void)uc;
#endif
  Part part = PartAt(pc);
  Part caller = part;  // who asked for the platform layer's work, when it ran
  // A stack bound of 0, left when the thread's attributes could not be read, turns the scan off.
  if (sp != 0 && sp < gStackHigh && (part == kRuntime || part == kPlatform)) {
    if (part == kRuntime) {
      gInRuntime.fetch_add(1, std::memory_order_relaxed);
    }
    // the first words up the stack that point into a part of the program: the runtime's
    // caller, and the caller of the platform layer
    const uintptr_t* word = reinterpret_cast<const uintptr_t*>(sp);
    const uintptr_t* end = reinterpret_cast<const uintptr_t*>(gStackHigh);
    for (size_t n = 0; word < end && n < 8192; ++word, ++n) {
      const Part at = PartAt(*word);
      if (at == kRuntime) {
        continue;
      }
      // If the module calls the platform layer and that calls memcpy, the first hit makes part
      // kPlatform, and the scan goes on until a word pointing into the module sets caller to
      // kModule. A first hit in the module sets both and ends the scan.
      if (part == kRuntime) {
        part = at;
      }
      if (at != kPlatform) {
        caller = at;
        break;
      }
    }
  }
  gCounts[part].fetch_add(1, std::memory_order_relaxed);
  if (part == kPlatform) {
    // With no caller found the sample goes to the kRuntime slot, which Shares leaves out, so the
    // "platform for" shares can add up to less than "platform".
    gPlatformFor[caller == kPlatform ? kRuntime : caller].fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

CodeSamples::CodeSamples() {
  for (auto& c : gCounts) {
    c = 0;
  }
  for (auto& c : gPlatformFor) {
    c = 0;
  }
  gInRuntime = 0;
}

void CodeSamples::Start() {
  Dl_info self{};
  std::string selfName;
  if (dladdr(reinterpret_cast<void*>(&OnTick), &self) != 0 && self.dli_fname != nullptr) {
    selfName = self.dli_fname;
    const size_t slash = selfName.rfind('/');
    selfName = slash == std::string::npos ? selfName : selfName.substr(slash + 1);
  }
  // Rebuilt on each Start; a library loaded later is unknown until the next one.
  gRangeCount = 0;
  dl_iterate_phdr(AddRanges, &selfName);
  pthread_attr_t attr;
  void* stack = nullptr;
  size_t stackSize = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstack(&attr, &stack, &stackSize);
    pthread_attr_destroy(&attr);
  }
  gStackHigh = reinterpret_cast<uintptr_t>(stack) + stackSize;

  struct sigaction action {};
  // The handler goes in before the timer exists, because an unhandled SIGPROF ends the process.
  action.sa_sigaction = OnTick;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPROF, &action, nullptr);
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = SIGPROF;
  event._sigev_un._tid = gettid();  // only the sampled thread, whose stack is known
  if (timer_create(CLOCK_MONOTONIC, &event, &gTimer) != 0) {
    throw std::runtime_error("timer_create");
  }
  itimerspec every{};
  every.it_interval.tv_nsec = 100000;
  every.it_value.tv_nsec = 100000;
  timer_settime(gTimer, 0, &every, nullptr);
}

void CodeSamples::Stop() {
  timer_delete(gTimer);
  // Ignored rather than reset to the default, under which a tick still pending would end the
  // process.
  signal(SIGPROF, SIG_IGN);
}

std::map<std::string, double> CodeSamples::Shares() const {
  uint64_t total = 0;
  for (const auto& c : gCounts) {
    total += c.load();
  }
  std::map<std::string, double> shares;
  for (int p = 0; p < kParts; ++p) {
    shares[kPartNames[p]] = total != 0 ? static_cast<double>(gCounts[p].load()) / total : 0;
  }
  for (int p : {kModule, kStandIns, kHost}) {
    shares[std::string("platform for ") + kPartNames[p]] =
        total != 0 ? static_cast<double>(gPlatformFor[p].load()) / total : 0;
  }
  shares["in runtime"] = total != 0 ? static_cast<double>(gInRuntime.load()) / total : 0;
  shares["samples"] = static_cast<double>(total);
  return shares;
}

}  // namespace bench
