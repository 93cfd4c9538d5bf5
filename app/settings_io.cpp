// The window's choices to and from the settings file: which list positions
// and fields the stored values go to, in the order the lists need.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>

#include "app/main_unit.h"
#include "app/production_panel.h"
#include "app/window_settings.h"
#include "core/catalogue/catalogue.h"
#include "core/protocol/encoding.h"

namespace qmx::app {

namespace {

// A stored list position that is not in the list selects the list's initial
// position, so no later step reads past a value table.
void SelectStored(QComboBox* box, std::optional<int> stored, int fallback) {
  const int at = stored.value_or(box->currentIndex());
  box->setCurrentIndex(at >= 0 && at < box->count() ? at : fallback);
}

}  // namespace

void TMainUnit::LoadSettings() {
  const std::optional<StoredChoices> stored = settings_.Load(programmerModel_);
  if (!stored) return;
  const StoredChoices& s = *stored;
  const int typeBefore = std::max(0, top_.cbType->currentIndex());
  const int deviceBefore = std::max(0, top_.cbDevice->currentIndex());

  const int type = s.deviceType.value_or(typeBefore);
  top_.cbType->setCurrentIndex(type >= 0 && type < top_.cbType->count() ? type : typeBefore);
  if (top_.cbType->currentIndex() < 0 && top_.cbType->count() > 0) top_.cbType->setCurrentIndex(0);
  cbTypeChange();

  const int device = s.deviceNo.value_or(deviceBefore);
  top_.cbDevice->setCurrentIndex(device >= 0 && device < top_.cbDevice->count() ? device : deviceBefore);
  // A fallback past the rebuilt list too: the family's default part.
  if (top_.cbDevice->currentIndex() < 0 && top_.cbDevice->count() > 0) top_.cbDevice->setCurrentIndex(DefaultRow(deviceFamily_));
  cbDeviceChange();

  microwireVariant_ = s.extDevType.value_or(microwireVariant_);
  factoryMode_ = s.factoryMode;
  readAhead_ = s.readAhead;
  production_->Load(s.ini);
  ext_.cbExtSave->setChecked(s.extSave.value_or(ext_.cbExtSave->isChecked()));
  if (!ext_.cbExtSave->isChecked()) return;

  ext_.edPageSize->setText(QString::number(s.pageSize.value_or(ParseIntOr(ext_.edPageSize->text().toStdString(), 0))));
  SelectStored(ext_.cbClockFreq, s.freq, 1);
  SelectStored(ext_.cbProgramMode, s.progMode, 1);
  SelectStored(ext_.cbMaxWriteTime, s.writeTime, 4);
  SelectStored(ext_.cbMcwDataMode, s.endian, 2);
  SelectStored(ext_.cbMcwGP0, s.gp0, 1);
  SelectStored(ext_.cbMcwGP1, s.gp1, 1);
  SelectStored(ext_.cbReadSize, s.readSize, 1);
  bars_.mnExtPanel->setChecked(false);
  mnExtPanelClick();
  ext_.chVppOut->setChecked(s.vppOut.value_or(ext_.chVppOut->isChecked()));
}

void TMainUnit::SaveSettings() {
  WindowChoices c;
  c.deviceType = top_.cbType->currentIndex();
  c.deviceNo = top_.cbDevice->currentIndex();
  c.extDevType = microwireVariant_;
  c.extSave = ext_.cbExtSave->isChecked();
  c.pageSize = ParseIntOr(ext_.edPageSize->text().toStdString(), 0);
  c.freq = ext_.cbClockFreq->currentIndex();
  c.progMode = ext_.cbProgramMode->currentIndex();
  c.writeTime = ext_.cbMaxWriteTime->currentIndex();
  c.endian = ext_.cbMcwDataMode->currentIndex();
  c.gp0 = ext_.cbMcwGP0->currentIndex();
  c.gp1 = ext_.cbMcwGP1->currentIndex();
  c.readSize = ext_.cbReadSize->currentIndex();
  c.vppOut = ext_.chVppOut->isChecked();
  settings_.Save(programmerModel_, c, [this](IniFile& ini) { production_->Save(ini); });
}

}  // namespace qmx::app
