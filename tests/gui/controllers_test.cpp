// The window's controllers on their own, with no window: the programmer
// session against the simulated programmer, the operation runner, production
// runs.
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/operation_runner.h"
#include "app/production_control.h"
#include "app/programmer_session.h"
#include "tests/gui/gui_fixture.h"

using qmx::app::OperationRunner;
using qmx::app::ProductionControl;
using qmx::app::ProgrammerSession;

// The session, runner and production control are built directly, and the tests drive them by
// calling Tick and reading signal spies rather than through a window.
class ControllersTest : public GuiFixture {
  Q_OBJECT

  // Ticks as the window's timer would until `done` holds or `ms` pass.
  template <typename Done>
  static bool TickUntil(ProgrammerSession& s, Done done, int ms = 2500) {
    // Calls Tick every 50 ms while events are processed, and returns done() once more at the end,
    // so a timeout shows up as false.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
      s.Tick();
      QTest::qWait(50);
    }
    return done();
  }

 private slots:
  void init() { SetUpFixture(); }
  void cleanup() { TearDownFixture(); }

  void sessionConnectsClosesAndReconnectsOnTheTick() {
    StartSim("QMX-71B", 80);
    ProgrammerSession s;
    QSignalSpy opened(&s, &ProgrammerSession::opened), closed(&s, &ProgrammerSession::closed),
        supply(&s, &ProgrammerSession::supplyShown);
    // The first Tick connects and returns false. The opened signal carries the model name,
    // supplyShown carries "3.2", and the next Tick returns true.
    QVERIFY(!s.Tick());  // the tick that connects does nothing more
    QVERIFY(s.Connected());
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.at(0).at(0).toString(), QString("QMX-71B"));
    QCOMPARE(supply.last().at(0).toString(), QString("3.2"));
    QVERIFY(s.Tick());

    // Lent to an operation, a tick sends nothing and forgets a switch press.
    sim_->PressSwitch();
    // A press taken while the session is not lent shows that presses do get through, before
    // lending is tested.
    QVERIFY(QTest::qWaitFor([&] { return s.TakeSwitchPress(); }));
    ClearSimLog(s.Link());
    s.Lend();
    sim_->PressSwitch();
    QTest::qWait(200);
    QVERIFY(!s.Tick());
    QVERIFY(s.StepLedTest().isEmpty());
    s.Return();
    // The press made while lent was dropped: after Return there is nothing to take, and no command
    // reached the programmer.
    QVERIFY(!s.TakeSwitchPress());
    QVERIFY(Synced(s.Link()).empty());

    sim_->Unplug();
    // After an unplug, closed fires once and the supply shown drops to "0". After the replug, a
    // later Tick opens the session again, so opened counts 2.
    QVERIFY(TickUntil(s, [&] { return !s.Connected(); }));
    QCOMPARE(closed.size(), 1);
    QCOMPARE(supply.last().at(0).toString(), QString("0"));
    QVERIFY(sim_->Replug());
    QVERIFY(TickUntil(s, [&] { return s.Connected(); }));
    QCOMPARE(opened.size(), 2);
  }

  void runnerRefusesASecondJobAndStopsOnCancel() {
    StartSim("QMX-71A");
    ProgrammerSession s;
    s.Connect();
    QVERIFY(s.Connected());
    OperationRunner r(s);
    QStringList lines;
    connect(&r, &OperationRunner::logLine, &r, [&](const QString& line) { lines << line; });
    QStringList linesAtEnd;
    // linesAtEnd is a snapshot taken when finished fires, so comparing it shows that every logLine
    // arrived before the finish.
    connect(&r, &OperationRunner::finished, &r, [&] { linesAtEnd = lines; });
    std::atomic<bool> began{false};
    int result = -1;
    r.Start(
        "job",
        [&](qmx::app::WindowOperator& op) {
          op.LogLine("first");
          began = true;
          // Runs for at most 2000 × 5 ms, that is 10 s, unless cancelled, so only the Cancel below
          // can end it within the QTRY timeouts.
          for (int i = 0; i < 2000 && !op.Cancelled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
          op.LogLine(op.Cancelled() ? "cancelled" : "ran out");
          return 7;
        },
        [&](int r) { result = r; });
    QVERIFY(r.Running() && s.Lent());
    int second = -1;
    // While a job runs, a second Start reports 0 to its callback at once and never calls its job.
    r.Start("second", [](qmx::app::WindowOperator&) { return 1; }, [&](int r) { second = r; });
    QCOMPARE(second, 0);  // at once, and nothing run
    QTRY_VERIFY(began);
    r.Cancel();
    QTRY_VERIFY(!r.Running());
    // The job's return value, 7, still reaches the callback when the job was cancelled.
    QCOMPARE(result, 7);
    QCOMPARE(linesAtEnd, (QStringList{"first", "cancelled"}));  // every line in before the end
    QVERIFY(!s.Lent());

    // The next job does not inherit the cancel. core's question and messages
    // reach the window in its words, with their values.
    bool cancelledAtStart = true, goOn = false;
    QString asked;
    // The ask callback answers true, which is what ContinueDespiteSize returns. It records the
    // text and the caption joined by "|".
    r.SetAsk([&](const QString& text, const QString& caption) {
      asked = text + "|" + caption;
      return true;
    });
    r.Start("third", [&](qmx::app::WindowOperator& op) {
      cancelledAtStart = op.Cancelled();
      goOn = op.ContinueDespiteSize();
      // The address is shown as four hex digits (001A) and each byte as two. The checksum message
      // shows the value as BEEF.
      qmx::OperationMessage differ(qmx::MessageKind::kDifferences), sum(qmx::MessageKind::kChecksum);
      differ.count = 2;
      differ.address = 0x1A;
      differ.partByte = 0x5A;
      differ.bufferByte = 0xA5;
      sum.value = 0xBEEF;
      op.Report(differ);
      op.Report(sum);
      return 1;
    });
    QTRY_VERIFY(!r.Running());
    QVERIFY(!cancelledAtStart);
    QVERIFY(goOn);
    QCOMPARE(asked, QString("デバイスのメモリサイズが異なります。このまま続行しますか？|メモリサイズエラー"));
    QCOMPARE(lines.mid(lines.size() - 2),
             (QStringList{"相違 2 バイト: 最初はアドレス 001A (デバイス 5A, バッファ A5)", "checksum=BEEF"}));
  }

  void productionAdvancesTheSerialOnlyAfterAPass() {
    ProductionControl p;
    QSignalSpy log(&p, &ProductionControl::logLine), next(&p, &ProductionControl::nextSerialShown);
    qmx::app::ProductionChoices c;
    c.serialOn = true;
    c.serialAt = "10";
    c.serialStart = "100";
    c.serialStep = "5";
    c.serialFormat = "be16";
    c.serialState = dir_->filePath("serial.state");
    qmx::MemoryImage image;
    image.SetSize(256);
    image.Clear();
    const auto noLine = [] { return QString(); };
    // One run: the number it placed, then its end with `result`.
    auto run = [&](int result) {
      bool refused = true;
      const auto r = p.Prepare(c, {}, image, &refused);
      if (!r || refused) return -1;
      const int placed = image.Data()[0x10] << 8 | image.Data()[0x11];
      p.Finish(*r, result, noLine, {}, image);
      return placed;
    };
    // Result 0 is the failing end: its number 100 is used again, and no next number is shown.
    // Result 1 passes and moves the number on by the step of 5: 100, 105, 110.
    QCOMPARE(run(0), 100);
    QCOMPARE(log.last().at(0).toString(), QString("シリアル番号 100"));
    QVERIFY(next.isEmpty());
    QCOMPARE(run(1), 100);  // a failed part gave its number back
    QCOMPARE(next.last().at(0).toString(), QString("次の番号 105"));
    QCOMPARE(run(1), 105);
    QCOMPARE(run(1), 110);

    // An unknown format makes Prepare return nothing and set refused, and the reason is logged.
    c.serialFormat = "be99";
    bool refused = false;
    QVERIFY(!p.Prepare(c, {}, image, &refused));
    QVERIFY(refused);
    QVERIFY(log.last().at(0).toString().startsWith("シリアル番号の形式が正しくありません: "));
  }
};

QTEST_MAIN(ControllersTest)
#include "controllers_test.moc"
