// TTimerPool: the program's timers addressed by integer id (the main window owns the one pool).
// Each id exists once; intervals are multiples of the pool's minimum; a timer may be enabled,
// disabled, given a new interval or restarted. Timers run on the EventLoop of the GUI thread, so
// a manual clock drives them in tests.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/loop/event_loop.h"

namespace qavix {

class TTimerPool {
 public:
  using Handler = std::function<void()>;
  static constexpr platform::Duration kMinimumInterval{100};

  explicit TTimerPool(platform::EventLoop& loop) : loop_(loop) {}
  ~TTimerPool();
  TTimerPool(const TTimerPool&) = delete;
  TTimerPool& operator=(const TTimerPool&) = delete;

  // False with `error` set when the id exists already or the interval is not a positive multiple
  // of the minimum.
  bool Add(int id, platform::Duration interval, bool enabled, Handler handler,
           std::string* error = nullptr);
  bool Remove(int id);
  bool Exists(int id) const { return timers_.count(id) != 0; }

  // The operations below return false for an unknown id or a bad interval and change nothing.
  bool SetHandler(int id, Handler handler);
  bool SetInterval(int id, platform::Duration interval);  // a running timer restarts with it
  bool SetEnabled(int id, bool enabled);
  // Sets the interval and (re)starts the timer: the next tick is one full interval from now.
  bool Restart(int id, platform::Duration interval);
  bool IsEnabled(int id) const;
  platform::Duration Interval(int id) const;

 private:
  struct Timer {
    platform::Duration interval;
    bool enabled = false;
    platform::EventLoop::TimerId loopTimer = 0;
    std::shared_ptr<Handler> handler;  // shared: a tick keeps it alive while it runs
  };
  static bool ValidInterval(platform::Duration interval);
  void Start(int id, Timer& t);
  void Stop(Timer& t);

  platform::EventLoop& loop_;
  std::map<int, Timer> timers_;
};

}  // namespace qavix
