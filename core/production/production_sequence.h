// One production run, the same for the tool and the window: the series' next
// serial number reserved under the state file's lock and placed into the
// data, the front end's program step, the number committed only after the
// part verified and given back otherwise, and the run's log record closed.
// The front ends differ only in how the program step runs (the tool on its
// own thread, the window on its operation thread between Take and Settle)
// and in how they word what happened.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/production/run_log.h"
#include "core/production/serial_number.h"
#include "core/production/serial_state.h"

namespace qmx::production {

// How long a run waits for another run's lock on the series: one policy with
// two values, chosen by the front end. The tool at the bench waits long:
// another station's run of a large part takes a minute or more, and Ctrl-C
// ends the wait. The window takes the number on its own thread and must not
// freeze for minutes: it gives up soon and says why, so a stuck run at
// another station is not waited out.
enum class LockWait { kTool, kWindow };
std::chrono::milliseconds LockWaitTime(LockWait who);

struct SerialPlan {
  std::string statePath;
  std::optional<std::uint64_t> start;  // a new series' first number
  std::uint64_t step = 1;              // added once a part verified
  SerialFormat format;
  std::int64_t at = 0;                 // the serial's address in the part
};

// Where the data lies: `bytes` is the range being written, from `rangeStart`,
// in a part of `partSize` bytes.
struct PartData {
  std::span<std::uint8_t> bytes;
  std::int64_t rangeStart = 0;
  std::int64_t partSize = 0;
};

struct TakeHooks {
  LockWait wait = LockWait::kTool;
  std::function<bool()> stop;     // polled while waiting for the lock
  std::function<void()> waiting;  // once, when another run holds the lock and the wait begins
};

enum class TakeError { kNone, kEncode, kPlace, kState };

struct Taken {
  TakeError error = TakeError::kNone;
  SerialStateError state = SerialStateError::kNone;  // with kState
  std::string message;
  explicit operator bool() const { return error == TakeError::kNone; }
};

enum class Settled { kNoSerial, kReleased, kCommitted, kCommitFailed };

class ProductionSequence {
 public:
  // The run starts now; `base` holds what the front end knows of it.
  ProductionSequence(RunRecord base, RunLog* log);
  ~ProductionSequence();
  ProductionSequence(const ProductionSequence&) = delete;
  ProductionSequence& operator=(const ProductionSequence&) = delete;

  RunRecord& Record() { return record_; }
  // The step running now: the one a failed run is logged as stopped at.
  void SetStep(std::string step) { step_ = std::move(step); }
  const std::string& Step() const { return step_; }

  // Checks the place before the state is touched, then reserves the series'
  // next number (locked until Settle or the end of the run) and places it.
  Taken TakeSerial(const SerialPlan& plan, const PartData& data, const TakeHooks& hooks);
  std::optional<std::uint64_t> Serial() const { return record_.serial; }

  // After the program step: the number committed when the part verified,
  // given back otherwise; the series is free again either way. A verified
  // part whose number could not be stored fails at step "serial-state".
  Settled Settle(bool verified, std::string* error);
  // The program step as a hook, for a front end that runs it on this thread:
  // `program` writes the data with the serial in it and tells whether the
  // part verified; then Settle. What it throws passes through, and the
  // number goes back to the series as the sequence ends.
  Settled Program(const std::function<bool()>& program, std::string* error) { return Settle(program(), error); }
  // What the series gives next, once committed.
  std::uint64_t NextSerial() const { return next_; }

  // The record closed (result, failed step, duration) and appended to the
  // log when there is one; false (and why) when the line could not be written.
  bool Close(bool passed, std::string* error);

 private:
  RunRecord record_;
  RunLog* log_;
  std::chrono::steady_clock::time_point started_;
  std::string step_ = "file";
  std::unique_ptr<SerialState> state_;
  std::uint64_t step_size_ = 1;
  std::uint64_t next_ = 0;
};

}  // namespace qmx::production
