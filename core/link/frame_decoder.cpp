#include "core/link/frame_decoder.h"

#include "core/protocol/commands.h"

namespace qmx {

void FrameDecoder::Feed(const std::uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    const std::uint8_t b = bytes[i];
    if (!inFrame_) {
      if (b == kFrameStart) {
        inFrame_ = true;
        overflow_ = false;
        count_ = 0;
      }
      continue;
    }
    if (escapePending_) {
      // Escaped bytes count like any other: a full 256-byte answer whose last
      // byte needs an escape must not lose that byte.
      escapePending_ = false;
      Keep(b);
    } else if (b == kFrameEnd) {
      // A frame with no payload carries no response code: drop it. So is one
      // past the limit: cut to its first 256 data bytes it would pass for a
      // whole answer of that length.
      if (overflow_) {
        ++overflows_;
      } else if (count_ > 0) {
        sink_.OnFrame(frame_, count_);
      }
      inFrame_ = false;
      overflow_ = false;
      count_ = 0;
    } else if (b == kFrameEscape) {
      escapePending_ = true;
    } else {
      // An unescaped 0x0F inside a frame is payload, not a restart.
      Keep(b);
    }
  }
}

void FrameDecoder::Keep(std::uint8_t b) {
  if (count_ < kMaxCounted) {
    frame_[count_++] = b;
  } else {
    overflow_ = true;
  }
}

}  // namespace qmx
