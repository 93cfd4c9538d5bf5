#include "library/raw_transfer.h"

#include <algorithm>
#include <cstring>

#include "core/catalogue/catalogue.h"
#include "core/link/connection.h"
#include "core/protocol/commands.h"

namespace qmx {
namespace {

constexpr int kMaxRawTransfer = 256;
// One WRITE_DATA/WRITE_DONE frame carries the code and at most this many bytes.
constexpr int kRawChunk = kMaxSendPayload - 1;

// The first piece of an I2C raw read of `rest` bytes. The count byte is read
// as plain (1..127, 0 for 256) or negated (256 - count, 1..128), so a longer
// read goes as plain pieces first and only the last one carries the negation.
int I2cReadPiece(int rest, bool negatedLast) {
  if (negatedLast) return rest <= 128 ? rest : std::min(rest - 1, 127);
  return (rest <= 127 || rest == 256) ? rest : 127;
}

// Begin and end codes of a raw transfer by family; 0 for none.
std::uint8_t BeginCode(int family) {
  switch (family) {
    case kFamilyMicrowire: return DEVCTRL_CS_HIGH;
    case kFamilyI2c: return DEVCTRL_I2C_START;
    case kFamilySpi: return DEVCTRL_CS_LOW;
    default: return 0;
  }
}
std::uint8_t EndCode(int family) {
  switch (family) {
    case kFamilyMicrowire: return DEVCTRL_CS_LOW;
    case kFamilyI2c: return DEVCTRL_I2C_STOP;
    case kFamilySpi: return DEVCTRL_CS_HIGH;
    default: return 0;
  }
}

void SendControl(Connection& link, std::uint8_t code) {
  if (code != 0) link.SendCommand2(DEV_CTRL, code);
}

// Flags 1 and 4, the part of a raw transfer before the data.
void RawBegin(Connection& link, int family, int flags) {
  if (flags & 1) SendControl(link, BeginCode(family));
  if ((flags & 4) && family == kFamilyI2c) SendControl(link, DEVCTRL_I2C_RESTART);
}
void RawEnd(Connection& link, int family, int flags) {
  if (flags & 2) SendControl(link, EndCode(family));
}

bool Fits(const void* buffer, std::int32_t n) {
  return n >= 0 && n <= kMaxRawTransfer && (n == 0 || buffer != nullptr);
}

}  // namespace

std::int32_t RawWrite(Connection& link, int family, int flags, const std::uint8_t* data, std::int32_t n) {
  if (!Fits(data, n)) return 0;
  RawBegin(link, family, flags);
  // Longer blocks go out as several frames, in order; only the last one
  // may be the WRITE_DONE that flag 8 asks for.
  for (int offset = 0; offset < n;) {
    const int chunk = std::min(kRawChunk, n - offset);
    const bool last = offset + chunk == n;
    std::uint8_t payload[kMaxSendPayload];
    payload[0] = (last && (flags & 8)) ? WRITE_DONE : WRITE_DATA;
    std::memcpy(payload + 1, data + offset, static_cast<std::size_t>(chunk));
    link.SendFrame(payload, chunk + 1);
    offset += chunk;
  }
  RawEnd(link, family, flags);
  return 1;
}

std::int32_t RawRead(Connection& link, int family, int flags, std::uint8_t* buffer, std::int32_t n) {
  if (!Fits(buffer, n)) return 0;
  RawBegin(link, family, flags);
  const bool i2c = family == kFamilyI2c;
  const bool negated = (flags & 8) != 0;
  for (int offset = 0; offset < n;) {
    const int rest = n - offset;
    const int count = i2c ? I2cReadPiece(rest, negated) : rest;
    const bool last = count == rest;
    const int code = (last && negated) ? -count : count;
    link.Expect(RESP_DATA);
    link.SendCommand2(READ_DATA, static_cast<std::uint8_t>(code & 0xFF));
    if (!link.WaitResponse(RESP_DATA)) break;
    // Only the bytes that came: the rest of the buffer stays as it was.
    const auto& answer = link.Response();
    std::memcpy(buffer + offset, answer.data.data(), static_cast<std::size_t>(std::min(count, answer.length)));
    if (answer.length != count) break;  // not the bytes asked for: the transfer ends here
    offset += count;
  }
  RawEnd(link, family, flags);
  return 1;
}

}  // namespace qmx
