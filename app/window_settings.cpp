/*
 * Reads and writes the operator's choices in one INI file, with one section per programmer model.
 * ModelSection picks the section. Load turns each key into an optional, so a missing value leaves
 * the window as it is. Save rewrites the file on top of a fresh load, so keys it does not set are
 * kept.
 */
#include "app/window_settings.h"

#include "core/catalogue/catalogue.h"
#include "core/settings/settings_path.h"

namespace qmx::app {

namespace {

// Settings sections per programmer model; C and ISP programmers share one.
const char* ModelSection(int model) {
  // Any model not listed has no section, and then Load and Save do nothing.
  switch (model) {
    case kModel71A:
    case kModel71B: return ModelName(model);
    case kModel71C: return kIspModelName.data();
    default: return nullptr;
  }
}

// A key read with two defaults tells "missing or not a number" from a value.
std::optional<int> Int(const IniFile& ini, const char* section, const char* key) {
  // With default 0 a missing key reads 0, and with default 1 it reads 1; only a stored number
  // gives the same result both times. Example: DeviceNo=3 gives 3 and 3, so 3; no DeviceNo gives 0
  // and 1, so nullopt.
  const int a = ini.ReadInteger(section, key, 0), b = ini.ReadInteger(section, key, 1);
  return a == b ? std::optional<int>(a) : std::nullopt;
}

// The same two-default test for booleans: defaults false and true agree only when the file holds a
// value.
std::optional<bool> Bool(const IniFile& ini, const char* section, const char* key) {
  const bool a = ini.ReadBool(section, key, false), b = ini.ReadBool(section, key, true);
  return a == b ? std::optional<bool>(a) : std::nullopt;
}

}  // namespace

std::optional<StoredChoices> WindowSettings::Load(int model) const {
  const char* section = ModelSection(model);
  if (!section || path_.empty()) return std::nullopt;
  StoredChoices s;
  s.ini.Load(path_);
  const IniFile& ini = s.ini;
  s.deviceType = Int(ini, section, "DeviceType");
  s.deviceNo = Int(ini, section, "DeviceNo");
  s.extDevType = Int(ini, section, "ExtDevType");
  // Unlike the optional fields, these two fall back to fixed defaults when the key is missing.
  s.factoryMode = ini.ReadBool("SYSTEM", "FactoryMode", false);
  s.readAhead = ini.ReadBool("ExtSetting", "ReadAhead", true);
  // The [ExtSetting] fields are read whether or not SaveExtSetting is set.
  s.extSave = Bool(ini, "ExtSetting", "SaveExtSetting");
  s.pageSize = Int(ini, "ExtSetting", "PageSize");
  s.freq = Int(ini, "ExtSetting", "FreqSetting");
  s.progMode = Int(ini, "ExtSetting", "ProgMode");
  s.writeTime = Int(ini, "ExtSetting", "WriteTime");
  s.endian = Int(ini, "ExtSetting", "EndianType");
  s.gp0 = Int(ini, "ExtSetting", "GP0Setting");
  s.gp1 = Int(ini, "ExtSetting", "GP1Setting");
  s.readSize = Int(ini, "ExtSetting", "ReadSize");
  s.vppOut = Bool(ini, "ExtSetting", "VppOut");
  return s;
}

void WindowSettings::Save(int model, const WindowChoices& c, const std::function<void(IniFile&)>& alsoWrite) const {
  const char* section = ModelSection(model);
  if (!section || path_.empty()) return;
  IniFile ini;
  // Writing into a fresh load keeps every key this method does not set.
  if (!ini.Load(path_)) return;
  ini.WriteInteger(section, "DeviceType", c.deviceType);
  ini.WriteInteger(section, "DeviceNo", c.deviceNo);
  ini.WriteInteger(section, "ExtDevType", c.extDevType);
  ini.WriteBool("ExtSetting", "SaveExtSetting", c.extSave);
  if (alsoWrite) alsoWrite(ini);
  // With extSave false, the extended keys keep whatever values the loaded file had.
  if (c.extSave) {
    ini.WriteInteger("ExtSetting", "PageSize", c.pageSize);
    ini.WriteInteger("ExtSetting", "FreqSetting", c.freq);
    ini.WriteInteger("ExtSetting", "ProgMode", c.progMode);
    ini.WriteInteger("ExtSetting", "WriteTime", c.writeTime);
    ini.WriteInteger("ExtSetting", "EndianType", c.endian);
    ini.WriteInteger("ExtSetting", "GP0Setting", c.gp0);
    ini.WriteInteger("ExtSetting", "GP1Setting", c.gp1);
    ini.WriteInteger("ExtSetting", "ReadSize", c.readSize);
    ini.WriteBool("ExtSetting", "VppOut", c.vppOut);
  }
  EnsureParentFolder(path_);
  ini.Save(path_);
}

}  // namespace qmx::app
