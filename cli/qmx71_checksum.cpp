// qmx71 checksum: a 16-bit sum, CRC-32 or SHA-256 of a part's bytes, as
// text or JSON.
#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/json_out.h"
#include "cli/qmx71_commands.h"
#include "image/digests.h"

namespace qmx::tool {

namespace {

// The value as the tool prints it; the plain sum also goes to standard error in text mode.
std::string ChecksumText(const Options& o, const PartChoice& part, const Range& range, const Bytes& data) {
  char text[16];
  if (o.algo == "crc32") {
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(qmx::Crc32(data.data(), data.size())));
    return text;
  }
  if (o.algo == "sha256") return qmx::DigestHex(qmx::Sha256(data.data(), data.size()));
  std::uint32_t sum = 0;
  for (std::uint8_t b : data) sum += b;
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(sum & 0xFFFF));
  if (!o.quiet && !o.json)
    std::fprintf(stderr, "sum of %s %s: %u\n", part.name.c_str(), RangeText(range).c_str(), sum);
  return text;
}

}  // namespace

int CmdChecksum(const Options& o) {
  const PartChoice part = ChoosePart(o);
  const Range range = ChooseRange(o, part, o.length);
  Session session;
  ConnectForPart(o, part);
  const Bytes data = ReadRange(o, part, range, "checksum");
  const std::string value = ChecksumText(o, part, range, data);
  if (!o.json) {
    std::printf("%s\n", value.c_str());
    return kOk;
  }
  JsonOut json;
  json.BeginObject().Key("part").String(part.name).Key("start").Int(range.start).Key("length").Int(range.length);
  PrintJson(json.Key("algorithm").String(o.algo).Key("value").String(value).EndObject());
  return kOk;
}

}  // namespace qmx::tool
