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
  if (!autoStart || !link.IsOpen() || family < 0) {
    socket_.Forget();
    return false;
  }
  link.SendCommand4(SET_MODE, static_cast<std::uint8_t>(family), 0, 50);
  using production::Probe;
  const Probe probe = !link.Query(CHK_DEVICE, RESP_DEVICE) ? Probe::kNoAnswer
                      : link.Response().data[0] != 0      ? Probe::kPart
                                                          : Probe::kNoPart;
  return socket_.Feed(probe) == production::SocketChange::kInserted;
}

namespace {

std::optional<std::uint32_t> FileCrc32(const QString& path) {
  QFile file(path);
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
  if (!c.serialOn && c.runLog.isEmpty()) return nullptr;
  auto run = std::make_shared<ProductionRun>();
  run->started = std::chrono::steady_clock::now();
  production::RunRecord& r = run->record;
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
    if (!run->log) return Refuse(WindowText::tr("実行ログを開けません: %1").arg(QString::fromStdString(error)), refused);
  }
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
  const qint64 at = c.serialAt.toLongLong(&addressOk, 16);
  const std::optional<std::uint64_t> step =
      c.serialStep.isEmpty() ? std::optional<std::uint64_t>(1) : production::ParseDecimal(c.serialStep.toStdString());
  if (!addressOk || !step || *step == 0)
    return refuse(WindowText::tr("シリアル番号のアドレスまたは増分が正しくありません。"));
  production::SerialStateRequest request;
  request.path = c.serialState.toStdString();
  if (!c.serialStart.isEmpty()) request.start = production::ParseDecimal(c.serialStart.toStdString());
  // The window waits on the lock: another station's run is short, a stuck one is not waited out.
  request.wait = std::chrono::seconds(2);
  production::SerialStateError code = production::SerialStateError::kNone;
  run.serial = production::SerialState::Open(request, &code, &error);
  if (!run.serial)
    return refuse(WindowText::tr("シリアル番号の状態ファイル: %1").arg(QString::fromStdString(error)));
  const auto bytes = production::EncodeSerial(run.serial->Next(), *format, &error);
  if (!bytes) return refuse(WindowText::tr("シリアル番号: %1").arg(QString::fromStdString(error)));
  if (at < 0 || at + static_cast<qint64>(bytes->size()) > image.Size())
    return refuse(WindowText::tr("シリアル番号がデバイスに収まりません。"));
  std::copy(bytes->begin(), bytes->end(), image.Data() + at);
  run.step = *step;
  run.record.serial = run.serial->Next();
  emit logLine(WindowText::tr("シリアル番号 %1").arg(run.serial->Next()));
  return true;
}

int ProductionControl::Finish(ProductionRun& run, int result, const std::function<QString()>& lastLogLine,
                              const std::vector<std::uint8_t>& read, const MemoryImage& image) {
  bool passed = result == 1;
  std::string error;
  if (passed && run.serial) {
    production::SerialStateError code = production::SerialStateError::kNone;
    if (run.serial->Advance(run.step, &code, &error)) {
      emit nextSerialShown(WindowText::tr("次の番号 %1").arg(run.serial->Next()));
    } else {
      // The part holds its number, but the next part would get it too.
      emit logLine(WindowText::tr("次のシリアル番号を保存できません: %1").arg(QString::fromStdString(error)));
      emit errorIndicated();
      passed = false;
      run.failedStep = "serial-state";
    }
  }
  run.serial.reset();  // the series is free for the next run, here or at another station
  if (!run.log) return passed ? 1 : 0;
  production::RunRecord& r = run.record;
  r.passed = passed;
  r.failedStep = passed ? std::string() : run.failedStep;
  const QString last = passed ? QString() : lastLogLine();
  if (!passed && !last.isEmpty()) r.detail = last.toStdString();
  // The compare kept what it read: where the part first parts from the image.
  if (!passed && run.failedStep == "verify") {
    const auto n = static_cast<std::size_t>(std::min<std::ptrdiff_t>(std::ssize(read), image.Size()));
    const ByteDifferences d = CompareBytes({read.data(), n}, {image.Data(), n});
    if (!d.Same()) r.firstDifference = d.first;
  }
  r.duration = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - run.started);
  if (!run.log->Append(r, &error))
    emit logLine(WindowText::tr("実行ログに書き込めません: %1").arg(QString::fromStdString(error)));
  run.log.reset();
  return passed ? 1 : 0;
}

}  // namespace qmx::app
