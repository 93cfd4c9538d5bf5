// The library's memory and raw exports with arbitrary arguments, against the
// simulated programmer's firmware model in this process (instant timing, over
// a loopback port: see loopback_backend.cpp). Every buffer is
// exactly as long as its call says, so ASan sees any access past it. The
// first byte picks the part in the socket and the family selected for it.
// Reads of the socket's own part, by its device numbers or by raw transfers,
// must give what the model holds.
#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/catalogue/catalogue.h"
#include "library/qmx71a.h"
#include "sim/part_table.h"
#include "sim/programmer.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/loopback_backend.h"

namespace {

using qmxfuzz::Check;

struct Socket {
  const char* part;
  int family;
  int variant;
};
constexpr Socket kSockets[] = {
    {"93C46", 0, 0}, {"93C86", 0, 0}, {"9040", 0, 1},   {"24C02", 1, 0},
    {"24C16", 1, 0}, {"24C64", 1, 0}, {"25C040", 2, 0}, {"25C640", 2, 0},
};

// Longest length given a buffer of its own; longer claims go with a buffer of
// this size, which a library that refuses ranges past the part never reaches.
constexpr std::int32_t kLongestBuffer = 1 << 16;

qmx::sim::Programmer* firmware = nullptr;

// Device numbers that name each socket's part, from the library's catalogue.
constexpr std::pair<std::int32_t, std::int32_t> kDeviceRanges[] = {{0, 15}, {100, 111}, {200, 204}};
std::vector<std::int32_t> ownDevices[std::size(kSockets)];

bool NamesPart(const Socket& socket, std::int32_t number) {
  const auto device = qmx::ResolveDeviceNumber(socket.family, number);
  return device && std::strcmp(qmx::PartName(socket.family, device->row), socket.part) == 0 &&
         device->series90Protocol == (socket.variant == 1);
}

std::vector<std::uint8_t> PartContents() {
  const auto lock = qmxfuzz::LockFirmware();
  return firmware->PartContents();
}

std::int32_t PickDevice(FuzzedDataProvider& in, const std::vector<std::int32_t>& own) {
  switch (in.ConsumeIntegralInRange(0, 6)) {
    case 0: return in.ConsumeIntegralInRange(0, 15);
    case 1: return in.ConsumeIntegralInRange(100, 111);
    case 2: return in.ConsumeIntegralInRange(200, 204);
    case 3: return in.ConsumeIntegralInRange(-2, 300);
    case 4: return in.ConsumeIntegral<std::int32_t>();
    default: return own[in.ConsumeIntegralInRange<std::size_t>(0, own.size() - 1)];
  }
}

// Mostly sizes a part has, now and then anything at all.
// Short ones most of all: a whole 24C64 in blocks of one byte is 8,192 round
// trips, and the argument checks are the same for short and long ranges.
std::int32_t PickLength(FuzzedDataProvider& in, std::int32_t small) {
  switch (in.ConsumeIntegralInRange(0, 15)) {
    case 0: return in.ConsumeIntegral<std::int32_t>();
    case 1: return in.PickValueInArray<std::int32_t>({std::numeric_limits<std::int32_t>::max(),
                                                       std::numeric_limits<std::int32_t>::min(), -1, 8191, 8192,
                                                       8193, 2048, 65536});
    case 2:
    case 3: return in.ConsumeIntegralInRange<std::int32_t>(-2, small);
    default: return in.ConsumeIntegralInRange<std::int32_t>(-2, 40);
  }
}

// The part's bytes from `start` on, as its address counter wraps round.
std::vector<std::uint8_t> PartFrom(std::int32_t start, std::int32_t n) {
  const std::vector<std::uint8_t> contents = PartContents();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) bytes[static_cast<std::size_t>(i)] = contents[(start + i) % contents.size()];
  return bytes;
}

// The command that starts a raw read of the socket's part at `address`, and
// where the read really starts (Microwire reads whole units). Series90 parts
// take a reversed address: none for them.
struct RawRead {
  std::vector<std::uint8_t> command;
  std::int32_t start = 0;
};

// Microwire: the unit holding `address`, in the organisation the ORG pin
// (GP1) gives the part now.
RawRead MicrowireRead(const Socket& socket, std::int32_t address) {
  std::uint8_t gpio = 0;
  {
    const auto lock = qmxfuzz::LockFirmware();
    gpio = firmware->State().gpio;
  }
  const bool words = (gpio & 0x02) != 0;
  int row = 0;
  while (row < qmx::RowCount(socket.family) && std::strcmp(qmx::PartName(socket.family, row), socket.part) != 0) ++row;
  Check(row < qmx::RowCount(socket.family), "socket part not in the catalogue");
  const int unit = words ? address / 2 : address;
  const std::uint16_t word = qmx::MicrowireReadWord(qmx::MicrowireAddressBits(row, !words), unit);
  return {{static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)}, words ? unit * 2 : unit};
}

std::optional<RawRead> RawReadCommand(const Socket& socket, std::int32_t address) {
  const qmx::sim::PartRow* row = qmx::sim::FindPartRow(socket.part);
  Check(row != nullptr, "socket part not in the simulator's table");
  const auto hi = static_cast<std::uint8_t>(address >> 8), lo = static_cast<std::uint8_t>(address);
  RawRead r{{}, address};
  if (row->bus == qmx::sim::PartBus::I2c) {
    const auto block = static_cast<std::uint8_t>((hi & ((1 << row->blockBits) - 1)) << 1);
    r.command = {static_cast<std::uint8_t>(0xA0 | block), hi, lo};
  } else if (row->bus == qmx::sim::PartBus::Spi) {
    const bool a8 = row->a8InInstruction && (hi & 1) != 0;
    r.command = {static_cast<std::uint8_t>(0x03 | (a8 ? 0x08 : 0)), hi, lo};
  } else if (row->bus == qmx::sim::PartBus::Microwire) {
    return MicrowireRead(socket, address);
  } else {
    return std::nullopt;
  }
  // Only the address bytes the part takes follow the first byte.
  r.command.erase(r.command.begin() + 1, r.command.end() - row->addressBytes);
  return r;
}

// A random read of the part in raw transfers, the address sent as its bus
// wants it; the bytes must be the part's from there on.
void RawPartRead(FuzzedDataProvider& in, const Socket& socket, std::int32_t partSize) {
  const std::int32_t address = in.ConsumeIntegralInRange<std::int32_t>(0, partSize - 1);
  const std::int32_t n = in.ConsumeIntegralInRange<std::int32_t>(1, 256);
  const std::optional<RawRead> read = RawReadCommand(socket, address);
  if (!read) return;
  const auto length = static_cast<std::int32_t>(read->command.size());
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(n), 0x5A);
  bool sent = false;
  if (socket.family == 1) {
    // Plain or negated count last: both end the same read.
    const std::uint8_t readAddress = static_cast<std::uint8_t>(read->command[0] | 1);
    sent = QmxDWrite(1, read->command.data(), length) == 1 && QmxDWrite(4, &readAddress, 1) == 1 &&
           QmxDRead(in.ConsumeBool() ? 8 | 2 : 2, buffer.data(), n) == 1;
  } else {
    sent = QmxDWrite(1, read->command.data(), length) == 1 && QmxDRead(2, buffer.data(), n) == 1;
  }
  Check(sent, "raw read of the part refused");
  Check(buffer == PartFrom(read->start, n), "raw read gave other bytes than the part holds");
}

struct RangeArgs {
  std::int32_t device, start, length, blockSize;
  const std::uint8_t* buffer;
};

// A call that names the socket's own part: a range past it is refused, one
// the header promises to take is taken, and what comes back is what the
// part holds there.
void CheckOwnPart(const Socket& socket, int op, const RangeArgs& a, std::int32_t result, std::int32_t partSize) {
  const bool inPart = a.start >= 0 && a.length >= 0 && static_cast<std::int64_t>(a.start) + a.length <= partSize;
  if (!inPart) {
    Check(result == 0, "a range past the part in the socket was accepted");
    return;
  }
  const bool words = socket.family == 0 && !qmx::ResolveDeviceNumber(socket.family, a.device)->byteOrganisation;
  const bool promised = a.length > 0 && a.blockSize >= 0 && (a.buffer != nullptr || op == 2 || op == 3) &&
                        (!words || a.start % 2 == 0);
  const std::vector<std::uint8_t> held = PartFrom(a.start, a.length);
  const bool same = a.buffer != nullptr && std::equal(held.begin(), held.end(), a.buffer);
  switch (op) {
    case 0:
      if (promised) Check(result == 1, "a read of the part was refused");
      if (result == 1) Check(same, "read other bytes than the part holds");
      break;
    case 1:
      if (result == 1) Check(same, "compare found the same over different bytes");
      if (promised && same) Check(result == 1, "compare found a difference over the same bytes");
      break;
    case 2:
      if (promised)
        Check(result == (std::all_of(held.begin(), held.end(), [](std::uint8_t b) { return b == 0xFF; }) ? 1 : 0),
              "blank check disagrees with the part");
      break;
    case 3:
      if (promised) Check(result == std::accumulate(held.begin(), held.end(), 0), "checksum disagrees with the part");
      break;
    default: break;
  }
}

// Raw transfers with any flags and counts: n up to 256 is taken, beyond that refused.
void RawTransfer(FuzzedDataProvider& in, int op) {
  const int flags = in.ConsumeIntegralInRange(0, 15);
  const std::int32_t n = in.ConsumeIntegralInRange<std::int32_t>(-2, 300);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::max(n, 0)));
  const bool valid = n >= 0 && n <= 256;
  if (op == 6) {
    const std::vector<std::uint8_t> bytes = in.ConsumeBytes<std::uint8_t>(buffer.size());
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    Check(QmxDWrite(flags, buffer.data(), n) == (valid ? 1 : 0), "raw write result");
  } else {
    Check(QmxDRead(flags, buffer.data(), n) == (valid ? 1 : 0), "raw read result");
  }
}

// Fills the buffer with a pattern repeated by doubling copies: a byte loop
// over a long buffer costs more under coverage tracing than the calls themselves.
void Fill(std::vector<std::uint8_t>& buffer, const std::vector<std::uint8_t>& pattern) {
  std::copy(pattern.begin(), pattern.end(), buffer.begin());
  for (std::size_t have = pattern.size(); have > 0 && have < buffer.size(); have *= 2)
    std::memcpy(buffer.data() + have, buffer.data(), std::min(have, buffer.size() - have));
}

void RangeCall(FuzzedDataProvider& in, std::size_t socketIndex, std::int32_t partSize, int op) {
  const Socket& socket = kSockets[socketIndex];
  const std::int32_t device = PickDevice(in, ownDevices[socketIndex]);
  const std::int32_t start = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::int32_t>(-2, partSize + 2)
                                              : in.ConsumeIntegral<std::int32_t>();
  std::int32_t length = PickLength(in, 520);
  const std::int32_t blockSize = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::int32_t>(-2, 300)
                                                  : in.ConsumeIntegral<std::int32_t>();
  // At most 16 round trips per call: the corpus drifts towards whole parts
  // in one-byte blocks, which took the target from thousands of inputs a
  // second to hundreds without reaching any other code. Ranges past every
  // part keep their length: refusing them is what is under test. (The
  // device number may name a larger part than the one in the socket.)
  const bool microwireWrite = socket.family == 0 && (op == 4 || op == 5);
  const std::int32_t block = microwireWrite ? 1 : std::clamp(blockSize, 1, 256);
  if (start >= 0 && length > 0 && start <= 8192 - length) length = std::min(length, 16 * block);
  const bool noBuffer = in.ConsumeIntegralInRange(0, 9) == 0;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::clamp(length, 0, kLongestBuffer)));
  const bool own = NamesPart(socket, device);
  const bool inPart = start >= 0 && length >= 0 && static_cast<std::int64_t>(start) + length <= partSize;
  // Half the compares of the part's own range are given its bytes, which must match.
  if (op == 1 && own && inPart && in.ConsumeBool())
    Fill(buffer, PartFrom(start, length));
  else
    Fill(buffer, in.ConsumeBytes<std::uint8_t>(std::min<std::size_t>(buffer.size(), 64)));
  const RangeArgs a{device, start, length, blockSize, noBuffer ? nullptr : buffer.data()};
  std::uint8_t* p = noBuffer ? nullptr : buffer.data();
  std::int32_t result = 0;
  switch (op) {
    case 0: result = QmxRead(device, start, p, length, blockSize); break;
    case 1: result = QmxCompare(device, start, p, length, blockSize); break;
    case 2: result = QmxBlankChk(device, start, p, length, blockSize); break;
    case 3: result = QmxChecksum(device, start, p, length, blockSize); break;
    case 4: result = QmxWrite(device, start, p, length, blockSize); break;
    default: result = QmxErase(device, start, p, length, blockSize); break;
  }
  // No range of a catalogued part reaches past 8 KiB; such calls are refused.
  const bool pastAnyPart = start < 0 || length < 0 || static_cast<std::int64_t>(start) + length > 8192;
  if (pastAnyPart) Check(result == 0, "a range past every part was accepted");
  if (op != 3) Check(result == 0 || result == 1, "result not 0 or 1");
  Check(result >= 0, "negative result");
  if (own) CheckOwnPart(socket, op, a, result, partSize);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Never freed: the library closes its port at exit, after any static here.
  qmx::sim::Options options;
  options.model = "QMX-71C";
  options.keepLog = false;
  firmware = new qmx::sim::Programmer(options);
  Check(firmware->InsertPart("24C16"), "part refused");
  qmxfuzz::UseFirmware(*firmware);
  for (std::size_t i = 0; i < std::size(kSockets); ++i) {
    for (const auto& [low, high] : kDeviceRanges)
      for (std::int32_t n = low; n <= high; ++n)
        if (NamesPart(kSockets[i], n)) ownDevices[i].push_back(n);
    Check(!ownDevices[i].empty(), "no device number names a socket's part");
  }
  ::setenv("QMX71_PORT", "/dev/null", 1);  // discovery wants a path that exists
  Check(QmxOpen(1, 0, 50, 0) == 1, "library did not open");
  std::atexit([] { QmxClose(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::size_t socketIndex = in.ConsumeIntegral<std::uint8_t>() % std::size(kSockets);
  const Socket& socket = kSockets[socketIndex];
  std::int32_t partSize = 0;
  {
    const auto lock = qmxfuzz::LockFirmware();
    Check(firmware->InsertPart(socket.part), "part refused");
    partSize = static_cast<std::int32_t>(firmware->PartContents().size());
  }
  Check(QmxMode(socket.family, socket.variant, 50) == 1, "mode refused");

  for (int step = 0; step < 4 && in.remaining_bytes() > 0; ++step) {
    const int op = in.ConsumeIntegralInRange(0, 8);
    if (op == 8)
      RawPartRead(in, socket, partSize);
    else if (op >= 6)
      RawTransfer(in, op);
    else
      RangeCall(in, socketIndex, partSize, op);
  }
  return 0;
}
