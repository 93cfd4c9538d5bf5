#include "core/production/part_presence.h"

namespace qmx::production {

namespace {

// Two answers a poll apart: long enough that a part pressed in or lifted out
// does not read as gone on one bad contact.
constexpr int kNoPartAnswersForRemoval = 2;

}  // namespace

Probe ProbeFrom(std::optional<bool> answer) {
  return !answer ? Probe::kNoAnswer : *answer ? Probe::kPart : Probe::kNoPart;
}

SocketChange PartPresence::Feed(Probe probe) {
  switch (probe) {
    case Probe::kNoAnswer:
      // Nothing learnt, and the row of "no part" answers is broken: the two
      // that count must be consecutive answers, not two ends of a silence.
      noPartInARow_ = 0;
      return SocketChange::kNone;
    case Probe::kPart:
      noPartInARow_ = 0;
      if (!empty_) return SocketChange::kNone;
      empty_ = false;
      return SocketChange::kInserted;
    case Probe::kNoPart:
      if (empty_) return SocketChange::kNone;
      if (++noPartInARow_ < kNoPartAnswersForRemoval) return SocketChange::kNone;
      noPartInARow_ = 0;
      empty_ = true;
      return SocketChange::kRemoved;
  }
  return SocketChange::kNone;
}

void PartPresence::Forget() {
  empty_ = false;
  noPartInARow_ = 0;
}

PollDecision SocketPoll::Poll(const PollHooks& hooks) {
  switch (presence_.Feed(ProbeFrom(hooks.ask()))) {
    case SocketChange::kInserted: return PollDecision::kInserted;
    case SocketChange::kRemoved: return PollDecision::kRemoved;
    case SocketChange::kNone: break;
  }
  if (hooks.answers && !hooks.answers()) return PollDecision::kProgrammerGone;
  return PollDecision::kWait;
}

}  // namespace qmx::production
