// qmx71 diff: every range where a part and a file, or two files, differ,
// with both sides' bytes; as text or JSON.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/json_out.h"
#include "cli/qmx71_commands.h"
#include "cli/qmx71_files.h"
#include "image/file_io.h"

namespace qmx::tool {

namespace {

// One side of a comparison: bytes over the compared range, and which of them it names.
struct Side {
  std::string kind;  // part | file
  std::string name;
  Bytes bytes;
  std::vector<bool> present;
};

struct DiffRange {
  std::int64_t start = 0;  // offset into the compared range
  std::int64_t length = 0;
};

bool Differs(const Side& a, const Side& b, std::size_t i) {
  return a.present[i] != b.present[i] || (a.present[i] && a.bytes[i] != b.bytes[i]);
}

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
  std::snprintf(text, sizeof text, "%02X", side.bytes[i]);
  return side.present[i] ? text : "--";
}

void PrintDiffText(const Side& a, const Side& b, const char* labelA, const char* labelB, const Range& range,
                   const std::vector<DiffRange>& ranges) {
  const int digits = range.start + range.length > 0x10000 ? 5 : 4;
  for (const DiffRange& r : ranges) {
    const std::int64_t first = range.start + r.start;
    std::printf("%s..%s (%lld byte%s)\n", Hex(first, digits).c_str(), Hex(first + r.length - 1, digits).c_str(),
                static_cast<long long>(r.length), r.length == 1 ? "" : "s");
    // Sixteen bytes a line, the two sides one above the other.
    for (std::int64_t at = r.start; at < r.start + r.length; at += 16) {
      const std::int64_t end = std::min(at + 16, r.start + r.length);
      std::string lineA, lineB;
      for (std::int64_t i = at; i < end; ++i) {
        // Piece by piece: GCC 12 at -O3 takes " " + a temporary for an overlapping copy (-Wrestrict).
        (lineA += ' ') += ByteText(a, static_cast<std::size_t>(i));
        (lineB += ' ') += ByteText(b, static_cast<std::size_t>(i));
      }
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
    for (const Side* side : {&a, &b}) {
      json.Key(side == &a ? "left" : "right").BeginArray();
      for (std::int64_t i = r.start; i < r.start + r.length; ++i) {
        const auto at = static_cast<std::size_t>(i);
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
  const std::int64_t end = o.length >= 0 ? o.start + o.length : std::max({a.extent, b.extent, o.start});
  if (end > most) throw Failure(kUsage, "the range lies beyond " + std::to_string(most) + " bytes");
  return {static_cast<std::int32_t>(o.start), static_cast<std::int32_t>(end - o.start)};
}

Side FileSide(const std::string& path, const FileImage& f, const Range& range) {
  const auto from = static_cast<std::ptrdiff_t>(range.start);
  const auto to = from + range.length;
  return {"file", path, Bytes(f.bytes.begin() + from, f.bytes.begin() + to),
          std::vector<bool>(f.present.begin() + from, f.present.begin() + to)};
}

}  // namespace

// diff PART FILE reads the part and compares what verify compares; diff FILE
// FILE needs no programmer. A first name the catalogue knows is the part.
int CmdDiff(const Options& o) {
  std::string error;
  const bool isPart = qmx::cli::ChoosePart(o.part, qmx::cli::Organisation::kDefault, &error).has_value();
  std::error_code ec;
  if (!isPart && !std::filesystem::exists(qmx::PathFromUtf8(o.part), ec))
    throw Failure(kUsage, o.part + " is neither a part (qmx71 parts) nor an existing file");
  Side a, b;
  Range range;
  if (isPart) {
    const PartChoice part = ChoosePart(o);
    const Expected want = LoadExpected(o, part);
    range = want.range;
    const std::vector<bool> all(static_cast<std::size_t>(range.length), true);
    b = {"file", o.file, want.bytes, all};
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
  for (const DiffRange& r : ranges) differing += r.length;
  if (o.json) {
    PrintDiffJson(a, b, range, ranges, differing);
  } else {
    PrintDiffText(a, b, isPart ? "part" : "file1", isPart ? "file" : "file2", range, ranges);
    if (ranges.empty()) Say(o, "diff: " + RangeText(range) + " the same");
  }
  if (!ranges.empty() && !o.quiet)
    std::fprintf(stderr, "diff: %lld byte(s) differ in %zu range(s) within %s\n", static_cast<long long>(differing),
                 ranges.size(), RangeText(range).c_str());
  return ranges.empty() ? kOk : kMismatch;
}

}  // namespace qmx::tool
