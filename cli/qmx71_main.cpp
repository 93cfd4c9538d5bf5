// qmx71: program, verify and read serial EEPROMs from the command line,
// through the public library like any other host program.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "cli/cli_os.h"
#include "cli/qmx71_commands.h"
#include "cli/qmx71_production.h"
#include "cli/qmx71_steps.h"

namespace {

using namespace qmx::tool;

// Printed as the footer of every --help page; main returns a subcommand's Failure code unchanged
// as the exit status, so this list has to name the same numbers those codes carry.
constexpr const char* kExitCodes =
    "Exit codes:\n"
    "  0  success\n"
    "  1  verify, blank check, compare or diff mismatch; repeated reads that disagree;\n"
    "     a part that failed in a program loop\n"
    "  2  usage or file error\n"
    "  3  no programmer, no part, or the programmer does not take the part's family\n"
    "  4  programmer error (an operation failed or was not answered)\n"
    "  130 interrupted\n"
    "The port is --port, else the programmer found on USB; QMX71_PORT names one\n"
    "explicitly for programs that cannot pass --port.";

// Only raises the shared flag, which the loops and waits check between their steps. main installs
// it after parsing has succeeded, just before the chosen subcommand runs.
extern "C" void OnInterrupt(int) { g_interrupted = true; }

// CLI11's own check reads a name in the ANSI code page on Windows; ours are UTF-8.
const CLI::Validator kExistingFile(
    [](std::string& name) { return qmx::cli::IsExistingFile(name) ? std::string() : "File does not exist: " + name; },
    "FILE");

// Everything the command line gave, for whichever subcommand it names.
struct Given {
  // One instance serves every subcommand: CLI11 writes the common options and the chosen
  // subcommand's own options into it while parsing, and then only that subcommand's run reads it.
  Options o;
  // Only the program subcommand fills these, through AddProductionOptions.
  ProductionOptions production;
};

// These go on the main app, so they belong before the subcommand name. Because main sets
// fallthrough(), a subcommand also passes them on when they come after its name. The --length
// option is returned so that main can tell a length the user typed from the default.
CLI::Option* AddCommonOptions(CLI::App& app, Options& o) {
  app.add_option("--port", o.port, "serial port of the programmer (else USB discovery)");
  app.add_flag("-q,--quiet", o.quiet, "no progress bar and no report lines");
  app.add_option("--start", o.start, "first address of the range (default 0)");
  auto* length =
      app.add_option("--length", o.length, "bytes in the range (default: to the end, or the binary file's length)");
  app.add_option("--page-size", o.pageSize,
                 "bytes per write command, 1-256, or auto: the part's datasheet page (recommended, with a verify "
                 "after it; default: the catalogue's page, 1)");
  app.add_flag("--no-pipeline", o.noPipeline,
               "read block by block, each after the answer to the one before (for firmware that cannot keep up)");
  // PositiveNumber turns away 0 and negative values, so a clock that is given is always above
  // zero; CmdInfo only sets the clock when clockHz > 0.
  app.add_option("--clock", o.clockHz, "bus clock in Hz")->check(CLI::PositiveNumber);
  app.add_option("--write-time", o.writeTimeMs, "longest write cycle in ms (default 50)")->check(CLI::Range(1, 255));
  app.add_option("--org", o.org, "Microwire organisation (default x16)")->check(CLI::IsMember({"x8", "x16"}));
  app.add_option("--format", o.format,
                 "file format: hex (Intel HEX), srec (S-record) or bin (default: from the file name)")
      ->check(CLI::IsMember({"hex", "srec", "bin"}));
  return length;
}

// The options subcommands share, each added where a subcommand takes it.
void AddPart(CLI::App& sub, Options& o) { sub.add_option("part", o.part, "part name (qmx71 parts)")->required(); }
// Uses kExistingFile rather than CLI11's own file check, so that a UTF-8 name that exists is
// accepted on Windows too.
void AddFile(CLI::App& sub, Options& o) {
  sub.add_option("file", o.file, "data file (.hex, .srec/.s19/.s28/.s37/.mot or .bin)")->required()->check(kExistingFile);
}
// CLI11 only checks the range when --repeat is given; ReadRepeated reads once whenever repeat is
// below 2.
void AddRepeat(CLI::App& sub, Options& o) {
  sub.add_option("--repeat", o.repeat,
                 "read N times (2-100) and list every address that changed between reads (a loose contact)")
      ->check(CLI::Range(2, 100));
}
void AddJson(CLI::App& sub, Options& o) {
  sub.add_flag("--json", o.json, "one JSON object on standard output (see the manual page)");
}

// The only option adder that needs all of Given rather than Options, because program alone takes
// the serial-number and run-log options.
void AddProgramOptions(CLI::App& sub, Given& g) {
  sub.add_flag("--no-erase", g.o.noErase, "skip the erase and the blank check");
  AddProductionOptions(&sub, &g.production);
  sub.add_flag("--loop", g.o.loop,
               "part after part: wait for a part, program it, wait for its removal; Ctrl-C ends "
               "(exit 0 all passed, 1 some failed)");
  AddPart(sub, g.o);
  AddFile(sub, g.o);
}

// One row per subcommand, in the order --help lists them: its options, and what runs it.
struct Subcommand {
  const char* name;
  const char* description;
  void (*addOptions)(CLI::App& sub, Given& given);
  int (*run)(const Given& given);
};

// Both --help and the registration in main go through the rows in this order. RunSubcommand finds
// a row by its name, so every name has to be unique.
const Subcommand kSubcommands[] = {
    {"parts", "list the parts, their sizes and device numbers (--json: for programs)",
     [](CLI::App& s, Given& g) { AddJson(s, g.o); },
     [](const Given& g) { return CmdParts(g.o); }},
    {"ports", "list every attached programmer: port, model and firmware (busy: in use)", [](CLI::App&, Given&) {},
     [](const Given& g) { return CmdPorts(g.o); }},
    {"info", "show port, model, firmware, supply, clock and whether a part answers",
     [](CLI::App& s, Given& g) {
       // Unlike AddPart, this positional is not required: without it, info checks every family the
       // programmer takes.
       s.add_option("part", g.o.part, "check for this part only");
       AddJson(s, g.o);
     },
     [](const Given& g) { return CmdInfo(g.o); }},
    {"read", "read a part into a file",
     [](CLI::App& s, Given& g) {
       AddPart(s, g.o);
       s.add_option("-o,--output", g.o.output, "file to write (.hex, .srec/.s19/.s28/.s37/.mot or .bin)")->required();
       AddRepeat(s, g.o);
     },
     [](const Given& g) { return CmdRead(g.o); }},
    {"write", "write a file into a part (no erase, no verify)",
     [](CLI::App& s, Given& g) {
       AddPart(s, g.o);
       AddFile(s, g.o);
     },
     [](const Given& g) { return CmdWrite(g.o); }},
    {"verify", "compare a part with a file",
     [](CLI::App& s, Given& g) {
       AddRepeat(s, g.o);
       AddPart(s, g.o);
       AddFile(s, g.o);
       AddJson(s, g.o);
     },
     [](const Given& g) { return CmdVerify(g.o); }},
    {"program", "erase, blank check, write and verify", AddProgramOptions,
     [](const Given& g) { return CmdProgram(g.o, g.production); }},
    {"erase", "fill a part with 0xFF", [](CLI::App& s, Given& g) { AddPart(s, g.o); },
     [](const Given& g) { return CmdErase(g.o); }},
    {"blank", "check that a part is all 0xFF", [](CLI::App& s, Given& g) { AddPart(s, g.o); },
     [](const Given& g) { return CmdBlank(g.o); }},
    {"checksum", "16-bit sum (or CRC-32, SHA-256) of a part's bytes",
     [](CLI::App& s, Given& g) {
       s.add_option("--algo", g.o.algo, "sum16 (default), crc32 (as zlib) or sha256")
           ->check(CLI::IsMember({"sum16", "crc32", "sha256"}));
       AddJson(s, g.o);
       AddPart(s, g.o);
     },
     [](const Given& g) { return CmdChecksum(g.o); }},
    {"diff", "every range where a part and a file, or two files, differ",
     [](CLI::App& s, Given& g) {
       // Stored in o.part even when it names a file; CmdDiff decides which it is.
       s.add_option("first", g.o.part, "part name (qmx71 parts) or file")->required();
       s.add_option("file", g.o.file, "data file")->required()->check(kExistingFile);
       AddJson(s, g.o);
     },
     [](const Given& g) { return CmdDiff(g.o); }},
    {"dump", "hex dump of a part on standard output",
     [](CLI::App& s, Given& g) {
       s.add_option("--layout", g.o.layout, "bytes, le (16-bit little-endian words) or be")
           ->check(CLI::IsMember({"bytes", "le", "be"}));
       AddPart(s, g.o);
     },
     [](const Given& g) { return CmdDump(g.o); }},
};

// The named subcommand's run; a failure ends it with its message and exit code.
int RunSubcommand(const std::string& name, const Given& given) {
  for (const Subcommand& sub : kSubcommands) {
    if (name != sub.name) continue;
    try {
      return sub.run(given);
    } catch (const Failure& f) {
      std::fprintf(stderr, "qmx71: %s\n", f.message().c_str());
      return f.code();
    }
  }
  // Reached only for a name that no row carries. main passes a name that CLI11 parsed, and every
  // subcommand comes from this table.
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"qmx71: read, write and verify serial EEPROMs with the QMX71 programmer"};
  app.footer(kExitCodes);
  // Exactly one subcommand must be given, so get_subcommands().front() below always has an
  // element.
  app.require_subcommand(1);
  app.fallthrough();
  Given given;
  const CLI::Option* length = AddCommonOptions(app, given.o);
  // Each row adds its options to its own subcommand, but all of them write into the same given.
  for (const Subcommand& sub : kSubcommands) sub.addOptions(*app.add_subcommand(sub.name, sub.description), given);

  // Runs before parsing, so CLI11 and the kExistingFile check see the arguments as UTF-8.
  qmx::cli::ArgumentsAsUtf8(argc, argv);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help text or the parse error. It returns 0 for --help, which therefore
    // ends with kOk, and any real parse error ends with kUsage.
    return app.exit(e) == 0 ? kOk : kUsage;
  }
  // -1 stands for "not given" inside; a negative length typed by the user is no range.
  if (length->count() > 0 && given.o.length < 0) {
    std::fprintf(stderr, "qmx71: --length must not be negative\n");
    return kUsage;
  }
  qmx::cli::CatchInterrupts(OnInterrupt);
  // Failures inside the subcommand are turned into exit codes by RunSubcommand; Ctrl-C only sets
  // g_interrupted from here on.
  return RunSubcommand(app.get_subcommands().front()->get_name(), given);
}
