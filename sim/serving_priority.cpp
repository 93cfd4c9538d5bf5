#include "sim/serving_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qmx::sim {

namespace {
// Low among real-time priorities: above every ordinary thread, below the
// kernel's own real-time work. The thread sleeps in ppoll between answers
// and spins only the last few microseconds before one is due.
constexpr int kFifoPriority = 10;
constexpr int kNiceFallback = -10;
}  // namespace

std::string RaiseServingPriority() {
  sched_param param{};
  param.sched_priority = kFifoPriority;
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) return "real-time";
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  if (setpriority(PRIO_PROCESS, tid, kNiceFallback) == 0) return "nice -10";
  return "normal";
}

}  // namespace qmx::sim
