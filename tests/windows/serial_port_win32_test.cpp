// The serial backend against a COM port whose far end echoes: blocks both
// ways, time-outs, exclusive opening, and the receive wait's wake-ups.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/serial_backend.h"
#include "core/platform/wake_event.h"

namespace qmx {
namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A COM port whose far end echoes: only with $QMX_WIN_TEST_PORT.
class EchoPort : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* port = std::getenv("QMX_WIN_TEST_PORT");
    if (port == nullptr || *port == '\0') GTEST_SKIP() << "no echo port ($QMX_WIN_TEST_PORT)";
    port_ = port;
    backend_ = MakeSerialBackend();
    ASSERT_TRUE(backend_->Open(DevicePathForPort(port_)));
    backend_->ApplyLineSettings(LineSettings{});
    backend_->SetTimeouts(3000);
  }
  void TearDown() override {
    if (backend_) backend_->Close();
  }
  std::string port_;
  std::unique_ptr<SerialBackend> backend_;
};

TEST_F(EchoPort, WholeBlocksBothWaysAndTimeout) {
  std::vector<std::uint8_t> out(300);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 1);
  ASSERT_EQ(backend_->Write(out.data(), static_cast<int>(out.size())), 300);
  std::vector<std::uint8_t> in(300);
  ASSERT_EQ(backend_->Read(in.data(), 300), 300);
  EXPECT_EQ(in, out);

  // Nothing more comes: a read ends at the total time-out with 0, not -1.
  backend_->SetTimeouts(200);
  const auto start = Clock::now();
  EXPECT_EQ(backend_->Read(in.data(), 1), 0);
  EXPECT_GE(MsSince(start), 150);
  EXPECT_LT(MsSince(start), 2000);
  EXPECT_EQ(backend_->QueuedBytes(), 0);
  EXPECT_FALSE(backend_->HungUp());
}

bool UnderWine() {
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST_F(EchoPort, OpenIsExclusive) {
  // Windows' serial drivers refuse a second open; wine's pass-through does not.
  if (UnderWine()) GTEST_SKIP() << "wine does not keep a COM port exclusive";
  auto second = MakeSerialBackend();
  EXPECT_FALSE(second->Open(DevicePathForPort(port_)));
  EXPECT_TRUE(PortAccessDenied(port_));
  backend_->Close();
  EXPECT_FALSE(PortAccessDenied(port_));
  EXPECT_TRUE(second->Open(DevicePathForPort(port_)));
  second->Close();
}

// A wait may wake for a line event with nothing queued (Readable, 0): the
// reader just waits again. A handful in a row is fine; a spin is not.
ReceiveWait WaitPastLineEvents(SerialBackend& backend, WakeEvent& stop, int* queued) {
  ReceiveWait result = ReceiveWait::Readable;
  for (int i = 0; i < 20; ++i) {
    result = backend.WaitReceive(stop, queued);
    if (result != ReceiveWait::Readable || *queued > 0) return result;
  }
  return result;
}

TEST_F(EchoPort, WaitReceiveWakesForDataStopAndClose) {
  WakeEvent stop;
  int queued = 0;
  const std::uint8_t ping[4] = {1, 2, 3, 4};
  ASSERT_EQ(backend_->Write(ping, 4), 4);
  // Echoed bytes may arrive in pieces: wait until all four are queued.
  const auto start = Clock::now();
  int seen = 0;
  while (seen < 4 && MsSince(start) < 3000) {
    ASSERT_EQ(WaitPastLineEvents(*backend_, stop, &queued), ReceiveWait::Readable);
    seen = queued;
  }
  EXPECT_EQ(seen, 4);
  std::uint8_t back[4] = {};
  ASSERT_EQ(backend_->Read(back, 4), 4);

  // Nothing queued: the stop event ends the wait.
  auto stopped = std::async(std::launch::async, [&] { return WaitPastLineEvents(*backend_, stop, &queued); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  stop.Set();
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_EQ(stopped.get(), ReceiveWait::Stopped);
  stop.Reset();

  // Close from another thread wakes a waiting reader and then closes.
  auto closed = std::async(std::launch::async, [&] { return WaitPastLineEvents(*backend_, stop, &queued); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto closing = Clock::now();
  backend_->Close();
  EXPECT_LT(MsSince(closing), 1000);
  ASSERT_EQ(closed.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_EQ(closed.get(), ReceiveWait::Closed);
  EXPECT_FALSE(backend_->IsOpen());
  EXPECT_EQ(backend_->Write(ping, 4), -1);
}

}  // namespace
}  // namespace qmx
