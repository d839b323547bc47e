// EventLoop on the Qt event loop of the GUI thread: posted tasks arrive as Qt events, timers come
// from the shared TimerQueue (one Qt timer armed for the next due time), fd watches are socket
// notifiers. With a manual clock the timers fire only when pump() sees them due, so tests move
// time without sleeping. A QCoreApplication (or QApplication) must exist before the loop.
#pragma once

#include <QObject>
#include <QTimer>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/loop/event_loop.h"
#include "platform/loop/task_queue.h"
#include "platform/loop/timer_queue.h"

class QEventLoop;
class QSocketNotifier;

namespace platform {

class QtEventLoop final : public EventLoop {
 public:
  explicit QtEventLoop(const Clock& clock = Clock::system());
  ~QtEventLoop() override;

  void post(Task task) override;
  void quit() override;
  TimerId startTimer(Duration interval, bool periodic, Task task) override;
  bool stopTimer(TimerId id) override;
  WatchId watchFd(int fd, unsigned events, FdHandler handler) override;
  void updateWatch(WatchId id, unsigned events) override;
  void unwatchFd(WatchId id) override;
  void run() override;
  int pump(Duration timeout) override;

 private:
  class Receiver;
  struct Watch {
    int fd;
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;
    std::shared_ptr<FdHandler> handler;
  };
  int fireTimers();
  void armTimer();
  void onFd(WatchId id);
  void endInnermostIfQuit();
  void wake();
  void onWake();

  std::unique_ptr<Receiver> receiver_;
  std::mutex mutex_;
  TaskQueue posted_;
  bool wakePending_ = false;  // guarded by mutex_; one wake event in flight at a time
  int quitPending_ = 0;       // guarded by mutex_
  std::vector<QEventLoop*> running_;
  TimerQueue timers_;
  QTimer qtTimer_;
  std::map<WatchId, Watch> watches_;
  WatchId nextWatch_ = 1;
  int handled_ = 0;  // tasks, timers and fd events handled from Qt's own dispatch
};

}  // namespace platform
