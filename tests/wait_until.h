// Waits for a condition rather than for a fixed time: a test that sleeps
// passes or fails by the scheduler's luck, one that polls a condition fails
// only when the condition never comes.
#pragma once

#include <chrono>
#include <thread>

namespace qmx::test {

template <class Predicate>
bool WaitUntil(Predicate done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace qmx::test
