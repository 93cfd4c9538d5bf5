#include "app/operation_runner.h"

#include <QTimer>

#include "app/programmer_session.h"
#include "app/operation_texts.h"
#include "app/window_text.h"
#include "core/protocol/commands.h"

namespace qmx::app {

// The procedures' view of the window while they run on the operation thread:
// everything goes to the runner's thread in order, the question waits for
// the answer. core's messages are worded here, in the window's language.
class RunnerOperator : public WindowOperator {
 public:
  explicit RunnerOperator(OperationRunner* runner) : r_(runner) {}
  void Report(const OperationMessage& message) override { LogLine(MessageText(message)); }
  void LogLine(const QString& line) override {
    QMetaObject::invokeMethod(r_, [r = r_, line] { emit r->logLine(line); }, Qt::QueuedConnection);
  }
  bool ContinueDespiteSize() override {
    bool ok = false;
    QMetaObject::invokeMethod(
        r_, [&] { ok = r_->ask_ && r_->ask_(SizeQuestionText(), SizeQuestionCaption()); },
        Qt::BlockingQueuedConnection);
    return ok;
  }
  void StartErrorIndication() override {
    r_->session_.Link().SendCommand2(DEV_CTRL, DEVCTRL_LED_ERROR);  // the link is this thread's while it runs
    QMetaObject::invokeMethod(r_, [r = r_] { emit r->errorIndicated(); }, Qt::QueuedConnection);
  }
  void ShowImageChecksum(std::uint16_t sum) override {
    QMetaObject::invokeMethod(r_, [r = r_, sum] { emit r->checksumShown(sum); }, Qt::QueuedConnection);
  }
  void Progress(int done, int total) override {
    QMetaObject::invokeMethod(r_, [r = r_, done, total] { r->OnProgress(done, total); }, Qt::QueuedConnection);
  }
  bool Cancelled() override { return r_->cancelRequested_.load(); }
  // The runner hands these out only once the operation has ended.
  void ComparedBlock(std::int32_t offset, const std::uint8_t* data, int count) override {
    std::vector<std::uint8_t>& bytes = r_->partAsRead_.bytes;
    if (offset == 0) bytes.clear();  // a Program's compare after its write starts afresh
    if (offset != std::int32_t(bytes.size()) || count <= 0) return;
    bytes.insert(bytes.end(), data, data + count);
  }

 private:
  OperationRunner* r_;
};

OperationRunner::OperationRunner(ProgrammerSession& session, QObject* parent) : QObject(parent), session_(session) {
  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(500);  // the seconds count on while no block ends
  connect(progressTimer_, &QTimer::timeout, this, [this] { emit progressTextChanged(ProgressText()); });
}

OperationRunner::~OperationRunner() {
  if (worker_.joinable()) worker_.join();
}

void OperationRunner::Start(const QString& name, Job job, Done done) {
  if (running_ || !session_.Connected()) {
    if (done) done(0);
    return;
  }
  running_ = true;
  session_.Lend();
  cancelRequested_ = false;  // a press meant for the last operation
  name_ = name;
  percent_ = -1;
  started_ = std::chrono::steady_clock::now();
  emit runningChanged(true);
  progressTimer_->start();
  emit progressTextChanged(ProgressText());
  worker_ = std::thread([this, job = std::move(job), done = std::move(done)] {
    RunnerOperator op(this);
    const int result = job(op);
    QMetaObject::invokeMethod(
        this, [this, result, done] { Finish(result, done); }, Qt::QueuedConnection);
  });
}

void OperationRunner::Finish(int result, const Done& done) {
  if (worker_.joinable()) worker_.join();
  running_ = false;
  progressTimer_->stop();
  emit runningChanged(false);
  if (done) done(result);
  session_.Return();
  emit finished(result);
}

void OperationRunner::Cancel() {
  if (running_) cancelRequested_ = true;
}

void OperationRunner::OnProgress(int done, int total) {
  if (!running_ || total <= 0) return;
  emit progressed(done, total);
  const int percent = static_cast<int>(100LL * done / total);
  if (percent == percent_) return;
  percent_ = percent;
  emit progressTextChanged(ProgressText());
}

QString OperationRunner::ProgressText() const {
  QString text = name_;
  if (percent_ >= 0) text += QStringLiteral("  %1%").arg(percent_);
  // Short passes are over before a count of seconds would mean anything.
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_).count();
  if (seconds >= 1) text += QStringLiteral("  ") + WindowText::tr("%1秒").arg(seconds);
  return text;
}

void OperationRunner::ForgetPartAsRead(const ProgramSettings& settings) {
  partAsRead_ = {settings.model, settings.family, settings.row, settings.dataMode == 0, {}};
}

std::vector<std::uint8_t> OperationRunner::PartAsRead(const ProgramSettings& now) const {
  const PartAsReadRecord& p = partAsRead_;
  if (p.model != now.model || p.family != now.family || p.row != now.row || p.byteOrganised != (now.dataMode == 0))
    return {};
  return p.bytes;
}

}  // namespace qmx::app
