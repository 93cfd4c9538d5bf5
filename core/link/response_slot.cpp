#include "core/link/response_slot.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>
#include <utility>

#include "core/link/stall_allowance.h"
#include "core/protocol/commands.h"

namespace qmx {

namespace {

using Clock = std::chrono::steady_clock;

// A sleeping waiter looks at the clock this often, so that an overrun of its
// sleep is seen and given back (see StallAllowance).
constexpr auto kWatchSlice = std::chrono::milliseconds(10);
// Bytes already in the port when the time is up go to the decoder first; a
// reader that still has not taken them after this is not merely late.
constexpr auto kMostForPending = std::chrono::milliseconds(500);
constexpr auto kSpin = std::chrono::microseconds(ResponseSlot::kSpinMicros);

}  // namespace

void ResponseSlot::OpenEvent() {
  std::lock_guard lock(mutex_);
  eventOpen_ = true;
  gone_ = false;
  armed_ = false;
  arrived_ = false;
}

void ResponseSlot::CloseEvent() {
  {
    std::lock_guard lock(mutex_);
    eventOpen_ = false;
    armed_ = false;
  }
  arrivedCv_.notify_all();
}

bool ResponseSlot::EventOpen() const {
  std::lock_guard lock(mutex_);
  return eventOpen_;
}

void ResponseSlot::Arm(std::uint8_t code) {
  std::lock_guard lock(mutex_);
  ArmLocked(code);
}

void ResponseSlot::ArmLocked(std::uint8_t code) {
  owedAfter_ = 0;
  ahead_.clear();
  awaitedCode_ = code;
  armed_ = true;
  arrived_ = false;
  arrivedFlag_ = false;
  armedAt_ = Clock::now();
}

void ResponseSlot::ArmAnother(std::uint8_t code) {
  {
    std::lock_guard lock(mutex_);
    if (armed_ && awaitedCode_ == code) {
      ++owedAfter_;
      return;
    }
  }
  Arm(code);
}

std::chrono::steady_clock::time_point ResponseSlot::ArmedAt() const {
  std::lock_guard lock(mutex_);
  return armedAt_;
}

// The wait's steps, top-down: arm unless armed; sleep until shortly before
// an answer that takes a while is due; spin briefly; sleep until it arrives
// or the time, with what the host stood still given back, is up; then take
// it, and the next owed answer that came already.
bool ResponseSlot::WaitResponse(std::uint8_t code, int timeoutMs, std::chrono::microseconds expected) {
  std::unique_lock lock(mutex_);
  StallAllowance allowance(Clock::now() + std::chrono::milliseconds(timeoutMs), stallClock_);
  if (!eventOpen_ || gone_) return false;
  if (!armed_ || awaitedCode_ != code) ArmLocked(code);
  const bool takesAWhile = expected > 2 * kSpin;
  if (takesAWhile) SleepUntilDue(lock, allowance, expected);
  if (!Settled()) SpinBriefly(lock, takesAWhile ? 2 * kSpin : kSpin);
  const bool ok = SleepUntilArrived(lock, allowance);
  TakeArrival(ok);
  return ok;
}

bool ResponseSlot::Settled() const { return arrived_ || !eventOpen_ || gone_; }

bool ResponseSlot::SleepUntilSettled(std::unique_lock<std::mutex>& lock, Clock::time_point end) {
  return arrivedCv_.wait_until(lock, end, [this] { return Settled(); });
}

// An answer that usually takes a while (USB latency, bus time): sleep until
// shortly before it is due, so the spin is under way when it comes instead
// of a sleeping waiter paying for its wake-up.
void ResponseSlot::SleepUntilDue(std::unique_lock<std::mutex>& lock, StallAllowance& allowance,
                                 std::chrono::microseconds expected) {
  if (arrived_) return;
  const auto end = std::min(armedAt_ + expected - kSpin, allowance.Deadline());
  if (!SleepUntilSettled(lock, end)) allowance.Woke(end);
}

// Most answers come within tens of microseconds; a short spin saves the
// wake-up of a sleeping waiter, which costs about as much again. It yields,
// so that on a machine with few cores the reader thread and the programmer's
// side still get the processor they need to answer.
void ResponseSlot::SpinBriefly(std::unique_lock<std::mutex>& lock, std::chrono::microseconds span) {
  lock.unlock();
  const auto spinUntil = Clock::now() + span;
  while (!arrivedFlag_.load(std::memory_order_acquire) && Clock::now() < spinUntil) std::this_thread::yield();
  lock.lock();
}

// Sleeps in slices, so that each overrun is seen and given back; when the
// time is up, the machine's stalls go back too, and bytes the reader has not
// taken yet are waited for.
bool ResponseSlot::SleepUntilArrived(std::unique_lock<std::mutex>& lock, StallAllowance& allowance) {
  Clock::time_point pendingUntil{};
  for (;;) {
    const auto end = std::min(allowance.Deadline(), Clock::now() + kWatchSlice);
    if (SleepUntilSettled(lock, end)) return arrived_;
    allowance.Woke(end);
    const auto now = Clock::now();
    if (now < allowance.Deadline() || allowance.GiveBackMachineStall()) continue;
    if (pendingUntil == Clock::time_point{}) pendingUntil = now + kMostForPending;
    if (now >= pendingUntil) return false;
    if (!ReaderStillBehind(lock)) return arrived_;
    allowance.Extend(kWatchSlice);
  }
}

// Time is up. Bytes still waiting in the port came before it: let the reader
// take them (outside the lock, which the reader needs too). True while they
// wait and the answer has not come.
bool ResponseSlot::ReaderStillBehind(std::unique_lock<std::mutex>& lock) {
  if (!inputPending_) return false;
  lock.unlock();
  const bool pending = inputPending_();
  lock.lock();
  return pending && !Settled();
}

// The waiter's copy; then the next answer owed behind it, when it came
// already, stands as arrived for the next wait.
void ResponseSlot::TakeArrival(bool ok) {
  if (ok) result_ = captured_;
  arrived_ = false;
  arrivedFlag_ = false;
  if (ok && !ahead_.empty()) {
    // The next owed answer came already.
    captured_ = ahead_.front();
    ahead_.pop_front();
    arrived_ = true;
    arrivedFlag_ = true;
  } else if (ok && owedAfter_ > 0) {
    --owedAfter_;
    armedAt_ = Clock::now();
  } else {
    // The code stays as the awaited one, but a late duplicate must not
    // satisfy a later wait that forgot to arm. After a failed wait the
    // connection takes the owed answers out of the way itself.
    armed_ = false;
    owedAfter_ = 0;
    ahead_.clear();
  }
}

Answer ResponseSlot::Last() const {
  std::lock_guard lock(mutex_);
  return last_;
}

std::uint8_t ResponseSlot::AwaitedCode() const {
  std::lock_guard lock(mutex_);
  return awaitedCode_;
}

void ResponseSlot::SetStallClock(StallClock clock) {
  std::lock_guard lock(mutex_);
  stallClock_ = std::move(clock);
}

void ResponseSlot::SetInputPending(std::function<bool()> pending) {
  std::lock_guard lock(mutex_);
  inputPending_ = std::move(pending);
}

void ResponseSlot::OnPortGone() {
  {
    std::lock_guard lock(mutex_);
    gone_ = true;
  }
  arrivedCv_.notify_all();
}

std::uint64_t ResponseSlot::Arrivals(std::uint8_t code) const {
  std::lock_guard lock(mutex_);
  return arrivals_[code];
}

bool ResponseSlot::Gone() const {
  std::lock_guard lock(mutex_);
  return gone_;
}

void ResponseSlot::SetSwitchHandler(std::function<void(bool pressed)> handler) {
  std::lock_guard lock(mutex_);
  switchHandler_ = std::move(handler);
}

void ResponseSlot::OnFrame(const std::uint8_t* payload, int count) {
  if (count < 1) return;
  std::function<void(bool)> onSwitch;
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    const int before = last_.length;
    last_.code = payload[0];
    last_.length = count - 1;
    std::memcpy(last_.data.data(), payload + 1, static_cast<std::size_t>(last_.length));
    // A short answer must not carry the bytes of a longer one before it.
    if (before > last_.length) std::memset(last_.data.data() + last_.length, 0, static_cast<std::size_t>(before - last_.length));
    if (last_.code == RESP_SWITCH) onSwitch = switchHandler_;
    if (armed_ && !arrived_ && last_.code == awaitedCode_) {
      captured_ = last_;
      arrived_ = true;
      arrivedFlag_.store(true, std::memory_order_release);
      wake = true;
    } else if (armed_ && arrived_ && owedAfter_ > 0 && last_.code == awaitedCode_) {
      ahead_.push_back(last_);
      --owedAfter_;
    }
    ++arrivals_[last_.code];
  }
  // A switch report without data counts as released.
  if (onSwitch) onSwitch(count > 1 && (payload[1] & 0x01) != 0);
  if (wake) arrivedCv_.notify_all();
}

}  // namespace qmx
