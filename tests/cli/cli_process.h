// qmx71 run as a child process of the test: the shell that sets it up execs
// it (the pid is the tool's own), each run writes its own output files, and
// its raw wait status is kept, so a failure can tell an exit code from a
// signal or a run that the test had to end.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "tests/wait_until.h"

namespace qmx::clitest {

namespace fs = std::filesystem;

inline std::string Slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct Result {
  int code = -1;  // the exit code; -1 when it did not exit by itself
  std::string out;
  std::string err;
  pid_t pid = -1;
  int status = 0;  // as waitpid gave it
  bool timedOut = false;
  std::string note;  // what the test knows of the run besides, e.g. of the programmer's answers
};

// "exit 3", "killed by signal 9 (Killed)", "timeout, then killed by ...".
inline std::string StatusText(const Result& r) {
  std::string text = r.timedOut ? "timeout, then " : "";
  if (r.pid <= 0) return text + "not started";
  if (WIFEXITED(r.status)) return text + "exit " + std::to_string(WEXITSTATUS(r.status));
  if (WIFSIGNALED(r.status))
    return text + "killed by signal " + std::to_string(WTERMSIG(r.status)) + " (" + ::strsignal(WTERMSIG(r.status)) +
           ")";
  return text + "unknown status";
}

inline std::ostream& operator<<(std::ostream& os, const Result& r) {
  char raw[16];
  std::snprintf(raw, sizeof raw, "0x%04x", static_cast<unsigned>(r.status));
  return os << "pid " << r.pid << ", status " << raw << " (" << StatusText(r) << ")\nstdout:\n"
            << r.out << "stderr:\n"
            << r.err << r.note;
}

// A pseudo-terminal pair: the child writes to the slave, the test drains the master.
class Terminal {
 public:
  Terminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~Terminal() {
    CloseSlave();
    if (master_ >= 0) ::close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  bool Ok() const { return master_ >= 0 && slave_ >= 0; }
  int Slave() const { return slave_; }
  void CloseSlave() {
    if (slave_ >= 0) ::close(slave_);
    slave_ = -1;
  }
  // What has arrived; once every slave is closed, the rest.
  void Drain() {
    char buf[4096];
    for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;) text_.append(buf, static_cast<std::size_t>(n));
  }
  const std::string& Text() const { return text_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string text_;
};

// One run of a command line. Whoever owns it owns the process: a run still
// going when the owner goes (a test that returned early) is killed and reaped.
class Child {
 public:
  // `line` is shell words for `exec`; both streams go to files, or each to
  // its own terminal when `onTerminal`.
  Child(const std::string& line, fs::path out, fs::path err, bool onTerminal)
      : out_(std::move(out)), err_(std::move(err)) {
    if (onTerminal) {
      terminals_ = std::make_unique<std::pair<Terminal, Terminal>>();
      if (!terminals_->first.Ok() || !terminals_->second.Ok()) return;
    }
    const std::string command = "exec " + line;
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int o = onTerminal ? terminals_->first.Slave() : Create(out_);
    const int e = onTerminal ? terminals_->second.Slave() : Create(err_);
    if (in >= 0 && o >= 0 && e >= 0) {
      result_.pid = ::fork();
      if (result_.pid == 0) {
        // Only async-signal-safe calls from here: the test has other threads.
        if (::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(126);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
      }
    }
    for (int fd : {in, onTerminal ? -1 : o, onTerminal ? -1 : e})
      if (fd >= 0) ::close(fd);
    if (terminals_) {
      terminals_->first.CloseSlave();
      terminals_->second.CloseSlave();
    }
  }
  ~Child() {
    if (!Ended()) {
      ::kill(result_.pid, SIGKILL);
      ::waitpid(result_.pid, &result_.status, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return result_.pid; }
  void Signal(int signal) const {
    if (result_.pid > 0 && !reaped_) ::kill(result_.pid, signal);
  }
  // Standard output so far.
  std::string Out() {
    if (!terminals_) return Slurp(out_);
    terminals_->first.Drain();
    return terminals_->first.Text();
  }
  // Reaps it, or kills it after `limit` and says so.
  Result Wait(std::chrono::milliseconds limit) {
    if (!qmx::test::WaitUntil([this] { return Ended(); }, limit)) {
      result_.timedOut = true;
      ::kill(result_.pid, SIGKILL);
      ::waitpid(result_.pid, &result_.status, 0);
      reaped_ = true;
    }
    if (result_.pid > 0 && WIFEXITED(result_.status)) result_.code = WEXITSTATUS(result_.status);
    result_.out = Out();
    result_.err = terminals_ ? (terminals_->second.Drain(), terminals_->second.Text()) : Slurp(err_);
    return result_;
  }

 private:
  static int Create(const fs::path& p) { return ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644); }
  // Drains the terminals meanwhile, so a chatty run never blocks on a full one.
  bool Ended() {
    if (terminals_) {
      terminals_->first.Drain();
      terminals_->second.Drain();
    }
    if (result_.pid <= 0 || reaped_) return true;
    reaped_ = ::waitpid(result_.pid, &result_.status, WNOHANG) == result_.pid;
    return reaped_;
  }

  fs::path out_, err_;
  std::unique_ptr<std::pair<Terminal, Terminal>> terminals_;
  Result result_;
  bool reaped_ = false;
};

// Runs the tool from one folder: every run its own numbered output files,
// the port and a sysfs root without programmers in its environment.
class Runner {
 public:
  Runner(fs::path dir, std::string port) : dir_(std::move(dir)), port_(std::move(port)) {}
  void SetPort(std::string port) { port_ = std::move(port); }
  // `env` is more NAME=value words and may end in a command that execs the tool.
  std::unique_ptr<Child> Start(const std::string& args, const std::string& env = "", const std::string& tag = "run",
                               bool onTerminal = false) {
    const std::string line = "env QMX71_SYSFS_ROOT='" + (dir_ / "nosys").string() + "' QMX71_PORT='" + port_ + "' " +
                             env + " '" + QMX71_EXE + "' " + args;
    const std::string stem = std::to_string(++runs_) + "-" + tag;
    return std::make_unique<Child>(line, dir_ / (stem + ".out"), dir_ / (stem + ".err"), onTerminal);
  }
  Result Run(const std::string& args, const std::string& env, std::chrono::milliseconds limit) {
    return Start(args, env)->Wait(limit);
  }

 private:
  fs::path dir_;
  std::string port_;
  int runs_ = 0;
};

}  // namespace qmx::clitest
