// Tasks posted to an event loop from any thread, run on the loop thread in posting order; shared by
// the event loop implementations.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace platform {

class TaskQueue {
 public:
  using Task = std::function<void()>;

  // Any thread.
  void push(Task task);
  bool empty() const;
  // Loop thread: runs the tasks present now, one at a time, so a nested pump inside a task
  // continues in posting order; tasks posted meanwhile wait for the next call and cannot starve
  // fds and timers. Returns how many ran.
  int runAvailable();

 private:
  mutable std::mutex mutex_;
  std::deque<Task> tasks_;
};

}  // namespace platform
