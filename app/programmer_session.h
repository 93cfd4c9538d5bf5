// The programmer as the window keeps it: found and connected by the
// once-a-second tick, closed when it goes away, its supply and its LED. It
// shows nothing itself; the window follows its signals. While an operation
// has the link (Lend .. Return) it sends nothing of its own.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <string>

#include "app/connect_retry.h"
#include "core/discovery/port_discovery.h"
#include "core/link/connection.h"

class QTimer;

namespace qmx::app {

class ProgrammerSession : public QObject {
  Q_OBJECT

 public:
  explicit ProgrammerSession(QObject* parent = nullptr);
  ~ProgrammerSession() override;

  Connection& Link() { return link_; }
  bool Connected() const { return link_.IsOpen(); }
  const std::string& Port() const { return port_; }

  // The tick's care for the link: connects a programmer found, closes one
  // gone. True when it was connected before and still is: only then may the
  // tick do more.
  bool Tick();
  bool Connect();
  void Disconnect();
  // A reading of the supply shown through supplyShown; none when there is no
  // reading to divide by.
  void ShowSupplyVoltage();
  // A press of the programmer's switch since the last call.
  bool TakeSwitchPress() { return switchPressed_.exchange(false); }
  void HardwareReset();
  // The LED test's next state, sent and returned as its name; empty while lent.
  QString StepLedTest();
  void RestartLedTest() { ledState_ = 1; }
  void SendSetMode(int family);
  // After a failed operation the LED shows ERROR (the operation thread sent
  // it) for an interval, then ON again.
  void StartErrorIndication();
  void ErrorIntervalOver();

  // The operation thread has the link from Lend to Return. Return does what
  // waited for it: a close the thread saw, the LED's ON.
  void Lend() { lent_ = true; }
  void Return();
  bool Lent() const { return lent_; }

 signals:
  void opened(const QString& name);  // connected, before the first supply reading
  void ready();                      // after it
  void closing();                    // the link still open: choices can be saved
  void closed();
  void supplyShown(const QString& volts);
  void logLine(const QString& line);

 private:
  void OnLinkClosed();

  Connection link_;
  std::unique_ptr<DeviceListProvider> provider_;
  std::unique_ptr<PortDiscovery> discovery_;
  ConnectRetry retry_;
  std::string port_;
  std::atomic<bool> switchPressed_{false};
  std::atomic<bool> disconnectPending_{false};
  bool lent_ = false;
  int ledState_ = 0;
  bool ledReadyPending_ = false;
  QTimer* resetTimer_ = nullptr;
  QTimer* errorTimer_ = nullptr;
};

}  // namespace qmx::app
