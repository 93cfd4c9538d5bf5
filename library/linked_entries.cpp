// What programs that link the library's code get beyond the twenty exports,
// whose table is fixed: why an open failed, the status LED, a part probe
// that tells "no part" from no answer.
#include "core/protocol/commands.h"
#include "library/export_guard.h"
#include "library/library_state.h"
#include "library/open_failure.h"
#include "library/part_probe.h"
#include "library/status_led.h"

namespace qmx {

OpenFailure LibraryOpenFailure() {
  return Guard([] { return State().LastOpenFailure(); });
}

bool LibraryStatusLed(std::uint8_t code) {
  return Guard([code] {
    Library& s = State();
    return code >= DEVCTRL_LED_OFF && code <= DEVCTRL_LED_ERROR && s.Link().IsOpen() &&
           s.Link().SendCommand2(DEV_CTRL, code);
  });
}

std::optional<bool> LibraryProbePart() {
  return Guard([]() -> std::optional<bool> {
    Library& s = State();
    if (!s.Link().IsOpen() || !s.Link().Query(CHK_DEVICE, RESP_DEVICE)) return std::nullopt;
    return s.Link().Response().data[0] != 0;
  });
}

}  // namespace qmx
