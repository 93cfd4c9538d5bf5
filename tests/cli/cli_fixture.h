// What the qmx71 end-to-end tests share: a simulated programmer on a
// pseudo-terminal, a scratch folder, the tool run as a process and judged on
// its exit code, output and what the part holds.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/production/serial_state.h"
#include "sim/simulator.h"
#include "tests/cli/cli_process.h"
#include "tests/random_bytes.h"
#include "tests/unit/fake_sysfs.h"


// Named, not anonymous: the test files share one fixture type.
namespace qmx::clitest {


namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using qmx::testdata::RandomBytes;

// Long enough for the slowest run under load, short enough that a hang is
// reported here, with what it printed, before ctest's TIMEOUT ends the test.
constexpr std::chrono::seconds kRunLimit{30};

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    std::replace(name.begin(), name.end(), '/', '_');
    dir = fs::temp_directory_path() / ("qmx71-cli-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    runner = Runner(dir, "");
    StartSim("QMX-71C");
  }
  void TearDown() override {
    background.clear();  // a test that returned early leaves none running
    if (sim) sim->Stop();
    fs::remove_all(dir);
  }
  void StartSim(const std::string& model, qmx::sim::Timing timing = qmx::sim::Timing::kInstant) {
    if (sim) sim->Stop();
    qmx::sim::Options options;
    options.timing = timing;
    // Against real timing the tool itself must wait for the programmer: the
    // part is looked at the moment the tool has exited.
    settleAfterRun = timing == qmx::sim::Timing::kInstant;
    sim = std::make_unique<qmx::sim::PtySimulator>(options);
    ASSERT_TRUE(sim->Start());
    sim->SetModel(model);
    link = (dir / "port").string();
    runner.SetPort(link);
    ASSERT_TRUE(sim->SetLinkPath(link));
  }

  // Runs qmx71 with the port named through the environment, bounded in time.
  Result Run(const std::string& args, const std::string& env = "") { return Finish(runner.Start(args, env)); }
  // The same with each stream on a terminal of its own.
  Result RunOnTerminal(const std::string& args) { return Finish(runner.Start(args, "", "terminal", true)); }
  // The same in the background, for runs that wait for the part or run side
  // by side, known by `tag`; Reap collects it, TearDown kills one left over.
  pid_t Spawn(const std::string& args, const std::string& env, const std::string& tag) {
    auto& child = background[tag] = runner.Start(args, env, tag);
    return child->Pid();
  }
  Result Reap(const std::string& tag) {
    const auto it = background.find(tag);
    if (it == background.end()) {
      ADD_FAILURE() << "no run " << tag;
      return {};
    }
    Result r = Finish(std::move(it->second));
    background.erase(it);
    return r;
  }
  // What the background run has printed on standard output so far.
  std::string Output(const std::string& tag) { return background.count(tag) ? background[tag]->Out() : ""; }
  // Until the background run has printed `text` `times` times.
  bool WaitForOutput(const std::string& tag, const std::string& text, int times = 1) {
    return qmx::test::WaitUntil(
        [&] {
          const std::string out = Output(tag);
          int seen = 0;
          for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++seen;
          return seen >= times;
        },
        std::chrono::seconds(20));
  }
  Result Finish(std::unique_ptr<Child> child) {
    Result r = child->Wait(kRunLimit);
    // Tells a late programmer from a host that missed a timely answer.
    const auto late = sim->AnswerLateness();
    r.note = "simulator: " + std::to_string(late.count) + " answers so far, " + std::to_string(late.overMillisecond) +
             " of them over 1 ms late, the worst by " +
             std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(late.worst).count()) + " us\n";
    EXPECT_FALSE(r.timedOut) << "qmx71 did not end within " << kRunLimit.count() << " s: " << r;
    // The program's last frames may still sit in the pseudo-terminal.
    if (settleAfterRun) {
      EXPECT_TRUE(sim->WaitIdle(std::chrono::seconds(20)));
    }
    return r;
  }
  std::string File(const std::string& name, const Bytes& bytes) {
    const fs::path p = dir / name;
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  std::string TextFile(const std::string& name, const std::string& text) {
    const fs::path p = dir / name;
    std::ofstream f(p, std::ios::binary);
    f << text;
    return p.string();
  }
  Bytes Contents() { return sim->PartContents(); }
  // What python3 prints running `code` (no single quotes in it) with `input` on standard input.
  std::string Python(const std::string& code, const std::string& input = "") {
    const std::string in = TextFile("python-in", input);
    const fs::path out = dir / "python-out";
    const std::string command = "python3 -c '" + code + "' <'" + in + "' >'" + out.string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << code << "\n" << Slurp(out);
    return Slurp(out);
  }

  fs::path dir;
  std::string link;
  Runner runner{"", ""};  // its folder and port set once they are known
  std::map<std::string, std::unique_ptr<Child>> background;
  std::unique_ptr<qmx::sim::PtySimulator> sim;
  bool settleAfterRun = true;
};

// Takes the run once: `result` is often the Run(...) call itself, and a
// message that named it again would run the tool again and print that run.
#define EXPECT_RUN(result, expectedCode)                   \
  do {                                                     \
    const ::qmx::clitest::Result& qmxRun_ = (result);      \
    EXPECT_EQ(qmxRun_.code, expectedCode) << qmxRun_;      \
  } while (false)

}  // namespace qmx::clitest
