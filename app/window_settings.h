// The operator's choices in the settings file: the model's section (family,
// part, Microwire variant) and [ExtSetting] (the extended panels' fields,
// written only when the operator asked for it). Lists are kept as positions.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/settings/ini_file.h"

namespace qmx::app {

// As the window has them, to be saved.
struct WindowChoices {
  int deviceType = 0, deviceNo = 0, extDevType = 0;
  bool extSave = false;
  int pageSize = 0, freq = 0, progMode = 0, writeTime = 0, endian = 0, gp0 = 0, gp1 = 0, readSize = 0;
  bool vppOut = false;
};

// As the file has them: a key that is missing or not a number is nullopt,
// and the window keeps what it shows.
struct StoredChoices {
  std::optional<int> deviceType, deviceNo, extDevType;
  std::optional<bool> extSave;
  std::optional<int> pageSize, freq, progMode, writeTime, endian, gp0, gp1, readSize;
  std::optional<bool> vppOut;
  bool factoryMode = false;
  // A key of our own, read whatever SaveExtSetting says and never written:
  // false reads block by block, for firmware that cannot keep up.
  bool readAhead = true;
  IniFile ini;  // the whole file, for panels that keep a section of their own
};

class WindowSettings {
 public:
  // An empty path: nothing is loaded or saved.
  explicit WindowSettings(std::string path) : path_(std::move(path)) {}

  // Nothing for no path or a model without a section.
  std::optional<StoredChoices> Load(int model) const;
  // `alsoWrite` adds what other panels keep, after SaveExtSetting. A file that
  // exists but cannot be read is left alone: its keys would be lost.
  void Save(int model, const WindowChoices& c, const std::function<void(IniFile&)>& alsoWrite) const;

 private:
  std::string path_;
};

}  // namespace qmx::app
