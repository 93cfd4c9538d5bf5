// Byte-at-a-time decoder of the programmer's answer frames.
#pragma once

#include <cstdint>

namespace qmx {

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // payload[0] is the response code; count >= 1.
  virtual void OnFrame(const std::uint8_t* payload, int count) = 0;
  // The port hung up or closed: nothing more will arrive on it.
  virtual void OnPortGone() {}
};

class FrameDecoder {
 public:
  // The longest payload an answer has: the code and 256 data bytes. A longer
  // frame is dropped whole.
  static constexpr int kMaxCounted = 257;

  explicit FrameDecoder(FrameSink& sink) : sink_(sink) {}

  void Feed(const std::uint8_t* bytes, int count);

  bool InFrame() const { return inFrame_; }
  // Nothing more will come (the port is gone): tells the sink.
  void PortGone() { sink_.OnPortGone(); }
  // Frames dropped for running past the limit since the decoder was made.
  int Overflows() const { return overflows_; }
  // Forgets a frame that was cut off, so a new connection starts clean.
  void Reset() {
    inFrame_ = false;
    escapePending_ = false;
    overflow_ = false;
    count_ = 0;
  }

 private:
  void Keep(std::uint8_t b);

  FrameSink& sink_;
  bool inFrame_ = false;
  bool overflow_ = false;  // the frame ran past the limit: dropped at its end
  int overflows_ = 0;
  bool escapePending_ = false;
  int count_ = 0;
  std::uint8_t frame_[kMaxCounted] = {};
};

}  // namespace qmx
