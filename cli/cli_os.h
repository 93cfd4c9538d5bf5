// The few things the command-line tool asks of the operating system.
#pragma once

#include <string>

namespace qmx::cli {

// Sets a variable of this process where the library (same process) reads
// it: QMX71_PORT names the port instead of discovery, QMX71_PIPELINE=0 reads
// block by block.
void SetLibraryVariable(const char* name, const std::string& value);
// The program's arguments with file names in UTF-8, as every path of ours is
// (Windows hands main the ANSI code page, which drops what it cannot show).
void ArgumentsAsUtf8(int& argc, char**& argv);
// True when `path` (UTF-8) names something that exists and is not a folder.
bool IsExistingFile(const std::string& path);
// Calls `handler` on Ctrl+C and on a termination request; it only sets a flag.
// Where the system ends the process soon after (a console window closed), the
// supply is switched off before it does.
void CatchInterrupts(void (*handler)(int));
// True when standard error is an interactive terminal (progress is drawn there).
bool StderrIsTerminal();
// True when another process holds the port (it opens for us, or not, only
// because we may bypass its exclusive mode).
bool PortInUse(const std::string& port);
// What to tell a user whose port exists but refuses to open.
const char* AccessDeniedAdvice();

}  // namespace qmx::cli
