// Production runs: the start on insertion, and the serial number and run log
// of a Program run, with the production panel's choices. Shows nothing
// itself: its lines and the next number go out as signals.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/production_panel.h"
#include "app/production_run.h"
#include "core/link/connection.h"
#include "core/production/part_presence.h"
#include "image/memory_image.h"

namespace qmx::app {

// What a run's record names besides the part's result.
struct StationFacts {
  std::string model, port, part;
  QString file;
};

class ProductionControl : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Polled once a second while idle: true when a part has just appeared in
  // the socket, once the socket was seen empty since the last start.
  bool PollSocket(Connection& link, bool autoStart, int family);
  // Before a Program run: the serial number locked and placed in `image`,
  // the run log opened. Nothing when the choices ask for neither; nothing
  // with `refused` set (and the reason logged) when they cannot be met.
  std::shared_ptr<ProductionRun> Prepare(const ProductionChoices& c, const StationFacts& facts, MemoryImage& image,
                                         bool* refused);
  // After it: the next number stored once the part verified, the log line
  // appended. The run's result, a failure when the number could not be
  // stored. `lastLogLine` is the log's last line when it is asked; `read` is
  // what the run's compare read.
  int Finish(ProductionRun& run, int result, const std::function<QString()>& lastLogLine,
             const std::vector<std::uint8_t>& read, const MemoryImage& image);

 signals:
  void logLine(const QString& line);
  void nextSerialShown(const QString& text);
  void errorIndicated();

 private:
  std::shared_ptr<ProductionRun> Refuse(const QString& why, bool* refused);
  bool PlaceSerial(const ProductionChoices& c, ProductionRun& run, MemoryImage& image, bool* refused);

  production::SocketPoll socket_;
};

}  // namespace qmx::app
