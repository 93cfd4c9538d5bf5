// When a part counts as put into the socket and when as taken out, for the
// tool's bench loop and the desktop program's start on insertion alike.
// A lost answer to the presence query tells nothing about the socket: it is
// never a removal nor an insertion. A definite "no part" must come twice in a
// row (a part that rocks in the socket can answer "no part" once), and a part
// starts a run only once the socket has so been seen empty; a run's part thus
// runs once, however its answers come and go.
#pragma once

#include <functional>
#include <optional>

namespace qmx::production {

// One answer to the presence query.
enum class Probe { kPart, kNoPart, kNoAnswer };

// The query's answer as the link gives it: true a part answers, false the
// programmer says there is none, nothing when the answer was lost or failed.
Probe ProbeFrom(std::optional<bool> answer);

enum class SocketChange { kNone, kInserted, kRemoved };

class PartPresence {
 public:
  // `emptyFirst`: the socket counts as already seen empty, so that a part
  // sitting there at the start counts as inserted (the bench loop's first
  // part). Otherwise it must be taken out first.
  explicit PartPresence(bool emptyFirst = false) : empty_(emptyFirst) {}

  // Takes the next answer; kInserted starts a run, kRemoved ends the wait for
  // the part's removal. After kInserted the part must be taken out again.
  SocketChange Feed(Probe probe);

  // Whatever sits in the socket must go out before a part counts, as after
  // a run (for a watcher that stopped looking for a while).
  void Forget();

 private:
  bool empty_;
  int noPartInARow_ = 0;
};

// What one poll of the socket decided.
enum class PollDecision { kWait, kInserted, kRemoved, kProgrammerGone };

// How a front end asks: `ask` sends the presence query; `answers`, when
// given, tells after a query that changed nothing whether the programmer
// still answers at all (a front end that watches its link otherwise leaves
// it out).
struct PollHooks {
  std::function<std::optional<bool>()> ask;
  std::function<bool()> answers;
};

// The socket poll of both front ends: one query a call, its answer read by
// PartPresence's rule. A programmer that answers nothing any more ends the
// wait; the socket's state stays as it was, so the part that was in is not
// taken for a new one when answers come back.
class SocketPoll {
 public:
  explicit SocketPoll(bool emptyFirst = false) : presence_(emptyFirst) {}
  PollDecision Poll(const PollHooks& hooks);
  void Forget() { presence_.Forget(); }

 private:
  PartPresence presence_;
};

}  // namespace qmx::production
