// Cross-thread calls into an apartment: a worker thread holds a SinkProxy for an interface that
// lives on another thread (an event sink, a callback); every call it makes runs on the owner
// thread's EventLoop, in the order made. The worker never touches the target itself.
//
// call() waits for the result; post() and postBounded() are one-way, and postBounded() makes the
// caller wait while too many calls are queued.
//
// Teardown: the owner calls cancel() before it joins its workers. Calls still queued are dropped,
// a worker waiting in call() returns RPC_E_DISCONNECTED at once, later calls fail the same way,
// and the target is released on the owner thread. So a join after cancel() cannot deadlock on a
// call that waits for the owner, and no call runs against a freed target.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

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
    auto self = this->shared_from_this();
    std::unique_lock lock(mutex_);
    if (cancelled_) return RPC_E_DISCONNECTED;
    // Posting under the lock: once cancel() returned, nothing more reaches the owner's loop.
    owner_.post([self, pending, fn = std::move(fn)] {
      HRESULT hr = self->runNow(fn);
      std::lock_guard lock(self->mutex_);
      pending->result = hr;
      pending->done = true;
      self->changed_.notify_all();
    });
    changed_.wait(lock, [&] { return pending->done || cancelled_; });
    return pending->done ? pending->result : RPC_E_DISCONNECTED;
  }

  // Any thread: queues `fn` for the owner thread without waiting (one-way, in order).
  bool post(Call fn) {
    auto self = this->shared_from_this();
    std::lock_guard lock(mutex_);
    if (cancelled_) return false;
    owner_.post([self, fn = std::move(fn)] { self->runNow(fn); });
    return true;
  }

  // Any thread: like post(), but waits while `limit` posted calls have not run yet, so a fast
  // producer cannot outrun a slow owner without bound. False after cancel().
  bool postBounded(Call fn, std::size_t limit) {
    auto self = this->shared_from_this();
    std::unique_lock lock(mutex_);
    if (!owner_.isLoopThread())
      changed_.wait(lock, [&] { return inFlight_ < limit || cancelled_; });
    if (cancelled_) return false;
    ++inFlight_;
    owner_.post([self, fn = std::move(fn)] {
      self->runNow(fn);
      std::lock_guard lock(self->mutex_);
      --self->inFlight_;
      self->changed_.notify_all();
    });
    return true;
  }

  // Owner thread: ends the proxy (see above). Safe to call more than once.
  void cancel() {
    ComPtr<I> target;
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
      target = std::move(target_);
      changed_.notify_all();
    }
    // `target` is released here, on the owner thread.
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

  SinkProxy(EventLoop& owner, ComPtr<I> target) : owner_(owner), target_(std::move(target)) {}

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
  bool cancelled_ = false;
  std::size_t inFlight_ = 0;  // postBounded() calls not run yet
  ComPtr<I> target_;
};

}  // namespace platform::com
