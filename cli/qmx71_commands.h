// qmx71's subcommands, one entry point each, as the table of subcommands in
// qmx71_main.cpp runs them (program's is in qmx71_production.h).
#pragma once

#include "cli/qmx71_steps.h"

namespace qmx::tool {

int CmdParts(const Options& o);     // qmx71_parts.cpp
int CmdPorts(const Options& o);     // qmx71_ports.cpp
int CmdInfo(const Options& o);      // qmx71_info.cpp
int CmdRead(const Options& o);      // qmx71_transfer.cpp, with dump, write, erase and blank
int CmdDump(const Options& o);
int CmdWrite(const Options& o);
int CmdErase(const Options& o);
int CmdBlank(const Options& o);
int CmdVerify(const Options& o);    // qmx71_verify.cpp
int CmdChecksum(const Options& o);  // qmx71_checksum.cpp
int CmdDiff(const Options& o);      // qmx71_diff.cpp

}  // namespace qmx::tool
