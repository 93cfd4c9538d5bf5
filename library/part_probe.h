// Whether a part answers in the socket, for programs that link the library's
// code rather than load it: QmxCheck gives 0 both for "no part" and for no
// answer, and the table of twenty exports is fixed.
#pragma once

#include <optional>

namespace qmx {

// CHK_DEVICE on the open connection: true a part answers, false the
// programmer says there is none, nothing when it did not answer (or the
// connection is closed). Not exported by the shared library.
std::optional<bool> LibraryProbePart();

}  // namespace qmx
