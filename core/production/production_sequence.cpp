/*
 * Carries one run's serial number from reservation to log. TakeSerial checks the number encodes
 * and fits its place, opens the series' state under its lock, and places the next number into the
 * data. Settle then gives up the lock and advances the series only for a verified part. Close
 * drops any lock still held and appends the finished record. A held state_ ties Take to Settle, so
 * calls go Take, Settle, Close.
 */
#include "core/production/production_sequence.h"


namespace qmx::production {

// The window waits 2 s and the tool 120 s.
std::chrono::milliseconds LockWaitTime(LockWait who) {
  return who == LockWait::kWindow ? std::chrono::seconds(2) : std::chrono::seconds(120);
}

ProductionSequence::ProductionSequence(RunRecord base, RunLog* log)
    : record_(std::move(base)), log_(log), started_(std::chrono::steady_clock::now()) {}

ProductionSequence::~ProductionSequence() = default;

Taken ProductionSequence::TakeSerial(const SerialPlan& plan, const PartData& data, const TakeHooks& hooks) {
  Taken t;
  auto fail = [&t](TakeError error) {
    t.error = error;
    return t;
  };
  // A new series' first number, and the place, are known before the state file is made.
  if (plan.start && !EncodeSerial(*plan.start, plan.format, &t.message)) return fail(TakeError::kEncode);
  if (!SerialFits(data.rangeStart, static_cast<std::int64_t>(data.bytes.size()), data.partSize, plan.at,
                  plan.format.width, &t.message))
    return fail(TakeError::kPlace);

  step_ = "serial-state";
  SerialStateRequest request{plan.statePath, plan.start, std::chrono::milliseconds(0), hooks.stop};
  state_ = SerialState::Open(request, &t.state, &t.message);
  // The first try waits zero; only a busy lock tells the front end and retries with its longer
  // wait.
  if (!state_ && t.state == SerialStateError::kBusy) {
    if (hooks.waiting) hooks.waiting();
    request.wait = LockWaitTime(hooks.wait);
    state_ = SerialState::Open(request, &t.state, &t.message);
  }
  if (!state_) return fail(TakeError::kState);
  record_.serial = state_->Next();
  const auto bytes = EncodeSerial(state_->Next(), plan.format, &t.message);
  if (!bytes) {
    state_.reset();  // nothing was placed: the series is free again
    return fail(TakeError::kEncode);
  }
  PlaceSerial(data.bytes, data.rangeStart, data.partSize, plan.at, *bytes, nullptr);
  step_size_ = plan.step;
  return t;
}

Settled ProductionSequence::Settle(bool verified, std::string* error) {
  if (!state_) return Settled::kNoSerial;
  // The lock goes with the object: the series is free for the next run, here or at another station.
  const std::unique_ptr<SerialState> state = std::move(state_);
  // An unverified part's state is destroyed here without Advance, so its number is given back.
  if (!verified) return Settled::kReleased;
  step_ = "serial-state";
  SerialStateError code = SerialStateError::kNone;
  if (!state->Advance(step_size_, &code, error)) return Settled::kCommitFailed;
  next_ = state->Next();
  return Settled::kCommitted;
}

bool ProductionSequence::Close(bool passed, std::string* error) {
  // A Take never settled gives its number back here.
  state_.reset();
  record_.passed = passed;
  // A failed run is logged at the step current now, such as "serial-state" after a failed commit.
  record_.failedStep = passed ? std::string() : step_;
  record_.duration =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
  // With no log, closing always succeeds.
  return !log_ || log_->Append(record_, error);
}

}  // namespace qmx::production
