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
  const int typeBefore = std::max(0, cbType->currentIndex());
  const int deviceBefore = std::max(0, cbDevice->currentIndex());

  const int type = s.deviceType.value_or(typeBefore);
  cbType->setCurrentIndex(type >= 0 && type < cbType->count() ? type : typeBefore);
  if (cbType->currentIndex() < 0 && cbType->count() > 0) cbType->setCurrentIndex(0);
  cbTypeChange();

  const int device = s.deviceNo.value_or(deviceBefore);
  cbDevice->setCurrentIndex(device >= 0 && device < cbDevice->count() ? device : deviceBefore);
  // A fallback past the rebuilt list too: the family's default part.
  if (cbDevice->currentIndex() < 0 && cbDevice->count() > 0) cbDevice->setCurrentIndex(DefaultRow(deviceFamily_));
  cbDeviceChange();

  microwireVariant_ = s.extDevType.value_or(microwireVariant_);
  factoryMode_ = s.factoryMode;
  readAhead_ = s.readAhead;
  production_->Load(s.ini);
  cbExtSave->setChecked(s.extSave.value_or(cbExtSave->isChecked()));
  if (!cbExtSave->isChecked()) return;

  edPageSize->setText(QString::number(s.pageSize.value_or(ParseIntOr(edPageSize->text().toStdString(), 0))));
  SelectStored(cbClockFreq, s.freq, 1);
  SelectStored(cbProgramMode, s.progMode, 1);
  SelectStored(cbMaxWriteTime, s.writeTime, 4);
  SelectStored(cbMcwDataMode, s.endian, 2);
  SelectStored(cbMcwGP0, s.gp0, 1);
  SelectStored(cbMcwGP1, s.gp1, 1);
  SelectStored(cbReadSize, s.readSize, 1);
  mnExtPanel->setChecked(false);
  mnExtPanelClick();
  chVppOut->setChecked(s.vppOut.value_or(chVppOut->isChecked()));
}

void TMainUnit::SaveSettings() {
  WindowChoices c;
  c.deviceType = cbType->currentIndex();
  c.deviceNo = cbDevice->currentIndex();
  c.extDevType = microwireVariant_;
  c.extSave = cbExtSave->isChecked();
  c.pageSize = ParseIntOr(edPageSize->text().toStdString(), 0);
  c.freq = cbClockFreq->currentIndex();
  c.progMode = cbProgramMode->currentIndex();
  c.writeTime = cbMaxWriteTime->currentIndex();
  c.endian = cbMcwDataMode->currentIndex();
  c.gp0 = cbMcwGP0->currentIndex();
  c.gp1 = cbMcwGP1->currentIndex();
  c.readSize = cbReadSize->currentIndex();
  c.vppOut = chVppOut->isChecked();
  settings_.Save(programmerModel_, c, [this](IniFile& ini) { production_->Save(ini); });
}

}  // namespace qmx::app
