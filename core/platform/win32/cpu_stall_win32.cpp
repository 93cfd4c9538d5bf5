#include "core/platform/cpu_stall.h"

namespace qmx {

// Windows keeps no such account; waits count only their own overruns.
std::optional<std::chrono::microseconds> CpuStallTotal() { return std::nullopt; }

}  // namespace qmx
