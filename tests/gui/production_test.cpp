// Production with the window against the simulated programmer: the start
// on insertion, serial numbers and the run log.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>

#include "tests/gui/operator_fixture.h"

class ProductionTest : public OperatorFixture {
  Q_OBJECT

 private slots:
  void init() { SetUpFixture(); }
  void cleanup() { TearDownOperator(); }

  // Start on insertion: each part put into the socket runs the sequence once;
  // one already there when the option goes on, or left in after its run, does
  // not. It counts as taken out on two "no part" answers in a row; an answer
  // lost on the way counts as neither in nor out.
  void insertingAPartStartsOneSequencePerInsertion() {
    Connect("QMX-71A", "93C46", 0, 1);
    w_->findChild<QCheckBox*>("cbAutoStart")->setChecked(true);
    auto tick = [&] {
      w_->ConnectTimerTimer();
      QVERIFY(WaitDone());
    };
    // Two drops cover a query that is asked again once; what is left is cleared.
    auto lostTick = [&] {
      sim_->DropNextAnswer(qmx::sim::CHK_DEVICE, 2);
      tick();
      sim_->DropNextAnswer(qmx::sim::CHK_DEVICE, 0);
    };
    tick();
    QCOMPARE(Counters(), QString("0/0/0"));  // it was in before the option
    sim_->RemovePart();
    tick();
    lostTick();
    QVERIFY(sim_->InsertPart("93C46"));
    tick();
    QCOMPARE(Counters(), QString("0/0/0"));  // one "no part" is not out
    for (int part = 1; part <= 2; ++part) {
      sim_->RemovePart();
      tick();
      tick();
      QVERIFY(sim_->InsertPart("93C46"));
      tick();
      if (part == 1) {
        lostTick();
        lostTick();
      }
      tick();  // still in after its run
      QCOMPARE(Counters(), QString("%1/%1/0").arg(part));
    }
    QCOMPARE(w_->LogLines().count("-- プログラム正常終了 --"), 2);
  }

  // A part that fails keeps its number for the next one; every run has its log line.
  void serialNumbersAreSpentOnlyOnVerifiedPartsAndEveryRunIsLogged() {
    Connect("QMX-71C", "24C64", 1, 7);
    auto text = [&](const char* name, const QString& value) { w_->findChild<QLineEdit*>(name)->setText(value); };
    w_->findChild<QCheckBox*>("cbSerial")->setChecked(true);
    text("edSerialAt", "1FFE");  // the part's last two bytes
    text("edSerialStart", "4660");
    w_->findChild<QComboBox*>("cbSerialFormat")->setCurrentText("be16");
    text("edSerialState", dir_->filePath("series.state"));
    text("edRunLog", dir_->filePath("runs.csv"));
    auto serialInPart = [&] {
      const auto bytes = sim_->PartContents();
      return bytes.at(0x1FFE) * 256 + bytes.at(0x1FFF);
    };
    w_->ProgBtnClick();
    QVERIFY(WaitDone());
    QCOMPARE(serialInPart(), 4660);
    sim_->RemovePart();
    w_->ProgBtnClick();
    QVERIFY(WaitDone());
    QVERIFY(sim_->InsertPart("24C64"));
    w_->ProgBtnClick();
    QVERIFY(WaitDone());
    QCOMPARE(serialInPart(), 4661);
    QCOMPARE(Counters(), QString("3/2/1"));

    QFile log(dir_->filePath("runs.csv"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines[0].startsWith("time,model,port,part,"));
    const QStringList expected[] = {{"4660", "passed", ""}, {"4661", "failed", "erase"}, {"4661", "passed", ""}};
    for (int run = 0; run < 3; ++run) {
      const QStringList f = lines[run + 1].split(',');
      QCOMPARE(f.value(3), QString("24C64"));
      QCOMPARE((QStringList{f.value(6), f.value(7), f.value(8)}), expected[run]);
    }
  }
};

QTEST_MAIN(ProductionTest)
#include "production_test.moc"
