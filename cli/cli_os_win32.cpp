#include <windows.h>

#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/cli_os.h"
#include "core/platform/serial_backend.h"
#include "image/utf8_path_win32.h"
#include "library/library_lifetime.h"

namespace qmx::cli {

namespace {

void (*g_handler)(int) = nullptr;

// The system ends a process as soon as its handler returns from a console
// close (or a logoff or shutdown), and about 5 s after a close regardless.
// The main thread is given this long to stop between steps and switch the
// supply off; a process that ends sooner ends this wait with it.
constexpr DWORD kCloseGraceMs = 3000;

// Runs on a thread of its own.
BOOL WINAPI OnConsoleEvent(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // TRUE keeps the process alive: the command stops between steps and
      // switches the supply off, as on POSIX.
      if (g_handler != nullptr) g_handler(static_cast<int>(type));
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (g_handler != nullptr) g_handler(static_cast<int>(type));
      ::Sleep(kCloseGraceMs);
      // Still running: the main thread is stuck in a wait. The supply goes
      // off from here, past the channel's locks, before the system ends us.
      qmx::LibraryAtProcessExit();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void ArgumentsAsUtf8(int& argc, char**& argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return;
  // For the rest of the run, as argv itself is.
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  texts.clear();
  for (int i = 0; i < count; ++i) texts.push_back(Utf8FromWide(wide[i]));
  ::LocalFree(wide);
  pointers.clear();
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  argc = count;
  argv = pointers.data();
}

bool IsExistingFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The process block, where the library (with a C runtime of its own) looks.
void SetLibraryVariable(const char* name, const std::string& value) {
  ::SetEnvironmentVariableW(WidePath(name).c_str(), WidePath(value).c_str());
}

void CatchInterrupts(void (*handler)(int)) {
  g_handler = handler;
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool StderrIsTerminal() { return ::_isatty(::_fileno(stderr)) != 0; }

// A port another program holds refuses a second open as if access were denied.
bool PortInUse(const std::string& port) { return qmx::PortAccessDenied(port); }

const char* AccessDeniedAdvice() { return "close the program that holds the port"; }

}  // namespace qmx::cli
