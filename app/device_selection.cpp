/*
 * Turns the window's choice of programmer model, family and part into the state the operations
 * use. A model fills the family list, a family fills the part list and sends its mode to the
 * programmer, and a part sizes the image, sets the page size and its hint, then loads the data
 * file again. Each step ends by calling the next, so one change runs the rest of the chain.
 * CurrentSettings copies the controls into the settings an operation starts with.
 */
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "app/main_unit.h"
#include "app/programmer_session.h"
#include "app/operation_texts.h"
#include "app/translations.h"
#include "core/catalogue/catalogue.h"
#include "core/catalogue/datasheet_pages.h"
#include "core/protocol/commands.h"
#include "core/protocol/encoding.h"

namespace qmx::app {

// Returned by value and captured when an operation starts, so that operation keeps these choices
// even if the lists change while it runs.
ProgramSettings TMainUnit::CurrentSettings() const {
  ProgramSettings s;
  s.family = deviceFamily_;
  s.row = top_.cbDevice->currentIndex();
  s.model = programmerModel_;
  s.readSize = ext_.cbReadSize->currentIndex();
  s.readAhead = readAhead_;
  s.dataMode = ext_.cbMcwDataMode->currentIndex();
  s.gp0 = ext_.cbMcwGP0->currentIndex();
  s.gp1 = ext_.cbMcwGP1->currentIndex();
  s.clockIndex = ext_.cbClockFreq->currentIndex();
  s.maxWriteTime = ext_.cbMaxWriteTime->currentText().toStdString();
  s.vppOut = ext_.chVppOut->isChecked();
  s.pageSize = ext_.edPageSize->text().toStdString();
  return s;
}

// Only Microwire parts have a data mode; every other family dumps with layout 0.
int TMainUnit::DumpLayoutIndex() const {
  return deviceFamily_ == kFamilyMicrowire ? ext_.cbMcwDataMode->currentIndex() : 0;
}

void TMainUnit::SetModelFamilies(int model) {
  // Models outside kModel71A..kModelUnknown leave every list and field untouched.
  if (model < kModel71A || model > kModelUnknown) return;
  programmerModel_ = model;
  top_.cbType->clear();
  for (int family : ProgramFamilies(model)) top_.cbType->addItem(FamilyText(family));
  // Only these three models decide the checkbox; any other model in range leaves it as it was.
  if (model == kModel71A || model == kModel71B) ext_.chVppOut->hide();
  if (model == kModel71C) ext_.chVppOut->show();
  // Index -1 when the model offers no family; cbTypeChange then keeps the family it had.
  top_.cbType->setCurrentIndex(top_.cbType->count() > 0 ? 0 : -1);
  cbTypeChange();
}

void TMainUnit::cbTypeChange() {
  const int position = top_.cbType->currentIndex();
  if (position >= 0) {
    // Position 0 is Microwire except on kModel71B, whose first entry is SPI; position 1 is I2C and
    // any later one SPI.
    const int family = position == 0 ? (programmerModel_ == kModel71B ? kFamilySpi : kFamilyMicrowire)
                       : position == 1 ? kFamilyI2c
                                       : kFamilySpi;
    deviceFamily_ = family;
  }
  microwireVariant_ = 0;
  top_.cbDevice->clear();
  // With a family out of range, the part list stays empty and no mode is sent; cbDeviceChange
  // still runs, so the image is cleared and the file reloaded.
  if (deviceFamily_ >= kFamilyMicrowire && deviceFamily_ <= kFamilySpi) {
    for (int row = 0; row < RowCount(deviceFamily_); ++row)
      top_.cbDevice->addItem(QString::fromUtf8(PartName(deviceFamily_, row)));
    top_.cbDevice->setCurrentIndex(DefaultRow(deviceFamily_));
    session_->SendSetMode(deviceFamily_);
    // The Microwire options show only when the extended panel is also switched on.
    ext_.McwExtPanel->setVisible(deviceFamily_ == kFamilyMicrowire && bars_.mnExtPanel->isChecked());
  }
  cbDeviceChange();
}

void TMainUnit::cbDeviceChange() {
  const int row = top_.cbDevice->currentIndex();
  int page = 0;
  if (deviceFamily_ >= kFamilyMicrowire && deviceFamily_ <= kFamilySpi && row >= 0 && row < RowCount(deviceFamily_)) {
    // Sized before it is cleared, so the reload below fits the file to this part and reports bytes
    // beyond it; with no valid row the size stays as before.
    image_.SetSize(PartSize(deviceFamily_, row));
    if (deviceFamily_ == kFamilyMicrowire) {
      microwireVariant_ = MicrowireParts()[static_cast<std::size_t>(row)].variant;
      // Microwire parts always get page size 1; other families take the row's default.
      page = 1;
    } else {
      page = DefaultPageSize(deviceFamily_, row);
    }
  }
  image_.Clear();
  ext_.edPageSize->setText(QString::number(page));
  ShowPageHint(row);
  switch (ReloadDataFile(true)) {
    case Reload::kLoaded:
      bars_.statusPanels[2]->setText(QString::asprintf("checksum=%04X", image_.ImageSum()));
      break;
    case Reload::kFailed:
      // As in the operations: no part of a damaged file stays in the image.
      // The field keeps the name, so Program and Write refuse it too.
      image_.Clear();
      bars_.statusPanels[2]->clear();
      LogLine(tr("HEXファイルの読み込みに失敗しました。"));
      break;
    case Reload::kNoFile:
      bars_.statusPanels[2]->clear();
      break;
  }
}

void TMainUnit::ShowPageHint(int row) {
  // Only I2C and SPI parts look up a datasheet page size; 0 clears the label and both tooltips.
  const bool paged = deviceFamily_ == kFamilyI2c || deviceFamily_ == kFamilySpi;
  const char* name = paged ? PartName(deviceFamily_, row) : nullptr;
  const int page = name != nullptr ? DatasheetPageSize(name) : 0;
  QString tip;
  if (page > 0)
    tip = tr("データシートのページサイズは %1 バイトです。ページサイズに入力すると書き込みが速くなります。書き込みの後でベリファイしてください。").arg(page);
  ext_.lbPageHint->setText(page > 0 ? tr("推奨 %1").arg(page) : QString());
  ext_.lbPageHint->setToolTip(tip);
  ext_.edPageSize->setToolTip(tip);
}

void TMainUnit::edPageSizeExit() {
  // Text that does not parse becomes 1 when the field loses focus.
  ext_.edPageSize->setText(QString::number(ParseIntOr(ext_.edPageSize->text().toStdString(), 1)));
}

void TMainUnit::mnExtPanelClick() {
  // Called with the item's state as it was before the click.
  if (bars_.mnExtPanel->isChecked()) {
    bars_.mnExtPanel->setChecked(false);
    ext_.ExtPanel->hide();
    ext_.McwExtPanel->hide();
  } else {
    bars_.mnExtPanel->setChecked(true);
    ext_.ExtPanel->show();
    ext_.McwExtPanel->setVisible(deviceFamily_ == kFamilyMicrowire);
  }
}

// GP1 follows the data mode: 0 for mode 0, 1 for any other.
void TMainUnit::cbMcwDataModeChange() { ext_.cbMcwGP1->setCurrentIndex(ext_.cbMcwDataMode->currentIndex() == 0 ? 0 : 1); }

}  // namespace qmx::app
