// The link tests' fixture: a connection over a real pseudo-terminal to the
// simulated programmer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "core/link/connection.h"
#include "sim/simulator.h"

namespace qmx::test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Start());
    ASSERT_TRUE(conn.OpenPort(sim.PortPath())) << sim.PortPath();
  }

  // Commands without an answer are synchronised through the simulator's log.
  void Settle(std::size_t commands) { ASSERT_TRUE(sim.WaitForLog(commands, 2s)); }

  sim::PtySimulator sim;
  Connection conn;
};

}  // namespace qmx::test
