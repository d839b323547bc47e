// Test helpers for programs talking through endpoints: a private run folder per test, and a child
// process (fork) that runs a function and reports through two pipes, so each side of a dialogue
// lives in its own process.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/loop/event_loop.h"

namespace platform::interapp::testing {

// Points the run folder at a fresh temporary folder for the test (children inherit it).
class RunDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qavix-interapp-test-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    [[maybe_unused]] int r = std::system(cmd.c_str());
  }
  std::string dir_;
};

// A child process; numbers travel both ways as lines of decimal text through pipes.
class Child {
 public:
  // Runs `body(child)` in a new process; its return value is the exit code.
  explicit Child(const std::function<int(Child&)>& body) {
    int down[2], up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(down[1]);
      ::close(up[0]);
      in_ = down[0];
      out_ = up[1];
      ::_exit(body(*this));
    }
    ::close(down[0]);
    ::close(up[1]);
    in_ = up[0];
    out_ = down[1];
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(in_);
    ::close(out_);
  }
  void writeLine(const std::string& text) {
    const std::string line = text + "\n";
    [[maybe_unused]] auto n = ::write(out_, line.data(), line.size());
  }
  void write(std::int64_t value) { writeLine(std::to_string(value)); }
  // The next line from the other side; false when the pipe ended.
  bool readLine(std::string& line) {
    line.clear();
    char c;
    ssize_t n;
    while ((n = ::read(in_, &c, 1)) == 1 && c != '\n') line += c;
    return n == 1 || !line.empty();
  }
  // The next number from the other side; -1 when the pipe ended.
  std::int64_t read() {
    std::string line;
    return readLine(line) ? std::strtoll(line.c_str(), nullptr, 10) : -1;
  }
  // Whether a line can be read without waiting.
  bool readable() const {
    pollfd p{in_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }
  // Parent: pumps `loop` until the child has ended (at most 20 s); its exit code, or -1.
  int wait(EventLoop& loop) {
    int status = 0;
    loop.pumpUntil(
        [&] {
          if (!reaped_ && ::waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
          return reaped_;
        },
        Duration(20'000));
    if (!reaped_) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool reaped_ = false;
};

}  // namespace platform::interapp::testing
