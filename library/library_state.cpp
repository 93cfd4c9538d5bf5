#include "library/library_state.h"

#include "core/protocol/commands.h"
#include "library/library_lifetime.h"
#include "library/switch_notice.h"

namespace qmx {

Library::Library() : provider_(MakeDefaultDeviceListProvider()), discovery_(*provider_) {
  link_.SetCloseHook([this] { CloseConnection(); });
  link_.SetSwitchHandler([this](bool pressed) { OnSwitch(pressed); });
}

bool Library::OpenConnection() {
  // A vanished port would keep every later open failing; start afresh.
  if (link_.IsOpen() && link_.PortGone()) CloseConnection();
  if (!link_.IsOpen()) {
    const std::string port = DiscoverProgrammerPort(discovery_);
    if (port.empty() || !link_.OpenPort(port)) return Failed(OpenFailure::kNoPort);
    HoldImageLoaded();
  }
  // An open connection whose name answer was lost asks again: without a
  // model no family would ever be accepted until the host closed it.
  if (named_) return true;
  const auto name = link_.QueryName();
  if (!name) return Failed(OpenFailure::kNoName);  // left open: the host's QmxClose releases it
  name_ = *name;
  named_ = true;
  model_ = ModelFromNameForLibrary(name_);
  return true;
}

void Library::CloseConnection() {
  link_.Disconnect();
  ReleaseImageHold();
  name_.clear();
  named_ = false;
  // The next programmer must identify itself before a family is accepted.
  model_ = kModelUnknown;
}

bool Library::SelectMode(int family, int variant, int writeTime) {
  if (!LibraryAcceptsFamily(model_, family)) return Failed(OpenFailure::kFamilyRefused);
  family_ = family;
  return link_.SendCommand4(SET_MODE, static_cast<std::uint8_t>(family), static_cast<std::uint8_t>(variant),
                            static_cast<std::uint8_t>(writeTime)) ||
         Failed(OpenFailure::kNotSent);
}

bool Library::Failed(OpenFailure why) {
  openFailure_ = why;
  return false;
}

void Library::OnSwitch(bool pressed) {
  switchState_.store(pressed ? 1 : 0);
  const intptr_t fd = switchFd_.load();
  if (pressed && fd != 0) SendSwitchNotice(fd);
}

}  // namespace qmx
