/*
 * Builds the main window and ties it to its controllers. The constructor makes the session, the
 * operation runner and the production control, then stacks the panels in one column, wires the
 * menus, status bar and controls, and hides the about and hex editor dialogs. It then starts a
 * one-second connect timer. Closing and destruction both end in FormDestroy, which runs once and
 * saves the settings. A close asked for during an operation is put off until that operation
 * finishes.
 */
#include "app/main_unit.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/about_unit.h"
#include "app/fonts.h"
#include "app/hex_edit.h"
#include "app/log_follow.h"
#include "app/operation_runner.h"
#include "app/production_control.h"
#include "app/programmer_session.h"
#include "app/window_layout.h"
#include "app/window_metrics.h"

namespace qmx::app {

// The runner takes *session_, so session_ must be declared before runner_ in the header; members
// are initialised in declaration order, not in the order written here.
TMainUnit::TMainUnit(AppOptions options, QWidget* parent)
    : QMainWindow(parent),
      settings_(std::move(options.settingsPath)),
      session_(new ProgrammerSession(this)),
      runner_(new OperationRunner(*session_, this)),
      productionControl_(new ProductionControl(this)) {
  setObjectName("TMainUnit");
  setFont(UiFont());
  image_.Clear();

  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(WindowLayout::TopPanel(top_));
  column->addWidget(WindowLayout::ExtPanel(ext_));
  column->addWidget(WindowLayout::McwExtPanel(ext_));
  column->addWidget(BuildProductionPanel());
  // Stretch factor 1 gives the log area all the height the fixed panels leave over.
  column->addWidget(WindowLayout::LogArea(log_), 1);
  setCentralWidget(central);
  FollowLogEnd(log_.Memo);
  WindowLayout::Menus(this, bars_);
  WindowLayout::StatusBar(this, bars_);
  WireControls();

  about_ = new TAboutUnit(this);
  about_->hide();
  hexEdit_ = new THexEdit(this);
  hexEdit_->hide();
  // The hex editor gets the bytes the last Read or Compare kept, or an empty vector once another
  // model, family, part or data mode is chosen.
  hexEdit_->SetPartSource([this] { return runner_->PartAsRead(CurrentSettings()); });

  ConnectTimer = new QTimer(this);
  ConnectTimer->setObjectName("ConnectTimer");
  ConnectTimer->setInterval(1000);
  connect(ConnectTimer, &QTimer::timeout, this, &TMainUnit::ConnectTimerTimer);
  FollowSession();
  FollowRunner();

  // FormCreate. Qt sizes exclude the window frame: the fixed width is the
  // client width, and the menu bar sits outside the client area.
  setWindowTitle(QStringLiteral("QMX71 Programmer") + " 1.00");
  const int menuHeight = menuBar()->sizeHint().height();
  setMinimumWidth(kClientWidth);
  setMaximumWidth(kClientWidth);
  setMinimumHeight(kMinimumHeight);
  // The menu height is added so that the client area below the menu bar keeps kClientHeight.
  resize(kClientWidth, kClientHeight + menuHeight);
  // Controls stay disabled until the connect timer finds and opens the programmer.
  SetControlsEnabled(false);
  ConnectTimer->start();
  top_.ConnectBtn->hide();
}

TMainUnit::~TMainUnit() { FormDestroy(); }

QString TMainUnit::StatusText(int panel) const {
  // Only panels 0 to 2 exist; any other index gives an empty string.
  return panel >= 0 && panel < 3 ? bars_.statusPanels[panel]->text() : QString();
}

void TMainUnit::LogLine(const QString& line) { log_.Memo->appendPlainText(line); }

QStringList TMainUnit::LogLines() const {
  QStringList lines = log_.Memo->toPlainText().split('\n');
  // An empty log splits into one empty string, so it is cleared and an empty log gives zero lines
  // instead of one.
  if (lines.size() == 1 && lines.front().isEmpty()) lines.clear();
  return lines;
}

void TMainUnit::closeEvent(QCloseEvent* event) {
  // An operation is never cut off half-way: the window closes when it ends.
  if (runner_->Running()) {
    // closePending_ makes the runner's finished handler call close() again once the operation has
    // ended.
    closePending_ = true;
    event->ignore();
    return;
  }
  FormDestroy();
  event->accept();
}

void TMainUnit::FormDestroy() {
  // Both closeEvent and the destructor call this; the flag makes the second call return at once.
  if (destroyed_) return;
  destroyed_ = true;
  // Destroyed while an operation runs: let it end (its question and log
  // calls need this thread's event loop), then tidy up.
  while (runner_->Running()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ConnectTimer->stop();
  SaveSettings();
  DisconnectDevice();
}

bool TMainUnit::eventFilter(QObject* watched, QEvent* event) {
  // Losing focus commits the page size edit; the event is still passed on to the base filter.
  if (watched == ext_.edPageSize && event->type() == QEvent::FocusOut) edPageSizeExit();
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace qmx::app
