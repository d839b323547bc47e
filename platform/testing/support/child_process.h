// A program started by a test with pipes to its standard input and output; it is killed and
// reaped when the object ends, so no process outlives the test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

class ChildProcess {
 public:
  // Starts `argv[0]` (a path) with the arguments; check running().
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool write(const std::string& text);
  void closeInput();
  // Reads standard output until `text` has appeared in it (true) or `timeout` passed or the
  // output ended (false); a zero timeout takes only what has arrived. Everything read so far
  // stays in output().
  bool waitForOutput(const std::string& text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
  const std::string& output() const { return out_; }
  // Waits for the end (killing it after `timeout`); the exit status, or -1 when killed.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  pid_t pid_ = -1;
  int in_ = -1, outFd_ = -1;
  std::string out_;
};

}  // namespace testing_support
