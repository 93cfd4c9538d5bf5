// qmx71 program as a production run (core/production/production_sequence.h):
// the serial number taken from its state file and placed into the data
// before anything is sent, committed only after the part verified, the
// state locked for the whole run. The run log line is written on every way
// out once the log is open, passed or failed.
#include "cli/qmx71_production.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

#include "core/catalogue/catalogue.h"
#include "core/production/run_log.h"
#include "core/production/serial_number.h"
#include "core/production/production_sequence.h"
#include "core/production/serial_state.h"
#include "image/digests.h"
#include "image/file_io.h"

namespace qmx::tool {

namespace {

using namespace qmx::production;

constexpr std::size_t kLargestLoggedFile = 64 * 1024 * 1024;

std::optional<std::uint32_t> FileCrc(const std::string& path) {
  const qmx::FileContents file = qmx::ReadWholeFile(path, kLargestLoggedFile);
  if (file.status != qmx::FileReadStatus::kOk) return std::nullopt;
  return qmx::Crc32(file.bytes.data(), file.bytes.size());
}

std::string StateAdvice(SerialStateError code) {
  switch (code) {
    case SerialStateError::kMissing:
      return ": give --serial-start N to begin a new series in it; a lost state file must be restored, not begun "
             "again";
    case SerialStateError::kDamaged: return "; restore it from a backup (a series is never begun again by itself)";
    case SerialStateError::kOtherSeries:
      return ": leave out --serial-start to go on with it, or name another state file for a new series";
    case SerialStateError::kBusy:
      return " (waited " +
             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(LockWaitTime(LockWait::kTool)).count()) +
             " s)";
    default: return "";
  }
}

// Takes the series' next number into the data; the place is checked before
// the state is touched.
void ApplySerial(const Options& o, const ProductionOptions& p, const PartChoice& part, Expected& want,
                 ProductionSequence& run) {
  std::string error;
  const auto format = ParseSerialFormat(p.serialFormat, &error);
  if (!format) throw Failure(kUsage, error);
  if (p.serialStep == 0) throw Failure(kUsage, "--serial-step must be 1 or more");
  bool waited = false;
  const TakeHooks hooks{LockWait::kTool, [] { return g_interrupted.load(); }, [&] {
                          waited = true;
                          if (!o.quiet)
                            std::fprintf(stderr, "waiting for another run that holds %s.lock\n", p.serialState.c_str());
                        }};
  const Taken taken = run.TakeSerial({p.serialState, p.serialStart, p.serialStep, *format, p.serialAt},
                                     {want.bytes, want.range.start, part.size}, hooks);
  if (waited && g_interrupted) throw Failure(kInterrupted, "interrupted");
  if (!taken) throw Failure(kUsage, taken.message + (taken.error == TakeError::kState ? StateAdvice(taken.state) : ""));
  Say(o, "serial: " + std::to_string(*run.Serial()) + " at " + Hex(p.serialAt, 4) + " (" + p.serialFormat + ")");
}

// The programmer's model as qmx71 info tells it: by the families it takes.
std::string ModelForLog(const Options& o, const PartChoice& part) {
  Connect(o, part.family, part.variant);
  return ModelText(ProbeModel(o));
}

// A comparison that failed: the run's result, with the address it failed at.
int Compared(int result, const qmx::ByteDifferences& differences, ProductionSequence& run) {
  if (result == kOk) return kOk;
  run.Record().firstDifference = differences.first;
  run.Record().detail = std::to_string(differences.count) + " byte(s) differ";
  return result;
}

// The program step, loaded and connected, the serial number (if any) in the data.
int PartSteps(const Options& o, const PartChoice& part, const Expected& want, ProductionSequence& run) {
  qmx::ByteDifferences differences;
  if (!o.noErase) {
    run.SetStep("erase");
    EraseRange(o, part, want.range);
    Say(o, "erase: done");
    run.SetStep("blank");
    if (int r = Compared(BlankCheck(o, part, want.range, &differences), differences, run); r != kOk) return r;
  }
  run.SetStep("write");
  WriteRange(o, part, want.range, want.bytes);
  Say(o, "write: " + std::to_string(want.range.length) + " bytes written");
  run.SetStep("verify");
  return Compared(Verify(o, part, want, &differences), differences, run);
}

// The program step, then the serial committed once the part verified.
int ProgramPart(const Options& o, const PartChoice& part, const Expected& want, ProductionSequence& run) {
  int result = kOk;
  std::string error;
  switch (run.Program([&] { return (result = PartSteps(o, part, want, run)) == kOk; }, &error)) {
    case Settled::kCommitFailed:
      throw Failure(kUsage, "the part verified with serial " + std::to_string(*run.Serial()) + ", but " + error +
                                ": count the part as failed and set it aside; the number will be given again");
    case Settled::kCommitted:
      Say(o, "serial: " + std::to_string(*run.Serial()) + " used, next " + std::to_string(run.NextSerial()));
      break;
    default: break;
  }
  if (result == kOk) Say(o, "programmed " + part.name + " " + RangeText(want.range) + " from " + o.file);
  return result;
}

int ProgramSteps(const Options& o, const ProductionOptions& p, bool logging, ProductionSequence& run) {
  const PartChoice part = ChoosePart(o);
  run.Record().part = part.name;
  Expected want = LoadExpected(o, part);
  if (!p.serialState.empty()) ApplySerial(o, p, part, want, run);

  run.SetStep("connect");
  Session session;
  run.Record().port = o.port.empty() ? DiscoveredPort() : o.port;
  if (logging) run.Record().model = ModelForLog(o, part);
  ConnectForPart(o, part);
  return ProgramPart(o, part, want, run);
}

// Closes the run's record; a log line that cannot be written is an error of its own.
int Logged(ProductionSequence& run, int result) {
  std::string error;
  if (run.Close(result == kOk, &error)) return result;
  std::fprintf(stderr, "qmx71: %s\n", error.c_str());
  return result == kOk ? kUsage : result;
}

}  // namespace

void AddProductionOptions(CLI::App* program, ProductionOptions* p) {
  auto* at = program->add_option("--serial-at", p->serialAt, "address of the serial number inside the file's range");
  auto* state = program->add_option("--serial-state", p->serialState,
                                     "state file of the series: holds the next number, locked while a run uses it");
  at->needs(state);
  state->needs(at);
  program->add_option_function<std::uint64_t>("--serial-start", [p](const std::uint64_t& n) { p->serialStart = n; },
                                             "first number of a new series: creates a missing state file")
      ->needs(at);
  program->add_option("--serial-step", p->serialStep, "added after each part that verified (default 1)")->needs(at);
  program->add_option("--serial-format", p->serialFormat,
                      "be16, be32 (default), le16, le32, bcd (4 bytes), bcd:N (N bytes), ascii:W (W digits)")
      ->needs(at);
  auto* log = program->add_option("--log", p->log, "append one line per run to this file");
  program->add_option("--log-format", p->logFormat, "csv (default, with a header) or jsonl")
      ->check(CLI::IsMember({"csv", "jsonl"}))
      ->needs(log);
}

namespace {

// One run, one part: its log line on every way out.
int LoggedRun(ProductionSequence& run, const std::function<int(ProductionSequence&)>& steps) {
  int result = kOk;
  try {
    result = steps(run);
  } catch (const Failure& f) {
    run.Record().detail = f.message();
    Logged(run, f.code());
    throw;
  }
  return Logged(run, result);
}

// program --loop: connected once; each part its own serial number and log line.
int LoopedProgram(const Options& o, const ProductionOptions& p, RunLog* log, const RunRecord& first) {
  const PartChoice part = ChoosePart(o);
  const Expected want = LoadExpected(o, part);
  Session session;
  RunRecord base = first;
  base.part = part.name;
  base.port = o.port.empty() ? DiscoveredPort() : o.port;
  if (log) base.model = ModelForLog(o, part);
  Connect(o, part.family, part.variant);
  SetClock(o);
  return ProgramLoop(o, [&] {
    ProductionSequence run(base, log);
    run.Record().time = std::chrono::system_clock::now();
    const int result = LoggedRun(run, [&](ProductionSequence& r) {
      Expected mine = want;
      if (!p.serialState.empty()) ApplySerial(o, p, part, mine, r);
      return ProgramPart(o, part, mine, r);
    });
    // A log that can no longer be written ends the loop, as a state file that cannot be does.
    if (result == kUsage) throw Failure(kUsage, "the run log could not be written: the loop stops");
    return result;
  });
}

}  // namespace

int CmdProgram(const Options& o, const ProductionOptions& p) {
  std::unique_ptr<RunLog> log;
  if (!p.log.empty()) {
    std::string error;
    log = RunLog::Open(p.log, p.logFormat == "jsonl" ? RunLogFormat::kJsonLines : RunLogFormat::kCsv, &error);
    if (!log) throw Failure(kUsage, error);
  }
  RunRecord record;
  record.time = std::chrono::system_clock::now();
  record.part = o.part;
  record.file = o.file;
  if (log) record.fileCrc32 = FileCrc(o.file);
  if (o.loop) return LoopedProgram(o, p, log.get(), record);
  ProductionSequence run(record, log.get());
  return LoggedRun(run, [&](ProductionSequence& r) { return ProgramSteps(o, p, log != nullptr, r); });
}

}  // namespace qmx::tool
