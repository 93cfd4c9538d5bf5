/*
 * Builds the main window's controls in code and stores a pointer to each in the control structs
 * that the window wires up later. The top, extended and Microwire panels place their children at
 * fixed pixel geometries, while the log area and the status bar use layouts. Every widget gets an
 * object name. The extended panels, the progress panel, the LED test panel and the reset button
 * all start hidden, and Cancel starts disabled. ProgressPanel is what creates log.CancelBtn, so
 * LogArea must call it before it adds that button to its row.
 */
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/fonts.h"
#include "app/window_layout.h"
#include "app/window_metrics.h"

namespace qmx::app {

namespace {

// A framed label for a value display. The caller's horizontal alignment is kept, and vertical
// centring is always added to it.
QLabel* SunkenPanel(QWidget* parent, const char* name, Qt::Alignment align) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  label->setAlignment(align | Qt::AlignVCenter);
  return label;
}

QLabel* Caption(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  return label;
}

// The items are added before the selection is set, because an index only names an item once the
// list holds it.
QComboBox* DropDown(QWidget* parent, const char* name, const QStringList& items, int selected) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->addItems(items);
  box->setCurrentIndex(selected);
  return box;
}

}  // namespace

// Normal and Disabled images are both given, from `icon` with and without the -disabled suffix. A
// disabled operation button therefore shows its own picture rather than one Qt derives.
QToolButton* WindowLayout::OperationButton(QWidget* parent, const char* name, const QString& caption,
                                           const char* icon) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setText(caption);
  QIcon picture;
  picture.addFile(QStringLiteral(":/icons/%1.svg").arg(icon), QSize(), QIcon::Normal);
  picture.addFile(QStringLiteral(":/icons/%1-disabled.svg").arg(icon), QSize(), QIcon::Disabled);
  button->setIcon(picture);
  button->setIconSize(QSize(20, 20));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  return button;
}

QWidget* WindowLayout::TopPanel(TopControls& top) {
  auto* panel = new QFrame;
  panel->setObjectName("Panel2");
  // The children below are placed with setGeometry, not a layout, so the panel's height is fixed
  // to match them.
  panel->setFixedHeight(kTopPanelHeight);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);

  Caption(panel, "Label1", tr("デバイスのタイプ"))->setGeometry(8, 4, 180, 16);
  top.cbType = new QComboBox(panel);
  top.cbType->setObjectName("cbType");
  top.cbType->setGeometry(8, 20, 180, 24);
  Caption(panel, "Label2", tr("デバイスの種類"))->setGeometry(196, 4, 130, 16);
  top.cbDevice = new QComboBox(panel);
  top.cbDevice->setObjectName("cbDevice");
  top.cbDevice->setGeometry(196, 20, 130, 24);
  top.ConnectBtn = new QPushButton(tr("接続"), panel);
  top.ConnectBtn->setObjectName("ConnectBtn");
  top.ConnectBtn->setGeometry(336, 19, 90, 26);

  Caption(panel, "Label3", tr("書き込みファイル"))->setGeometry(8, 48, 180, 16);
  top.edDataFile = new QLineEdit(panel);
  top.edDataFile->setObjectName("edDataFile");
  top.edDataFile->setReadOnly(true);
  top.edDataFile->setGeometry(8, 64, 348, 24);
  top.DataFileBtn = new QPushButton(tr("参照"), panel);
  top.DataFileBtn->setObjectName("DataFileBtn");
  top.DataFileBtn->setGeometry(362, 63, 64, 26);

  // The captions are only marked with QT_TR_NOOP here so they are collected for translation. They
  // are translated by tr(b.caption) in the loop, once the translator is installed.
  const struct {
    QToolButton** slot;
    const char* name;
    const char* caption;
    const char* icon;
  } buttons[] = {
      {&top.ReadBtn, "ReadBtn", QT_TR_NOOP("読み出し"), "read"},
      {&top.WriteBtn, "WriteBtn", QT_TR_NOOP("書き込み"), "write"},
      {&top.CompareBtn, "CompareBtn", QT_TR_NOOP("比較"), "compare"},
      {&top.EraseBtn, "EraseBtn", QT_TR_NOOP("消去"), "erase"},
      {&top.BlankChkBtn, "BlankChkBtn", QT_TR_NOOP("ﾌﾞﾗﾝｸﾁｪｯｸ"), "blank"},
      {&top.ProgBtn, "ProgBtn", QT_TR_NOOP("プログラム"), "program"},
  };
  // Each button is 69 wide on a 70-pixel step starting at x = 8: ReadBtn at 8, WriteBtn at 78, and
  // ProgBtn at 358, which ends at 427, left of the group box at 438.
  int x = 8;
  for (const auto& b : buttons) {
    *b.slot = OperationButton(panel, b.name, tr(b.caption), b.icon);
    (*b.slot)->setGeometry(x, 92, 69, 38);
    x += 70;
  }

  auto* group = new QGroupBox(tr("プログラム"), panel);
  group->setObjectName("GroupBox1");
  group->setGeometry(438, 2, 160, 128);
  Caption(group, "Label4", tr("実行"))->setGeometry(10, 22, 44, 20);
  top.exeCntLbl = SunkenPanel(group, "exeCntLbl", Qt::AlignRight);
  top.exeCntLbl->setGeometry(58, 22, 90, 20);
  Caption(group, "Label5", tr("成功"))->setGeometry(10, 46, 44, 20);
  top.OkCntLbl = SunkenPanel(group, "OkCntLbl", Qt::AlignRight);
  top.OkCntLbl->setGeometry(58, 46, 90, 20);
  Caption(group, "Label6", tr("エラー"))->setGeometry(10, 70, 44, 20);
  top.ErrCntLbl = SunkenPanel(group, "ErrCntLbl", Qt::AlignRight);
  top.ErrCntLbl->setGeometry(58, 70, 90, 20);
  top.ClearBtn = new QPushButton(tr("リセット"), group);
  top.ClearBtn->setObjectName("ClearBtn");
  top.ClearBtn->setGeometry(58, 96, 90, 26);
  // The counters start at 0, like ProgramCounts' fields before any sequence.
  for (QLabel* l : {top.exeCntLbl, top.OkCntLbl, top.ErrCntLbl}) l->setText("0");

  return panel;
}

QWidget* WindowLayout::ExtPanel(ExtControls& ext) {
  ext.ExtPanel = new QFrame;
  ext.ExtPanel->setObjectName("ExtPanel");
  ext.ExtPanel->setFixedHeight(kExtPanelHeight);
  auto* group = new QGroupBox(tr("共通"), ext.ExtPanel);
  group->setObjectName("GroupBox2");
  // The group box is set 4 pixels in from each side of the client width, and is 2 pixels shorter
  // than the panel.
  group->setGeometry(4, 0, kClientWidth - 8, kExtPanelHeight - 2);

  Caption(group, "Label7", tr("ページサイズ"))->setGeometry(8, 16, 72, 20);
  ext.edPageSize = new QLineEdit("1", group);
  ext.edPageSize->setObjectName("edPageSize");
  // The pattern also accepts empty text. SaveSettings passes the text through ParseIntOr with 0,
  // so an empty field is stored as 0.
  ext.edPageSize->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), ext.edPageSize));
  ext.edPageSize->setGeometry(82, 16, 48, 20);
  // The field keeps the catalogue's page; the datasheet's is only offered.
  ext.lbPageHint = new QLabel(group);
  ext.lbPageHint->setObjectName("lbPageHint");
  // Placed right of the program-mode box, which ends at 424 + 100 = 524.
  ext.lbPageHint->setGeometry(530, 16, 66, 20);

  Caption(group, "Label8", tr("動作クロック"))->setGeometry(140, 16, 70, 20);
  ext.cbClockFreq = DropDown(group, "cbClockFreq",
                         {tr("高速(400KHz)"), tr("標準(100KHz)"), tr("低速(10KHz/48KHz)"), tr("超低速(2KHz/48KHz)")}, 1);
  ext.cbClockFreq->setGeometry(212, 16, 140, 20);

  Caption(group, "Label9", tr("プログラム"))->setGeometry(362, 16, 60, 20);
  ext.cbProgramMode = DropDown(group, "cbProgramMode", {tr("消去しない"), tr("消去する")}, 1);
  ext.cbProgramMode->setGeometry(424, 16, 100, 20);

  Caption(group, "Label10", tr("書込時間"))->setGeometry(8, 38, 72, 20);
  // Index 4 is the "50" entry of the seven times.
  ext.cbMaxWriteTime = DropDown(group, "cbMaxWriteTime", {"5", "10", "20", "30", "50", "80", "100"}, 4);
  ext.cbMaxWriteTime->setGeometry(82, 38, 60, 20);
  Caption(group, "Label11", "ms")->setGeometry(146, 38, 20, 20);

  ext.chVppOut = new QCheckBox(tr("ISPのVPPから3.3Vを出力する"), group);
  ext.chVppOut->setObjectName("chVppOut");
  ext.chVppOut->setGeometry(176, 38, 220, 20);
  // Built hidden. SaveSettings still stores its checked state, and LoadSettings restores it when
  // saving the extended settings is checked.
  ext.chVppOut->hide();
  ext.cbExtSave = new QCheckBox(tr("拡張設定を保存"), group);
  ext.cbExtSave->setObjectName("cbExtSave");
  ext.cbExtSave->setGeometry(424, 38, 150, 20);

  // Returned hidden. LoadSettings unchecks mnExtPanel and calls mnExtPanelClick after restoring
  // these choices.
  ext.ExtPanel->hide();
  return ext.ExtPanel;
}

QWidget* WindowLayout::McwExtPanel(ExtControls& ext) {
  ext.McwExtPanel = new QFrame;
  ext.McwExtPanel->setObjectName("McwExtPanel");
  ext.McwExtPanel->setFixedHeight(kMcwExtPanelHeight);
  auto* group = new QGroupBox(tr("マイクロワイヤデバイス用"), ext.McwExtPanel);
  group->setObjectName("GroupBox3");
  group->setGeometry(4, 0, kClientWidth - 8, kMcwExtPanelHeight - 2);

  Caption(group, "Label12", tr("データ"))->setGeometry(8, 18, 40, 20);
  // Index 2, the third of the three data modes, is the default.
  ext.cbMcwDataMode = DropDown(group, "cbMcwDataMode", {tr("バイトモード"), tr("リトルエンディアン"), tr("ビッグエンディアン")}, 2);
  ext.cbMcwDataMode->setGeometry(50, 18, 130, 20);
  Caption(group, "Label13", "GP0(PRE)")->setGeometry(192, 18, 60, 20);
  ext.cbMcwGP0 = DropDown(group, "cbMcwGP0", {"L", "H"}, 1);
  ext.cbMcwGP0->setGeometry(252, 18, 48, 20);
  Caption(group, "Label16", "GP1(ORG)")->setGeometry(312, 18, 60, 20);
  ext.cbMcwGP1 = DropDown(group, "cbMcwGP1", {"L", "H"}, 1);
  ext.cbMcwGP1->setGeometry(372, 18, 48, 20);
  Caption(group, "Label17", tr("転送"))->setGeometry(434, 18, 30, 20);
  ext.cbReadSize = DropDown(group, "cbReadSize", {tr("マルチ"), tr("シングル")}, 1);
  ext.cbReadSize->setGeometry(466, 18, 90, 20);

  ext.McwExtPanel->hide();
  return ext.McwExtPanel;
}

QWidget* WindowLayout::LogArea(LogControls& log) {
  auto* panel = new QFrame;
  panel->setObjectName("Panel1");
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(2, 2, 2, 2);
  column->setSpacing(2);

  auto* row = new QFrame(panel);
  row->setObjectName("Panel3");
  // A fixed 30-pixel row, so the log below takes all the height that changes with the window.
  row->setFixedHeight(30);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(4, 2, 4, 2);
  line->addWidget(Caption(row, "Label14", "VCC"));
  log.lblVcc = SunkenPanel(row, "lblVcc", Qt::AlignHCenter);
  log.lblVcc->setFixedWidth(44);
  log.lblVcc->setText("0");
  line->addWidget(log.lblVcc);
  line->addWidget(Caption(row, "Label15", "V"));
  line->addSpacing(16);

  log.LedTestPnl = new QFrame(row);
  log.LedTestPnl->setObjectName("LedTestPnl");
  log.LedTestPnl->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  auto* led = new QHBoxLayout(log.LedTestPnl);
  led->setContentsMargins(4, 0, 4, 0);
  // "ON" is also kLedTexts[1], the state RestartLedTest returns the LED test to.
  log.LedLabel = new QLabel("ON", log.LedTestPnl);
  log.LedLabel->setObjectName("LedLabel");
  log.LedLabel->setMinimumWidth(44);
  log.LedTestBtn = new QPushButton("LED Test", log.LedTestPnl);
  log.LedTestBtn->setObjectName("LedTestBtn");
  led->addWidget(log.LedLabel);
  led->addWidget(log.LedTestBtn);
  log.LedTestPnl->hide();
  line->addWidget(log.LedTestPnl);

  log.btnReset = new QPushButton("QMX71RESET", row);
  log.btnReset->setObjectName("btnReset");
  log.btnReset->hide();  // a service control nothing in the program shows
  line->addWidget(log.btnReset);
  line->addStretch(1);
  // ProgressPanel creates CancelBtn as a child of this row. That is why the next line can add it,
  // and why it stays visible when the progress panel is hidden.
  line->addWidget(ProgressPanel(row, log));
  line->addWidget(log.CancelBtn);
  line->addSpacing(12);
  log.LogClearBtn = new QPushButton(tr("クリア"), row);
  log.LogClearBtn->setObjectName("LogClearBtn");
  line->addWidget(log.LogClearBtn);
  column->addWidget(row);

  log.Memo = new QPlainTextEdit(panel);
  log.Memo->setObjectName("Memo");
  log.Memo->setReadOnly(true);
  log.Memo->setFont(LogFont());
  log.Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // With a custom policy the text edit's own menu is not shown; customContextMenuRequested is
  // emitted instead, for the window to show PopupMenu.
  log.Memo->setContextMenuPolicy(Qt::CustomContextMenu);
  // Two lines at least, not the scroll area's default: at the window's
  // smallest height the log gives way, not the panels above it.
  log.Memo->setMinimumHeight(2 * log.Memo->fontMetrics().lineSpacing() + 2 * log.Memo->frameWidth());
  // Stretch 1 gives the log every pixel the fixed row does not take.
  column->addWidget(log.Memo, 1);

  return panel;
}

void WindowLayout::Menus(QMainWindow* window, BarControls& bars) {
  // Stores each new action through `slot`, so every BarControls member is set as its menu entry is
  // added. An empty key sequence, passed as {}, leaves the action without a shortcut.
  auto add = [](QMenu* menu, QAction** slot, const char* name, const QString& caption, const QKeySequence& keys) {
    auto* action = menu->addAction(caption);
    action->setObjectName(name);
    if (!keys.isEmpty()) action->setShortcut(keys);
    *slot = action;
    return action;
  };
  QMenu* file = window->menuBar()->addMenu(tr("ファイル(&F)"));
  file->setObjectName("mnFile");
  add(file, &bars.mnSaveHex, "mnSaveHex", tr("HEXファイルに保存(&S)"), QKeySequence("Ctrl+S"));
  add(file, &bars.mnExit, "mnExit", tr("アプリケーションの終了(&X)"), {});
  QMenu* tool = window->menuBar()->addMenu(tr("ツール(&T)"));
  tool->setObjectName("mnTool");
  add(tool, &bars.mnHexEditor, "mnHexEditor", tr("HexEditorの起動(&H)"), QKeySequence("Ctrl+H"));
  add(tool, &bars.mnExtPanel, "mnExtPanel", tr("拡張設定(&X)"), QKeySequence("Ctrl+X"));
  // Checkable, so the Tools entry shows whether the extended panels are open.
  bars.mnExtPanel->setCheckable(true);
  add(tool, &bars.mnProduction, "mnProduction", tr("量産パネル(&P)"), {});
  bars.mnProduction->setCheckable(true);
  add(tool, &bars.mnCheckSum, "mnCheckSum", tr("チェックサムの取得(&S)"), {});
  add(tool, &bars.mnDigests, "mnDigests", tr("チェックサムの取得 (CRC-32, SHA-256)(&D)"), {});
  add(tool, &bars.mnLogClear, "mnLogClear", tr("ログの消去(&C)"), QKeySequence("Ctrl+Del"));
  add(tool, &bars.mnClearBuffer, "mnClearBuffer", tr("バッファクリア(&B)"), {});
  add(tool, &bars.mnHWReset, "mnHWReset", tr("ハードウェアリセット"), QKeySequence("Ctrl+Alt+R"));
  QMenu* help = window->menuBar()->addMenu(tr("ヘルプ(&H)"));
  help->setObjectName("H1");
  add(help, &bars.mnVersion, "mnVersion", tr("アプリケーションのバージョン(&V)"), QKeySequence("Ctrl+V"));

  // Parented to the window, which owns it. Nothing here attaches it to any widget.
  bars.PopupMenu = new QMenu(window);
  bars.PopupMenu->setObjectName("PopupMenu");
  bars.popLogClear = bars.PopupMenu->addAction(tr("ログデータのクリア(&C)"));
  bars.popLogClear->setObjectName("popLogClear");
  bars.popHexEdit = bars.PopupMenu->addAction(tr("HexEditorの起動(&H)"));
  bars.popHexEdit->setObjectName("popHexEdit");
}

void WindowLayout::StatusBar(QMainWindow* window, BarControls& bars) {
  QStatusBar* bar = window->statusBar();
  bar->setObjectName("StatusBar");
  // No size grip, so the last panel's stretch reaches the window's edge.
  bar->setSizeGripEnabled(false);
  // Panels 0 and 1 are fixed at 80 and 400 pixels. Panel 2 has a 50-pixel minimum, and its stretch
  // gives it the rest.
  const int widths[3] = {80, 400, 50};
  for (int i = 0; i < 3; ++i) {
    auto* panel = new QLabel(bar);
    panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    if (i < 2) {
      panel->setFixedWidth(widths[i]);
      bar->addWidget(panel);
    } else {
      panel->setMinimumWidth(widths[i]);
      bar->addWidget(panel, 1);  // the last panel takes what is left
    }
    // statusPanels[0] is the panel whose text PrepareProductionRun records as the model.
    bars.statusPanels[i] = panel;
  }
}

QWidget* WindowLayout::ProgressPanel(QWidget* parent, LogControls& log) {
  // In the log's own row: it stays usable while the operation thread runs,
  // and showing it takes no height from the panels above. 中止 is the
  // caller's to place, beside it.
  log.ProgressPanel = new QWidget(parent);
  log.ProgressPanel->setObjectName("ProgressPanel");
  auto* shown = new QHBoxLayout(log.ProgressPanel);
  shown->setContentsMargins(0, 0, 0, 0);
  log.ProgressLabel = new QLabel(log.ProgressPanel);
  log.ProgressLabel->setObjectName("ProgressLabel");
  // Against the bar: as the text grows it takes from the stretch on its
  // left, and the bar and 中止 stay where they are.
  log.ProgressLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  log.ProgressBar = new QProgressBar(log.ProgressPanel);
  log.ProgressBar->setObjectName("ProgressBar");
  // The bar stays between 60 and 120 pixels wide, so the row's stretch, not the bar, absorbs
  // changes in width.
  log.ProgressBar->setMinimumWidth(60);  // room for the factory's LED test in the same row
  log.ProgressBar->setMaximumWidth(120);
  log.ProgressBar->setTextVisible(false);
  shown->addWidget(log.ProgressLabel);
  shown->addWidget(log.ProgressBar);
  log.ProgressPanel->hide();
  // Parented to the row, not the progress panel: hiding the panel leaves Cancel in place, only
  // disabled.
  log.CancelBtn = new QPushButton(tr("中止"), parent);
  log.CancelBtn->setObjectName("CancelBtn");
  log.CancelBtn->setEnabled(false);
  return log.ProgressPanel;
}

}  // namespace qmx::app
