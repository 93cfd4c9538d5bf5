// How long the machine had work waiting for a processor. A programmer's
// answer can sit in the kernel's own queues (the serial driver hands bytes
// to the tty layer through a worker thread) while every processor is taken:
// that is the host standing still, not the programmer being silent.
#pragma once

#include <chrono>
#include <optional>

namespace qmx {

// A running total: time in which some runnable task waited for a processor,
// plus the time a virtual machine's processors were taken away by its host
// (the simulated programmer in tests stalls with them). Linux: "some" of
// /proc/pressure/cpu and "steal" of /proc/stat. Empty where the system does
// not say.
std::optional<std::chrono::microseconds> CpuStallTotal();

}  // namespace qmx
