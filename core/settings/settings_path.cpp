/*
 * Picks the settings file path in a fixed order. First comes an explicit override, then the
 * program path with its extension changed to ".ini" when dirWritable accepts its folder. Next are
 * the app folder under an absolute XDG config home, then under an absolute home's .config;
 * otherwise it returns an empty string.
 */
#include "core/settings/settings_path.h"

#include <filesystem>

#include "image/file_io.h"

namespace qmx {

namespace {

namespace fs = std::filesystem;

constexpr const char* kConfigFolder = "qmx71a";
constexpr const char* kFileName = "Qmx71aApp.ini";

// "/x" on POSIX; a drive or UNC path on Win32.
bool IsAbsolute(const std::string& path) { return !path.empty() && PathFromUtf8(path).is_absolute(); }

}  // namespace

std::string SettingsFilePath(const SettingsPathInputs& in) {
  if (!in.overridePath.empty()) return in.overridePath;
  if (!in.programPath.empty()) {
    fs::path program = PathFromUtf8(in.programPath);
    const fs::path folder = program.parent_path();
    if (!folder.empty() && program.has_filename() && in.dirWritable && in.dirWritable(Utf8FromPath(folder))) {
      return Utf8FromPath(program.replace_extension(".ini"));
    }
  }
  if (IsAbsolute(in.xdgConfigHome))
    return Utf8FromPath(PathFromUtf8(in.xdgConfigHome) / kConfigFolder / kFileName);
  if (IsAbsolute(in.home)) return Utf8FromPath(PathFromUtf8(in.home) / ".config" / kConfigFolder / kFileName);
  return {};
}

}  // namespace qmx
