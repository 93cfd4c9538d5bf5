// The main window against the simulated programmer on a pseudo-terminal:
// start state, connecting by itself, model and families, supply, unplug and
// replug, a hung programmer, the version dialog. The operator's choices and
// the settings file are in choices_test.cpp.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "app/about_unit.h"
#include "app/main_unit.h"
#include "image/intel_hex.h"
#include "tests/gui/gui_fixture.h"
#include "tests/stopwatch.h"

using qmx::app::TMainUnit;

class MainUnitTest : public GuiFixture {
  Q_OBJECT

 private slots:
  void init() { SetUpFixture(); }
  void cleanup() { TearDownFixture(); }

  void startsDisconnectedAndWaits() {
    auto w = Window();
    QCOMPARE(w->windowTitle(), QString("QMX71 Programmer 1.00"));
    QCOMPARE(w->minimumWidth(), w->maximumWidth());
    for (const char* name : {"ReadBtn", "WriteBtn", "CompareBtn", "EraseBtn", "BlankChkBtn", "ProgBtn"})
      QVERIFY2(!w->findChild<QToolButton*>(name)->isEnabled(), name);
    QVERIFY(!w->findChild<QPushButton*>("DataFileBtn")->isEnabled());
    for (const char* name : {"mnSaveHex", "mnCheckSum", "mnHexEditor"})
      QVERIFY2(!w->findChild<QAction*>(name)->isEnabled(), name);
    QCOMPARE(w->findChild<QLabel*>("lblVcc")->text(), QString("0"));
    for (int i = 0; i < 3; ++i) QVERIFY(w->StatusText(i).isEmpty());
    QVERIFY(!w->findChild<QPushButton*>("ConnectBtn")->isVisible());
    QVERIFY(!w->findChild<QPushButton*>("btnReset")->isVisible());
    QVERIFY(!w->findChild<QWidget*>("LedTestPnl")->isVisible());
    QVERIFY(!w->findChild<QWidget*>("ExtPanel")->isVisible());
    QTest::qWait(1200);  // a tick without a programmer changes nothing
    QVERIFY(!w->Connected());
    QVERIFY(!w->ControlsEnabled());
    // A hardware reset with nothing connected neither fails nor connects.
    w->mnHWResetClick();
    QTest::qWait(50);
    QVERIFY(!w->Connected());
  }

  void connectsByItselfPerModel_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QStringList>("families");
    QTest::addColumn<QString>("part");
    QTest::addColumn<bool>("vppShown");
    QTest::addColumn<int>("setModeFamily");
    const QString mw = "マイクロワイヤデバイス", i2c = "I2Cデバイス", spi = "SPIデバイス";
    QTest::newRow("71A") << "QMX-71A" << QStringList{mw, i2c} << "93C46" << false << 0;
    QTest::newRow("71B") << "QMX-71B" << QStringList{spi, i2c} << "25C020" << false << 2;
    QTest::newRow("71C") << "QMX-71C" << QStringList{mw, i2c, spi} << "93C46" << true << 0;
    QTest::newRow("ISP") << "QMX-ISP v2" << QStringList{mw, i2c, spi} << "93C46" << true << 0;
    QTest::newRow("unknown") << "OTHER-1" << QStringList{} << "" << false << -1;
  }
  void connectsByItselfPerModel() {
    QFETCH(QString, model);
    QFETCH(QStringList, families);
    QFETCH(QString, part);
    QFETCH(bool, vppShown);
    QFETCH(int, setModeFamily);
    auto w = Window();
    QTest::qWait(300);
    StartSim(model.toStdString(), 79);
    QElapsedTimer t;
    t.start();
    QVERIFY(WaitConnected(*w));
    QVERIFY2(t.elapsed() < 1500, "connects within about a second");
    QCOMPARE(w->StatusText(0), model);
    QCOMPARE(Items(w->findChild<QComboBox*>("cbType")), families);
    QCOMPARE(w->findChild<QComboBox*>("cbDevice")->currentText(), part);
    QCOMPARE(!w->findChild<QCheckBox*>("chVppOut")->isHidden(), vppShown);  // inside the hidden panel
    QVERIFY(w->ControlsEnabled());
    QCOMPARE(w->findChild<QPushButton*>("ConnectBtn")->text(), QString("切断"));
    QCOMPARE(w->findChild<QLabel*>("exeCntLbl")->text(), QString("0"));
    QCOMPARE(w->findChild<QLabel*>("lblVcc")->text(), QString("3.3"));
    const Log modes = Of(Synced(*w), qmx::sim::SET_MODE);
    if (setModeFamily < 0) {
      QVERIFY(modes.empty());
    } else {
      // Once for the model's first family, once more when the settings load
      // selects the family again.
      QCOMPARE(modes.size(), std::size_t{2});
      for (const auto& m : modes)
        QCOMPARE(m.args, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(setModeFamily), 0, 50}));
    }
  }

  void supplyIsTruncatedAndKeptWithoutAReading() {
    StartSim("QMX-71C", 80);
    auto w = Window();
    QVERIFY(WaitConnected(*w));
    auto* vcc = w->findChild<QLabel*>("lblVcc");
    QCOMPARE(vcc->text(), QString("3.2"));  // 26100 / 80 = 326 → 32 tenths
    sim_->SetVccReading(52);
    w->ShowSupplyVoltage();
    QCOMPARE(vcc->text(), QString("5.0"));
    sim_->SetVccReading(0);
    w->ShowSupplyVoltage();
    QCOMPARE(vcc->text(), QString("5.0"));
    sim_->DropNextAnswer(qmx::sim::GET_VOLTAGE, 2);  // one lost answer is asked again
    sim_->SetVccReading(79);
    w->ShowSupplyVoltage();
    QCOMPARE(vcc->text(), QString("5.0"));
  }

  void unplugDisconnectsAndReplugReconnects() {
    StartSim("QMX-71A");
    auto w = Window();
    QVERIFY(WaitConnected(*w));
    auto* type = w->findChild<QComboBox*>("cbType");
    auto* device = w->findChild<QComboBox*>("cbDevice");
    type->setCurrentIndex(1);
    w->cbTypeChange();
    device->setCurrentIndex(4);
    w->cbDeviceChange();
    sim_->Unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!w->Connected(), 2500);
    QVERIFY(w->StatusText(0).isEmpty());
    QCOMPARE(w->findChild<QComboBox*>("cbType")->count(), 0);
    QCOMPARE(w->findChild<QComboBox*>("cbDevice")->count(), 0);
    QVERIFY(!w->ControlsEnabled());
    QCOMPARE(w->findChild<QLabel*>("lblVcc")->text(), QString("0"));
    QVERIFY(w->ProgrammerModelValue() == 0);  // kept for the settings
    QVERIFY(sim_->Replug());
    QVERIFY(WaitConnected(*w));
    QCOMPARE(type->count(), 2);
    // A glitch on the cable keeps the operator's choice.
    QCOMPARE(type->currentIndex(), 1);
    QCOMPARE(device->currentText(), QString("24C08"));
    QCOMPARE(w->Image().Size(), 1024);
  }

  void aPortHeldByAnotherProgramIsReportedOnce() {
    StartSim("QMX-71A");
    qmx::Connection other;  // a second instance of the program
    QVERIFY(other.OpenPort(link_.toStdString()));
    auto w = Window();
    QTest::qWait(2300);  // two poll ticks
    QVERIFY(!w->Connected());
    QCOMPARE(w->LogLines(), QStringList{"ポートは他のプログラムが使用中です。"});
    other.Disconnect();
    QVERIFY(WaitConnected(*w));
  }

  void hungProgrammerEndsTheSequenceAndIsFoundAgainAfterResume() {
    timing_ = qmx::sim::Timing::kReal;
    StartSim("QMX-71C");
    QVERIFY(sim_->InsertPart("24C64"));
    auto w = Window();
    QVERIFY(WaitConnected(*w));
    w->findChild<QComboBox*>("cbType")->setCurrentIndex(1);
    w->cbTypeChange();
    w->findChild<QComboBox*>("cbDevice")->setCurrentIndex(7);  // 8192 one-byte pages: far more than the pty holds
    w->cbDeviceChange();
    w->findChild<QCheckBox*>("chVppOut")->setChecked(true);
    ClearSimLog(*w);
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> hungAt{-1};
    std::thread hang([&] {
      if (!sim_->WaitForLog(200, std::chrono::seconds(10))) return;  // well into the erase pass
      sim_->Hang();
      hungAt = clock.elapsed();
    });
    w->ProgBtnClick();
    const bool ended = WaitOperation(*w, 15000);
    const qint64 endedAt = clock.elapsed();
    hang.join();
    QVERIFY(ended && hungAt >= 0);
    QVERIFY2(endedAt - hungAt < 6000, qPrintable(QString::number(endedAt - hungAt)));  // a 3 s write time-out
    QCOMPARE(w->LogLines().back(), QString("エラーが発生しました。"));
    QCOMPARE(CounterText(*w), QString("1/0/1"));
    QVERIFY(!w->Connected());
    QVERIFY(!w->ControlsEnabled());
    QCOMPARE(w->findChild<QComboBox*>("cbType")->count(), 0);
    QVERIFY(w->StatusText(0).isEmpty());

    // Plugged but hung: the poll's tries hold the window thread only briefly
    // and not on every tick, connect to nothing, and leave the failure's
    // counts on show. A gap is the window thread's own: what the machine
    // stood still is taken away, as the tries' waits give it back.
    qint64 longest = 0, stalled = 0;
    qmx::test::Stopwatch gap;
    QTimer beat;
    connect(&beat, &QTimer::timeout, [&] {
      const qint64 g = std::chrono::duration_cast<std::chrono::milliseconds>(gap.Elapsed()).count();
      gap = qmx::test::Stopwatch();
      longest = std::max(longest, g);
      if (g > 100) stalled += g;
    });
    beat.start(10);
    QTest::qWait(3500);
    beat.stop();
    QVERIFY2(longest < 800 && stalled < 1000, qPrintable(QString("%1 %2").arg(longest).arg(stalled)));
    QVERIFY(!w->Connected());
    QCOMPARE(CounterText(*w), QString("1/0/1"));

    // Resumed, it first works off what was queued, then answers again.
    sim_->Resume();
    QVERIFY(WaitConnected(*w, 8000));
    QVERIFY(w->ControlsEnabled());
    QCOMPARE(w->StatusText(0), QString("QMX-71C"));
    QCOMPARE(CounterText(*w), QString("0/0/0"));  // a new connection counts anew
  }

  void unrecognisedModelListsTheEarlierFamilyAgain() {
    StartSim("QMX-71B");
    auto w = Window();
    QVERIFY(WaitConnected(*w));
    QCOMPARE(w->DeviceFamilyValue(), 2);
    sim_->Unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!w->Connected(), 2500);
    sim_->SetModel("NONAME");
    QVERIFY(sim_->Replug());
    QVERIFY(WaitConnected(*w));
    QCOMPARE(w->findChild<QComboBox*>("cbType")->count(), 0);
    QCOMPARE(w->findChild<QComboBox*>("cbDevice")->currentText(), QString("25C020"));
    QVERIFY(w->ControlsEnabled());
  }

  void versionDialogShowsFreshTextsEachTime() {
    auto w = Window();
    QString seen;
    QObject scope;  // the looks below never outlive the test
    auto readAndClose = [&] {
      QTimer::singleShot(50, &scope, [&] {
        seen = w->AboutDialog()->findChild<QLabel*>("pnlFrmVersion")->text();
        seen += "|" + w->AboutDialog()->findChild<QLabel*>("pnlAppVersion")->text();
        w->AboutDialog()->findChild<QPushButton*>("OkBtn")->click();
      });
      w->mnVersionClick();
    };
    readAndClose();
    QCOMPARE(seen, QString("---|1.00"));
    StartSim("QMX-71A");
    QVERIFY(WaitConnected(*w));
    readAndClose();
    QCOMPARE(seen, QString("1.00|1.00"));
  }
};

QTEST_MAIN(MainUnitTest)
#include "main_unit_test.moc"
