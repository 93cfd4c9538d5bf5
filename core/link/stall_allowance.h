// The deadline of one answer wait, and the time it gives back for the host
// standing still. Internal to the response slot.
//
// Time the waiter did not run (a paused virtual machine, a host too busy to
// schedule it) is not the programmer's silence: it ran no more than the
// waiter did, and its answer comes as soon as it runs again. A timed sleep
// that ends this much late gives its overrun back to the deadline, up to a
// limit, so that a host that keeps stalling still ends its waits.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

namespace qmx {

class StallAllowance {
 public:
  using Clock = std::chrono::steady_clock;
  // The machine's running total of stalls (empty where the system does not say).
  using MachineClock = std::function<std::optional<std::chrono::microseconds>()>;

  static constexpr auto kStallSlack = std::chrono::milliseconds(5);
  static constexpr auto kMostGivenBack = std::chrono::seconds(2);
  // Of that, for the machine's processors being all taken (a system-wide
  // measure, so it also counts stalls that held up others, not our answer).
  // Answers held up in the kernel's queues were seen up to some 200 ms late.
  static constexpr auto kMostForMachine = std::chrono::seconds(1);

  StallAllowance(Clock::time_point deadline, const MachineClock& machine)
      : deadline_(deadline), machine_(machine), machineSeen_(machine ? machine() : std::nullopt) {}
  Clock::time_point Deadline() const { return deadline_; }
  // After a sleep that was to end at `end` ended by its time-out.
  void Woke(Clock::time_point end) {
    const Clock::duration overrun = Clock::now() - end;
    if (overrun > kStallSlack && GiveBack(overrun)) ownSinceSeen_ += overrun;
  }
  // When the time is up: the time the machine's processors were all taken
  // since the last look goes back to the deadline, less what the waiter's
  // own overruns already gave back. True when the wait goes on.
  bool GiveBackMachineStall() {
    if (!machine_ || !machineSeen_) return false;
    const std::optional<std::chrono::microseconds> now = machine_();
    if (!now) return false;
    const Clock::duration stalled = *now - *machineSeen_ - ownSinceSeen_;
    machineSeen_ = now;
    ownSinceSeen_ = Clock::duration::zero();
    const Clock::duration back = std::min<Clock::duration>(stalled, kMostForMachine - machineGiven_);
    if (back <= kStallSlack || !GiveBack(back)) return false;
    machineGiven_ += back;
    return true;
  }
  void Extend(Clock::duration by) { deadline_ = std::max(deadline_, Clock::now() + by); }

 private:
  bool GiveBack(Clock::duration wanted) {
    const Clock::duration back = std::min<Clock::duration>(wanted, kMostGivenBack - given_);
    deadline_ += back;
    given_ += back;
    return back > Clock::duration::zero();
  }

  Clock::time_point deadline_;
  Clock::duration given_{0};
  const MachineClock& machine_;
  std::optional<std::chrono::microseconds> machineSeen_;
  Clock::duration ownSinceSeen_{0};  // the waiter's own overruns given back since the last look
  Clock::duration machineGiven_{0};  // given back for the machine's stalls, up to kMostForMachine
};

}  // namespace qmx
