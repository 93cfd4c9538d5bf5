// The single response slot: the last answer received, and the answer that the
// caller's thread is waiting for.
//
// The awaited code is armed before the command that provokes the answer is
// sent, so an answer that beats the wait is kept; the waiter gets its own copy
// of the awaited answer, taken under the lock when it arrives, so a later
// frame cannot overwrite what the waiter reads.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "core/link/frame_decoder.h"
#include "core/platform/cpu_stall.h"

namespace qmx {

class StallAllowance;

struct Answer {
  std::uint8_t code = 0;
  int length = 0;  // data bytes after the code
  std::array<std::uint8_t, 256> data{};
};

class ResponseSlot final : public FrameSink {
 public:
  static constexpr int kSpinMicros = 100;
  // Creates / destroys the response event. Without one, waits fail at once.
  void OpenEvent();
  void CloseEvent();
  bool EventOpen() const;

  // Arms the awaited code for the next wait and forgets an earlier arrival.
  void Arm(std::uint8_t code);
  // One more answer of the armed code is owed behind those already armed
  // (reads sent ahead of their answers): each wait takes the next, in the
  // order they arrive. Arms the code when nothing is armed.
  void ArmAnother(std::uint8_t code);
  // Waits for the armed code (arming it now if it is not armed). True when it
  // arrived within the time-out; Awaited() then holds its copy. `expected`:
  // how long after arming the answer usually comes, so that the waiter is
  // awake and looking when it does (0: at once).
  bool WaitResponse(std::uint8_t code, int timeoutMs,
                    std::chrono::microseconds expected = std::chrono::microseconds(0));
  // When the armed wait began.
  std::chrono::steady_clock::time_point ArmedAt() const;
  // The waiter's copy of the awaited answer; caller's thread only.
  const Answer& Awaited() const { return result_; }

  // Frames with this code received so far, awaited or not: a pass that
  // counts more answers than it asked for took a duplicate for data.
  std::uint64_t Arrivals(std::uint8_t code) const;

  // The last frame received, awaited or not.
  Answer Last() const;
  std::uint8_t AwaitedCode() const;

  // Asked when a wait's time is up: true while bytes sit in the port that
  // the reader has not taken yet (it was not scheduled, not the programmer
  // silent). The wait then goes on while they do, for a bounded time.
  void SetInputPending(std::function<bool()> pending);

  // Running total of the time the machine had work waiting for a processor
  // (CpuStallTotal unless a test sets its own). When a wait's time is up,
  // what the total grew meanwhile goes back to it, up to a second in all:
  // the answer may be sitting in the kernel's queues, not unsent.
  using StallClock = std::function<std::optional<std::chrono::microseconds>()>;
  void SetStallClock(StallClock clock);

  // Switch reports (0x8B) go here, on the reader thread.
  void SetSwitchHandler(std::function<void(bool pressed)> handler);

  // Dispatch from the decoder (reader thread).
  void OnFrame(const std::uint8_t* payload, int count) override;
  // The port is gone: the wait in progress and every later one fail at once
  // until the event is opened again.
  void OnPortGone() override;
  bool Gone() const;

 private:
  // The wait's steps, each with the lock held on entry and on return.
  void ArmLocked(std::uint8_t code);
  bool Settled() const;  // arrived, closed or gone
  bool SleepUntilSettled(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point end);
  void SleepUntilDue(std::unique_lock<std::mutex>& lock, StallAllowance& allowance,
                     std::chrono::microseconds expected);
  void SpinBriefly(std::unique_lock<std::mutex>& lock, std::chrono::microseconds span);
  bool SleepUntilArrived(std::unique_lock<std::mutex>& lock, StallAllowance& allowance);
  bool ReaderStillBehind(std::unique_lock<std::mutex>& lock);
  void TakeArrival(bool ok);

  mutable std::mutex mutex_;
  std::condition_variable arrivedCv_;
  bool eventOpen_ = false;
  bool gone_ = false;
  bool armed_ = false;
  bool arrived_ = false;
  std::atomic<bool> arrivedFlag_{false};  // mirror of arrived_ for the short spin
  std::uint8_t awaitedCode_ = 0;
  std::chrono::steady_clock::time_point armedAt_{};
  Answer last_;
  Answer captured_;  // written by the reader only while armed and not arrived
  Answer result_;    // the waiter's copy
  int owedAfter_ = 0;          // answers armed behind the current one, not yet arrived
  std::deque<Answer> ahead_;   // answers arrived behind an unread current one
  std::array<std::uint64_t, 256> arrivals_{};
  std::function<void(bool)> switchHandler_;
  std::function<bool()> inputPending_;
  StallClock stallClock_ = CpuStallTotal;
};

}  // namespace qmx
