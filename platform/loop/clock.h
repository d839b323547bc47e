// Sources of "now" for timers: the system's steady clock, and a manual clock that tests move.
#pragma once

#include <atomic>
#include <chrono>

namespace platform {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;
using Duration = std::chrono::milliseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  // True when waiting in real time makes timers due (false for a manual clock).
  virtual bool advancesByItself() const { return true; }
  static const Clock& system();
};

// A clock that stands still until advanced; thread-safe.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(TimePoint start = TimePoint{} + std::chrono::hours(1)) : ns_(start.time_since_epoch().count()) {}
  TimePoint now() const override { return TimePoint(TimePoint::duration(ns_.load())); }
  bool advancesByItself() const override { return false; }
  void advance(TimePoint::duration d) { ns_ += d.count(); }
  void set(TimePoint t) { ns_ = t.time_since_epoch().count(); }

 private:
  std::atomic<TimePoint::rep> ns_;
};

}  // namespace platform
