// The window's side of production: the panel in the window, the start on
// insertion from the tick, and a Program run's serial number and run log.
#include "app/production_run.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "app/height_guard.h"
#include "app/main_unit.h"
#include "app/operation_runner.h"
#include "app/production_control.h"
#include "app/production_panel.h"
#include "app/programmer_session.h"

namespace qmx::app {

// Creates the panel and connects ProductionControl's three signals: its log lines go to the
// window's log, the next number to the panel's display, and an error to the window's error
// indication. The guard has the window as its parent, so the window owns it.
QWidget* TMainUnit::BuildProductionPanel() {
  production_ = new ProductionPanel;
  production_->installEventFilter(new MinimumHeightGuard(this));
  connect(productionControl_, &ProductionControl::logLine, this, &TMainUnit::LogLine);
  connect(productionControl_, &ProductionControl::nextSerialShown, production_, &ProductionPanel::ShowNextSerial);
  connect(productionControl_, &ProductionControl::errorIndicated, this, &TMainUnit::StartErrorIndication);
  return production_;
}

void TMainUnit::PollSocketForAutoStart() {
  // PollSocket is true only for a part that has just arrived. The run then starts through
  // ProgBtnClick, the same handler the Program button uses.
  if (productionControl_->PollSocket(session_->Link(), production_->AutoStart(), deviceFamily_)) ProgBtnClick();
}

std::shared_ptr<ProductionRun> TMainUnit::PrepareProductionRun(bool* refused) {
  // The record's facts are read from the window when the run is prepared: the first status panel's
  // text, the session's port, the selected part's text and the data file field.
  const StationFacts facts{bars_.statusPanels[0]->text().toStdString(), session_->Port(),
                           top_.cbDevice->currentText().toStdString(), top_.edDataFile->text()};
  return productionControl_->Prepare(production_->Choices(), facts, image_, refused);
}

int TMainUnit::FinishProductionRun(ProductionRun& run, int result) {
  // The log is read only if Finish calls this lambda. An empty log gives an empty string instead
  // of reading past the list.
  const auto lastLine = [this] {
    const QStringList lines = LogLines();
    return lines.isEmpty() ? QString() : lines.back();
  };
  return productionControl_->Finish(run, result, lastLine, runner_->BytesRead(), image_);
}

}  // namespace qmx::app
