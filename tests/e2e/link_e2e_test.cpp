// The link end to end: Connection (serial channel, reader thread, decoder,
// response slot) against the simulated programmer on a pseudo-terminal.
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

TEST_F(LinkTest, ConnectSequenceIdentifiesTheProgrammer) {
  const auto name = conn.QueryName();
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(*name, "QMX-71A");
  const auto log = sim.Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].code, DEV_CTRL);
  EXPECT_EQ(log[0].args, Bytes{DEVCTRL_INIT});
  EXPECT_EQ(log[1].code, GET_NAME);
  EXPECT_TRUE(log[1].args.empty());
  EXPECT_TRUE(sim.State().initSeen);
}

TEST_F(LinkTest, NameWithoutTerminatorIsBoundedByTheData) {
  sim::Options o;
  o.model = "QMX-ISP rev B";
  o.nameZeroTerminated = false;
  sim::PtySimulator other(o);
  ASSERT_TRUE(other.Start());
  Connection c;
  ASSERT_TRUE(c.OpenPort(other.PortPath()));
  EXPECT_EQ(c.QueryName().value_or("<none>"), "QMX-ISP rev B");
}

TEST_F(LinkTest, EveryQueryIsAnsweredWithinTheWait) {
  ASSERT_TRUE(conn.Query(GET_VERSION, RESP_VERSION));
  EXPECT_EQ(VersionText(conn.Response().data[0], conn.Response().data[1]), "1.00");

  sim.SetVccReading(52);
  ASSERT_TRUE(conn.Query(GET_VOLTAGE, RESP_VOLTAGE));
  EXPECT_EQ(SupplyCentivolts(conn.Response().data[0]), 501);

  sim.SetPartPresent(true, 6);
  ASSERT_TRUE(conn.Query(CHK_DEVICE, RESP_DEVICE));
  EXPECT_EQ(conn.Response().data[0], 1);
  EXPECT_EQ(conn.Response().data[1], 6);

  const FreqArgs f = EncodeFrequency(400000);
  const Bytes setFreq{SET_FREQ, f.valueLow, f.valueHigh, f.unit};
  ASSERT_TRUE(conn.SendFrame(setFreq.data(), 4));
  ASSERT_TRUE(conn.Query(GET_FREQ, RESP_FREQ));
  const Answer& a = conn.Response();
  EXPECT_EQ(DecodeFrequency(a.data[0], a.data[1], a.data[2]), 400000u);

  ASSERT_TRUE(conn.SendCommand(RESERVED_27));  // not a command the programmer knows
  ASSERT_TRUE(conn.Query(GET_LAST_ERR, RESP_LAST_ERR));
  EXPECT_EQ(conn.Response().data[1], INVALID_CMD_ERROR);
}

TEST_F(LinkTest, StateCommandsReachTheProgrammer) {
  conn.SendCommand2(SET_RESTART, 0);
  conn.SendCommand4(SET_MODE, 1, 0, 50);
  conn.SendCommand2(DEV_CTRL, DEVCTRL_SUPPLY_ON);
  conn.SendCommand2(WR_GPIO, 3);
  conn.SendCommand2(DEV_CTRL, DEVCTRL_LED_ERROR);  // escaped on the wire
  Settle(5);
  const sim::ProgrammerState s = sim.State();
  EXPECT_EQ(s.restarts, 1);
  EXPECT_TRUE(s.modeSet);
  EXPECT_EQ(s.family, 1);
  EXPECT_EQ(s.maxWriteTimeMs, 50);
  EXPECT_TRUE(s.supplyOn);
  EXPECT_EQ(s.gpio, 3);
  EXPECT_EQ(s.led, DEVCTRL_LED_ERROR);
  EXPECT_EQ(sim.Log()[1].args, (Bytes{1, 0, 50}));
}

TEST_F(LinkTest, OverlongPayloadIsNeverSent) {
  Bytes payload(65, 0x11);
  payload[0] = WRITE_DATA;
  EXPECT_FALSE(conn.SendFrame(payload.data(), 65));
  payload.resize(64);
  EXPECT_TRUE(conn.SendFrame(payload.data(), 64));
  Settle(1);
  const auto log = sim.Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].args.size(), 63u);
}

TEST_F(LinkTest, FullSizedAnswerArrivesWhole) {
  conn.SendCommand4(SET_MODE, 0, 0, 50);  // Microwire: count byte is the count, 0 means 256
  conn.Expect(RESP_DATA);
  conn.SendCommand2(READ_DATA, 0);
  ASSERT_TRUE(conn.WaitResponse(RESP_DATA));
  EXPECT_EQ(conn.Response().length, 256);
  EXPECT_EQ(conn.Response().data[255], 0xFF);  // nothing attached: the bus floats high
}

TEST_F(LinkTest, AnswerInTheSameWriteAsGarbageIsFound) {
  sim.GarbageBeforeNextAnswer({0x11, 0x22, 0x04, 0x05, 0x84, 0x33});
  ASSERT_TRUE(conn.Query(GET_VERSION, RESP_VERSION));
  EXPECT_EQ(conn.Response().data[0], 1);
}

TEST_F(LinkTest, AnswerSplitOverThreeWritesIsDecodedOnce) {
  sim.SplitNextAnswer(3, 5ms);
  ASSERT_TRUE(conn.Query(GET_NAME, RESP_NAME));
  EXPECT_STREQ(reinterpret_cast<const char*>(conn.Response().data.data()), "QMX-71A");
  EXPECT_EQ(conn.Slot().Last().code, RESP_NAME);
}

TEST_F(LinkTest, UnawaitedAnswerDoesNotWakeTheWaiter) {
  sim.DropNextAnswer(GET_VERSION);
  conn.Expect(RESP_VERSION);
  conn.SendCommand(GET_VERSION);
  sim.SendUnsolicited({RESP_VOLTAGE, 79});
  sim.SendUnsolicited({RESP_SWITCH, 0});
  EXPECT_FALSE(conn.WaitResponse(RESP_VERSION));
  EXPECT_EQ(conn.Slot().Last().code, RESP_SWITCH);  // stored all the same
}

// A lost answer to a query that changes nothing is asked for once more; two
// lost answers fail it within two windows. A query whose answer may clear
// what it reports (the last error) is never sent twice.
TEST_F(LinkTest, LostAnswerToAHarmlessQueryIsAskedOnceMore) {
  const auto count = [&](std::uint8_t code) {
    const auto log = sim.Log();
    return std::count_if(log.begin(), log.end(), [&](const auto& c) { return c.code == code; });
  };
  sim.DropNextAnswer(CHK_DEVICE);
  EXPECT_TRUE(conn.Query(CHK_DEVICE, RESP_DEVICE));
  EXPECT_EQ(count(CHK_DEVICE), 2);
  sim.DropNextAnswer(CHK_DEVICE, 2);
  const test::Stopwatch query;
  EXPECT_FALSE(conn.Query(CHK_DEVICE, RESP_DEVICE));
  const auto took = query.Wall();
  const auto stalled = query.Stalled();
  // Two answer windows, the time the machine's processors were all taken
  // (given back to a wait), and 50 ms for the host's wake-ups on a loaded or
  // sanitized machine: a wait that overstays its window by more is a fault.
  const auto windows = 2 * std::chrono::milliseconds(kResponseTimeoutMs);
  EXPECT_GE(took, windows - 10ms);
  EXPECT_LT(took, windows + stalled + 50ms);
  EXPECT_EQ(count(CHK_DEVICE), 4);
  EXPECT_TRUE(conn.IsOpen());  // a missing answer does not close anything
  EXPECT_TRUE(conn.Query(CHK_DEVICE, RESP_DEVICE));
  sim.DropNextAnswer(GET_LAST_ERR);
  EXPECT_FALSE(conn.Query(GET_LAST_ERR, RESP_LAST_ERR));
  EXPECT_EQ(count(GET_LAST_ERR), 1);
}

TEST_F(LinkTest, LateAnswerCountsOnlyWithinTheWait) {
  sim.DelayNextAnswer(GET_VERSION, 10ms);
  EXPECT_TRUE(conn.Query(GET_VERSION, RESP_VERSION));
  // Late beyond both windows of the query and its one retry however long
  // the host stood still: a wait gives back at most 2 s of its own overruns
  // (and nothing for the machine's, here). The retry's answer queues behind.
  conn.Slot().SetStallClock([] { return std::optional<std::chrono::microseconds>(0); });
  sim.DelayNextAnswer(GET_VOLTAGE, 2500ms);
  const auto before = conn.Slot().Arrivals(RESP_VOLTAGE);
  EXPECT_FALSE(conn.Query(GET_VOLTAGE, RESP_VOLTAGE));
  EXPECT_EQ(conn.Slot().Arrivals(RESP_VOLTAGE), before);
  // Both late answers land in the slot, neither taken as awaited.
  ASSERT_TRUE(test::WaitUntil([&] { return conn.Slot().Arrivals(RESP_VOLTAGE) == before + 2; }, 5s));
  EXPECT_EQ(conn.Slot().Last().code, RESP_VOLTAGE);
  // A new query gets its own, fresh answer.
  sim.SetVccReading(100);
  ASSERT_TRUE(conn.Query(GET_VOLTAGE, RESP_VOLTAGE));
  EXPECT_EQ(conn.Response().data[0], 100);
}

TEST_F(LinkTest, AnswerThatArrivesBeforeTheWaitStartsIsKept) {
  const auto before = conn.Slot().Arrivals(RESP_VERSION);
  conn.Expect(RESP_VERSION);
  conn.SendCommand(GET_VERSION);
  // The answer is in before the wait begins.
  ASSERT_TRUE(test::WaitUntil([&] { return conn.Slot().Arrivals(RESP_VERSION) > before; }, 2s));
  ASSERT_TRUE(conn.WaitResponse(RESP_VERSION));
  EXPECT_EQ(conn.Response().data[0], 1);
}

TEST_F(LinkTest, AnswerFasterThanTheWaitIsNotLost) {
  // Arming before the send closes the window in which a quick answer used to
  // be reset away; hammer it.
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(conn.Query(GET_VERSION, RESP_VERSION)) << i;
}

TEST_F(LinkTest, SwitchReportsReachTheOwner) {
  std::mutex m;
  std::condition_variable cv;
  std::vector<bool> seen;
  conn.SetSwitchHandler([&](bool pressed) {
    std::lock_guard lock(m);
    seen.push_back(pressed);
    cv.notify_all();
  });
  sim.PressSwitch();
  sim.ReleaseSwitch();
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, 2s, [&] { return seen.size() == 2; }));
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST_F(LinkTest, SwitchReportDuringAWaitLeavesTheWaitAlone) {
  std::atomic<int> presses{0};
  conn.SetSwitchHandler([&](bool pressed) { presses += pressed ? 1 : 0; });
  sim.DelayNextAnswer(GET_NAME, 15ms);
  conn.Expect(RESP_NAME);
  conn.SendCommand(GET_NAME);
  sim.PressSwitch();
  ASSERT_TRUE(conn.WaitResponse(RESP_NAME));
  EXPECT_EQ(conn.Response().code, RESP_NAME);
  EXPECT_EQ(conn.Response().data[0], 'Q');
  EXPECT_EQ(presses.load(), 1);
}

TEST_F(LinkTest, BatchedFramesGoOutWholeInOrderWhenAWaitBegins) {
  {
    SendBatch batch(conn);
    conn.SendCommand2(SET_RESTART, 0);
    conn.SendCommand4(SET_MODE, 2, 0, 10);
    conn.SendCommand2(DEV_CTRL, DEVCTRL_CS_LOW);
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(sim.Log().empty());  // still held back
    ASSERT_TRUE(conn.Query(GET_VERSION, RESP_VERSION));  // the wait sends them first
    conn.SendCommand2(DEV_CTRL, DEVCTRL_CS_HIGH);
  }
  Settle(5);
  const auto log = sim.Log();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].code, SET_RESTART);
  EXPECT_EQ(log[1].code, SET_MODE);
  EXPECT_EQ(log[3].code, GET_VERSION);
  EXPECT_EQ(log[4].args, Bytes{DEVCTRL_CS_HIGH});  // sent when the batch ended
}

TEST_F(LinkTest, LargeBatchIsWrittenAsItGrows) {
  SendBatch batch(conn);
  for (int i = 0; i < 1000; ++i) conn.SendCommand2(WR_GPIO, static_cast<std::uint8_t>(i & 3));
  ASSERT_TRUE(sim.WaitForLog(500, 2s));  // part of it is out before the batch ends
}
}  // namespace
}  // namespace qmx
