// The library's state is built with its image and closed when the image is
// unloaded, unless the process exit took the connection over first.
#include "library/library_lifetime.h"

#include "core/protocol/commands.h"
#include "library/export_guard.h"
#include "library/library_state.h"

namespace qmx {
namespace {

// Left undestroyed once the process exit took over the connection: its
// members would close the port and join the reader.
class LibraryHolder {
 public:
  LibraryHolder() = default;
  // Unload: a host that forgot QmxClose still gets the supply off and the
  // port released; Disconnect is bounded, so this never hangs the loader.
  ~LibraryHolder() {
    if (leftAtExit_) return;
    try {
      CloseLibrary(*library_);
    } catch (...) {
    }
    delete library_;
  }
  LibraryHolder(const LibraryHolder&) = delete;
  LibraryHolder& operator=(const LibraryHolder&) = delete;
  Library& Get() { return *library_; }
  void LeaveAtExit() { leftAtExit_ = true; }

 private:
  Library* library_ = new Library;
  bool leftAtExit_ = false;
};

LibraryHolder& Holder() {
  static LibraryHolder holder;
  return holder;
}

// Built with the library image rather than at first use, so the unload path
// has an object to close and a first call never pays for it.
[[maybe_unused]] Library& kEager = State();

}  // namespace

Library& State() { return Holder().Get(); }

void CloseLibrary(Library& library) {
  // Pages streamed by a write just before may still be in the programmer's
  // hands: closing now would cut them short, and the part must not be left
  // powered. An answer after the supply-off says both are done; a
  // programmer that never answers is given up within its pace window.
  Connection& link = library.Link();
  if (link.IsOpen() && link.SendCommand2(DEV_CTRL, DEVCTRL_SUPPLY_OFF)) link.Settle();
  library.CloseConnection();
}

// The system has ended the process's other threads, the reader among them,
// perhaps holding the channel's locks: the supply-off is written past every
// lock, and nothing is closed, joined or waited for. A failed write runs no
// close hook (which would take those locks and unload the image). The
// system releases the port.
void LibraryAtProcessExit() {
  Guard([] {
    LibraryHolder& holder = Holder();
    ForgetImageHold();
    holder.LeaveAtExit();
    holder.Get().Link().SendAtExit(DEV_CTRL, DEVCTRL_SUPPLY_OFF);
  });
}

}  // namespace qmx
