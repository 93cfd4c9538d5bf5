// Every fault of the table against every non-graphical front end, on both
// paces: each step ends within the bound in a reported failure or a true
// success (never a success that is not), a read retried at once is never
// wrong, and a new connection afterwards reads the part correctly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/link/connection.h"
#include "library/qmx71a.h"
#include "tests/cli/cli_process.h"
#include "tests/e2e/memory_fixture.h"
#include "tests/fault/fault_table.h"
#include "tests/stopwatch.h"

namespace qmx::fault {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using testdata::RandomBytes;
constexpr auto kBound = 5s;
constexpr int kPartSize = 256;  // a 24C02: 16 read blocks, 32 pages of 8
constexpr int kI2c = 1;
constexpr int kLibrary24C02 = 2;

// One way of driving the programmer; each step says whether it reported success.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  virtual bool Connect() = 0;
  virtual bool Read(Bytes& out) = 0;
  virtual bool Write(const Bytes& data) = 0;
};

// The desktop program's passes without the window: the core with an operator.
class ProgramFrontEnd : public FrontEnd {
 public:
  explicit ProgramFrontEnd(std::string port) : port_(std::move(port)) {
    settings_.family = kFamilyI2c;
    settings_.row = 2;
    settings_.model = kModel71C;
    settings_.pageSize = "8";
    settings_.maxWriteTime = "10";
    image_.SetSize(kPartSize);
  }
  bool Connect() override {
    link_.Disconnect();
    return link_.OpenPort(port_) && link_.QueryName().has_value();
  }
  bool Read(Bytes& out) override {
    image_.Clear();
    const bool ok = ProgramReadSide(link_, image_, reverse_, settings_, op_, kRead) == 1;
    out.assign(image_.Data(), image_.Data() + kPartSize);
    return ok;
  }
  bool Write(const Bytes& data) override {
    std::copy(data.begin(), data.end(), image_.Data());
    return ProgramWriteSide(link_, image_, reverse_, settings_, op_, kWrite) == 1;
  }

 private:
  std::string port_;
  Connection link_;
  BitReversal reverse_;
  MemoryImage image_;
  ProgramSettings settings_;
  test::RecordingOperator op_;
};

// The shared library through its exports; a write counts once a compare
// after it agrees, which is how a host learns that it was carried out.
class LibraryFrontEnd : public FrontEnd {
 public:
  ~LibraryFrontEnd() override { QmxClose(); }
  bool Connect() override {
    QmxClose();
    return QmxOpen(kI2c, 0, 10, 0) == 1;
  }
  bool Read(Bytes& out) override {
    out.assign(kPartSize, 0);
    return QmxRead(kLibrary24C02, 0, out.data(), kPartSize, 16) == 1;
  }
  bool Write(const Bytes& data) override {
    return QmxWrite(kLibrary24C02, 0, data.data(), kPartSize, 8) == 1 &&
           QmxCompare(kLibrary24C02, 0, data.data(), kPartSize, 16) == 1;
  }
};

// The command-line tool as a program: its exit code is its report, its
// message the cause, both kept from the last run.
class CliFrontEnd : public FrontEnd {
 public:
  explicit CliFrontEnd(fs::path dir, std::string port) : dir_(std::move(dir)), runner_(dir_, std::move(port)) {}
  bool Connect() override { return Run("info"); }
  bool Read(Bytes& out) override {
    const fs::path file = dir_ / "read.bin";
    fs::remove(file);
    const bool ok = Run("read 24C02 -o '" + file.string() + "'");
    const std::string got = clitest::Slurp(file);
    out.assign(got.begin(), got.end());
    return ok;
  }
  bool Write(const Bytes& data) override {
    const fs::path file = dir_ / "data.bin";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), kPartSize);
    return Run("write 24C02 '" + file.string() + "' --page-size 8 --write-time 10");
  }
  const clitest::Result& Last() const { return last_; }

 private:
  // Far above any step's bound, far below ctest's TIMEOUT.
  bool Run(const std::string& args) {
    last_ = runner_.Run("--quiet " + args, "", 20s);
    return last_.code == 0;
  }
  fs::path dir_;
  clitest::Runner runner_;
  clitest::Result last_;
};

// What qmx71 says of a step the fault made fail: its exit code and the words
// that name the cause.
struct CliReport {
  const char* fault;
  int code;
  const char* says;
};
constexpr const char* kReadFailed = "reading failed at 0x";
constexpr const char* kWriteFailed = "writing failed";
// A port gone before the tool starts is no programmer (3); one lost or hung
// after it connected fails the step (4). Faults that never fail have none.
const CliReport kCliReports[] = {
    {"DroppedAnswer", 4, kReadFailed},
    {"LateAnswer", 4, kReadFailed},
    {"ShortDataAnswer", 4, kReadFailed},
    {"LongDataAnswer", 4, kReadFailed},
    {"UnplugDuringRead", 4, kReadFailed},
    {"UnplugDuringWrite", 4, kWriteFailed},
    {"UnplugDuringConnect", 3, "no programmer found"},
    {"StopsTakingBytesMidWrite", 4, kWriteFailed},
    {"LongDataAnswerByFour", 4, kReadFailed},
    {"DuplicatedDataAnswer", 4, kReadFailed},
    {"StaleDataAnswer", 4, kReadFailed},
    {"HangUpWhileIdle", 3, "no programmer found"},
    {"HangUpAwaitingTheStreamsConfirmation", 4, kWriteFailed},
    {"UnplugMidStream", 4, kWriteFailed},
    {"HungWhileIdle", 3, "does not answer"},
    {"HungDuringRead", 4, kReadFailed},
    {"HungAwaitingTheStreamsConfirmation", 4, kWriteFailed},
};

const CliReport* CliReportFor(const std::string& fault) {
  for (const CliReport& r : kCliReports)
    if (fault == r.fault) return &r;
  return nullptr;
}

enum class Kind { kProgram, kLibrary, kCli };

struct Cell {
  Kind kind;
  bool real;
  std::size_t fault;
};

std::string CellName(const ::testing::TestParamInfo<Cell>& info) {
  static const char* const kKinds[] = {"Program", "Library", "Cli"};
  return std::string(kKinds[static_cast<int>(info.param.kind)]) + "_" + Faults()[info.param.fault].name + "_" +
         (info.param.real ? "Paced" : "Instant");
}

class FaultMatrix : public ::testing::TestWithParam<Cell> {
 protected:
  void SetUp() override {
    sim::Options options;
    options.timing = GetParam().real ? sim::Timing::kReal : sim::Timing::kInstant;
    sim_ = std::make_unique<sim::PtySimulator>(options);
    ASSERT_TRUE(sim_->Start());
    dir_ = fs::temp_directory_path() / ("qmx-fault-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    port_ = (dir_ / "port").string();
    ASSERT_TRUE(sim_->SetLinkPath(port_));
    ::setenv("QMX71_PORT", port_.c_str(), 1);
    ::setenv("QMX71_SYSFS_ROOT", (dir_ / "nosys").c_str(), 1);
    ASSERT_TRUE(sim_->InsertPart("24C02"));
    ASSERT_TRUE(sim_->SetPartContents(RandomBytes(kPartSize, 3)));
    switch (GetParam().kind) {
      case Kind::kProgram: front_ = std::make_unique<ProgramFrontEnd>(port_); break;
      case Kind::kLibrary: front_ = std::make_unique<LibraryFrontEnd>(); break;
      case Kind::kCli: front_ = std::unique_ptr<FrontEnd>(cli_ = new CliFrontEnd(dir_, port_)); break;
    }
  }
  void TearDown() override {
    front_.reset();
    sim_->Stop();
    fs::remove_all(dir_);
  }

  std::unique_ptr<sim::PtySimulator> sim_;
  // The last qmx71 run with its pid, status and output; nothing for the other front ends.
  std::string LastRun() const {
    if (!cli_) return "";
    std::ostringstream text;
    text << "\nqmx71: " << cli_->Last();
    return text.str();
  }
  // A failed step names its cause with the exit code the tool gives it.
  void ExpectCliReport(const Fault& fault, bool reported) const {
    if (!cli_ || reported) return;
    const clitest::Result& r = cli_->Last();
    const CliReport* want = CliReportFor(fault.name);
    ASSERT_NE(want, nullptr) << "no report listed for " << fault.name << LastRun();
    EXPECT_EQ(r.code, want->code) << LastRun();
    EXPECT_NE(r.err.find(want->says), std::string::npos) << "not naming \"" << want->says << "\"" << LastRun();
  }

  std::unique_ptr<FrontEnd> front_;
  CliFrontEnd* cli_ = nullptr;  // front_, when that is the tool
  fs::path dir_;
  std::string port_;
};

TEST_P(FaultMatrix, EndsInAReportOrATruthWithinTheBoundAndTheNextConnectWorks) {
  const Fault& fault = Faults()[GetParam().fault];
  const Expect expect = GetParam().real ? fault.real : fault.instant;
  if (fault.step != Step::kConnect) {
    ASSERT_TRUE(front_->Connect()) << LastRun();
  }
  const Bytes before = sim_->PartContents();
  const Bytes data = RandomBytes(kPartSize, 4);
  Bytes read;

  bool reported = false;
  const auto t0 = std::chrono::steady_clock::now();
  const test::Stopwatch step;
  std::chrono::steady_clock::duration afterFault{};
  {
    fault.arm(*sim_);
    Trigger trigger(*sim_, fault);
    switch (fault.step) {
      case Step::kConnect: reported = front_->Connect(); break;
      case Step::kRead: reported = front_->Read(read); break;
      case Step::kWrite: reported = front_->Write(data); break;
    }
    EXPECT_TRUE(!fault.during || trigger.Fired() || reported) << "the fault never came" << LastRun();
    afterFault = std::chrono::steady_clock::now() - (trigger.Fired() ? trigger.FiredAt() : t0);
  }
  // The front ends' waits give back what the machine stood still (a loaded
  // or virtual machine's stolen processor); the bounds hold them to the rest.
  const auto stalled = step.Stalled();
  const auto took = step.Elapsed();
  afterFault = std::max<std::chrono::steady_clock::duration>(afterFault - stalled, {});
  const std::string stepRun = LastRun() + " (the machine stood still " +
                              std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(stalled).count()) +
                              " ms)";
  ExpectCliReport(fault, reported);
  EXPECT_LT(took, kBound) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms" << stepRun;
  // The command-line tool pays its start as well, a process per step.
  const auto bound = fault.bound + (GetParam().kind == Kind::kCli ? 500ms : 0ms);
  const auto afterFaultMs = std::chrono::duration_cast<std::chrono::milliseconds>(afterFault).count();
  EXPECT_LT(afterFault, bound) << afterFaultMs << " ms after the fault" << stepRun;
  RecordProperty("ms_after_fault", static_cast<int>(afterFaultMs));  // in --gtest_output=xml, for the figures
  if (expect == Expect::kFailure) {
    EXPECT_FALSE(reported) << "a failure reported as success" << stepRun;
  }
  if (expect == Expect::kSuccess) {
    EXPECT_TRUE(reported) << "a harmless fault failed the step" << stepRun;
  }

  fault.recover(*sim_);
  // A success must be true: what was read is the part, what was written is in it.
  if (reported && fault.step == Step::kRead) {
    EXPECT_EQ(read, before) << stepRun;
  }
  if (reported && fault.step == Step::kWrite) {
    EXPECT_EQ(sim_->PartContents(), data) << stepRun;
  }

  // A host that retries at once, while answers owed to the failed step may
  // still be on their way, may fail again but must never read wrong data.
  Bytes again;
  if (front_->Read(again)) {
    EXPECT_EQ(again, sim_->PartContents()) << "a retry took an answer owed to the failed step" << LastRun();
  }
  ASSERT_TRUE(sim_->WaitIdle(5s));
  ASSERT_TRUE(front_->Connect()) << "no new connection after the fault" << LastRun();
  ASSERT_TRUE(front_->Read(again)) << LastRun();
  EXPECT_EQ(again, sim_->PartContents()) << LastRun();
}

std::vector<Cell> AllCells() {
  std::vector<Cell> cells;
  for (Kind kind : {Kind::kProgram, Kind::kLibrary, Kind::kCli})
    for (bool real : {false, true})
      for (std::size_t f = 0; f < Faults().size(); ++f) cells.push_back({kind, real, f});
  return cells;
}

INSTANTIATE_TEST_SUITE_P(EveryFrontEnd, FaultMatrix, ::testing::ValuesIn(AllCells()), CellName);

}  // namespace
}  // namespace qmx::fault
