// The event loop every thread of Qavix and its libraries runs on: posted tasks, one-shot and
// periodic timers, file-descriptor watches, a re-entrant pump and quit. Two implementations: epoll
// (libraries, tools, test peers, tests) and Qt (the GUI thread of the program).
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

#include "platform/loop/clock.h"

namespace platform {

class EventLoop {
 public:
  using Task = std::function<void()>;
  using TimerId = std::uint64_t;  // 0 is never a valid id
  using WatchId = std::uint64_t;  // 0 is never a valid id
  enum Events : unsigned { kReadable = 1, kWritable = 2, kHangup = 4, kError = 8 };
  using FdHandler = std::function<void(unsigned events)>;

  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;
  virtual ~EventLoop();

  // Any thread: runs `task` on the loop thread; tasks run in the order they were posted.
  virtual void post(Task task) = 0;
  // Any thread: ends the innermost run() (or the next one, when none is running).
  virtual void quit() = 0;

  // Loop thread only.
  virtual TimerId startTimer(Duration interval, bool periodic, Task task) = 0;
  virtual bool stopTimer(TimerId id) = 0;
  virtual WatchId watchFd(int fd, unsigned events, FdHandler handler) = 0;
  virtual void updateWatch(WatchId id, unsigned events) = 0;
  virtual void unwatchFd(WatchId id) = 0;
  // Runs until quit(). May be called from inside a task (a nested loop).
  virtual void run() = 0;
  // Handles what is ready or due, waiting at most `timeout` when nothing is. Re-entrant.
  // Returns how many tasks, timers and fd events it handled.
  virtual int pump(Duration timeout) = 0;

  const Clock& clock() const { return clock_; }
  TimePoint now() const { return clock_.now(); }
  bool isLoopThread() const { return std::this_thread::get_id() == thread_; }

  // Pumps until `done()` holds or `timeout` of real time has passed; returns done().
  bool pumpUntil(const std::function<bool()>& done, Duration timeout);

  // The loop created on the calling thread, or nullptr.
  static EventLoop* current();

 protected:
  explicit EventLoop(const Clock& clock);

 private:
  const Clock& clock_;
  std::thread::id thread_;
};

}  // namespace platform
