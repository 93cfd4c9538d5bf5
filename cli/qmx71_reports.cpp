/*
 * Reports for info, checksum, verify with --json and diff: each gathers bytes or status from the
 * programmer through the library, or bytes from files, and then prints them as text or as one JSON
 * object. info first learns which families the programmer takes by switching to each one, then
 * reads a clock and a part check per family. diff builds two Sides over a common range, merges the
 * bytes that differ into runs, and prints those runs. Comparisons return kMismatch when anything
 * differs and kOk otherwise.
 */
#include "cli/qmx71_reports.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/json_out.h"
#include "cli/qmx71_files.h"
#include "core/catalogue/catalogue.h"
#include "image/digests.h"
#include "image/file_io.h"
#include "library/qmx71a.h"

namespace qmx::tool {

namespace {

// The whole object on one line of standard output, ended by a newline.
void PrintJson(const JsonOut& json) { std::printf("%s\n", json.Text().c_str()); }

// --- info ---------------------------------------------------------------

struct BusReport {
  // One of the qmx::kFamily values; it selects the label and whether address bits are reported.
  int family = 0;
  std::optional<std::int32_t> clockHz;  // none: no answer
  std::int32_t check = 0;               // QmxCheck: 0 no part, Microwire: address bits
};

void PrintInfoText(const std::string& port, const char* model, const std::vector<int>& families,
                   std::int32_t firmware, std::int32_t supply, const std::vector<BusReport>& buses) {
  // CmdInfo puts Microwire first and SPI last in families, so the two ends tell both. For example,
  // {Microwire, I2C} gives "Microwire, I2C".
  const bool microwire = families.front() == qmx::kFamilyMicrowire;
  const bool spi = families.back() == qmx::kFamilySpi;
  std::printf("port:       %s\n", port.c_str());
  std::printf("model:      %s (families: %s)\n", model,
              microwire && spi ? "Microwire, I2C, SPI" : microwire ? "Microwire, I2C" : spi ? "SPI, I2C" : "I2C");
  std::printf("firmware:   %s\n", firmware ? VersionText(firmware).c_str() : "no answer");
  if (supply > 0) {
    // The supply is in hundredths of a volt: 330 prints "3.30 V". Zero or a negative value means
    // no reading.
    std::printf("supply:     %d.%02d V\n", static_cast<int>(supply / 100), static_cast<int>(supply % 100));
  } else {
    std::printf("supply:     no reading\n");
  }
  for (const BusReport& bus : buses) {
    // QmxGetFreq gives 0 both for a clock of 0 and for no answer; a
    // programmer that still answers did send the 0.
    const std::string clock = !bus.clockHz        ? "no answer"
                              : *bus.clockHz > 0 ? std::to_string(*bus.clockHz) + " Hz"
                                                 : "0 Hz (not set)";
    std::string present = bus.check == 0 ? "no part" : "part present";
    // Only a Microwire check is a count of address bits; for other families a nonzero check only
    // means a part answered.
    if (bus.check != 0 && bus.family == qmx::kFamilyMicrowire)
      present += " (" + std::to_string(bus.check) + " address bits)";
    // The label with its colon is padded to ten characters so that the bus lines line up.
    std::printf("%-10s  clock %s, %s\n", (std::string(FamilyName(bus.family)) + ":").c_str(), clock.c_str(),
                present.c_str());
  }
}

void PrintInfoJson(const std::string& port, const char* model, const std::vector<int>& families,
                   std::int32_t firmware, std::int32_t supply, const std::vector<BusReport>& buses) {
  JsonOut json;
  json.BeginObject().Key("port").String(port).Key("model").String(model).Key("families").BeginArray();
  for (int family : families) json.String(FamilyName(family));
  json.EndArray().Key("firmware");
  // The conditional is used only to choose which writer to call: firmware 0 becomes JSON null.
  firmware ? json.String(VersionText(firmware)) : json.Null();
  json.Key("supplyCentivolts");
  supply > 0 ? json.Int(supply) : json.Null();
  json.Key("buses").BeginArray();
  for (const BusReport& bus : buses) {
    json.BeginObject().Key("family").String(FamilyName(bus.family)).Key("clockHz");
    bus.clockHz ? json.Int(*bus.clockHz) : json.Null();
    json.Key("partPresent").Bool(bus.check != 0);
    // The key is left out, rather than set to null, for other families and when no part answers.
    if (bus.family == qmx::kFamilyMicrowire && bus.check != 0) json.Key("addressBits").Int(bus.check);
    json.EndObject();
  }
  PrintJson(json.EndArray().EndObject());
}

// --- diff ---------------------------------------------------------------

// One side of a comparison: bytes over the compared range, and which of them it names.
struct Side {
  // "part" or "file"; printed in the JSON output as the side's kind.
  std::string kind;  // part | file
  std::string name;
  Bytes bytes;
  // Whether each byte of bytes is really given by this side; a part that was read, and a file
  // compared with a part, have every byte present.
  std::vector<bool> present;
};

struct DiffRange {
  std::int64_t start = 0;  // offset into the compared range
  std::int64_t length = 0;
};

// A byte differs when only one side gives it, or when both give it with different values. A byte
// missing on both sides counts as the same whatever its value.
bool Differs(const Side& a, const Side& b, std::size_t i) {
  return a.present[i] != b.present[i] || (a.present[i] && a.bytes[i] != b.bytes[i]);
}

// Neighbouring differing offsets are merged into one run. For example, differences at 3, 4, 5 and
// 9 give {3, 3} and {9, 1}. Both Sides are cut to the same range, so the same index is valid in
// both.
std::vector<DiffRange> DifferingRanges(const Side& a, const Side& b) {
  std::vector<DiffRange> ranges;
  for (std::size_t i = 0; i < a.bytes.size(); ++i) {
    if (!Differs(a, b, i)) continue;
    if (!ranges.empty() && ranges.back().start + ranges.back().length == static_cast<std::int64_t>(i)) {
      ++ranges.back().length;
    } else {
      ranges.push_back({static_cast<std::int64_t>(i), 1});
    }
  }
  return ranges;
}

std::string ByteText(const Side& side, std::size_t i) {
  char text[4];
  // Two hex digits and the terminating zero fill the four bytes; a byte that is not present shows
  // "--" whatever it holds.
  std::snprintf(text, sizeof text, "%02X", side.bytes[i]);
  return side.present[i] ? text : "--";
}

void PrintDiffText(const Side& a, const Side& b, const char* labelA, const char* labelB, const Range& range,
                   const std::vector<DiffRange>& ranges) {
  // Five hex digits once the range ends past 0x10000. For example, start 0xFFF0 with length 0x20
  // ends at 0x10010 and gets five digits, while a range ending exactly at 0x10000 still gets four.
  const int digits = range.start + range.length > 0x10000 ? 5 : 4;
  for (const DiffRange& r : ranges) {
    const std::int64_t first = range.start + r.start;
    std::printf("%s..%s (%lld byte%s)\n", Hex(first, digits).c_str(), Hex(first + r.length - 1, digits).c_str(),
                static_cast<long long>(r.length), r.length == 1 ? "" : "s");
    // Sixteen bytes a line, the two sides one above the other.
    for (std::int64_t at = r.start; at < r.start + r.length; at += 16) {
      // The last row of a run is cut short at the run's end, so a run of 20 bytes prints rows of
      // 16 and 4.
      const std::int64_t end = std::min(at + 16, r.start + r.length);
      std::string lineA, lineB;
      for (std::int64_t i = at; i < end; ++i) {
        // Piece by piece: GCC 12 at -O3 takes " " + a temporary for an overlapping copy (-Wrestrict).
        (lineA += ' ') += ByteText(a, static_cast<std::size_t>(i));
        (lineB += ' ') += ByteText(b, static_cast<std::size_t>(i));
      }
      // The address printed is that of the row's first byte, counted from address 0 rather than
      // from the range's start.
      std::printf("  %s %-5s%s\n", Hex(range.start + at, digits).c_str(), labelA, lineA.c_str());
      std::printf("  %*s %-5s%s\n", digits + 2, "", labelB, lineB.c_str());
    }
  }
}

void DiffSideJson(JsonOut& json, const Side& side) {
  json.BeginObject().Key("kind").String(side.kind).Key("name").String(side.name).EndObject();
}

void PrintDiffJson(const Side& a, const Side& b, const Range& range, const std::vector<DiffRange>& ranges,
                   std::int64_t differing) {
  JsonOut json;
  json.BeginObject().Key("left");
  DiffSideJson(json, a);
  json.Key("right");
  DiffSideJson(json, b);
  json.Key("start").Int(range.start).Key("length").Int(range.length);
  json.Key("same").Bool(ranges.empty()).Key("differingBytes").Int(differing).Key("ranges").BeginArray();
  for (const DiffRange& r : ranges) {
    json.BeginObject().Key("start").Int(range.start + r.start).Key("length").Int(r.length);
    // Both sides go through one loop; the pointer compared with &a picks the key.
    for (const Side* side : {&a, &b}) {
      json.Key(side == &a ? "left" : "right").BeginArray();
      for (std::int64_t i = r.start; i < r.start + r.length; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // A byte that is not present becomes null, so a file gap stays distinct from a byte of
        // 0xFF.
        side->present[at] ? json.Int(side->bytes[at]) : json.Null();
      }
      json.EndArray();
    }
    json.EndObject();
  }
  PrintJson(json.EndArray().EndObject());
}

// Two files: the range is --start/--length, else from 0 to the end of the longer one.
Range FileRange(const Options& o, const FileImage& a, const FileImage& b) {
  const std::int64_t most = MemoryImage::kCapacity;
  // Checked one by one: a start and length near the limits of their type must not add up past it.
  if (o.start < 0 || o.start > most || o.length > most)
    throw Failure(kUsage, "the range lies beyond " + std::to_string(most) + " bytes");
  // Without --length the range runs to the end of the longer file, or to start itself when start
  // lies past both. For example, extents 0x100 and 0x180 with start 0x40 give end 0x180 and length
  // 0x140. A length of 0 is turned away by CmdDiff.
  const std::int64_t end = o.length >= 0 ? o.start + o.length : std::max({a.extent, b.extent, o.start});
  // With --length given, both parts were checked against most on their own, so their sum cannot
  // overflow before this check.
  if (end > most) throw Failure(kUsage, "the range lies beyond " + std::to_string(most) + " bytes");
  return {static_cast<std::int32_t>(o.start), static_cast<std::int32_t>(end - o.start)};
}

Side FileSide(const std::string& path, const FileImage& f, const Range& range) {
  // The offsets count from the file image's address 0, so the slice is the bytes at range.start up
  // to range.start + range.length.
  const auto from = static_cast<std::ptrdiff_t>(range.start);
  const auto to = from + range.length;
  return {"file", path, Bytes(f.bytes.begin() + from, f.bytes.begin() + to),
          std::vector<bool>(f.present.begin() + from, f.present.begin() + to)};
}

}  // namespace

int CmdInfo(const Options& o) {
  // The Session is held for the whole report, across every mode switch and query below.
  Session session;
  Connect(o, qmx::kFamilyI2c, 0);  // every model takes I2C
  const std::string port = o.port.empty() ? DiscoveredPort() : o.port;
  // QmxMode answers 1 when the programmer takes the family; the model is worked out from which
  // families were accepted.
  const bool microwire = QmxMode(qmx::kFamilyMicrowire, 0, o.writeTimeMs) == 1;
  const bool spi = QmxMode(qmx::kFamilySpi, 0, o.writeTimeMs) == 1;
  const char* model = ModelName(microwire, spi);
  // The order is Microwire, I2C, SPI; PrintInfoText reads the two ends of this vector.
  std::vector<int> families{qmx::kFamilyI2c};
  if (microwire) families.insert(families.begin(), qmx::kFamilyMicrowire);
  if (spi) families.push_back(qmx::kFamilySpi);
  const std::int32_t firmware = QmxFrmVer();
  const std::int32_t supply = QmxVpp();
  std::vector<int> checked = families;
  // When a part is named, only that part's family is switched to and checked.
  if (!o.part.empty()) checked = {ChoosePart(o).family};
  std::vector<BusReport> buses;
  for (int family : checked) {
    // A family the programmer refuses is left out of the bus list.
    if (QmxMode(family, 0, o.writeTimeMs) != 1) continue;
    // Set before it is read back, so the clock reported is the one just set.
    if (o.clockHz > 0) QmxSetFreq(o.clockHz);
    BusReport bus;
    bus.family = family;
    const std::int32_t hz = QmxGetFreq();
    // QmxGetFreq gives 0 both for a clock of 0 and for no answer. A 0 is kept only when the
    // firmware version still answers; otherwise clockHz stays empty and is reported as no answer.
    if (hz > 0 || QmxFrmVer() != 0) bus.clockHz = hz;
    bus.check = QmxCheck();
    buses.push_back(bus);
  }
  if (o.json) {
    PrintInfoJson(port, model, families, firmware, supply, buses);
  } else {
    PrintInfoText(port, model, families, firmware, supply, buses);
  }
  return kOk;
}

int CmdChecksum(const Options& o) {
  const PartChoice part = ChoosePart(o);
  const Range range = ChooseRange(o, part, o.length);
  Session session;
  ConnectForPart(o, part);
  const Bytes data = ReadRange(o, part, range, "checksum");
  char text[16];
  std::string value;
  if (o.algo == "crc32") {
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(qmx::Crc32(data.data(), data.size())));
    value = text;
  } else if (o.algo == "sha256") {
    value = qmx::DigestHex(qmx::Sha256(data.data(), data.size()));
  } else {
    // The sum is kept in 32 bits and only its low 16 bits are printed. For example, 300 bytes of
    // 0xFF sum to 76500, which is 0x12AD4, and print "2AD4".
    std::uint32_t sum = 0;
    for (std::uint8_t b : data) sum += b;
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(sum & 0xFFFF));
    value = text;
    // The full sum goes to standard error, so standard output holds only the value, for scripts.
    if (!o.quiet && !o.json)
      std::fprintf(stderr, "sum of %s %s: %u\n", part.name.c_str(), RangeText(range).c_str(), sum);
  }
  if (!o.json) {
    std::printf("%s\n", value.c_str());
    return kOk;
  }
  JsonOut json;
  json.BeginObject().Key("part").String(part.name).Key("start").Int(range.start).Key("length").Int(range.length);
  PrintJson(json.Key("algorithm").String(o.algo).Key("value").String(value).EndObject());
  return kOk;
}

// With --repeat, the comparison is of the first read, and the part matches
// only when every read agreed too.
int VerifyJson(const Options& o, const PartChoice& part, const Expected& want) {
  const RepeatedReads reads = ReadRepeated(o, part, want.range, "verify");
  const Bytes& got = reads.first;
  std::int64_t differing = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    // The post-increment is zero only at the first difference, so first keeps the index of the
    // earliest one. The loop assumes want.bytes covers every byte that was read.
    if (got[i] != want.bytes[i] && differing++ == 0) first = i;
  }
  // A read that matches the file can still fail here when the repeated reads disagreed somewhere.
  const bool match = differing == 0 && reads.unstable.empty();
  JsonOut json;
  json.BeginObject().Key("part").String(part.name).Key("file").String(o.file);
  json.Key("start").Int(want.range.start).Key("length").Int(want.range.length);
  json.Key("match").Bool(match).Key("differingBytes").Int(differing).Key("firstDifference");
  if (differing == 0) {
    json.Null();
  } else {
    json.BeginObject().Key("address").Int(want.range.start + static_cast<std::int64_t>(first));
    json.Key("part").Int(got[first]).Key("file").Int(want.bytes[first]).EndObject();
  }
  json.Key("reads").Int(reads.reads).Key("unstable").BeginArray();
  for (const Unstable& u : reads.unstable) {
    json.BeginObject().Key("address").Int(u.address).Key("values").BeginArray();
    for (std::uint8_t v : u.values) json.Int(v);
    json.EndArray().EndObject();
  }
  PrintJson(json.EndArray().EndObject());
  return match ? kOk : kMismatch;
}

// diff PART FILE reads the part and compares what verify compares; diff FILE
// FILE needs no programmer. A first name the catalogue knows is the part.
int CmdDiff(const Options& o) {
  std::string error;
  // The catalogue is asked first, so a name that is both a part and an existing file is taken as
  // the part.
  const bool isPart = qmx::cli::ChoosePart(o.part, qmx::cli::Organisation::kDefault, &error).has_value();
  std::error_code ec;
  // The overload with an error_code reports failures in ec instead of throwing; anything that
  // cannot be confirmed to exist is treated as no file.
  if (!isPart && !std::filesystem::exists(qmx::PathFromUtf8(o.part), ec))
    throw Failure(kUsage, o.part + " is neither a part (qmx71 parts) nor an existing file");
  Side a, b;
  Range range;
  if (isPart) {
    const PartChoice part = ChoosePart(o);
    const Expected want = LoadExpected(o, part);
    range = want.range;
    // A part compared with a file gives every byte on both sides, so Differs reduces to comparing
    // values.
    const std::vector<bool> all(static_cast<std::size_t>(range.length), true);
    b = {"file", o.file, want.bytes, all};
    // Only the part-and-file case opens a session; two files never touch the programmer.
    Session session;
    ConnectForPart(o, part);
    a = {"part", part.name, ReadRange(o, part, range, "diff"), all};
  } else {
    const FileImage left = LoadFileImage(o, o.part);
    const FileImage right = LoadFileImage(o, o.file);
    range = FileRange(o, left, right);
    if (range.length == 0) throw Failure(kUsage, "nothing to compare: both files or the range are empty");
    a = FileSide(o.part, left, range);
    b = FileSide(o.file, right, range);
  }
  const std::vector<DiffRange> ranges = DifferingRanges(a, b);
  std::int64_t differing = 0;
  // The byte count is the sum of the run lengths, since each differing byte falls in exactly one
  // run.
  for (const DiffRange& r : ranges) differing += r.length;
  if (o.json) {
    PrintDiffJson(a, b, range, ranges, differing);
  } else {
    PrintDiffText(a, b, isPart ? "part" : "file1", isPart ? "file" : "file2", range, ranges);
    if (ranges.empty()) Say(o, "diff: " + RangeText(range) + " the same");
  }
  // The summary goes to standard error even with --json, so the JSON on standard output stays a
  // single object.
  if (!ranges.empty() && !o.quiet)
    std::fprintf(stderr, "diff: %lld byte(s) differ in %zu range(s) within %s\n", static_cast<long long>(differing),
                 ranges.size(), RangeText(range).c_str());
  return ranges.empty() ? kOk : kMismatch;
}

}  // namespace qmx::tool
