// The serving thread stands in for the programmer's firmware, which runs on a
// processor of its own: a busy host must not slow it down. It raises its own
// scheduling priority where the process may.
#pragma once

#include <string>

namespace qmx::sim {

// Raises the calling thread to a real-time priority (SCHED_FIFO), or, where
// that is refused, to nice -10; says which it got ("real-time", "nice -10",
// "normal").
std::string RaiseServingPriority();

}  // namespace qmx::sim
