#include "core/platform/cpu_stall.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace qmx {

std::optional<std::chrono::microseconds> CpuStallTotal() {
  // Opened once and kept for the life of the process: asked on every wait
  // that has to sleep, where an open and close each time would cost more
  // than the read.
  static const int fd = ::open("/proc/pressure/cpu", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[256];
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return std::nullopt;
  text[n] = '\0';
  // "some avg10=0.00 avg60=0.00 avg300=0.00 total=123456\nfull ..."
  const char* total = std::strstr(text, "total=");
  if (total == nullptr) return std::nullopt;
  return std::chrono::microseconds(std::strtoll(total + 6, nullptr, 10));
}

}  // namespace qmx
