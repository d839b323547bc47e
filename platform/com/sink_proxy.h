// Cross-thread calls into an apartment: a worker thread holds a SinkProxy for an interface that
// lives on another thread (an event sink, a callback); every call it makes runs on the owner
// thread's EventLoop, in the order made. The worker never touches the target itself.
//
// call() waits for the result; post() and postBounded() are one-way, and postBounded() makes the
// caller wait while too many calls are queued. Calls queue in the proxy and one task on the
// owner's loop runs all that are queued, so a burst of calls wakes the owner once.
//
// Teardown: the owner calls cancel() before it joins its workers. Calls still queued are dropped,
// a worker waiting in call() returns RPC_E_DISCONNECTED at once, later calls fail the same way,
// and the target is released on the owner thread. So a join after cancel() cannot deadlock on a
// call that waits for the owner, and no call runs against a freed target.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/loop/event_loop.h"

namespace platform::com {

template <class I>
class SinkProxy : public std::enable_shared_from_this<SinkProxy<I>> {
 public:
  using Call = std::function<HRESULT(I& target)>;

  // Owner thread: wraps `target`, bound to `owner` (the owner thread's loop).
  static std::shared_ptr<SinkProxy> create(EventLoop& owner, ComPtr<I> target) {
    return std::shared_ptr<SinkProxy>(new SinkProxy(owner, std::move(target)));
  }

  // Any thread: runs `fn` on the owner thread and waits for its result. On the owner thread it
  // runs at once. RPC_E_DISCONNECTED after cancel().
  HRESULT call(Call fn) {
    if (owner_.isLoopThread()) return runNow(fn);
    auto pending = std::make_shared<Pending>();
    std::unique_lock lock(mutex_);
    if (cancelled_) return RPC_E_DISCONNECTED;
    enqueueLocked([this, pending, fn = std::move(fn)](I& target) {
      HRESULT hr = fn(target);
      std::lock_guard lock(mutex_);
      pending->result = hr;
      pending->done = true;
      changed_.notify_all();
      return hr;
    });
    changed_.wait(lock, [&] { return pending->done || cancelled_; });
    return pending->done ? pending->result : RPC_E_DISCONNECTED;
  }

  // Any thread: queues `fn` for the owner thread without waiting (one-way, in order).
  bool post(Call fn) {
    std::lock_guard lock(mutex_);
    if (cancelled_) return false;
    enqueueLocked(std::move(fn));
    return true;
  }

  // Any thread: like post(), but waits while `limit` calls have not run yet, so a fast producer
  // cannot outrun a slow owner without bound. False after cancel().
  bool postBounded(Call fn, std::size_t limit) {
    std::unique_lock lock(mutex_);
    if (!owner_.isLoopThread() && inFlight_ >= limit && !cancelled_) {
      ++waiters_;
      changed_.wait(lock, [&] { return inFlight_ < limit || cancelled_; });
      --waiters_;
    }
    if (cancelled_) return false;
    enqueueLocked(std::move(fn));
    return true;
  }

  // Owner thread: ends the proxy (see above). Safe to call more than once.
  void cancel() {
    ComPtr<I> target;
    std::vector<Call> dropped;
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
      target = std::move(target_);
      dropped.swap(queue_);
      changed_.notify_all();
    }
    // `target` and the dropped calls are released here, on the owner thread.
  }

  bool cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }

 private:
  struct Pending {
    bool done = false;
    HRESULT result = S_OK;
  };
  // Calls run between two looks at the count of calls in flight.
  static constexpr std::size_t kReportEvery = 64;

  SinkProxy(EventLoop& owner, ComPtr<I> target) : owner_(owner), target_(std::move(target)) {}

  // Queued calls wait for one task on the owner's loop: a burst of calls costs one wake-up.
  // Posting under the lock: once cancel() returned, nothing more reaches the owner's loop.
  void enqueueLocked(Call fn) {
    queue_.push_back(std::move(fn));
    ++inFlight_;
    if (drainPosted_) return;
    drainPosted_ = true;
    owner_.post([self = this->shared_from_this()] { self->drain(); });
  }

  // Owner thread: runs the calls queued so far, in order. A call may pump the loop again (and so
  // drain the calls queued after it) or cancel the proxy: the batch is a local list, and a
  // cancelled proxy runs nothing more of it.
  void drain() {
    std::vector<Call> batch;
    ComPtr<I> target;
    {
      std::lock_guard lock(mutex_);
      drainPosted_ = false;
      batch.swap(spare_);
      batch.swap(queue_);  // queue_ takes the spare list's room
      target = target_;
    }
    std::size_t ran = 0;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (target && !cancelled_.load(std::memory_order_acquire)) batch[i](*target);
      batch[i] = nullptr;  // what the call holds goes now, as it would have without batching
      if (++ran == kReportEvery || i + 1 == batch.size()) finished(std::exchange(ran, 0));
    }
    batch.clear();
    std::lock_guard lock(mutex_);
    if (batch.capacity() > spare_.capacity()) spare_.swap(batch);
  }

  void finished(std::size_t count) {
    std::lock_guard lock(mutex_);
    inFlight_ -= std::min(count, inFlight_);
    if (waiters_) changed_.notify_all();
  }

  // Owner thread only. The local reference keeps the target alive even if fn cancels the proxy.
  HRESULT runNow(const Call& fn) {
    ComPtr<I> target;
    {
      std::lock_guard lock(mutex_);
      if (cancelled_ || !target_) return RPC_E_DISCONNECTED;
      target = target_;
    }
    return fn(*target);
  }

  EventLoop& owner_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<bool> cancelled_ = false;  // written under mutex_
  std::size_t inFlight_ = 0;             // queued calls that have not run yet
  std::size_t waiters_ = 0;              // producers waiting in postBounded()
  bool drainPosted_ = false;             // a drain() is on the owner's loop
  std::vector<Call> queue_, spare_;      // spare_: an empty list kept for its room
  ComPtr<I> target_;
};

}  // namespace platform::com
