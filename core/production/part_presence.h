// When a part counts as put into the socket and when as taken out, for the
// tool's bench loop and the desktop program's start on insertion alike.
// A lost answer to the presence query tells nothing about the socket: it is
// never a removal nor an insertion. A definite "no part" must come twice in a
// row (a part that rocks in the socket can answer "no part" once), and a part
// starts a run only once the socket has so been seen empty; a run's part thus
// runs once, however its answers come and go.
#pragma once

namespace qmx::production {

// One answer to the presence query.
enum class Probe { kPart, kNoPart, kNoAnswer };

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

}  // namespace qmx::production
