// The Program sequence as the operation thread runs it: erase and blank
// check when chosen, write, compare; and the window's counts of sequences.
#pragma once

#include <QString>

#include "app/operation_runner.h"
#include "core/link/connection.h"
#include "core/memory/memory_ops.h"
#include "image/memory_image.h"

namespace qmx::app {

struct ProductionRun;

// One sequence's choices, fixed when it starts.
struct ProgramPass {
  ProgramSettings settings;
  bool erase = false;       // erase and blank-check before writing
  bool fileFailed = false;  // the named file could not be read whole
  QString countLine;        // the log's heading for this sequence
};

// 1 when the part verified. `run`, when given, learns the step a failed
// sequence stopped at.
int RunProgramSequence(Connection& link, MemoryImage& image, const BitReversal& reverse, const ProgramPass& pass,
                       ProductionRun* run, WindowOperator& op);

// Sequences run, succeeded and failed since the counts were last cleared.
struct ProgramCounts {
  int executed = 0, succeeded = 0, failed = 0;
  // n < 0 clears them, 0 counts a success, > 0 an error.
  void Count(int n) {
    if (n < 0) {
      executed = succeeded = failed = 0;
    } else {
      ++executed;
      ++(n == 0 ? succeeded : failed);
    }
  }
};

}  // namespace qmx::app
