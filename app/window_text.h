// The window's texts, whichever class puts them on show, keep the window's
// translation context: a text moved between classes keeps its English.
#pragma once

#include <QCoreApplication>

namespace qmx::app {

struct WindowText {
  Q_DECLARE_TR_FUNCTIONS(qmx::app::TMainUnit)
};

}  // namespace qmx::app
