// Source of the computer's wall-clock time (UTC instants); tests inject a manual one.
#pragma once

#include <atomic>
#include <chrono>

namespace qavix {

using WallTime = std::chrono::system_clock::time_point;

class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual WallTime now() const = 0;
  static const WallClock& system();
};

// Stands still until moved; thread-safe.
class ManualWallClock final : public WallClock {
 public:
  explicit ManualWallClock(WallTime start) : ns_(start.time_since_epoch().count()) {}
  WallTime now() const override { return WallTime(WallTime::duration(ns_.load())); }
  void set(WallTime t) { ns_ = t.time_since_epoch().count(); }
  void advance(WallTime::duration d) { ns_ += d.count(); }

 private:
  std::atomic<WallTime::rep> ns_;
};

}  // namespace qavix
