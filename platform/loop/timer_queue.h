// Timers ordered by due time, shared by the event loop implementations.
// Ties fire in the order the timers were started. A periodic timer that missed periods fires once
// and stays on its grid (like window timers, missed ticks are coalesced, never replayed in a burst).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "platform/loop/clock.h"

namespace platform {

class TimerQueue {
 public:
  using TimerId = std::uint64_t;
  using Task = std::function<void()>;
  static constexpr Duration kMinPeriod{1};

  TimerId start(TimePoint now, Duration interval, bool periodic, Task task);
  bool stop(TimerId id);
  bool active(TimerId id) const { return timers_.count(id) != 0; }
  std::optional<TimePoint> nextDue() const;
  // Fires every timer due at `now`, in due order; timers started meanwhile wait for the next call.
  int fireDue(TimePoint now);
  std::size_t size() const { return timers_.size(); }

 private:
  struct Timer {
    TimePoint due;
    Duration interval;
    bool periodic;
    std::uint64_t seq;
    std::shared_ptr<Task> task;
  };
  using Key = std::pair<TimePoint, std::uint64_t>;  // due, sequence
  std::map<TimerId, Timer> timers_;
  std::set<std::pair<Key, TimerId>> order_;
  TimerId nextId_ = 1;
  std::uint64_t nextSeq_ = 1;
};

}  // namespace platform
