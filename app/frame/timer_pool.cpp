/*
 * Keeps timers by id and runs their handlers from repeating timers of the event loop. Each way of
 * starting one goes through Start, which first stops the loop timer an entry already has, so an
 * entry holds at most one. The loop callback carries only the id and finds the entry again on each
 * tick, so a replaced handler is used from the next tick on.
 */
#include "app/frame/timer_pool.h"

namespace qavix {

TTimerPool::~TTimerPool() {
  // The loop callbacks capture this pool, so they have to be stopped before it goes away.
  for (auto& [id, t] : timers_) Stop(t);
}

bool TTimerPool::ValidInterval(platform::Duration interval) {
  return interval >= kMinimumInterval && interval.count() % kMinimumInterval.count() == 0;
}

bool TTimerPool::Add(int id, platform::Duration interval, bool enabled, Handler handler,
                     std::string* error) {
  if (timers_.count(id)) {
    if (error) *error = "timer " + std::to_string(id) + " exists already";
    return false;
  }
  if (!ValidInterval(interval)) {
    if (error)
      *error = "timer " + std::to_string(id) + ": interval " + std::to_string(interval.count()) +
               " ms is not a multiple of " + std::to_string(kMinimumInterval.count()) + " ms";
    return false;
  }
  Timer& t = timers_[id];
  t.interval = interval;
  t.handler = std::make_shared<Handler>(std::move(handler));
  if (enabled) Start(id, t);
  return true;
}

bool TTimerPool::Remove(int id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  Stop(it->second);
  timers_.erase(it);
  return true;
}

void TTimerPool::Start(int id, Timer& t) {
  Stop(t);
  t.enabled = true;
  // The handler is looked up at each tick: it may disable, restart or remove its own timer.
  t.loopTimer = loop_.startTimer(t.interval, true, [this, id] {
    auto it = timers_.find(id);
    if (it == timers_.end() || !it->second.enabled) return;
    // This copy keeps the handler alive while it runs, even if it removes its own timer or
    // replaces its handler.
    std::shared_ptr<Handler> handler = it->second.handler;
    if (*handler) (*handler)();
  });
}

// A loop timer of 0 means none, so stopping twice does no harm.
void TTimerPool::Stop(Timer& t) {
  if (t.loopTimer) loop_.stopTimer(t.loopTimer);
  t.loopTimer = 0;
  t.enabled = false;
}

bool TTimerPool::SetHandler(int id, Handler handler) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  it->second.handler = std::make_shared<Handler>(std::move(handler));
  return true;
}

bool TTimerPool::SetInterval(int id, platform::Duration interval) {
  auto it = timers_.find(id);
  if (it == timers_.end() || !ValidInterval(interval)) return false;
  it->second.interval = interval;
  // The loop timer was started with the old interval, so it has to start anew; a disabled one just
  // stores the value.
  if (it->second.enabled) Start(id, it->second);
  return true;
}

bool TTimerPool::SetEnabled(int id, bool enabled) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  // A timer that already runs is left alone and keeps its phase; Restart begins the interval
  // again.
  if (enabled && !it->second.enabled) Start(id, it->second);
  if (!enabled) Stop(it->second);
  return true;
}

bool TTimerPool::Restart(int id, platform::Duration interval) {
  auto it = timers_.find(id);
  if (it == timers_.end() || !ValidInterval(interval)) return false;
  it->second.interval = interval;
  Start(id, it->second);
  return true;
}

bool TTimerPool::IsEnabled(int id) const {
  auto it = timers_.find(id);
  return it != timers_.end() && it->second.enabled;
}

platform::Duration TTimerPool::Interval(int id) const {
  auto it = timers_.find(id);
  return it == timers_.end() ? platform::Duration::zero() : it->second.interval;
}

}  // namespace qavix
