// The window's panels, menus and status bar as the operator sees them: each
// builder makes its widgets and fills in their pointers; the window wires
// them to its handlers (window_wiring.cpp).
#pragma once

#include <QCoreApplication>
#include <QString>

#include "app/window_controls.h"

class QMainWindow;

namespace qmx::app {

class WindowLayout {
  Q_DECLARE_TR_FUNCTIONS(qmx::app::TMainUnit)

 public:
  static QWidget* TopPanel(TopControls& top);
  static QWidget* ExtPanel(ExtControls& ext);
  static QWidget* McwExtPanel(ExtControls& ext);
  static QWidget* LogArea(LogControls& log);
  static void Menus(QMainWindow* window, BarControls& bars);
  static void StatusBar(QMainWindow* window, BarControls& bars);

 private:
  static QToolButton* OperationButton(QWidget* parent, const char* name, const QString& caption, const char* icon);
  // The label and bar, hidden while idle; also makes CancelBtn.
  static QWidget* ProgressPanel(QWidget* parent, LogControls& log);
};

}  // namespace qmx::app
