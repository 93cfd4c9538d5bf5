/*
 * Supplies the production features around a Program pass. While auto-start is on, PollSocket
 * checks the socket and reports a freshly inserted part. Before a pass, Prepare opens the run log
 * and places the next serial number into the image. After the pass, Finish settles the serial
 * number and writes the run record, including the failure detail and the first differing address.
 * A null run from Prepare means either nothing is enabled or the run was refused; the refused flag
 * tells the two apart. Messages leave through the logLine, nextSerialShown and errorIndicated
 * signals.
 */
#include "app/production_control.h"

#include <QFile>
#include <algorithm>

#include "app/window_text.h"
#include "core/memory/difference.h"
#include "core/production/serial_number.h"
#include "core/protocol/commands.h"
#include "image/digests.h"

namespace qmx::app {

// A part that sits in the socket when the option is turned on, or after its
// run, is not programmed again: the socket must be seen empty first, so each
// inserted part runs once. The rule for in and out, where a lost answer is
// neither, is the tool's loop's too.
bool ProductionControl::PollSocket(Connection& link, bool autoStart, int family) {
  // Without auto-start, an open link or a chosen family, the socket state is forgotten and the
  // poll reports no insertion.
  if (!autoStart || !link.IsOpen() || family < 0) {
    socket_.Forget();
    return false;
  }
  // The family is set on the programmer before each presence check.
  link.SendCommand4(SET_MODE, static_cast<std::uint8_t>(family), 0, 50);
  // No further question whether the programmer still answers: the session's
  // tick watches the link and closes it when it goes quiet.
  const production::PollHooks hooks{[&link]() -> std::optional<bool> {
                                      // No answer gives nullopt, which counts as neither present
                                      // nor absent; a nonzero first data byte means a part is
                                      // present.
                                      if (!link.Query(CHK_DEVICE, RESP_DEVICE)) return std::nullopt;
                                      return link.Response().data[0] != 0;
                                    },
                                    nullptr};
  // Only a seen insertion starts a pass; a part already present, an empty socket or a lost answer
  // do not.
  return socket_.Poll(hooks) == production::PollDecision::kInserted;
}

namespace {

std::optional<std::uint32_t> FileCrc32(const QString& path) {
  QFile file(path);
  // An empty path or a file that will not open leaves the record without a file CRC.
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  return Crc32(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

std::shared_ptr<ProductionRun> ProductionControl::Refuse(const QString& why, bool* refused) {
  emit logLine(why);
  *refused = true;
  return nullptr;
}

std::shared_ptr<ProductionRun> ProductionControl::Prepare(const ProductionChoices& c, const StationFacts& facts,
                                                          MemoryImage& image, bool* refused) {
  *refused = false;
  // With no serial number and no run log there is nothing to prepare; refused stays false, so the
  // Program pass goes on without a run.
  if (!c.serialOn && c.runLog.isEmpty()) return nullptr;
  auto run = std::make_shared<ProductionRun>();
  production::RunRecord r;
  r.time = std::chrono::system_clock::now();
  r.model = facts.model;
  r.port = facts.port;
  r.part = facts.part;
  r.file = facts.file.toStdString();
  r.fileCrc32 = FileCrc32(facts.file);
  std::string error;
  if (!c.runLog.isEmpty()) {
    const auto format = c.runLogJson ? production::RunLogFormat::kJsonLines : production::RunLogFormat::kCsv;
    run->log = production::RunLog::Open(c.runLog.toStdString(), format, &error);
    // A run log that cannot be opened refuses the whole pass, so it never runs unlogged.
    if (!run->log) return Refuse(WindowText::tr("実行ログを開けません: %1").arg(QString::fromStdString(error)), refused);
  }
  // The sequence gets a null log pointer when no run log is configured.
  run->sequence = std::make_unique<production::ProductionSequence>(std::move(r), run->log.get());
  // PlaceSerial has already set the refused flag and logged the reason when it fails.
  if (c.serialOn && !PlaceSerial(c, *run, image, refused)) return nullptr;
  return run;
}

bool ProductionControl::PlaceSerial(const ProductionChoices& c, ProductionRun& run, MemoryImage& image,
                                    bool* refused) {
  auto refuse = [&](const QString& why) {
    Refuse(why, refused);
    return false;
  };
  std::string error;
  const std::optional<production::SerialFormat> format =
      production::ParseSerialFormat(c.serialFormat.toStdString(), &error);
  if (!format)
    return refuse(WindowText::tr("シリアル番号の形式が正しくありません: %1").arg(QString::fromStdString(error)));
  bool addressOk = false;
  // The address is read as hex, so "1F0" gives 496; an empty or malformed text fails and refuses
  // the run.
  const qint64 at = c.serialAt.toLongLong(&addressOk, 16);
  const std::optional<std::uint64_t> step =
      c.serialStep.isEmpty() ? std::optional<std::uint64_t>(1) : production::ParseDecimal(c.serialStep.toStdString());
  if (!addressOk || !step || *step == 0)
    return refuse(WindowText::tr("シリアル番号のアドレスまたは増分が正しくありません。"));
  production::SerialPlan plan{c.serialState.toStdString(), std::nullopt, *step, *format, at};
  // With no start given, plan.start stays empty and TakeSerial decides where to begin.
  if (!c.serialStart.isEmpty()) plan.start = production::ParseDecimal(c.serialStart.toStdString());
  // The serial number is placed against the whole image, from offset 0 to its size.
  const production::PartData data{{image.Data(), static_cast<std::size_t>(image.Size())}, 0, image.Size()};
  const production::Taken taken = run.sequence->TakeSerial(plan, data, {production::LockWait::kWindow, {}, {}});
  const QString why = QString::fromStdString(taken.message);
  switch (taken.error) {
    case production::TakeError::kState: return refuse(WindowText::tr("シリアル番号の状態ファイル: %1").arg(why));
    case production::TakeError::kEncode: return refuse(WindowText::tr("シリアル番号: %1").arg(why));
    case production::TakeError::kPlace: return refuse(WindowText::tr("シリアル番号がデバイスに収まりません。"));
    case production::TakeError::kNone: break;
  }
  // Only a successfully taken number reaches the log.
  emit logLine(WindowText::tr("シリアル番号 %1").arg(*run.sequence->Serial()));
  return true;
}

int ProductionControl::Finish(ProductionRun& run, int result, const std::function<QString()>& lastLogLine,
                              const std::vector<std::uint8_t>& read, const MemoryImage& image) {
  production::ProductionSequence& sequence = *run.sequence;
  bool passed = result == 1;
  // The failed step is set before settling, so the record names where the pass failed.
  sequence.SetStep(run.failedStep);
  std::string error;
  switch (sequence.Settle(passed, &error)) {
    case production::Settled::kCommitted:
      emit nextSerialShown(WindowText::tr("次の番号 %1").arg(sequence.NextSerial()));
      break;
    case production::Settled::kCommitFailed:
      // The part holds its number, but the next part would get it too.
      emit logLine(WindowText::tr("次のシリアル番号を保存できません: %1").arg(QString::fromStdString(error)));
      emit errorIndicated();
      // The pass is reported as failed, so the counters count it as an error.
      passed = false;
      break;
    default: break;
  }
  // Without a run log nothing is recorded; the result reflects only the pass and the serial
  // commit.
  if (!run.log) return passed ? 1 : 0;
  production::RunRecord& r = sequence.Record();
  // lastLogLine is called only for a failed pass; if it returns an empty line, the record has no
  // detail.
  const QString last = passed ? QString() : lastLogLine();
  if (!passed && !last.isEmpty()) r.detail = last.toStdString();
  // The compare kept what it read: where the part first parts from the image.
  if (!passed && sequence.Step() == "verify") {
    // The compare covers the shorter of the bytes read and the image; for example, 100 bytes read
    // against a 256-byte image compares 100, and nothing read compares 0 and finds no difference.
    const auto n = static_cast<std::size_t>(std::min<std::ptrdiff_t>(std::ssize(read), image.Size()));
    const ByteDifferences d = CompareBytes({read.data(), n}, {image.Data(), n});
    if (!d.Same()) r.firstDifference = d.first;
  }
  if (!sequence.Close(passed, &error))
    emit logLine(WindowText::tr("実行ログに書き込めません: %1").arg(QString::fromStdString(error)));
  // The run log is released once the record is closed, whether or not the write succeeded.
  run.log.reset();
  return passed ? 1 : 0;
}

}  // namespace qmx::app
