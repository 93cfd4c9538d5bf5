// The main window: finds, connects to and watches the programmer by itself,
// offers the families and parts the model allows, and keeps the operator's
// choices in the settings file. The window shows; what has state of its own
// lives in its controllers: the programmer session (the link, the tick, the
// LED), the operation runner (the operation thread), production runs and the
// settings file. The handlers are thin slots over them.
#pragma once

#include <QMainWindow>
#include <memory>
#include <string>

#include "app/program_sequence.h"
#include "app/window_controls.h"
#include "app/window_settings.h"
#include "core/link/connection.h"
#include "core/memory/memory_ops.h"
#include "image/memory_image.h"

class QTimer;

namespace qmx::app {

class ProductionControl;
class ProductionPanel;
class OperationRunner;
class ProgrammerSession;
struct ProductionRun;
class TAboutUnit;
class THexEdit;

struct AppOptions {
  std::string settingsPath;  // empty: nothing is loaded or saved
};

class TMainUnit : public QMainWindow {
  Q_OBJECT

 public:
  explicit TMainUnit(AppOptions options, QWidget* parent = nullptr);
  ~TMainUnit() override;

  // Program-wide state the operations read.
  int ProgrammerModelValue() const { return programmerModel_; }
  int DeviceFamilyValue() const { return deviceFamily_; }
  int MicrowireVariantValue() const { return microwireVariant_; }
  bool FactoryMode() const { return factoryMode_; }
  bool ReadAhead() const { return readAhead_; }
  bool ControlsEnabled() const { return controlsEnabled_; }
  bool Connected() const;
  MemoryImage& Image() { return image_; }
  Connection& Link();
  QString StatusText(int panel) const;
  TAboutUnit* AboutDialog() const { return about_; }
  THexEdit* HexEditor() const { return hexEdit_; }
  ProductionPanel* Production() const { return production_; }
  bool OperationRunning() const;
  bool Busy() const { return busy_; }
  QStringList LogLines() const;

 public slots:
  void ConnectTimerTimer();
  bool ConnectDevice();
  void DisconnectDevice();
  void ConnectBtnClick();
  void SetControlsEnabled(bool enabled);
  void ShowSupplyVoltage();
  void SetModelFamilies(int model);
  void cbTypeChange();
  void cbDeviceChange();
  void edPageSizeExit();
  void ShowPageHint(int row);
  void mnExtPanelClick();
  void cbMcwDataModeChange();
  void mnHWResetClick();
  void LedTestBtnClick();
  void LoadSettings();
  void SaveSettings();
  void mnVersionClick();
  // Counters: n < 0 clears them, 0 counts a success, > 0 an error.
  void UpdateCounters(int n);
  // The Program sequence; the push switch runs it through the poll.
  void ProgBtnClick();
  void ReadBtnClick();
  void CompareBtnClick();
  void BlankChkBtnClick();
  void mnCheckSumClick();
  void WriteBtnClick();
  void EraseBtnClick();
  void DataFileBtnClick();
  void mnSaveHexClick();
  void mnClearBufferClick();
  void mnLogClearClick();
  void mnHexEditorClick();
  void StartErrorIndication();
  void ErrorTimerTimer();
  // The steps of the file commands after their dialogs: true when loaded or
  // written.
  bool LoadDataFile(const QString& path);
  // `filter`: the save dialog's filter chosen (0 HEX, 1 S-record, 2 binary),
  // for a name whose suffix does not tell.
  bool SaveDataFile(const QString& path, int filter = 0);
  // Checksum with CRC-32 and SHA-256 in the log (checksum_digests.cpp).
  void mnDigestsClick();
  // Asks the running operation to stop at its next block or page.
  void CancelBtnClick();

 signals:
  void operationFinished(int result);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Building and wiring (main_unit.cpp, window_wiring.cpp, production_run.cpp).
  void WireControls();
  void WireMenus();
  void FollowSession();
  void FollowRunner();
  QWidget* BuildProductionPanel();
  void FormDestroy();
  void LogLine(const QString& line);
  // The operations (operations.cpp, device_selection.cpp, data_files.cpp).
  ProgramSettings CurrentSettings() const;
  int DumpLayoutIndex() const;
  enum class Reload { kNoFile, kLoaded, kFailed };
  // Reloads the named file in its own format; `reportDropped` logs the HEX
  // data that lies beyond the part.
  Reload ReloadDataFile(bool reportDropped = false);
  void StartReadSide(const QString& name, int operation);
  void StartWriteSide(const QString& name, int operation);
  void SetOperationControls(bool running);
  // Production (production_run.cpp): the tick's start of the Program
  // sequence on a part's insertion, and a Program run's serial number and
  // run log, before and after it.
  void PollSocketForAutoStart();
  std::shared_ptr<ProductionRun> PrepareProductionRun(bool* refused);
  int FinishProductionRun(ProductionRun& run, int result);

  WindowSettings settings_;
  ProgrammerSession* session_ = nullptr;
  // The operation thread owns the link and the image while it runs.
  OperationRunner* runner_ = nullptr;
  ProductionControl* productionControl_ = nullptr;

  // Program-wide state.
  int programmerModel_ = 3;
  int deviceFamily_ = -1;
  int microwireVariant_ = 0;
  bool factoryMode_ = false;
  bool readAhead_ = true;  // INI ExtSetting ReadAhead
  MemoryImage image_;
  BitReversal reverse_;
  ProgramCounts counts_;
  bool controlsEnabled_ = false;
  bool busy_ = false;
  bool destroyed_ = false;
  bool closePending_ = false;

  TopControls top_;
  ExtControls ext_;
  LogControls log_;
  BarControls bars_;
  ProductionPanel* production_ = nullptr;
  QTimer* ConnectTimer = nullptr;
  TAboutUnit* about_ = nullptr;
  THexEdit* hexEdit_ = nullptr;
};

}  // namespace qmx::app
