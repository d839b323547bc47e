/*
 * Supplies the parts shared by the loop implementations: the system clock, the record of each
 * thread's current loop, and a pump bounded by real time.
 */
#include "platform/loop/event_loop.h"

namespace platform {

namespace {
thread_local EventLoop* tCurrent = nullptr;

class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return SteadyClock::now(); }
};
}  // namespace

const Clock& Clock::system() {
  static const SystemClock clock;
  return clock;
}

EventLoop::EventLoop(const Clock& clock) : clock_(clock), thread_(std::this_thread::get_id()) {
  if (!tCurrent) tCurrent = this;
}

EventLoop::~EventLoop() {
  if (tCurrent == this) tCurrent = nullptr;
}

EventLoop* EventLoop::current() { return tCurrent; }

bool EventLoop::pumpUntil(const std::function<bool()>& done, Duration timeout) {
  const TimePoint deadline = SteadyClock::now() + timeout;
  while (!done()) {
    auto left = std::chrono::duration_cast<Duration>(deadline - SteadyClock::now());
    if (left <= Duration::zero()) return done();
    // Waits are cut into slices of at most 50 ms, so done() is asked again even when nothing wakes
    // the loop.
    pump(std::min(left, Duration(50)));
  }
  return true;
}

}  // namespace platform
