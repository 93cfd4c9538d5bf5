// qmx71 parts: every part the catalogue knows, as a listing with its device
// numbers, or with --json every way the tool takes a part, with what the
// library needs to address it (the Python package's part table is checked
// against this).
#include <cstdio>
#include <string>

#include "cli/json_out.h"
#include "cli/qmx71_commands.h"
#include "core/catalogue/catalogue.h"

namespace qmx::tool {

namespace {

void PrintPartsJson() {
  JsonOut json;
  json.BeginObject().Key("parts").BeginArray();
  for (const PartChoice& part : qmx::cli::EveryPartChoice()) {
    json.BeginObject().Key("name").String(part.name).Key("family").String(qmx::FamilyName(part.family));
    json.Key("organisation").String(part.wordOrganised ? "x16" : "x8").Key("device").Int(part.device);
    json.Key("size").Int(part.size).Key("variant").Int(part.variant).Key("wordOrganised").Bool(part.wordOrganised);
    json.EndObject();
  }
  PrintJson(json.EndArray().EndObject());
}

}  // namespace

int CmdParts(const Options& o) {
  if (o.json) {
    PrintPartsJson();
    return kOk;
  }
  for (const std::string& line : qmx::cli::CatalogueLines()) std::printf("%s\n", line.c_str());
  return kOk;
}

}  // namespace qmx::tool
