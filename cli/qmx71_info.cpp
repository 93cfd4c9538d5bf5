// qmx71 info: the programmer on the port, its model, firmware and supply,
// and per bus family its clock and whether a part answers; as text or JSON.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/json_out.h"
#include "cli/qmx71_commands.h"
#include "core/catalogue/catalogue.h"
#include "library/qmx71a.h"

namespace qmx::tool {

namespace {

struct BusReport {
  int family = 0;
  std::optional<std::int32_t> clockHz;  // none: no answer
  std::int32_t check = 0;               // QmxCheck: 0 no part, Microwire: address bits
};

struct InfoReport {
  std::string port;
  const char* model = "";
  std::vector<int> listed;    // the model's families in the program's list order
  std::vector<int> families;  // the same by family number
  std::int32_t firmware = 0;
  std::int32_t supply = 0;
  std::vector<BusReport> buses;
};

void PrintInfoText(const InfoReport& r) {
  std::string listed;
  for (int family : r.listed) (listed += listed.empty() ? "" : ", ") += qmx::FamilyName(family);
  std::printf("port:       %s\n", r.port.c_str());
  std::printf("model:      %s (families: %s)\n", r.model, listed.c_str());
  std::printf("firmware:   %s\n", r.firmware ? VersionText(r.firmware).c_str() : "no answer");
  if (r.supply > 0) {
    std::printf("supply:     %d.%02d V\n", static_cast<int>(r.supply / 100), static_cast<int>(r.supply % 100));
  } else {
    std::printf("supply:     no reading\n");
  }
  for (const BusReport& bus : r.buses) {
    // QmxGetFreq gives 0 both for a clock of 0 and for no answer; a
    // programmer that still answers did send the 0.
    const std::string clock = !bus.clockHz        ? "no answer"
                              : *bus.clockHz > 0 ? std::to_string(*bus.clockHz) + " Hz"
                                                 : "0 Hz (not set)";
    std::string present = bus.check == 0 ? "no part" : "part present";
    if (bus.check != 0 && bus.family == qmx::kFamilyMicrowire)
      present += " (" + std::to_string(bus.check) + " address bits)";
    std::printf("%-10s  clock %s, %s\n", (std::string(qmx::FamilyName(bus.family)) + ":").c_str(), clock.c_str(),
                present.c_str());
  }
}

void PrintInfoJson(const InfoReport& r) {
  JsonOut json;
  json.BeginObject().Key("port").String(r.port).Key("model").String(r.model).Key("families").BeginArray();
  for (int family : r.families) json.String(qmx::FamilyName(family));
  json.EndArray().Key("firmware");
  r.firmware ? json.String(VersionText(r.firmware)) : json.Null();
  json.Key("supplyCentivolts");
  r.supply > 0 ? json.Int(r.supply) : json.Null();
  json.Key("buses").BeginArray();
  for (const BusReport& bus : r.buses) {
    json.BeginObject().Key("family").String(qmx::FamilyName(bus.family)).Key("clockHz");
    bus.clockHz ? json.Int(*bus.clockHz) : json.Null();
    json.Key("partPresent").Bool(bus.check != 0);
    if (bus.family == qmx::kFamilyMicrowire && bus.check != 0) json.Key("addressBits").Int(bus.check);
    json.EndObject();
  }
  PrintJson(json.EndArray().EndObject());
}

// The clock and the part on each family checked, the bus switched to each in turn.
std::vector<BusReport> CheckBuses(const Options& o, const std::vector<int>& checked) {
  std::vector<BusReport> buses;
  for (int family : checked) {
    if (QmxMode(family, 0, o.writeTimeMs) != 1) continue;
    if (o.clockHz > 0) QmxSetFreq(o.clockHz);
    BusReport bus;
    bus.family = family;
    const std::int32_t hz = QmxGetFreq();
    if (hz > 0 || QmxFrmVer() != 0) bus.clockHz = hz;
    bus.check = QmxCheck();
    buses.push_back(bus);
  }
  return buses;
}

}  // namespace

int CmdInfo(const Options& o) {
  Session session;
  Connect(o, qmx::kFamilyI2c, 0);  // every model takes I2C
  InfoReport r;
  r.port = o.port.empty() ? DiscoveredPort() : o.port;
  const qmx::ProgrammerModel model = ProbeModel(o);
  r.model = ModelText(model);
  r.listed = qmx::ProgramFamilies(model);
  if (r.listed.empty()) r.listed = {qmx::kFamilyI2c};  // it answered on I2C
  r.families = r.listed;
  std::sort(r.families.begin(), r.families.end());
  r.firmware = QmxFrmVer();
  r.supply = QmxVpp();
  r.buses = CheckBuses(o, o.part.empty() ? r.families : std::vector<int>{ChoosePart(o).family});
  if (o.json) {
    PrintInfoJson(r);
  } else {
    PrintInfoText(r);
  }
  return kOk;
}

}  // namespace qmx::tool
