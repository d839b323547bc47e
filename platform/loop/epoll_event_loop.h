// EventLoop on Linux epoll, with an eventfd to wake the loop when another thread posts.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/loop/event_loop.h"
#include "platform/loop/task_queue.h"
#include "platform/loop/timer_queue.h"

namespace platform {

class EpollEventLoop final : public EventLoop {
 public:
  explicit EpollEventLoop(const Clock& clock = Clock::system());
  ~EpollEventLoop() override;

  void post(Task task) override;
  void quit() override;
  TimerId startTimer(Duration interval, bool periodic, Task task) override;
  bool stopTimer(TimerId id) override;
  WatchId watchFd(int fd, unsigned events, FdHandler handler) override;
  void updateWatch(WatchId id, unsigned events) override;
  void unwatchFd(WatchId id) override;
  void run() override;
  int pump(Duration timeout) override;
  // Until when only a timer can give the loop work: the due time of the next timer
  // (TimePoint::max() with none) while no descriptor is watched and nothing is posted or quit;
  // else now. Lets a driver of a manual clock move it over idle time in one step.
  TimePoint quietUntil();

 private:
  struct Watch {
    int fd;
    std::shared_ptr<FdHandler> handler;
  };
  void wake();

  int epoll_ = -1;
  int wakeFd_ = -1;
  std::mutex mutex_;
  TaskQueue posted_;
  int quitPending_ = 0;  // guarded by mutex_; each quit() ends one run(), innermost first
  TimerQueue timers_;
  std::map<WatchId, Watch> watches_;
  WatchId nextWatch_ = 1;
};

}  // namespace platform
