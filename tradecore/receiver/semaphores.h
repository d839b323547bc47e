// Small values behind their own lock, shared by the threads of a process: a counter
// (TIntSemaphore) and a date-time (TDTSemaphore) on the common base TSemaphore.
#pragma once

#include <cstdint>
#include <mutex>

namespace dravel {

class TSemaphore {
 protected:
  mutable std::mutex mutex_;
};

class TIntSemaphore : public TSemaphore {
 public:
  std::int32_t Get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  std::int32_t Increment() {
    std::lock_guard lock(mutex_);
    return ++value_;
  }
  std::int32_t Decrement() {
    std::lock_guard lock(mutex_);
    return --value_;
  }
  void Reset() {
    std::lock_guard lock(mutex_);
    value_ = 0;
  }
  // Resets the counter and tells whether it was above `limit` (one step, so two checking
  // threads never both see the same excess).
  bool ResetIfAbove(std::int32_t limit) {
    std::lock_guard lock(mutex_);
    if (value_ <= limit) return false;
    value_ = 0;
    return true;
  }

 private:
  std::int32_t value_ = 0;
};

class TDTSemaphore : public TSemaphore {
 public:
  double Get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void Set(double value) {
    std::lock_guard lock(mutex_);
    value_ = value;
  }

 private:
  double value_ = 0;  // days since 1899-12-30
};

}  // namespace dravel
