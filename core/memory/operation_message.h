// What the program's procedures report, as values: each front end words them
// in its own language (the window in Japanese or English), so nothing has to
// read a sentence back for its numbers.
#pragma once

#include <cstdint>
#include <string>

namespace qmx {

enum class MessageKind : std::uint8_t {
  kNoAnswer,       // the programmer did not answer the part check
  kNoPart,         // no part in the socket
  kSizeUnknown,    // a Microwire part whose size it cannot tell
  kSizeDiffers,    // a Microwire part of another size than chosen
  kReadData,       // a Read's data follows: dump lines, then its checksum
  kDumpLine,       // one line of that dump: `line`
  kChecksum,       // `value`: the 16-bit sum of a Read or a Checksum
  kSameAsBuffer,   // a Compare found the part equal to the buffer
  kBlank,          // a Blank check found the part blank
  kReadFailed,     // a Read failed
  kCompareFailed,  // a Compare failed (differences follow, when there were)
  kNotBlank,       // a Blank check failed
  kChecksumFailed, // a Checksum failed
  kDifferences,    // `count` bytes differ; the first at `address`, `partByte` against `bufferByte`
  kCancelled,      // the operator stopped it
  kWriteFailed,    // an Erase or a Write failed
  kErased,         // an Erase completed
  kWritten,        // a Write completed
};

struct OperationMessage {
  // Most messages are their kind alone.
  OperationMessage(MessageKind k) : kind(k) {}  // NOLINT(google-explicit-constructor)

  MessageKind kind;
  std::int64_t count = 0;
  std::int64_t address = 0;
  std::uint32_t value = 0;
  std::uint8_t partByte = 0;
  std::uint8_t bufferByte = 0;
  std::string line;

  bool operator==(const OperationMessage&) const = default;
};

}  // namespace qmx
