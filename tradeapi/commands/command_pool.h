// TCommandPool: numbers the commands (-100, -101, ... so that a client tells them from the
// positive result codes of failed checks), throttles bursts and keeps the commands until they
// finished. Client's thread only.
//
// Throttling: a command added while more than 5 unfinished commands are in the pool is sent
// 10 ms later for each of them beyond 5 (6 -> 10 ms, 8 -> 30 ms), by a timer of the loop. Bound: at most
// kMaxUnfinished commands are unfinished at once; a command added beyond that waits (the loop
// going on) until one finishes, which every command does by its reply or its time-out. Finished
// commands are freed at the next add, so the pool never holds more than kMaxUnfinished + 1.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tradeapi/commands/command.h"

namespace kestrix {

class TCommandPool {
 public:
  static constexpr std::size_t kMaxUnfinished = 64;
  static constexpr std::int32_t kFirstNumber = -100;

  TCommandPool(platform::EventLoop& loop, std::shared_ptr<TLoopGate> gate)
      : loop_(loop), gate_(std::move(gate)) {}
  ~TCommandPool() { CancelAll(); }

  // Frees finished commands, numbers, throttles, adds and sends `command`; its number.
  std::int32_t AddAndSend(const std::shared_ptr<TSCommand>& command);
  // The command's number, or UNKNOWN_ERROR (1) when adding or sending failed.
  std::int32_t RunAsync(const std::shared_ptr<TSCommand>& command);
  // Sends and waits until the command finished; its result.
  ERRORS RunSync(const std::shared_ptr<TSCommand>& command);
  // Pumps the loop until `command` is done (or the pool is being torn down).
  void Wait(const std::shared_ptr<TSCommand>& command);
  // Ends and frees every command; the numbers start again at -100.
  void CancelAll();

  std::size_t Size() const { return commands_.size(); }
  std::size_t Unfinished() const;

 private:
  void FreeFinished();

  platform::EventLoop& loop_;
  std::shared_ptr<TLoopGate> gate_;
  std::vector<std::shared_ptr<TSCommand>> commands_;
  std::int32_t next_ = kFirstNumber;
  bool cancelling_ = false;
};

}  // namespace kestrix
