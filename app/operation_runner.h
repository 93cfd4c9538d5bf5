// One operation at a time on a thread of its own. The thread has the link
// and the image while it runs; its log lines, progress and questions reach
// the window's thread in order, and a cancel stops it at its next block or
// page. It also keeps what the last Compare read, for the hex editor's marks.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "core/memory/memory_ops.h"

class QTimer;

namespace qmx::app {

class ProgrammerSession;

// What a job on the operation thread reports to: core's messages, and the
// window's own lines (already in the window's language).
class WindowOperator : public Operator {
 public:
  virtual void LogLine(const QString& line) = 0;
};

class OperationRunner : public QObject {
  Q_OBJECT

 public:
  using Job = std::function<int(WindowOperator&)>;
  using Done = std::function<void(int)>;
  // The operator's answer to a question: true for OK.
  using Ask = std::function<bool(const QString& text, const QString& caption)>;

  explicit OperationRunner(ProgrammerSession& session, QObject* parent = nullptr);
  ~OperationRunner() override;

  bool Running() const { return running_; }
  // Runs `job` on the operation thread, the link lent to it; `done` gets the
  // result on this thread. Nothing runs while one runs or with the link
  // closed: `done` then gets 0 at once.
  void Start(const QString& name, Job job, Done done = {});
  // Asks the running operation to stop at its next block or page.
  void Cancel();
  // The operation's name, its percent once known, its seconds after the first.
  QString ProgressText() const;
  void SetAsk(Ask ask) { ask_ = std::move(ask); }

  // Before a pass that reads the part or changes it: what was read before no
  // longer holds. Read only between operations.
  void ForgetPartAsRead(const ProgramSettings& settings);
  // Nothing once another part is chosen.
  std::vector<std::uint8_t> PartAsRead(const ProgramSettings& now) const;
  const std::vector<std::uint8_t>& BytesRead() const { return partAsRead_.bytes; }

 signals:
  // Before `done` when it ends.
  void runningChanged(bool running);
  void progressed(int done, int total);
  void progressTextChanged(const QString& text);
  void logLine(const QString& line);
  void checksumShown(std::uint16_t sum);
  // The thread has sent the LED's error code.
  void errorIndicated();
  // After `done`, and after the link is back with the session.
  void finished(int result);

 private:
  friend class RunnerOperator;
  void OnProgress(int done, int total);
  void Finish(int result, const Done& done);

  struct PartAsReadRecord {
    int model = -1, family = -1, row = -1;
    bool byteOrganised = false;
    std::vector<std::uint8_t> bytes;
  };

  ProgrammerSession& session_;
  Ask ask_;
  std::thread worker_;
  bool running_ = false;
  std::atomic<bool> cancelRequested_{false};
  QString name_;
  int percent_ = -1;
  std::chrono::steady_clock::time_point started_;
  QTimer* progressTimer_ = nullptr;
  PartAsReadRecord partAsRead_;
};

}  // namespace qmx::app
