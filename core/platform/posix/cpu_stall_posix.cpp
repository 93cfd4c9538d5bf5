#include "core/platform/cpu_stall.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace qmx {

namespace {

// Each file is opened once and kept for the life of the process: asked on
// every wait that has to sleep, where an open and a close each time would
// cost more than the read (1 and 3 us here).
bool ReadStart(int fd, char* text, std::size_t size) {
  if (fd < 0) return false;
  const ssize_t n = ::pread(fd, text, size - 1, 0);
  if (n <= 0) return false;
  text[n] = '\0';
  return true;
}

// "some avg10=0.00 avg60=0.00 avg300=0.00 total=123456": microseconds in
// which some runnable task waited for a processor.
std::optional<long long> PressureMicros() {
  static const int fd = ::open("/proc/pressure/cpu", O_RDONLY | O_CLOEXEC);
  char text[256];
  if (!ReadStart(fd, text, sizeof text)) return std::nullopt;
  const char* total = std::strstr(text, "total=");
  if (total == nullptr) return std::nullopt;
  return std::strtoll(total + 6, nullptr, 10);
}

// "cpu  user nice system idle iowait irq softirq steal ...": the eighth
// figure is the time a virtual machine's processors were taken away by its
// host, in clock ticks, summed over the processors.
std::optional<long long> StealMicros() {
  static const int fd = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
  char text[256];
  if (!ReadStart(fd, text, sizeof text) || std::strncmp(text, "cpu ", 4) != 0) return std::nullopt;
  char* at = text + 4;
  long long value = 0;
  for (int field = 0; field < 8; ++field) {
    char* end = nullptr;
    value = std::strtoll(at, &end, 10);
    if (end == at) return std::nullopt;
    at = end;
  }
  const long ticks = ::sysconf(_SC_CLK_TCK);
  return ticks > 0 ? value * (1000000 / ticks) : std::optional<long long>();
}

}  // namespace

std::optional<std::chrono::microseconds> CpuStallTotal() {
  const std::optional<long long> pressure = PressureMicros();
  const std::optional<long long> steal = StealMicros();
  if (!pressure && !steal) return std::nullopt;
  return std::chrono::microseconds(pressure.value_or(0) + steal.value_or(0));
}

}  // namespace qmx
