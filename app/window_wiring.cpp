// The window's controls wired to its handlers, and the guards and filters
// the window keeps on them.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>

#include "app/height_guard.h"
#include "app/main_unit.h"
#include "app/production_panel.h"

namespace qmx::app {

void TMainUnit::WireControls() {
  connect(top_.cbType, &QComboBox::activated, this, [this] { cbTypeChange(); });
  connect(top_.cbDevice, &QComboBox::activated, this, [this] { cbDeviceChange(); });
  connect(top_.ConnectBtn, &QPushButton::clicked, this, &TMainUnit::ConnectBtnClick);
  connect(top_.ClearBtn, &QPushButton::clicked, this, [this] { UpdateCounters(-1); });
  connect(top_.ProgBtn, &QToolButton::clicked, this, &TMainUnit::ProgBtnClick);
  connect(top_.ReadBtn, &QToolButton::clicked, this, &TMainUnit::ReadBtnClick);
  connect(top_.WriteBtn, &QToolButton::clicked, this, &TMainUnit::WriteBtnClick);
  connect(top_.CompareBtn, &QToolButton::clicked, this, &TMainUnit::CompareBtnClick);
  connect(top_.EraseBtn, &QToolButton::clicked, this, &TMainUnit::EraseBtnClick);
  connect(top_.BlankChkBtn, &QToolButton::clicked, this, &TMainUnit::BlankChkBtnClick);
  connect(top_.DataFileBtn, &QPushButton::clicked, this, &TMainUnit::DataFileBtnClick);

  ext_.edPageSize->installEventFilter(this);
  connect(ext_.cbMcwDataMode, &QComboBox::activated, this, [this] { cbMcwDataModeChange(); });
  auto* guard = new MinimumHeightGuard(this);
  ext_.ExtPanel->installEventFilter(guard);
  ext_.McwExtPanel->installEventFilter(guard);

  connect(log_.LedTestBtn, &QPushButton::clicked, this, &TMainUnit::LedTestBtnClick);
  connect(log_.btnReset, &QPushButton::clicked, this, &TMainUnit::mnHWResetClick);
  connect(log_.LogClearBtn, &QPushButton::clicked, this, &TMainUnit::mnLogClearClick);
  connect(log_.CancelBtn, &QPushButton::clicked, this, &TMainUnit::CancelBtnClick);
  // A button's own shortcut clicks it only after 100 ms of pressed look; a
  // stop should not wait for an animation.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] {
    if (log_.CancelBtn->isEnabled()) CancelBtnClick();
  });

  connect(bars_.mnProduction, &QAction::toggled, production_, &QWidget::setVisible);
  connect(bars_.mnExit, &QAction::triggered, this, &QWidget::close);
  // The check state is the panels' state: the handler flips it itself.
  connect(bars_.mnExtPanel, &QAction::triggered, this, [this] {
    bars_.mnExtPanel->setChecked(!bars_.mnExtPanel->isChecked());
    mnExtPanelClick();
  });
  connect(bars_.mnHWReset, &QAction::triggered, this, &TMainUnit::mnHWResetClick);
  connect(bars_.mnVersion, &QAction::triggered, this, &TMainUnit::mnVersionClick);
  connect(bars_.mnLogClear, &QAction::triggered, this, &TMainUnit::mnLogClearClick);
  connect(bars_.popLogClear, &QAction::triggered, this, &TMainUnit::mnLogClearClick);
  connect(bars_.mnHexEditor, &QAction::triggered, this, &TMainUnit::mnHexEditorClick);
  connect(bars_.popHexEdit, &QAction::triggered, this, &TMainUnit::mnHexEditorClick);
  connect(bars_.mnSaveHex, &QAction::triggered, this, &TMainUnit::mnSaveHexClick);
  connect(bars_.mnCheckSum, &QAction::triggered, this, &TMainUnit::mnCheckSumClick);
  connect(bars_.mnDigests, &QAction::triggered, this, &TMainUnit::mnDigestsClick);
  // Offered whenever Checksum is.
  connect(bars_.mnCheckSum, &QAction::changed, bars_.mnDigests,
          [this] { bars_.mnDigests->setEnabled(bars_.mnCheckSum->isEnabled()); });
  connect(bars_.mnClearBuffer, &QAction::triggered, this, &TMainUnit::mnClearBufferClick);
  connect(log_.Memo, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { bars_.PopupMenu->popup(log_.Memo->viewport()->mapToGlobal(at)); });
}

}  // namespace qmx::app
