// qmx71 verify: a part compared with a file, reported on standard error
// (Verify, shared with program) or as one JSON object (--json).
#include "cli/json_out.h"
#include "cli/qmx71_commands.h"
#include "core/memory/difference.h"

namespace qmx::tool {

namespace {

// With --repeat, the comparison is of the first read, and the part matches
// only when every read agreed too.
int VerifyJson(const Options& o, const PartChoice& part, const Expected& want) {
  const RepeatedReads reads = ReadRepeated(o, part, want.range, "verify");
  const qmx::ByteDifferences d = qmx::CompareBytes(reads.first, want.bytes, want.range.start);
  const bool match = d.Same() && reads.unstable.empty();
  JsonOut json;
  json.BeginObject().Key("part").String(part.name).Key("file").String(o.file);
  json.Key("start").Int(want.range.start).Key("length").Int(want.range.length);
  json.Key("match").Bool(match).Key("differingBytes").Int(d.count).Key("firstDifference");
  if (d.Same()) {
    json.Null();
  } else {
    json.BeginObject().Key("address").Int(d.first).Key("part").Int(d.left).Key("file").Int(d.right).EndObject();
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

}  // namespace

int CmdVerify(const Options& o) {
  const PartChoice part = ChoosePart(o);
  const Expected want = LoadExpected(o, part);
  Session session;
  ConnectForPart(o, part);
  return o.json ? VerifyJson(o, part, want) : Verify(o, part, want);
}

}  // namespace qmx::tool
