// Checksum with CRC-32 and SHA-256: the part read into a buffer of its own
// (the window's image stays as it is), the sum logged as Checksum logs it,
// and the two digests after it for comparing with other tools.
#include <QAction>
#include <memory>
#include <string>
#include <vector>

#include "app/main_unit.h"
#include "app/operation_runner.h"
#include "app/programmer_session.h"
#include "core/memory/memory_ops.h"
#include "image/digests.h"

namespace qmx::app {

namespace {

// Passes the read on to the window but keeps its log lines: a read's hex dump
// is not wanted here, and its lines reach the log only when it fails.
class HeldLines : public Operator {
 public:
  explicit HeldLines(Operator& window) : window_(window) {}
  void Report(const OperationMessage& message) override { held_.push_back(message); }
  bool ContinueDespiteSize() override { return window_.ContinueDespiteSize(); }
  void StartErrorIndication() override { window_.StartErrorIndication(); }
  void Progress(int done, int total) override { window_.Progress(done, total); }
  bool Cancelled() override { return window_.Cancelled(); }
  void Release() {
    for (const OperationMessage& message : held_) window_.Report(message);
  }

 private:
  Operator& window_;
  std::vector<OperationMessage> held_;
};

}  // namespace

void TMainUnit::mnDigestsClick() {
  if (runner_->Running() || !session_->Connected()) return;
  const ProgramSettings settings = CurrentSettings();
  const std::int32_t size = image_.Size();
  runner_->Start(tr("チェックサム"), [this, settings, size](WindowOperator& op) {
    auto part = std::make_unique<MemoryImage>();
    part->SetSize(size);
    HeldLines held(op);
    if (ProgramReadSide(session_->Link(), *part, reverse_, settings, held, kRead) != 1) {
      held.Release();
      return 0;
    }
    const auto* data = part->Data();
    const auto length = static_cast<std::size_t>(size);
    OperationMessage sum{MessageKind::kChecksum};
    sum.value = part->ImageSum();
    op.Report(sum);
    char line[48];
    std::snprintf(line, sizeof line, "CRC-32=%08X", static_cast<unsigned>(Crc32(data, length)));
    op.LogLine(QString::fromLatin1(line));
    op.LogLine(QStringLiteral("SHA-256=") + QString::fromStdString(DigestHex(Sha256(data, length))));
    return 1;
  });
}

}  // namespace qmx::app
