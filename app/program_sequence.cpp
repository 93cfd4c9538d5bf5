#include "app/program_sequence.h"

#include "app/production_run.h"
#include "app/window_text.h"

namespace qmx::app {

int RunProgramSequence(Connection& link, MemoryImage& image, const BitReversal& reverse, const ProgramPass& pass,
                       ProductionRun* run, WindowOperator& op) {
  op.LogLine(pass.countLine);
  // A file that could not be read whole is never written in part.
  if (pass.fileFailed) {
    if (run) run->failedStep = "file";
    op.LogLine(WindowText::tr("HEXファイルの読み込みに失敗しました。"));
    return 0;
  }
  // A cancel that comes between two steps stops the sequence too.
  auto stopped = [&op] {
    if (op.Cancelled()) op.LogLine(WindowText::tr("中止しました。"));
    return op.Cancelled();
  };
  // The run log names the step a failed run stopped at.
  auto note = [run](const char* step) {
    if (run) run->failedStep = step;
  };
  auto write = [&](WriteSideOperation step) {
    note(step == kErase ? "erase" : "write");
    return !stopped() && ProgramWriteSide(link, image, reverse, pass.settings, op, step);
  };
  auto read = [&](ReadSideOperation step) {
    note(step == kBlankCheck ? "blank" : "verify");
    return !stopped() && ProgramReadSide(link, image, reverse, pass.settings, op, step);
  };
  if (pass.erase && !(write(kErase) && read(kBlankCheck))) return 0;
  if (!write(kWrite) || !read(kCompare)) return 0;
  op.LogLine(WindowText::tr("-- プログラム正常終了 --"));
  return 1;
}

}  // namespace qmx::app
