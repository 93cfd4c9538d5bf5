// The operator's choices in the main window against the simulated
// programmer: family and part, the extended panels, the factory mode's LED
// test, and the settings file they are kept in.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "app/main_unit.h"
#include "tests/gui/gui_fixture.h"

// Each slot starts from a fresh fixture through init, and most start the simulated programmer
// under a model name before the window is built, so the window's settings file and its link to the
// programmer are what the checks observe.
class ChoicesTest : public GuiFixture {
  Q_OBJECT

  void WriteSettings(const QByteArray& text) { WriteFile(SettingsPath(), text); }
  QByteArray ReadSettings() { return ReadFile(SettingsPath()); }

 private slots:
  void init() { SetUpFixture(); }
  void cleanup() { TearDownFixture(); }

  // Selecting family 1 must rebuild the part list to 8 entries, select 24C02 and size the image to
  // 256 bytes. It must also send exactly one SET_MODE command to the programmer, with the
  // arguments 1, 0, 50.
  void familyAndPartChoicesReachTheProgrammerAndTheImage() {
    StartSim("QMX-71C");
    auto w = Window();
    QVERIFY(WaitConnected(*w));
    auto* type = w->findChild<QComboBox*>("cbType");
    auto* device = w->findChild<QComboBox*>("cbDevice");
    // The log is cleared after the connection, so only the commands caused by the family change
    // are counted below.
    ClearSimLog(*w);
    type->setCurrentIndex(1);
    w->cbTypeChange();
    QCOMPARE(device->count(), 8);
    QCOMPARE(device->currentText(), QString("24C02"));
    QCOMPARE(w->Image().Size(), 256);
    const Log modes = Of(Synced(*w), qmx::sim::SET_MODE);
    QCOMPARE(modes.size(), std::size_t{1});
    QCOMPARE(modes[0].args, (std::vector<std::uint8_t>{1, 0, 50}));

    // A part change erases the image and reloads the named HEX file.
    const QString hex = dir_->filePath("data.hex");
    {
      QFile f(hex);
      QVERIFY(f.open(QIODevice::WriteOnly));
      // The first record places the bytes 01 02 03 04 at address 0, and the second ends the file,
      // so after the reload byte 2 reads 0x03.
      f.write(":0400000001020304F2\r\n:00000001FF\r\n");
    }
    w->findChild<QLineEdit*>("edDataFile")->setText(hex);
    // Byte 100 lies outside the file's four bytes and is set to 0x00 here, so reading 0xFF there
    // afterwards shows that the part change erased the image instead of keeping what it held.
    w->Image().Data()[100] = 0x00;
    device->setCurrentIndex(7);
    w->cbDeviceChange();
    QCOMPARE(w->Image().Size(), 8192);
    QCOMPARE(w->Image().Data()[100], std::uint8_t{0xFF});
    QCOMPARE(w->Image().Data()[2], std::uint8_t{0x03});
    // Status field 2 must show the checksum of the reloaded image, computed again after the
    // reload, as four hex digits.
    QCOMPARE(w->StatusText(2), QString::asprintf("checksum=%04X", w->Image().ImageSum()));
    // The datasheet page is offered beside the field, which keeps the catalogue's.
    auto* hint = w->findChild<QLabel*>("lbPageHint");
    // The label offers 32 while edPageSize stays at 1: the suggested value is only shown and never
    // written into the field.
    QCOMPARE(hint->text(), QString("推奨 32"));
    QCOMPARE(w->findChild<QLineEdit*>("edPageSize")->text(), QString("1"));
    QVERIFY(w->ReadAhead());  // reads run ahead unless the INI says not
    // With the file gone, a reload at the same part leaves the image erased and the checksum field
    // empty.
    QFile::remove(hex);
    w->cbDeviceChange();
    QVERIFY(w->StatusText(2).isEmpty());
    QCOMPARE(w->Image().Data()[2], std::uint8_t{0xFF});

    // Series90 parts set the variant.
    type->setCurrentIndex(0);
    w->cbTypeChange();
    // Family 0 at position 11 sets the variant to 1. The page size stays 1, and this family shows
    // no page hint.
    device->setCurrentIndex(11);
    w->cbDeviceChange();
    QCOMPARE(w->MicrowireVariantValue(), 1);
    QCOMPARE(w->findChild<QLineEdit*>("edPageSize")->text(), QString("1"));
    QVERIFY(hint->text().isEmpty());
  }

  // Which extended panel is shown follows the family: ExtPanel for family 1, McwExtPanel for
  // family 0. Swapping one for the other keeps the window's size and places the panel below
  // Panel2.
  void extendedPanelsStackAndFieldsNormalise() {
    StartSim("QMX-71C");
    auto w = Window();
    QVERIFY(WaitConnected(*w));
    const QSize size = w->size();
    auto* ext = w->findChild<QWidget*>("ExtPanel");
    auto* mcw = w->findChild<QWidget*>("McwExtPanel");
    auto* type = w->findChild<QComboBox*>("cbType");
    type->setCurrentIndex(1);
    w->cbTypeChange();
    w->findChild<QAction*>("mnExtPanel")->trigger();
    QVERIFY(ext->isVisible());
    QVERIFY(!mcw->isVisible());
    type->setCurrentIndex(0);
    w->cbTypeChange();
    QVERIFY(mcw->isVisible());
    QCOMPARE(w->size(), size);
    QVERIFY(ext->geometry().top() >= w->findChild<QWidget*>("Panel2")->geometry().bottom());
    w->findChild<QAction*>("mnExtPanel")->trigger();
    // A second trigger of the menu action hides both panels, whichever family is current.
    QVERIFY(!ext->isVisible() && !mcw->isVisible());

    auto* page = w->findChild<QLineEdit*>("edPageSize");
    // Leaving the field empty resets it to 1, but a typed 0 is kept as it is: only the empty text
    // is normalised.
    page->setText("");
    w->edPageSizeExit();
    QCOMPARE(page->text(), QString("1"));
    page->setText("0");
    w->edPageSizeExit();
    QCOMPARE(page->text(), QString("0"));

    auto* mode = w->findChild<QComboBox*>("cbMcwDataMode");
    auto* gp1 = w->findChild<QComboBox*>("cbMcwGP1");
    // Data mode 0 sets GP1 to L and data mode 1 sets it to H, each time cbMcwDataModeChange runs.
    mode->setCurrentIndex(0);
    w->cbMcwDataModeChange();
    QCOMPARE(gp1->currentText(), QString("L"));
    mode->setCurrentIndex(1);
    w->cbMcwDataModeChange();
    QCOMPARE(gp1->currentText(), QString("H"));
  }

  void factoryModeLedTestSteps() {
    // With a key of our own beside it: reads block by block.
    WriteSettings("[SYSTEM]\r\nFactoryMode=1\r\n[ExtSetting]\r\nReadAhead=0\r\n");
    StartSim("QMX-71A");
    auto w = Window();
    QVERIFY(WaitConnected(*w));
    QVERIFY(!w->ReadAhead());
    QVERIFY(w->findChild<QWidget*>("LedTestPnl")->isVisible());
    auto* label = w->findChild<QLabel*>("LedLabel");
    auto* button = w->findChild<QPushButton*>("LedTestBtn");
    // The log is cleared after the connection, so the DEV_CTRL codes collected below come only
    // from the five clicks.
    ClearSimLog(*w);
    QStringList shown;
    for (int i = 0; i < 5; ++i) {
      button->click();
      shown << label->text();
    }
    // Four presses go through four labels and the fifth wraps back to BUSY. Each label pairs,
    // press by press, with the first DEV_CTRL argument in the list below.
    QCOMPARE(shown, (QStringList{"BUSY", "ERROR", "OFF", "ON", "BUSY"}));
    std::vector<int> codes;
    for (const auto& c : Of(Synced(*w), qmx::sim::DEV_CTRL)) codes.push_back(c.args.at(0));
    QCOMPARE(codes, (std::vector<int>{14, 15, 12, 13, 14}));
    // The panel stays after a disconnect.
    w->DisconnectDevice();
    QVERIFY(w->findChild<QWidget*>("LedTestPnl")->isVisible());
  }

  // With extended saving off, closing after a connection writes only the model section with its
  // defaults and the ExtSetting section holding SaveExtSetting=0. No PageSize or FreqSetting key
  // is written.
  void firstRunWritesOnlyTheModelSectionAndTheSwitch() {
    StartSim("QMX-71C");
    {
      auto w = Window();
      QVERIFY(WaitConnected(*w));
      QVERIFY(!w->findChild<QCheckBox*>("cbExtSave")->isChecked());
      QVERIFY(!w->findChild<QWidget*>("ExtPanel")->isVisible());
      // The window is closed inside the block, so the file is written before ReadSettings reads
      // it.
      w->close();
    }
    const QString text = QString::fromUtf8(ReadSettings());
    QVERIFY2(text.contains("[QMX-ISP]"), qPrintable(text));
    QVERIFY(text.contains("DeviceType=0"));
    QVERIFY(text.contains("DeviceNo=1"));
    QVERIFY(text.contains("ExtDevType=0"));
    QVERIFY(text.contains("[ExtSetting]"));
    QVERIFY(text.contains("SaveExtSetting=0"));
    QVERIFY(!text.contains("PageSize"));
    QVERIFY(!text.contains("FreqSetting"));
  }

  // No simulator is started, so the window never connects, and destroying it must leave no
  // settings file at all.
  void neverConnectedWritesNothing() {
    { auto w = Window(); }
    QVERIFY(!QFile::exists(SettingsPath()));
  }

  // A comment line, a foreign section and an unknown key under ExtSetting must all survive the
  // rewrite. The first three lines must stay at the very start of the file.
  void extendedSettingsRoundTripAndForeignLinesSurvive() {
    WriteSettings("; bench 3\r\n[Other]\r\nKeep=this\r\n\r\n[ExtSetting]\r\nUnknown=1\r\n");
    StartSim("QMX-71C");
    {
      auto w = Window();
      QVERIFY(WaitConnected(*w));
      auto* type = w->findChild<QComboBox*>("cbType");
      type->setCurrentIndex(1);
      w->cbTypeChange();
      w->findChild<QComboBox*>("cbDevice")->setCurrentIndex(7);
      w->cbDeviceChange();
      // Checking cbExtSave is what makes the extended values below get stored.
      w->findChild<QCheckBox*>("cbExtSave")->setChecked(true);
      w->findChild<QLineEdit*>("edPageSize")->setText("32");
      w->findChild<QComboBox*>("cbClockFreq")->setCurrentIndex(0);
      w->findChild<QComboBox*>("cbProgramMode")->setCurrentIndex(0);
      w->findChild<QComboBox*>("cbMaxWriteTime")->setCurrentIndex(2);
      w->findChild<QComboBox*>("cbMcwDataMode")->setCurrentIndex(0);
      w->findChild<QComboBox*>("cbMcwGP0")->setCurrentIndex(0);
      w->findChild<QComboBox*>("cbMcwGP1")->setCurrentIndex(1);  // kept as stored, not re-derived
      w->findChild<QComboBox*>("cbReadSize")->setCurrentIndex(0);
      w->findChild<QCheckBox*>("chVppOut")->setChecked(true);
      w->close();
    }
    const QByteArray saved = ReadSettings();
    QVERIFY2(saved.startsWith("; bench 3\r\n[Other]\r\nKeep=this\r\n"), saved.constData());
    QVERIFY(saved.contains("Unknown=1"));

    // A "QMX-71C" and a "QMX-ISP" share the section.
    sim_->Stop();
    StartSim("QMX-ISP");
    // This block never triggered the menu action, yet the stored extended settings open ExtPanel
    // at start and check its menu action. Family 1 is stored, so McwExtPanel stays hidden.
    auto w = Window();
    QVERIFY(WaitConnected(*w));
    QCOMPARE(w->findChild<QComboBox*>("cbDevice")->currentText(), QString("24C64"));
    QVERIFY(w->findChild<QWidget*>("ExtPanel")->isVisible());
    QVERIFY(!w->findChild<QWidget*>("McwExtPanel")->isVisible());
    QVERIFY(w->findChild<QAction*>("mnExtPanel")->isChecked());
    QCOMPARE(w->findChild<QLineEdit*>("edPageSize")->text(), QString("32"));
    QCOMPARE(w->findChild<QComboBox*>("cbClockFreq")->currentIndex(), 0);
    QCOMPARE(w->findChild<QComboBox*>("cbProgramMode")->currentIndex(), 0);
    QCOMPARE(w->findChild<QComboBox*>("cbMaxWriteTime")->currentIndex(), 2);
    QCOMPARE(w->findChild<QComboBox*>("cbMcwDataMode")->currentIndex(), 0);
    QCOMPARE(w->findChild<QComboBox*>("cbMcwGP0")->currentIndex(), 0);
    QCOMPARE(w->findChild<QComboBox*>("cbMcwGP1")->currentIndex(), 1);
    QCOMPARE(w->findChild<QComboBox*>("cbReadSize")->currentIndex(), 0);
    QVERIFY(w->findChild<QCheckBox*>("chVppOut")->isChecked());
  }

  // Out-of-range or odd values are read as follows: DeviceType=9 falls back to family 0;
  // DeviceNo=0x3 is read as hex 3 (93C57); FreqSetting=7 falls back to 1; WriteTime=-2 falls back
  // to 4; EndianType=0X1 is read as 1; PageSize=zz leaves the field at 1. LF-only lines are
  // accepted.
  void storedPositionsOutsideTheListsFallBack() {
    WriteSettings(
        "[QMX-71A]\nDeviceType=9\nDeviceNo=0x3\n"
        "[ExtSetting]\nSaveExtSetting=1\nFreqSetting=7\nWriteTime=-2\nEndianType=0X1\nPageSize=zz\n");
    StartSim("QMX-71A");
    auto w = Window();
    QVERIFY(WaitConnected(*w));
    QCOMPARE(w->findChild<QComboBox*>("cbType")->currentIndex(), 0);     // no family 9: the first
    QCOMPARE(w->findChild<QComboBox*>("cbDevice")->currentText(), QString("93C57"));  // 0x3
    QCOMPARE(w->findChild<QComboBox*>("cbClockFreq")->currentIndex(), 1);
    QCOMPARE(w->findChild<QComboBox*>("cbMaxWriteTime")->currentIndex(), 4);
    QCOMPARE(w->findChild<QComboBox*>("cbMcwDataMode")->currentIndex(), 1);
    QCOMPARE(w->findChild<QLineEdit*>("edPageSize")->text(), QString("1"));  // not a number: kept

    // A stored part past the rebuilt list: the position held before the load
    // (the first family's default, 1) in the stored family's list.
    w->close();
    // The first window is destroyed before the file is rewritten, so the next window reads the new
    // contents.
    w.reset();
    // Position 40 lies past family 1's list, so the window keeps the position it held before the
    // load, 1, which in family 1 selects 24C01.
    WriteSettings("[QMX-71A]\nDeviceType=1\nDeviceNo=40\n");
    auto again = Window();
    QVERIFY(WaitConnected(*again));
    QCOMPARE(again->findChild<QComboBox*>("cbDevice")->currentText(), QString("24C01"));
  }
};

// Builds the application object and runs every private slot in turn, with init and cleanup around
// each one.
QTEST_MAIN(ChoicesTest)
#include "choices_test.moc"
