#include "platform/loop/timer_queue.h"

#include <memory>
#include <vector>

namespace platform {

TimerQueue::TimerId TimerQueue::start(TimePoint now, Duration interval, bool periodic, Task task) {
  if (interval < Duration::zero()) interval = Duration::zero();
  // A periodic timer of 0 ms would spin the loop; it runs at the smallest real interval instead.
  if (periodic && interval < kMinPeriod) interval = kMinPeriod;
  TimerId id = nextId_++;
  Timer t{now + interval, interval, periodic, nextSeq_++, std::make_shared<Task>(std::move(task))};
  order_.insert({{t.due, t.seq}, id});
  timers_.emplace(id, std::move(t));
  return id;
}

bool TimerQueue::stop(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  order_.erase({{it->second.due, it->second.seq}, id});
  timers_.erase(it);
  return true;
}

std::optional<TimePoint> TimerQueue::nextDue() const {
  if (order_.empty()) return std::nullopt;
  return order_.begin()->first.first;
}

int TimerQueue::fireDue(TimePoint now) {
  // Snapshot first: a callback may start or stop timers, including itself.
  std::vector<TimerId> due;
  for (const auto& [key, id] : order_) {
    if (key.first > now) break;
    due.push_back(id);
  }
  int fired = 0;
  for (TimerId id : due) {
    auto it = timers_.find(id);
    if (it == timers_.end()) continue;  // stopped by an earlier callback
    Timer& t = it->second;
    std::shared_ptr<Task> task = t.task;
    order_.erase({{t.due, t.seq}, id});
    if (t.periodic) {
      TimePoint next = t.due + t.interval;
      if (next <= now) next += t.interval * ((now - next) / t.interval + 1);
      t.due = next;
      t.seq = nextSeq_++;
      order_.insert({{t.due, t.seq}, id});
    } else {
      timers_.erase(it);
    }
    (*task)();
    ++fired;
  }
  return fired;
}

}  // namespace platform
