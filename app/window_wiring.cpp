// The window's controls wired to its handlers, and the guards and filters
// the window keeps on them.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <utility>

#include "app/height_guard.h"
#include "app/main_unit.h"
#include "app/production_panel.h"

namespace qmx::app {

// Each call makes every connection anew, so calling it twice would run each handler twice per
// click. Buttons and actions go through tables of member pointers; a button and a menu item that
// share a handler behave alike.
void TMainUnit::WireControls() {
  using Handler = void (TMainUnit::*)();
  const std::pair<QAbstractButton*, Handler> buttons[] = {
      {top_.ConnectBtn, &TMainUnit::ConnectBtnClick},   {top_.ProgBtn, &TMainUnit::ProgBtnClick},
      {top_.ReadBtn, &TMainUnit::ReadBtnClick},         {top_.WriteBtn, &TMainUnit::WriteBtnClick},
      {top_.CompareBtn, &TMainUnit::CompareBtnClick},   {top_.EraseBtn, &TMainUnit::EraseBtnClick},
      {top_.BlankChkBtn, &TMainUnit::BlankChkBtnClick}, {top_.DataFileBtn, &TMainUnit::DataFileBtnClick},
      {log_.LedTestBtn, &TMainUnit::LedTestBtnClick},   {log_.btnReset, &TMainUnit::mnHWResetClick},
      {log_.LogClearBtn, &TMainUnit::mnLogClearClick},  {log_.CancelBtn, &TMainUnit::CancelBtnClick},
  };
  for (const auto& [button, handler] : buttons) connect(button, &QAbstractButton::clicked, this, handler);
  const std::pair<QAction*, Handler> actions[] = {
      {bars_.mnHWReset, &TMainUnit::mnHWResetClick},      {bars_.mnVersion, &TMainUnit::mnVersionClick},
      {bars_.mnLogClear, &TMainUnit::mnLogClearClick},    {bars_.popLogClear, &TMainUnit::mnLogClearClick},
      {bars_.mnHexEditor, &TMainUnit::mnHexEditorClick},  {bars_.popHexEdit, &TMainUnit::mnHexEditorClick},
      {bars_.mnSaveHex, &TMainUnit::mnSaveHexClick},      {bars_.mnCheckSum, &TMainUnit::mnCheckSumClick},
      {bars_.mnDigests, &TMainUnit::mnDigestsClick},      {bars_.mnClearBuffer, &TMainUnit::mnClearBufferClick},
  };
  for (const auto& [action, handler] : actions) connect(action, &QAction::triggered, this, handler);

  // activated is emitted only when the operator picks an item, not when code sets the index, so
  // refilling or restoring a combo box does not run these handlers.
  connect(top_.cbType, &QComboBox::activated, this, [this] { cbTypeChange(); });
  connect(top_.cbDevice, &QComboBox::activated, this, [this] { cbDeviceChange(); });
  connect(top_.ClearBtn, &QPushButton::clicked, this, [this] { UpdateCounters(-1); });
  connect(ext_.cbMcwDataMode, &QComboBox::activated, this, [this] { cbMcwDataModeChange(); });
  // The page-size field's events pass through TMainUnit's own eventFilter first.
  ext_.edPageSize->installEventFilter(this);
  // One guard, owned by the window, filters both extended panels.
  auto* guard = new MinimumHeightGuard(this);
  ext_.ExtPanel->installEventFilter(guard);
  ext_.McwExtPanel->installEventFilter(guard);
  // A button's own shortcut clicks it only after 100 ms of pressed look; a
  // stop should not wait for an animation.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] {
    // Escape does nothing while the button is disabled, and it calls the handler directly instead
    // of animating a click.
    if (log_.CancelBtn->isEnabled()) CancelBtnClick();
  });
  WireMenus();
}

void TMainUnit::WireMenus() {
  // toggled fires on setChecked from code as well, so any change to the check shows or hides the
  // production panel.
  connect(bars_.mnProduction, &QAction::toggled, production_, &QWidget::setVisible);
  connect(bars_.mnExit, &QAction::triggered, this, &QWidget::close);
  // The check state is the panels' state: the handler flips it itself.
  connect(bars_.mnExtPanel, &QAction::triggered, this, [this] {
    // On a checkable action Qt flips the check before emitting triggered; this line puts it back,
    // so mnExtPanelClick starts from the state the panels had.
    bars_.mnExtPanel->setChecked(!bars_.mnExtPanel->isChecked());
    mnExtPanelClick();
  });
  // Offered whenever Checksum is.
  connect(bars_.mnCheckSum, &QAction::changed, bars_.mnDigests,
          [this] { bars_.mnDigests->setEnabled(bars_.mnCheckSum->isEnabled()); });
  // For a scroll area the requested point is in viewport coordinates, hence the mapping from the
  // viewport; the signal fires only under a custom context-menu policy.
  connect(log_.Memo, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { bars_.PopupMenu->popup(log_.Memo->viewport()->mapToGlobal(at)); });
}

}  // namespace qmx::app
