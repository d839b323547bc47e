// The IClientSink proxy (see client_sink_proxy.h).
#include "streamfeed/processor/client_sink_proxy.h"

#include <algorithm>
#include <utility>

namespace pavondo {

using namespace platform::com;

std::shared_ptr<ClientSinkChannel> ClientSinkChannel::create(platform::EventLoop& owner,
                                                             ComPtr<IClientSink> target) {
  return std::shared_ptr<ClientSinkChannel>(new ClientSinkChannel(owner, std::move(target)));
}

namespace {
// The channels whose drain waits for this thread's WakeHeld(), while wakes are held.
thread_local std::vector<std::shared_ptr<ClientSinkChannel>>* held = nullptr;
// This thread's calls never wait for room, until WakeHeld().
thread_local bool roomWasChecked = false;
}  // namespace

void ClientSinkChannel::HoldWakes(bool roomChecked) {
  static thread_local std::vector<std::shared_ptr<ClientSinkChannel>> list;
  held = &list;
  roomWasChecked = roomChecked;
}

void ClientSinkChannel::WakeHeld() {
  roomWasChecked = false;
  if (!held) return;
  auto* list = std::exchange(held, nullptr);
  for (const auto& channel : *list) {
    std::lock_guard lock(channel->mutex_);
    if (channel->wakeHeld_) channel->postDrainLocked();
  }
  list->clear();
}

void ClientSinkChannel::postDrainLocked() {
  wakeHeld_ = false;
  // Posting under the lock: once cancel() returned, nothing more reaches the owner's loop.
  if (!cancelled_) owner_.post([self = shared_from_this()] { self->drain(); });
}

template <class Fill>
bool ClientSinkChannel::post(Fill fill) {
  std::unique_lock lock(mutex_);
  if (inFlight_ >= kMaxQueuedCalls && !cancelled_ && !owner_.isLoopThread() && !roomWasChecked) {
    if (wakeHeld_) postDrainLocked();  // the owner must run what is queued to make room
    ++waiters_;
    changed_.wait(lock, [&] { return inFlight_ < kMaxQueuedCalls || cancelled_; });
    --waiters_;
  }
  if (cancelled_) return false;
  if (used_ == queue_.size()) queue_.emplace_back();
  fill(queue_[used_++]);
  ++inFlight_;
  if (!drainPosted_) {
    drainPosted_ = true;
    if (held) {
      wakeHeld_ = true;
      held->push_back(shared_from_this());
    } else {
      postDrainLocked();
    }
  }
  return true;
}

bool ClientSinkChannel::timestamp(double oleDate) {
  return post([&](Call& c) {
    c.kind = Kind::kTimestamp;
    c.date = oleDate;
  });
}

bool ClientSinkChannel::newQuote(IStream* stream) {
  return post([&](Call& c) {
    c.kind = Kind::kQuote;
    c.stream = ComPtr<IStream>(stream);
  });
}

bool ClientSinkChannel::newBookQuote(IStream* stream) {
  return post([&](Call& c) {
    c.kind = Kind::kBook;
    c.stream = ComPtr<IStream>(stream);
  });
}

bool ClientSinkChannel::newMessage(const ComString& text) {
  return post([&](Call& c) {
    c.kind = Kind::kMessage;
    c.text = text;
  });
}

bool ClientSinkChannel::error(ErrorConstants code) {
  return post([&](Call& c) {
    c.kind = Kind::kError;
    c.code = code;
  });
}

std::size_t ClientSinkChannel::room() const {
  const std::size_t used = inFlight_.load();
  return used < kMaxQueuedCalls ? kMaxQueuedCalls - used : 0;
}

void ClientSinkChannel::cancel() {
  std::unique_lock lock(mutex_);
  cancelled_ = true;
  changed_.notify_all();
  used_ = 0;
  // The target and the dropped calls are released after unlocking, on the owner thread.
  ComPtr<IClientSink> target = std::move(target_);
  std::vector<Call> dropped = std::exchange(queue_, {});
  lock.unlock();
}

// Owner thread: runs the calls queued so far, in order. A call may pump the loop again (and so
// drain the calls queued after it) or cancel the channel: the batch is a local list, and a
// cancelled channel runs nothing more of it.
void ClientSinkChannel::drain() {
  std::vector<Call> batch;
  std::size_t count;
  ComPtr<IClientSink> target;
  {
    std::lock_guard lock(mutex_);
    drainPosted_ = false;
    batch.swap(spare_);
    batch.swap(queue_);  // queue_ takes the spare list's room
    count = std::exchange(used_, 0);
    target = target_;
  }
  std::size_t ran = 0;
  for (std::size_t i = 0; i < count; ++i) {
    Call& c = batch[i];
    if (target && !cancelled()) {
      switch (c.kind) {
        case Kind::kTimestamp: target->Timestamp(c.date); break;
        case Kind::kQuote: target->NewQuote(c.stream.get()); break;
        case Kind::kBook: target->NewBookQuote(c.stream.get()); break;
        case Kind::kMessage: target->NewMessage(c.text); break;
        case Kind::kError: target->Error(static_cast<ErrorConstants>(c.code)); break;
      }
    }
    // What the call holds goes now (a delivery stream returns to its pool), the record stays.
    c.stream = nullptr;
    if (c.kind == Kind::kMessage) c.text = ComString();
    if (++ran == kReportEvery || i + 1 == count) finished(std::exchange(ran, 0));
  }
  std::lock_guard lock(mutex_);
  if (batch.capacity() > spare_.capacity()) spare_.swap(batch);
}

void ClientSinkChannel::finished(std::size_t count) {
  // Without the lock unless a producer waits: it counted itself in waiters_ under the lock before
  // it looked at inFlight_, so either it sees this decrease or this sees it.
  inFlight_ -= count;
  if (waiters_ == 0) return;
  std::lock_guard lock(mutex_);
  changed_.notify_all();
}

namespace {

class ClientSinkProxy final : public Object<IClientSink> {
 public:
  explicit ClientSinkProxy(std::shared_ptr<ClientSinkChannel> channel)
      : channel_(std::move(channel)) {}

  HRESULT Timestamp(double date) override { return result(channel_->timestamp(date)); }
  HRESULT NewQuote(IStream* stream) override { return result(channel_->newQuote(stream)); }
  HRESULT NewBookQuote(IStream* stream) override {
    return result(channel_->newBookQuote(stream));
  }
  HRESULT NewMessage(const ComString& text) override {
    return result(channel_->newMessage(text));
  }
  HRESULT Error(ErrorConstants code) override { return result(channel_->error(code)); }

 private:
  static HRESULT result(bool posted) { return posted ? S_OK : RPC_E_DISCONNECTED; }
  std::shared_ptr<ClientSinkChannel> channel_;
};

}  // namespace

ComPtr<IStream> MarshalClientSink(std::shared_ptr<ClientSinkChannel> channel) {
  ComPtr<IStream> stream = createMemoryStream();
  if (!stream || failed(detail::marshalAny(std::move(channel), IClientSink::kIid, stream.get())))
    return nullptr;
  return stream;
}

ComPtr<IClientSink> UnmarshalClientSink(IStream* stream,
                                        std::shared_ptr<ClientSinkChannel>* channel) {
  HRESULT hr = S_OK;
  auto found = std::static_pointer_cast<ClientSinkChannel>(
      detail::unmarshalAny(stream, IClientSink::kIid, &hr));
  if (failed(hr) || !found) return nullptr;
  if (channel) *channel = found;
  return make<ClientSinkProxy>(std::move(found));
}

}  // namespace pavondo
