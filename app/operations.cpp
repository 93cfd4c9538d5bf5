// The window's operations: the buttons and menu items that run one on the
// operation runner, and what the window shows while it runs.
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include "app/main_unit.h"
#include "app/operation_runner.h"
#include "app/production_run.h"
#include "app/program_sequence.h"
#include "app/programmer_session.h"

namespace qmx::app {

// Called once from the constructor; everything the operation thread sends arrives here on the
// window's thread.
void TMainUnit::FollowRunner() {
  // The operation thread blocks until this returns. OK is the default button, and any other way of
  // closing the box counts as "no".
  runner_->SetAsk([this](const QString& text, const QString& caption) {
    return QMessageBox::question(this, caption, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) ==
           QMessageBox::Ok;
  });
  // runningChanged(false) arrives before the job's done callback, so the controls are enabled
  // again before the counters update.
  connect(runner_, &OperationRunner::runningChanged, this, &TMainUnit::SetOperationControls);
  connect(runner_, &OperationRunner::progressed, this, [this](int done, int total) {
    // The range is set on every step because the total can change between passes, and
    // SetOperationControls leaves it at 0..0 until the first step arrives.
    log_.ProgressBar->setRange(0, total);
    log_.ProgressBar->setValue(done);
  });
  connect(runner_, &OperationRunner::progressTextChanged, log_.ProgressLabel, &QLabel::setText);
  connect(runner_, &OperationRunner::logLine, this, &TMainUnit::LogLine);
  connect(runner_, &OperationRunner::checksumShown, this,
          [this](std::uint16_t sum) { bars_.statusPanels[2]->setText(QString::asprintf("checksum=%04X", sum)); });
  connect(runner_, &OperationRunner::errorIndicated, this, &TMainUnit::StartErrorIndication);
  connect(runner_, &OperationRunner::finished, this, [this](int result) {
    emit operationFinished(result);
    // finished comes after done and after the link is back with the session, so a deferred close
    // sees a finished operation and FormDestroy does not wait.
    if (closePending_) close();
  });
}

bool TMainUnit::OperationRunning() const { return runner_->Running(); }

void TMainUnit::UpdateCounters(int n) {
  // A negative n clears the counts, 0 adds a success and a positive n adds an error; the three
  // labels are then refreshed from counts_.
  counts_.Count(n);
  top_.exeCntLbl->setText(QString::number(counts_.executed));
  top_.OkCntLbl->setText(QString::number(counts_.succeeded));
  top_.ErrCntLbl->setText(QString::number(counts_.failed));
}

void TMainUnit::SetOperationControls(bool running) {
  // Nothing that sends to the programmer or changes the image may start
  // while the operation thread has them; the log stays usable.
  for (QWidget* w : {findChild<QWidget*>("Panel2"), ext_.ExtPanel, ext_.McwExtPanel, static_cast<QWidget*>(log_.LedTestPnl)})
    w->setEnabled(!running);
  menuBar()->setEnabled(!running);
  bars_.PopupMenu->setEnabled(!running);
  // Shortcuts belong to the actions, not to the menu bar: switch them too.
  for (QAction* a : {bars_.mnExtPanel, bars_.mnClearBuffer, bars_.mnHWReset, bars_.mnVersion}) a->setEnabled(!running);
  // These also need enabled controls, so the end of an operation does not enable them while no
  // programmer is connected.
  for (QAction* a : {bars_.mnSaveHex, bars_.mnCheckSum, bars_.mnHexEditor}) a->setEnabled(!running && controlsEnabled_);
  log_.ProgressPanel->setVisible(running);
  log_.CancelBtn->setEnabled(running);
  // A 0..0 range shows the bar as busy until the first progress report sets a real range.
  if (running) log_.ProgressBar->setRange(0, 0);
}

void TMainUnit::CancelBtnClick() { runner_->Cancel(); }

void TMainUnit::ProgBtnClick() {
  if (runner_->Running() || !session_->Connected()) return;
  // busy_ covers the reload, the production preparation and the run. It is cleared on refusal or
  // in the done callback.
  busy_ = true;
  ProgramPass pass;
  // A failed reload does not stop the pass here; it travels in pass.fileFailed to the Program
  // sequence.
  pass.fileFailed = ReloadDataFile() == Reload::kFailed;
  bool refused = false;
  // After the reload: the serial number goes into the file's data.
  const std::shared_ptr<ProductionRun> run = PrepareProductionRun(&refused);
  // A refused production run is counted as an error without starting the runner.
  if (refused) {
    StartErrorIndication();
    UpdateCounters(1);
    busy_ = false;
    return;
  }
  // The header numbers this pass as the next executed count; for example, 41 executed gives 42.
  pass.countLine = tr("----- プログラムカウント %1 -----").arg(counts_.executed + 1);
  // Program mode index 1 asks the sequence to erase as part of the pass.
  pass.erase = ext_.cbProgramMode->currentIndex() == 1;
  pass.settings = CurrentSettings();
  // The Program's compare refills the last-read record, so the old bytes are dropped first.
  runner_->ForgetPartAsRead(pass.settings);
  runner_->Start(
      tr("プログラム"),
      [this, pass, run](WindowOperator& op) {
        return RunProgramSequence(session_->Link(), image_, reverse_, pass, run.get(), op);
      },
      [this, run](int result) {
        // Finishing the production run can turn a pass into a failure, for example when the next
        // serial number cannot be saved.
        if (run) result = FinishProductionRun(*run, result);
        // Only result 1 counts as a success; every other value counts as an error.
        UpdateCounters(result == 1 ? 0 : 1);
        busy_ = false;
      });
  if (!runner_->Running()) busy_ = false;
}

// The four read-side commands differ only in their name and operation.
void TMainUnit::StartReadSide(const QString& name, int operation) {
  if (runner_->Running() || !session_->Connected()) return;  // the panel keeps the running one's name
  const ProgramSettings settings = CurrentSettings();
  // Read and Compare refill the last-read record, so it is cleared first; Blank Check and Checksum
  // leave it as it was.
  if (operation == kRead || operation == kCompare) runner_->ForgetPartAsRead(settings);
  // No done callback: the read-side commands leave the counters untouched.
  runner_->Start(name, [this, settings, operation](WindowOperator& op) {
    return ProgramReadSide(session_->Link(), image_, reverse_, settings, op, operation);
  });
}

void TMainUnit::ReadBtnClick() { StartReadSide(tr("読み出し"), kRead); }
void TMainUnit::CompareBtnClick() { StartReadSide(tr("比較"), kCompare); }
void TMainUnit::BlankChkBtnClick() { StartReadSide(tr("ブランクチェック"), kBlankCheck); }
void TMainUnit::mnCheckSumClick() { StartReadSide(tr("チェックサム"), kChecksum); }

void TMainUnit::WriteBtnClick() {
  if (runner_->Running() || !session_->Connected()) return;
  const Reload reload = ReloadDataFile();
  // A failed reload stops the write before the runner starts; with no file named, the buffer is
  // written as it is.
  if (reload == Reload::kFailed) {
    LogLine(tr("HEXファイルの読み込みに失敗しました。"));
    return;
  }
  StartWriteSide(tr("書き込み"), kWrite);
}

void TMainUnit::EraseBtnClick() {
  if (runner_->Running() || !session_->Connected()) return;  // the panel keeps the running one's name
  StartWriteSide(tr("消去"), kErase);
}

// Callers check the runner and the link first; Start would also refuse either case and leave
// nothing started.
void TMainUnit::StartWriteSide(const QString& name, int operation) {
  const ProgramSettings settings = CurrentSettings();
  // Writing or erasing changes the part, so the bytes read before no longer hold.
  runner_->ForgetPartAsRead(settings);
  runner_->Start(name, [this, settings, operation](WindowOperator& op) {
    return ProgramWriteSide(session_->Link(), image_, reverse_, settings, op, operation);
  });
}

}  // namespace qmx::app
