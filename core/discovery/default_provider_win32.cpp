#include <windows.h>

#include "core/discovery/port_discovery.h"
#include "core/platform/registry_provider.h"
#include "image/utf8_path_win32.h"

namespace qmx {

// The process's own block, not the C runtime's copy: the library carries a
// runtime of its own, whose copy is taken at load and misses what the host
// sets afterwards.
// Read wide and given as UTF-8: a profile folder named outside the ANSI code
// page is a path like any other.
std::optional<std::string> ReadProcessEnv(const char* name) {
  const std::wstring wideName = WidePath(name);
  wchar_t small[512];
  DWORD n = ::GetEnvironmentVariableW(wideName.c_str(), small, 512);
  if (n == 0) return std::nullopt;
  if (n < 512) return Utf8FromWide(small, static_cast<int>(n));
  std::wstring value(n, L'\0');
  n = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), n);
  if (n == 0 || n >= value.size()) return std::nullopt;  // changed meanwhile
  return Utf8FromWide(value.data(), static_cast<int>(n));
}

// The registry has no stand-in root: $QMX71_SYSFS_ROOT means nothing here.
std::unique_ptr<DeviceListProvider> MakeDefaultDeviceListProvider(const EnvReader&) {
  return std::make_unique<RegistryDeviceListProvider>();
}

}  // namespace qmx
