// A test's own time, less what the machine took away. On a virtual machine
// a processor can be stolen by its host for a quarter of a second while
// nothing else runs here, and tasks wait for a processor on a loaded one:
// an upper bound on how long something took holds it to its own work, not
// to the machine's luck. The wall time is there for the messages.
#pragma once

#include <algorithm>
#include <chrono>

#include "core/platform/cpu_stall.h"

namespace qmx::test {

class Stopwatch {
 public:
  using Clock = std::chrono::steady_clock;

  Stopwatch() : start_(Clock::now()), stallAtStart_(Stall()) {}

  Clock::duration Wall() const { return Clock::now() - start_; }
  Clock::duration Stalled() const { return Stall() - stallAtStart_; }
  // Wall time less the machine's stall since the start, never below zero.
  Clock::duration Elapsed() const {
    return std::max<Clock::duration>(Wall() - Stalled(), Clock::duration::zero());
  }

 private:
  static Clock::duration Stall() { return CpuStallTotal().value_or(std::chrono::microseconds(0)); }

  Clock::time_point start_;
  Clock::duration stallAtStart_;
};

}  // namespace qmx::test
