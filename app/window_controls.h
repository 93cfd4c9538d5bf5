// The window's controls, named as the operator's documentation names them,
// grouped by where they sit. WindowLayout builds them; the window wires them
// to its handlers.
#pragma once

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QWidget;

namespace qmx::app {

// The top panel: the part, the file, the operations and the counters.
struct TopControls {
  QComboBox* cbType = nullptr;
  QComboBox* cbDevice = nullptr;
  QPushButton* ConnectBtn = nullptr;
  QLineEdit* edDataFile = nullptr;
  QPushButton* DataFileBtn = nullptr;
  QToolButton* ReadBtn = nullptr;
  QToolButton* WriteBtn = nullptr;
  QToolButton* CompareBtn = nullptr;
  QToolButton* EraseBtn = nullptr;
  QToolButton* BlankChkBtn = nullptr;
  QToolButton* ProgBtn = nullptr;
  QLabel* exeCntLbl = nullptr;
  QLabel* OkCntLbl = nullptr;
  QLabel* ErrCntLbl = nullptr;
  QPushButton* ClearBtn = nullptr;
};

// The extended panels: the common one and the Microwire one.
struct ExtControls {
  QWidget* ExtPanel = nullptr;
  QLineEdit* edPageSize = nullptr;
  QLabel* lbPageHint = nullptr;  // the datasheet's page, offered
  QComboBox* cbClockFreq = nullptr;
  QComboBox* cbProgramMode = nullptr;
  QComboBox* cbMaxWriteTime = nullptr;
  QCheckBox* chVppOut = nullptr;
  QCheckBox* cbExtSave = nullptr;
  QWidget* McwExtPanel = nullptr;
  QComboBox* cbMcwDataMode = nullptr;
  QComboBox* cbMcwGP0 = nullptr;
  QComboBox* cbMcwGP1 = nullptr;
  QComboBox* cbReadSize = nullptr;
};

// The log with its row: supply, LED test, the running operation's panel.
struct LogControls {
  QLabel* lblVcc = nullptr;
  QFrame* LedTestPnl = nullptr;
  QLabel* LedLabel = nullptr;
  QPushButton* LedTestBtn = nullptr;
  QPushButton* btnReset = nullptr;
  QWidget* ProgressPanel = nullptr;  // hidden while idle
  QLabel* ProgressLabel = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* LogClearBtn = nullptr;
  QPlainTextEdit* Memo = nullptr;
};

// The menus, the log's pop-up menu and the status bar.
struct BarControls {
  QAction* mnSaveHex = nullptr;
  QAction* mnExit = nullptr;
  QAction* mnHexEditor = nullptr;
  QAction* mnExtPanel = nullptr;
  QAction* mnProduction = nullptr;
  QAction* mnCheckSum = nullptr;
  QAction* mnDigests = nullptr;
  QAction* mnLogClear = nullptr;
  QAction* mnClearBuffer = nullptr;
  QAction* mnHWReset = nullptr;
  QAction* mnVersion = nullptr;
  QMenu* PopupMenu = nullptr;
  QAction* popLogClear = nullptr;
  QAction* popHexEdit = nullptr;
  QLabel* statusPanels[3] = {nullptr, nullptr, nullptr};
};

}  // namespace qmx::app
