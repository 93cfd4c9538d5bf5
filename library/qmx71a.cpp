// The twenty exports, thin over the library's process-wide state
// (library_state.h), its lifetime (library_lifetime.h) and the raw transfers
// (raw_transfer.h). Every export goes through Guard: an exception must never
// unwind into a C host.
#include "library/qmx71a.h"

#include <cstdint>

#include "core/catalogue/catalogue.h"
#include "core/link/connection.h"
#include "core/memory/memory_ops.h"
#include "core/protocol/commands.h"
#include "core/protocol/encoding.h"
#include "library/export_guard.h"
#include "library/library_lifetime.h"
#include "library/library_state.h"
#include "library/raw_transfer.h"

namespace qmx {
namespace {

// The shared path of QmxRead, QmxCompare, QmxBlankChk and QmxChecksum. It passes the link, the
// bit-reversal table and the family stored by SelectMode (kFamilyMicrowire until a family is
// accepted) to LibraryReadSide; Guard turns a throw into 0.
std::int32_t ReadSide(int operation, std::int32_t device, std::int32_t start, const std::uint8_t* buffer,
                      std::int32_t length, std::int32_t blockSize) {
  return Guard([&]() -> std::int32_t {
    Library& s = State();
    // Compare only reads the caller's bytes; the core takes one pointer type for all four.
    return LibraryReadSide(s.Link(), s.Reverse(), s.Family(), operation, device, start,
                           const_cast<std::uint8_t*>(buffer), length, blockSize);
  });
}

// The shared path of QmxWrite and QmxErase, built like ReadSide but with the buffer left const all
// the way down.
std::int32_t WriteSide(int operation, std::int32_t device, std::int32_t start, const std::uint8_t* buffer,
                       std::int32_t length, std::int32_t blockSize) {
  return Guard([&]() -> std::int32_t {
    Library& s = State();
    return LibraryWriteSide(s.Link(), s.Reverse(), s.Family(), operation, device, start, buffer, length,
                            blockSize);
  });
}

}  // namespace
}  // namespace qmx

using qmx::Guard;
using qmx::State;

extern "C" {

// The order matters. OpenConnection finds the port and asks the name that SelectMode needs to
// accept the family. SET_RESTART's result is not looked at. OpenSucceeded runs only after every
// step, so an earlier 0 leaves the cause from Failed for LibraryOpenFailure. A failure after the
// port opened leaves it open until QmxClose.
int32_t QmxOpen(int32_t family, int32_t variant, int32_t maxWriteTimeMs, int32_t supplyFlag) {
  return Guard([&]() -> int32_t {
    auto& s = State();
    if (!s.OpenConnection()) return 0;
    s.Link().SendCommand2(qmx::SET_RESTART, 0);
    if (!s.SelectMode(family, variant, maxWriteTimeMs)) return 0;
    // A supplyFlag of 0 turns the programmer's supply on; any other value sends nothing.
    if (supplyFlag == 0) s.Link().SendCommand2(qmx::DEV_CTRL, qmx::DEVCTRL_SUPPLY_ON);
    if (family == qmx::kFamilyMicrowire && variant == 1) s.Link().SendCommand2(qmx::WR_GPIO, 0);
    s.OpenSucceeded();
    return 1;
  });
}

// The same path an unload takes: the supply goes off and the programmer settles before the port
// closes.
void QmxClose(void) {
  Guard([] { qmx::CloseLibrary(State()); });
}

// Unlike QmxOpen it never discovers or opens a port. A refused family leaves the stored family as
// it was.
int32_t QmxMode(int32_t family, int32_t variant, int32_t maxWriteTimeMs) {
  return Guard([&]() -> int32_t {
    auto& s = State();
    if (!s.Link().IsOpen()) return 0;
    return s.SelectMode(family, variant, maxWriteTimeMs) ? 1 : 0;
  });
}

// Gives 0 for a closed link, no answer, or a first answer byte of 0. Only Microwire returns the
// second byte, or 1 when that byte is 0: {1, 8} gives 8, {1, 0} gives 1, and any other family with
// a part gives 1.
int32_t QmxCheck(void) {
  return Guard([]() -> int32_t {
    auto& s = State();
    if (!s.Link().IsOpen()) return 0;
    if (!s.Link().Query(qmx::CHK_DEVICE, qmx::RESP_DEVICE)) return 0;
    const auto& a = s.Link().Response();
    if (a.data[0] == 0) return 0;
    if (s.Family() != qmx::kFamilyMicrowire) return 1;
    return a.data[1] != 0 ? a.data[1] : 1;
  });
}

int32_t QmxRead(int32_t device, int32_t start, uint8_t* buffer, int32_t length, int32_t blockSize) {
  return qmx::ReadSide(qmx::kRead, device, start, buffer, length, blockSize);
}
int32_t QmxCompare(int32_t device, int32_t start, const uint8_t* buffer, int32_t length, int32_t blockSize) {
  return qmx::ReadSide(qmx::kCompare, device, start, buffer, length, blockSize);
}
int32_t QmxBlankChk(int32_t device, int32_t start, const uint8_t* buffer, int32_t length, int32_t blockSize) {
  return qmx::ReadSide(qmx::kBlankCheck, device, start, buffer, length, blockSize);
}
int32_t QmxChecksum(int32_t device, int32_t start, const uint8_t* buffer, int32_t length, int32_t blockSize) {
  return qmx::ReadSide(qmx::kChecksum, device, start, buffer, length, blockSize);
}
int32_t QmxWrite(int32_t device, int32_t start, const uint8_t* buffer, int32_t length, int32_t blockSize) {
  return qmx::WriteSide(qmx::kWrite, device, start, buffer, length, blockSize);
}
int32_t QmxErase(int32_t device, int32_t start, const uint8_t* buffer, int32_t length, int32_t blockSize) {
  return qmx::WriteSide(qmx::kErase, device, start, buffer, length, blockSize);
}

// A fixed number that touches no state or link, so it needs no Guard.
int32_t QmxDllVer(void) { return 256; }

// 0 for a closed link or no RESP_VERSION; otherwise the two answer bytes are combined by
// VersionNumber.
int32_t QmxFrmVer(void) {
  return Guard([]() -> int32_t {
    auto& s = State();
    if (!s.Link().IsOpen()) return 0;
    if (!s.Link().Query(qmx::GET_VERSION, qmx::RESP_VERSION)) return 0;
    const auto& a = s.Link().Response();
    return qmx::VersionNumber(a.data[0], a.data[1]);
  });
}

// Returns 1 whenever the link is open and nothing throws: SendFrame's result is not looked at.
int32_t QmxSetFreq(int32_t hz) {
  return Guard([&]() -> int32_t {
    auto& s = State();
    if (!s.Link().IsOpen()) return 0;
    // A negative clock takes the Hz unit, its low 16 bits as the value.
    const qmx::FreqArgs f = hz < 0 ? qmx::FreqArgs{static_cast<std::uint8_t>(hz & 0xFF),
                                                   static_cast<std::uint8_t>((hz >> 8) & 0xFF), 0}
                                   : qmx::EncodeFrequency(static_cast<std::uint32_t>(hz));
    const std::uint8_t payload[4] = {qmx::SET_FREQ, f.valueLow, f.valueHigh, f.unit};
    s.Link().SendFrame(payload, 4);
    return 1;
  });
}

// Goes straight to Query without the IsOpen test the others make; any failed query gives 0.
int32_t QmxGetFreq(void) {
  return Guard([]() -> int32_t {
    auto& s = State();
    if (!s.Link().Query(qmx::GET_FREQ, qmx::RESP_FREQ)) return 0;
    const auto& a = s.Link().Response();
    return static_cast<int32_t>(qmx::DecodeFrequency(a.data[0], a.data[1], a.data[2]));
  });
}

// Reads the value that the reader's switch handler stores, with no traffic on the link.
int32_t QmxGetSwitch(void) { return Guard([]() -> int32_t { return State().Switch(); }); }

// Returns the handle it was given. OnSwitch signals a non-zero handle on each press, and 0 turns
// the notices off.
intptr_t QmxSetEvent(intptr_t handle) {
  return Guard([&]() -> intptr_t { return State().SetEvent(handle); });
}

// A pulse: DTR is dropped and raised again, and only the raise's result is reported.
int32_t QmxReset(void) {
  return Guard([]() -> int32_t {
    auto& channel = State().Link().Channel();
    channel.SetDtr(false);
    return channel.SetDtr(true) ? 1 : 0;
  });
}

int32_t QmxVpp(void) {
  return Guard([]() -> int32_t {
    auto& s = State();
    if (!s.Link().Query(qmx::GET_VOLTAGE, qmx::RESP_VOLTAGE)) return 0;
    return qmx::SupplyCentivolts(s.Link().Response().data[0]);
  });
}

// The size check (0..256, a buffer unless n is 0) and the family's begin and end controls are in
// RawWrite and RawRead.
int32_t QmxDWrite(int32_t flags, const uint8_t* data, int32_t n) {
  return Guard([&]() -> int32_t { return qmx::RawWrite(State().Link(), State().Family(), flags, data, n); });
}

int32_t QmxDRead(int32_t flags, uint8_t* buffer, int32_t n) {
  return Guard([&]() -> int32_t { return qmx::RawRead(State().Link(), State().Family(), flags, buffer, n); });
}

}  // extern "C"
