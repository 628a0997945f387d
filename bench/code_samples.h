#pragma once
// Where a piece of work spends its time: a timer interrupts the process every 100 us of wall
// time and notes which part of the program ran. Code of the C and C++ runtime (allocation,
// copies, system calls) counts for the part that called it: the stack is scanned upwards from
// the interrupted code for the first return address into a part of the program (a heuristic:
// a stale address on the stack can be taken for the caller). The platform layer's samples are
// also counted for the part that called it.
#include <map>
#include <string>

namespace bench {

class CodeSamples {
 public:
  CodeSamples();
  // Starts sampling, adding to the samples so far (one sampler at a time).
  void Start();
  void Stop();
  // Shares of the samples by part: "module" (koPXIe.zve), "stand-ins" (the PXI libraries),
  // "platform" (the Win32 layer), "host" (the reference host, in this executable and its
  // libraries), "runtime" (no caller found); "platform for <part>", the platform layer's share
  // split by the part whose call it served; "in runtime", the share whose interrupted code was
  // the runtime's, whoever called it; and "samples", their count.
  std::map<std::string, double> Shares() const;
};

}  // namespace bench
