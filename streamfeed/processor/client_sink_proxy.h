// The marshalling code of IClientSink: the control writes its sink into a stream on its own
// thread (MarshalClientSink); the feed processor's worker takes a proxy out of it
// (UnmarshalClientSink) whose calls run one-way, in order, on the control's thread. A control
// that is flooded makes the worker wait (at most kMaxQueuedCalls calls queued per control).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/marshal.h"
#include "platform/loop/event_loop.h"
#include "streamfeed/processor/feed_interfaces.h"

namespace pavondo {

inline constexpr std::size_t kMaxQueuedCalls = 4096;

// The calls of one control's sink, queued for the control's thread. The calls are kept as
// records of their own kind, not as closures, so a quote costs no allocation; one task on the
// control's loop runs all that are queued, so a burst of calls wakes that thread once.
//
// Teardown: the control calls cancel() on its thread before it unregisters. Calls still queued
// are dropped, later calls fail, and the target is released on the control's thread.
class ClientSinkChannel : public std::enable_shared_from_this<ClientSinkChannel> {
 public:
  // Owner thread: wraps `target`, bound to `owner` (the owner thread's loop).
  static std::shared_ptr<ClientSinkChannel> create(platform::EventLoop& owner,
                                                   platform::com::ComPtr<IClientSink> target);

  // Any thread: queue one call; wait while kMaxQueuedCalls calls have not run yet (not on the
  // owner thread). False after cancel().
  bool timestamp(double oleDate);
  bool newQuote(IStream* stream);
  bool newBookQuote(IStream* stream);
  bool newMessage(const ComString& text);
  bool error(ErrorConstants code);

  // The calls that can be queued now without waiting (any thread; only a single producer may
  // rely on it).
  std::size_t room() const;

  // Producer thread: between HoldWakes() and WakeHeld(), the calls this thread queues wake each
  // owner thread once, at WakeHeld(), not at the first call: a batch of messages then reaches a
  // control's thread in one turn of its loop. A call that has to wait for room wakes its owner
  // first. `roomChecked`: the producer made sure beforehand that its batch fits (room()), so its
  // calls until WakeHeld() never wait: the few calls another thread may queue meanwhile (a
  // control's own error report) go beyond the bound instead of making this thread wait for a
  // control's thread, which may be waiting for it.
  static void HoldWakes(bool roomChecked = false);
  static void WakeHeld();

  // Owner thread: ends the channel (see above). Safe to call more than once.
  void cancel();
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

 private:
  enum class Kind : std::uint8_t { kTimestamp, kQuote, kBook, kMessage, kError };
  struct Call {
    Kind kind = Kind::kTimestamp;
    std::int32_t code = 0;
    double date = 0;
    platform::com::ComPtr<IStream> stream;
    ComString text;
  };
  // Calls run between two looks at the count of calls in flight.
  static constexpr std::size_t kReportEvery = 64;

  ClientSinkChannel(platform::EventLoop& owner, platform::com::ComPtr<IClientSink> target)
      : owner_(owner), target_(std::move(target)) {}

  // Fills the call in place under the lock; false after cancel().
  template <class Fill>
  bool post(Fill fill);
  // Under mutex_: the drain task goes to the owner's loop.
  void postDrainLocked();
  void drain();
  void finished(std::size_t count);

  platform::EventLoop& owner_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<bool> cancelled_ = false;    // written under mutex_
  std::atomic<std::size_t> inFlight_ = 0;  // queued calls that have not run yet
  std::atomic<std::size_t> waiters_ = 0;   // producers waiting for room (changed under mutex_)
  bool drainPosted_ = false;               // a drain() is on the owner's loop, or held
  bool wakeHeld_ = false;                  // the drain waits for its producer's WakeHeld()
  // The queue only grows while calls come; `used_` of its records are live, the rest are kept
  // for their room.
  std::vector<Call> queue_, spare_;
  std::size_t used_ = 0;
  platform::com::ComPtr<IClientSink> target_;
};

// Owner thread: a stream holding the marshal data of `channel` (null on failure).
platform::com::ComPtr<IStream> MarshalClientSink(std::shared_ptr<ClientSinkChannel> channel);

// Any thread: the proxy out of marshal data (once); null when there is none. `channel`, when
// given, receives the channel behind it (for room()).
platform::com::ComPtr<IClientSink> UnmarshalClientSink(
    IStream* stream, std::shared_ptr<ClientSinkChannel>* channel = nullptr);

}  // namespace pavondo
