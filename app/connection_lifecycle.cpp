// The window's side of the programmer session: what it shows as the link
// opens and closes, and the tick's steps beyond the link itself.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "app/main_unit.h"
#include "app/programmer_session.h"
#include "core/catalogue/catalogue.h"

namespace qmx::app {

void TMainUnit::FollowSession() {
  connect(session_, &ProgrammerSession::opened, this, [this](const QString& name) {
    // Only a new connection starts new counts: a failed try leaves the last
    // sequence's failure on show.
    UpdateCounters(-1);
    bars_.statusPanels[0]->setText(name);
    SetModelFamilies(ModelFromNameForProgram(name.toStdString()));
    SetControlsEnabled(true);
    top_.ConnectBtn->setText(tr("切断"));
  });
  connect(session_, &ProgrammerSession::ready, this, [this] {
    LoadSettings();
    busy_ = false;
    if (factoryMode_) {
      log_.LedTestPnl->show();
      session_->RestartLedTest();
    }
  });
  // Written now, while the lists still hold the choices: a reconnect reads
  // the settings file, and a USB glitch should not bring back older ones.
  connect(session_, &ProgrammerSession::closing, this, [this] {
    if (top_.cbType->count() > 0) SaveSettings();
  });
  connect(session_, &ProgrammerSession::closed, this, [this] {
    bars_.statusPanels[0]->clear();
    top_.cbType->clear();
    top_.cbDevice->clear();
    SetControlsEnabled(false);
    top_.ConnectBtn->setText(tr("接続"));
  });
  connect(session_, &ProgrammerSession::supplyShown, log_.lblVcc, &QLabel::setText);
  connect(session_, &ProgrammerSession::logLine, this, &TMainUnit::LogLine);
}

bool TMainUnit::Connected() const { return session_->Connected(); }
Connection& TMainUnit::Link() { return session_->Link(); }

void TMainUnit::ConnectTimerTimer() {
  if (!session_->Tick()) return;
  // A press under any modal window of ours is dropped like one during a
  // sequence: the operator is busy with that window, not with the part.
  if (session_->TakeSwitchPress() && !busy_ && !QApplication::activeModalWidget()) ProgBtnClick();
  if (!busy_ && !OperationRunning() && !QApplication::activeModalWidget()) PollSocketForAutoStart();
  if (session_->Connected() && !OperationRunning()) ShowSupplyVoltage();
}

bool TMainUnit::ConnectDevice() { return session_->Connect(); }
void TMainUnit::DisconnectDevice() { session_->Disconnect(); }

void TMainUnit::ConnectBtnClick() {
  if (!session_->Connected()) {
    ConnectDevice();
  } else {
    DisconnectDevice();
  }
}

void TMainUnit::SetControlsEnabled(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{top_.ReadBtn, top_.CompareBtn, top_.EraseBtn, top_.ProgBtn, top_.WriteBtn, top_.BlankChkBtn,
                                                    top_.DataFileBtn})
    w->setEnabled(enabled);
  for (QAction* a : {bars_.mnSaveHex, bars_.mnCheckSum, bars_.mnHexEditor}) a->setEnabled(enabled);
  controlsEnabled_ = enabled;
}

void TMainUnit::ShowSupplyVoltage() { session_->ShowSupplyVoltage(); }
void TMainUnit::mnHWResetClick() { session_->HardwareReset(); }

void TMainUnit::LedTestBtnClick() {
  const QString shown = session_->StepLedTest();
  if (!shown.isEmpty()) log_.LedLabel->setText(shown);
}

void TMainUnit::StartErrorIndication() { session_->StartErrorIndication(); }
void TMainUnit::ErrorTimerTimer() { session_->ErrorIntervalOver(); }

}  // namespace qmx::app
