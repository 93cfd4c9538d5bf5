#include "app/programmer_session.h"

#include <QThread>
#include <QTimer>
#include <optional>

#include "app/window_text.h"
#include "core/protocol/commands.h"

namespace qmx::app {

namespace {

const char* const kLedTexts[4] = {"OFF", "ON", "BUSY", "ERROR"};

}  // namespace

ProgrammerSession::ProgrammerSession(QObject* parent)
    : QObject(parent),
      provider_(MakeDefaultDeviceListProvider()),
      discovery_(std::make_unique<PortDiscovery>(*provider_)) {
  resetTimer_ = new QTimer(this);
  resetTimer_->setSingleShot(true);
  resetTimer_->setInterval(1000);
  connect(resetTimer_, &QTimer::timeout, this, [this] { link_.Channel().SetDtr(true); });
  errorTimer_ = new QTimer(this);
  errorTimer_->setObjectName("ErrorTimer");
  errorTimer_->setInterval(3000);
  errorTimer_->setTimerType(Qt::PreciseTimer);  // a coarse timer may fire 5 % early
  connect(errorTimer_, &QTimer::timeout, this, &ProgrammerSession::ErrorIntervalOver);
  // A failed one-byte send means the programmer is gone: a full disconnect.
  link_.SetCloseHook([this] { OnLinkClosed(); });
  link_.SetSwitchHandler([this](bool pressed) {
    if (pressed) switchPressed_ = true;
  });
}

ProgrammerSession::~ProgrammerSession() = default;

void ProgrammerSession::OnLinkClosed() {
  if (QThread::currentThread() == thread()) {
    Disconnect();
    return;
  }
  // On the operation thread: close the link now, tidy up when the operation
  // has ended.
  link_.Disconnect();
  disconnectPending_ = true;
}

bool ProgrammerSession::Tick() {
  // The operation thread has the link: send nothing, and drop a switch press
  // rather than keep it for a second sequence.
  if (lent_) {
    switchPressed_ = false;
    return false;
  }
  // The device lists are read afresh on every tick: the system lists only
  // present devices, so a programmer plugged in after the start is found too.
  const std::string port = DiscoverProgrammerPort(*discovery_);
  if (port.empty()) retry_.Forget();  // a replugged programmer is tried at once
  if (!link_.IsOpen()) {
    if (!port.empty() && retry_.MayTry(port)) Connect();
    return false;
  }
  // A hung-up port may still be listed (a link or a name kept by the
  // system): the hang-up itself ends the connection.
  if (port.empty() || link_.PortGone()) {
    Disconnect();
    return false;
  }
  return true;
}

bool ProgrammerSession::Connect() {
  const std::string port = DiscoverProgrammerPort(*discovery_);
  if (port.empty()) return false;
  std::optional<std::string> name;
  {
    HandshakeWrites shortWrites(link_.Channel());
    if (!link_.OpenPort(port)) {
      // The port is there but another program has it (a second instance).
      if (retry_.FirstHeld(port)) emit logLine(WindowText::tr("ポートは他のプログラムが使用中です。"));
      return false;
    }
    name = link_.QueryName();
    if (!name) Disconnect();  // its drain, too, waits no longer than a handshake write
  }
  if (!name) {
    retry_.Failed(port);
    return false;
  }
  retry_.Forget();
  port_ = port;
  emit opened(QString::fromStdString(*name));
  link_.Query(GET_VOLTAGE, RESP_VOLTAGE);  // the first reading after connecting is discarded
  ShowSupplyVoltage();
  emit ready();
  return true;
}

void ProgrammerSession::Disconnect() {
  emit closing();
  link_.Disconnect();
  emit closed();
  emit supplyShown("0");
}

void ProgrammerSession::ShowSupplyVoltage() {
  if (!link_.Query(GET_VOLTAGE, RESP_VOLTAGE)) return;
  const int r = link_.Response().data[0];
  if (r == 0) return;  // no reading to divide by: keep the previous text
  const int tenths = 26100 / r / 10;
  emit supplyShown(QString::asprintf("%.1f", tenths / 10.0));
}

void ProgrammerSession::HardwareReset() {
  link_.Channel().SetDtr(false);
  resetTimer_->start();  // DTR goes up again in a second; the window keeps painting meanwhile
}

QString ProgrammerSession::StepLedTest() {
  if (lent_) return {};  // the operation thread has the link
  ledState_ = (ledState_ + 1) % 4;
  link_.SendCommand2(DEV_CTRL, static_cast<std::uint8_t>(DEVCTRL_LED_OFF + ledState_));
  return kLedTexts[ledState_];
}

void ProgrammerSession::SendSetMode(int family) {
  link_.SendCommand4(SET_MODE, static_cast<std::uint8_t>(family), 0, 50);
}

void ProgrammerSession::StartErrorIndication() {
  // The operation thread has already sent the error code. A second failure
  // does not restart the interval. An ON that fell due while this operation
  // ran would put the new ERROR out at once: this failure's interval ends it
  // instead.
  ledReadyPending_ = false;
  if (!errorTimer_->isActive()) errorTimer_->start();
}

void ProgrammerSession::ErrorIntervalOver() {
  errorTimer_->stop();
  if (lent_) {
    ledReadyPending_ = true;
  } else {
    link_.SendCommand2(DEV_CTRL, DEVCTRL_LED_ON);
  }
}

void ProgrammerSession::Return() {
  lent_ = false;
  if (disconnectPending_.exchange(false)) Disconnect();
  if (ledReadyPending_) {
    ledReadyPending_ = false;
    link_.SendCommand2(DEV_CTRL, DEVCTRL_LED_ON);
  }
}

}  // namespace qmx::app
