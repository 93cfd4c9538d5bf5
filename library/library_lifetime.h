// How the library's state and image end: on a host's close, on an unload and
// at process exit (library_lifetime.cpp), and how long the image stays
// loaded, where the system decides it (one file per system).
#pragma once

namespace qmx {

class Library;

// While a connection is open its reader thread runs code of this image: the
// image must not go away under it. Hold is taken when a port opens and
// released when it closes; both are idempotent (no-ops where unloading waits
// for the thread anyway).
void HoldImageLoaded();
void ReleaseImageHold();
// The process is ending: forget the hold without releasing it.
void ForgetImageHold();

// QmxClose, and an unload that finds the state still there: the supply goes
// off and the programmer settles before the port closes.
void CloseLibrary(Library& library);

// The process is ending with the connection open (its other threads are
// already gone): the supply goes off past every lock, nothing is joined or
// closed.
void LibraryAtProcessExit();

}  // namespace qmx
