// qmx71's subcommands that move a part's bytes: read into a file, dump on
// standard output, write from a file, erase, and blank check.
#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/qmx71_commands.h"
#include "image/hex_dump.h"

namespace qmx::tool {

// The part and range are checked before the Session opens, so a bad option ends in kUsage without
// touching the programmer.
int CmdRead(const Options& o) {
  const PartChoice part = ChoosePart(o);
  const Range range = ChooseRange(o, part, o.length);
  FormatOf(o, o.output);  // a bad name fails before the part is read
  // The Session comes before ConnectForPart, so QmxClose runs on the way out even when connecting
  // or reading throws.
  Session session;
  ConnectForPart(o, part);
  const Bytes data = ReadStable(o, part, range, "read");
  SaveFile(o, range, data);
  Say(o, "read " + part.name + " " + RangeText(range) + " into " + o.output);
  return kOk;
}

int CmdDump(const Options& o) {
  const PartChoice part = ChoosePart(o);
  const Range range = ChooseRange(o, part, o.length);
  qmx::DumpLayout layout = qmx::DumpLayout::kBytes;
  if (o.layout == "le") layout = qmx::DumpLayout::kLittleEndianWords;
  if (o.layout == "be") layout = qmx::DumpLayout::kBigEndianWords;
  // Each dump line covers 16 bytes: --start 0x20 --length 0x40 gives four whole lines, while
  // --length 0x18 is refused.
  if (range.start % 16 != 0 || range.length % 16 != 0)
    throw Failure(kUsage, "dump shows whole lines: --start and --length must be multiples of 16");
  Session session;
  ConnectForPart(o, part);
  // A single read; --repeat is not consulted here.
  const Bytes data = ReadRange(o, part, range);
  // Addresses count from the range's start in the dump's own unit.
  const std::int64_t step = layout == qmx::DumpLayout::kBytes ? 16 : 8;
  // Word layouts count 16-bit words: a byte start of 0x20 prints as 0x10, and each 16-byte line
  // advances by 8.
  std::int64_t address = (layout == qmx::DumpLayout::kBytes ? range.start : range.start / 2);
  for (const std::string& line : qmx::HexDumpLines(data.data(), data.size(), layout)) {
    // The first five characters of each line are replaced by this range-based address.
    std::printf("%05llX%s\n", static_cast<unsigned long long>(address), line.c_str() + 5);
    address += step;
  }
  return kOk;
}

int CmdWrite(const Options& o) {
  const PartChoice part = ChoosePart(o);
  // The file is loaded before connecting, so an unreadable or oversized file fails with the
  // programmer untouched.
  const Expected want = LoadExpected(o, part);
  Session session;
  ConnectForPart(o, part);
  WriteRange(o, part, want.range, want.bytes);
  Say(o, "wrote " + part.name + " " + RangeText(want.range) + " (not verified: qmx71 verify checks it)");
  return kOk;
}

int CmdErase(const Options& o) {
  const PartChoice part = ChoosePart(o);
  const Range range = ChooseRange(o, part, o.length);
  Session session;
  ConnectForPart(o, part);
  EraseRange(o, part, range);
  Say(o, "erased " + part.name + " " + RangeText(range));
  return kOk;
}

int CmdBlank(const Options& o) {
  const PartChoice part = ChoosePart(o);
  const Range range = ChooseRange(o, part, o.length);
  Session session;
  ConnectForPart(o, part);
  // The result is kOk when every byte reads 0xFF, otherwise kMismatch.
  return BlankCheck(o, part, range);
}

}  // namespace qmx::tool
