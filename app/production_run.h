// One Program run of the window with the production panel's choices: the
// run itself (serial number and record, core/production/production_sequence.h)
// and the run log it is logged to.
#pragma once

#include <memory>
#include <string>

#include "core/production/production_sequence.h"
#include "core/production/run_log.h"

namespace qmx::app {

struct ProductionRun {
  std::unique_ptr<production::RunLog> log;  // nothing: no run log
  std::unique_ptr<production::ProductionSequence> sequence;
  // Set by the sequence on the operation thread, read once it has ended.
  std::string failedStep;
};

}  // namespace qmx::app
