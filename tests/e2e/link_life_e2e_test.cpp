// The link's life: failed writes, unplug and replug, disconnect, a second
// process, garbage on the line, and finding the simulator's port.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/discovery/port_discovery.h"
#include "core/link/connection.h"
#include "core/platform/usb_provider.h"
#include "core/protocol/encoding.h"
#include "sim/simulator.h"
#include "tests/wait_until.h"
#include "tests/stopwatch.h"

#include "tests/e2e/link_fixture.h"

namespace qmx {
namespace {

using test::Bytes;
using test::Clock;
using test::LinkTest;
using namespace std::chrono_literals;

TEST_F(LinkTest, FailedBatchWriteClosesTheConnection) {
  int closes = 0;
  conn.SetCloseHook([&] {
    ++closes;
    conn.Disconnect();
  });
  sim.Unplug();
  {
    SendBatch batch(conn);
    EXPECT_TRUE(conn.SendCommand2(DEV_CTRL, DEVCTRL_SUPPLY_OFF));  // only queued
    EXPECT_FALSE(conn.Query(GET_VOLTAGE, RESP_VOLTAGE));
  }
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(conn.IsOpen());
}

double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

TEST_F(LinkTest, UnplugClosesTheConnectionAtTheNextOneByteSend) {
  int closes = 0;
  conn.SetCloseHook([&] {
    ++closes;
    conn.Disconnect();
  });
  sim.Unplug();
  // The reader sees the hang-up and goes to sleep, not into a spin.
  const auto deadline = Clock::now() + 2s;
  while (!conn.PortGone() && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(conn.PortGone());
  const double cpu0 = CpuSeconds();
  std::this_thread::sleep_for(200ms);
  EXPECT_LT(CpuSeconds() - cpu0, 0.1);
  EXPECT_TRUE(conn.IsOpen());  // nothing has been sent yet

  // Any send that fails on the open channel ends the connection.
  EXPECT_FALSE(conn.SendCommand2(DEV_CTRL, DEVCTRL_SUPPLY_OFF));
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(conn.IsOpen());
  EXPECT_FALSE(conn.Query(GET_VOLTAGE, RESP_VOLTAGE));
  // Closed now: sends fail at once, waits find no event.
  EXPECT_FALSE(conn.SendCommand(GET_VERSION));
  const test::Stopwatch waited;
  EXPECT_FALSE(conn.WaitResponse(RESP_VERSION));
  EXPECT_LT(waited.Elapsed(), 40ms);
}

TEST_F(LinkTest, ReplugAndConnectAgain) {
  sim.Unplug();
  EXPECT_FALSE(conn.Query(GET_NAME, RESP_NAME));
  EXPECT_FALSE(conn.IsOpen());
  ASSERT_TRUE(sim.Replug());
  ASSERT_TRUE(conn.OpenPort(sim.PortPath()));
  EXPECT_EQ(conn.QueryName().value_or(""), "QMX-71A");
}

// An answer cut off by the end of a connection must not swallow the first
// answer of the next one, whether the port was closed or the device vanished.
TEST_F(LinkTest, CutOffAnswerDoesNotOutliveTheConnection) {
  ASSERT_EQ(conn.QueryName().value_or(""), "QMX-71A");
  sim.SendRaw({0x0F, 0x84, 0x01});
  EXPECT_FALSE(conn.Query(GET_LAST_ERR, RESP_LAST_ERR));  // swallowed by the open frame, as within one connection
  conn.Disconnect();
  ASSERT_TRUE(conn.OpenPort(sim.PortPath()));
  EXPECT_EQ(conn.QueryName().value_or(""), "QMX-71A");

  sim.SendRaw({0x0F, 0x84, 0x01});
  EXPECT_FALSE(conn.Query(GET_LAST_ERR, RESP_LAST_ERR));
  sim.Unplug();
  EXPECT_FALSE(conn.Query(GET_NAME, RESP_NAME));
  ASSERT_TRUE(sim.Replug());
  ASSERT_TRUE(conn.OpenPort(sim.PortPath()));
  EXPECT_EQ(conn.QueryName().value_or(""), "QMX-71A");
}

TEST_F(LinkTest, DisconnectIsBoundedAndRepeatable) {
  const auto t0 = Clock::now();
  conn.Disconnect();
  conn.Disconnect();
  EXPECT_LT(Clock::now() - t0, 1s);
  EXPECT_FALSE(conn.IsOpen());
  EXPECT_FALSE(conn.Query(GET_VERSION, RESP_VERSION));
  ASSERT_TRUE(conn.OpenPort(sim.PortPath()));
  EXPECT_TRUE(conn.Query(GET_VERSION, RESP_VERSION));
}

TEST_F(LinkTest, SecondProcessCannotHoldThePort) {
  const std::string path = sim.PortPath();
  // A separate program, so that the attempt really comes from another process.
  const std::string command = std::string(QMX_TRY_OPEN_PORT) + " " + path;
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << "another process opened a held port";
  EXPECT_TRUE(conn.Query(GET_VERSION, RESP_VERSION));  // the holder is unharmed
}

TEST_F(LinkTest, GarbageStormNeitherCrashesNorHangs) {
  Bytes junk;
  std::uint32_t x = 7;
  for (int i = 0; i < 20000; ++i) {
    x = x * 1664525u + 1013904223u;
    junk.push_back(static_cast<std::uint8_t>(x >> 24));
  }
  sim.SendRaw(junk);
  sim.SendRaw({0x05, 0x04, 0x04});  // end whatever frame the junk left open
  ASSERT_TRUE(sim.WaitIdle(2s));      // all of it sent before the query
  EXPECT_TRUE(conn.Query(GET_VERSION, RESP_VERSION));
}

// Discovery with the port given by QMX71_PORT, following the simulator's link
// through unplug and replug.
class NoDevices : public DeviceListProvider {
 public:
  std::vector<std::string> InstanceNames(const std::string&) override { return {}; }
  std::vector<std::pair<std::string, std::string>> SerialPortMap() override { return {}; }
  std::vector<std::string> PresentDeviceNames() override { return {}; }
};

TEST(LinkDiscovery, PortOverrideFollowsTheSimulatorsLink) {
  const std::string link =
      (std::filesystem::temp_directory_path() / ("qmx-e2e-link-" + std::to_string(::getpid()))).string();
  sim::PtySimulator sim;
  ASSERT_TRUE(sim.Start());
  ASSERT_TRUE(sim.SetLinkPath(link));
  NoDevices devices;
  PortDiscovery discovery(devices, [&](const char* name) -> std::optional<std::string> {
    if (std::string(name) == "QMX71_PORT") return link;
    return std::nullopt;
  });
  Connection conn;
  std::string port = DiscoverProgrammerPort(discovery);
  ASSERT_EQ(port, link);
  ASSERT_TRUE(conn.OpenPort(port));
  EXPECT_EQ(conn.QueryName().value_or(""), "QMX-71A");

  sim.Unplug();
  EXPECT_EQ(DiscoverProgrammerPort(discovery), "");
  EXPECT_FALSE(conn.Query(GET_VOLTAGE, RESP_VOLTAGE));
  EXPECT_FALSE(conn.IsOpen());

  ASSERT_TRUE(sim.Replug());
  port = DiscoverProgrammerPort(discovery);
  ASSERT_EQ(port, link);
  ASSERT_TRUE(conn.OpenPort(port));
  EXPECT_TRUE(conn.Query(GET_VOLTAGE, RESP_VOLTAGE));
  EXPECT_EQ(conn.Response().data[0], 79);
  sim.Stop();
  EXPECT_FALSE(std::filesystem::exists(link));
}
}  // namespace
}  // namespace qmx
