// The thread-safe front end of PtySimulator: switch, log, state, socket and
// fault injection, each under the simulator's lock.
#include "sim/pty_simulator.h"

#include <sys/ioctl.h>

#include <thread>

#include "sim/frame_codec.h"

namespace qmx::sim {

// Builds the switch report under mu_ but sends it after the lock is released; every sender in this
// file calls SendNow outside the lock.
void PtySimulator::PressSwitch() {
  std::vector<std::uint8_t> frame;
  {
    std::lock_guard lock(mu_);
    frame = programmer_.SwitchReport(true);
  }
  SendNow(std::move(frame));
}

void PtySimulator::ReleaseSwitch() {
  std::vector<std::uint8_t> frame;
  {
    std::lock_guard lock(mu_);
    frame = programmer_.SwitchReport(false);
  }
  SendNow(std::move(frame));
}

// Unlike SendRaw below, which passes bytes through unchanged, this frames the payload with
// EncodeFrame first.
void PtySimulator::SendUnsolicited(std::vector<std::uint8_t> payload) { SendNow(EncodeFrame(payload)); }

void PtySimulator::SendRaw(std::vector<std::uint8_t> bytes) { SendNow(std::move(bytes)); }

// Returned by value, so the caller's copy stays fixed while the serving thread logs more commands.
std::vector<LoggedCommand> PtySimulator::Log() const {
  std::lock_guard lock(mu_);
  return programmer_.Log();
}

void PtySimulator::ClearLog() {
  std::lock_guard lock(mu_);
  programmer_.ClearLog();
}

// The predicate is checked again on every wakeup, so this returns true at once if the log already
// holds count entries (always for count 0), and false only when the timeout passes with fewer.
bool PtySimulator::WaitForLog(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return logChanged_.wait_for(lock, timeout, [&] { return programmer_.Log().size() >= count; });
}

// Polls every millisecond until three things hold together: no unread bytes on the master side, no
// read in progress, and nothing left in the send queue.
bool PtySimulator::WaitIdle(std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int pending = 0;
    bool answering = false;
    {
      std::lock_guard lock(mu_);
      const int fd = port_.MasterFd();
      // A closed port (negative fd) or a failed ioctl counts as nothing pending.
      if (fd >= 0 && ::ioctl(fd, FIONREAD, &pending) != 0) pending = 0;
      answering = !queue_.Empty();
    }
    // Pending bytes first, then the flag: a read that just took them has set it.
    if (pending == 0 && !consuming_ && !answering) return true;
    // Checked after the idle test, so even a zero timeout looks once before giving up.
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void PtySimulator::SetCommandObserver(std::function<void(const LoggedCommand&)> observer) {
  std::lock_guard lock(mu_);
  observer_ = std::move(observer);
}

ProgrammerState PtySimulator::State() const {
  std::lock_guard lock(mu_);
  return programmer_.State();
}

void PtySimulator::SetVccReading(std::uint8_t r) {
  std::lock_guard lock(mu_);
  programmer_.SetVccReading(r);
}

void PtySimulator::SetModel(const std::string& name) {
  std::lock_guard lock(mu_);
  programmer_.SetModel(name);
}

void PtySimulator::SetPartPresent(bool present, std::uint8_t addressBits) {
  std::lock_guard lock(mu_);
  programmer_.SetPartPresent(present, addressBits);
}

void PtySimulator::AttachDevice(std::shared_ptr<BusDevice> device) {
  std::lock_guard lock(mu_);
  programmer_.AttachDevice(std::move(device));
}

bool PtySimulator::InsertPart(const std::string& name) {
  std::lock_guard lock(mu_);
  return programmer_.InsertPart(name);
}

void PtySimulator::RemovePart() {
  std::lock_guard lock(mu_);
  programmer_.RemovePart();
}

std::string PtySimulator::PartName() const {
  std::lock_guard lock(mu_);
  return programmer_.PartName();
}

std::vector<std::uint8_t> PtySimulator::PartContents() const {
  std::lock_guard lock(mu_);
  return programmer_.PartContents();
}

bool PtySimulator::SetPartContents(const std::vector<std::uint8_t>& bytes) {
  std::lock_guard lock(mu_);
  return programmer_.SetPartContents(bytes);
}

void PtySimulator::SetFlakyContact(double rate, std::uint32_t seed) {
  std::lock_guard lock(mu_);
  programmer_.SetFlakyContact(rate, seed);
}

// The count replaces any earlier one for this command rather than adding to it; a zero or negative
// count cancels pending drops.
void PtySimulator::DropNextAnswer(std::uint8_t command, int times) {
  std::lock_guard lock(mu_);
  if (times > 0) {
    drops_[command] = times;
  } else {
    drops_.erase(command);
  }
}

std::string PtySimulator::ServingPriority() const {
  std::lock_guard lock(mu_);
  return servingPriority_;
}

SendQueue::Lateness PtySimulator::AnswerLateness() const {
  std::lock_guard lock(mu_);
  return queue_.Late();
}

// Keyed by command code like the other next-answer faults: a second call for the same command
// overwrites the first.
void PtySimulator::DelayNextAnswer(std::uint8_t command, std::chrono::milliseconds delay) {
  std::lock_guard lock(mu_);
  delays_[command] = delay;
}

void PtySimulator::ResizeNextAnswer(std::uint8_t command, int delta) {
  std::lock_guard lock(mu_);
  resizes_[command] = delta;
}

void PtySimulator::DuplicateNextAnswer(std::uint8_t command) {
  std::lock_guard lock(mu_);
  duplicates_[command] = true;
}

// Unlike the faults above, this is not keyed by command; a second call replaces the block already
// held.
void PtySimulator::GarbageBeforeNextAnswer(std::vector<std::uint8_t> junk) {
  std::lock_guard lock(mu_);
  garbage_ = std::move(junk);
}

void PtySimulator::Hang() {
  std::lock_guard lock(mu_);
  hung_ = true;
}

// The flag is cleared under the lock, and Wake() is called only after the lock is released.
void PtySimulator::Resume() {
  {
    std::lock_guard lock(mu_);
    hung_ = false;
  }
  Wake();
}

bool PtySimulator::Hung() const {
  std::lock_guard lock(mu_);
  return hung_;
}

TimingAccount PtySimulator::Account() const {
  std::lock_guard lock(mu_);
  return programmer_.Account();
}

void PtySimulator::ResetAccount() {
  std::lock_guard lock(mu_);
  programmer_.ResetAccount();
}

// Both values are stored as given, with no range check here.
void PtySimulator::SplitNextAnswer(int pieces, std::chrono::milliseconds gap) {
  std::lock_guard lock(mu_);
  splitPieces_ = pieces;
  splitGap_ = gap;
}

}  // namespace qmx::sim
