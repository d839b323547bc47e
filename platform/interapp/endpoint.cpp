// Endpoints, synchronous sends and the wire frames (see interapp.h).
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "platform/interapp/interapp.h"
#include "platform/interapp/names.h"
#include "platform/ipc/local_socket.h"

namespace platform::interapp {

namespace {

// Delivers synchronous messages between endpoints, by a direct call when the target belongs to the
// running loop thread and otherwise as frames over a local socket. Both kinds of send end in
// deliver(), which numbers the call, writes it on the connection from outgoingTo() and pumps the
// loop until the reply with that number is stored or the connection closes. On the receiving side
// accept() checks a frame, posts the procedure call to the loop and sends the result back.
// Callbacks hold weak pointers, so they do not keep an endpoint alive.
constexpr std::uint16_t kSend = 1;
constexpr std::uint16_t kReply = 2;

// Little-endian, written in place (the frame is sized once).
template <typename T>
char* put(char* out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i)
    *out++ = static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i));
  return out;
}

// Consumes sizeof(T) bytes from the front of `in`; when fewer are left, both `in` and `value` stay
// untouched.
template <typename T>
bool take(std::string_view& in, T& value) {
  if (in.size() < sizeof(T)) return false;
  std::uint64_t v = 0;
  // Without the cast to unsigned char, a byte from 0x80 up could be sign-extended and overwrite
  // the higher bytes with ones.
  for (std::size_t i = 0; i < sizeof(T); ++i)
    v |= std::uint64_t(static_cast<unsigned char>(in[i])) << (8 * i);
  value = static_cast<T>(v);
  in.remove_prefix(sizeof(T));
  return true;
}

}  // namespace

namespace {
// The fixed part of a send frame, and of it with copy-data.
constexpr std::size_t kSendHead = 4 + 4 + 4 + 8 + 8 + 1;
constexpr std::size_t kCopyHead = 8 + 4;

// Encodes into `out` (its buffer is reused from frame to frame).
void encodeSendInto(const SendFrame& f, std::string& out) {
  out.resize(kSendHead + (f.hasCopy ? kCopyHead + f.copyData.size() : 0));
  char* p = out.data();
  p = put(p, f.call);
  p = put(p, f.from);
  p = put(p, f.id);
  p = put(p, f.wParam);
  p = put(p, f.lParam);
  p = put(p, std::uint8_t(f.hasCopy));
  if (f.hasCopy) {
    p = put(p, f.copyKind);
    p = put(p, std::uint32_t(f.copyData.size()));
    if (!f.copyData.empty()) std::memcpy(p, f.copyData.data(), f.copyData.size());
  }
}

void encodeReplyInto(std::uint32_t call, std::int64_t result, std::string& out) {
  out.resize(4 + 8);
  put(put(out.data(), call), result);
}
}  // namespace

std::string encodeSend(const SendFrame& f) {
  std::string out;
  encodeSendInto(f, out);
  return out;
}

// Reads the fields in the order encodeSend() wrote them and accepts only a payload used up to its
// last byte. Without copy-data that is 4+4+4+8+8+1 = 29 bytes. copyData points into `in`, so the
// payload must outlive the frame. After false, some fields may already be overwritten.
bool decodeSend(std::string_view in, SendFrame& f) {
  std::uint8_t hasCopy = 0;
  if (!take(in, f.call) || !take(in, f.from) || !take(in, f.id) || !take(in, f.wParam) ||
      !take(in, f.lParam) || !take(in, hasCopy) || hasCopy > 1)
    return false;
  f.hasCopy = hasCopy == 1;
  f.copyKind = 0;
  f.copyData = {};
  if (!f.hasCopy) return in.empty();
  std::uint32_t size = 0;
  if (!take(in, f.copyKind) || !take(in, size) || in.size() != size) return false;
  f.copyData = in;
  return true;
}

std::string encodeReply(std::uint32_t call, std::int64_t result) {
  std::string out;
  encodeReplyInto(call, result, out);
  return out;
}

// Exactly 12 bytes pass: 4 for the call and 8 for the result.
bool decodeReply(std::string_view in, std::uint32_t& call, std::int64_t& result) {
  return take(in, call) && take(in, result) && in.empty();
}

// A connection to one target with the answers that came back on it.
struct Outgoing {
  // A message posted without blocking, until its answer comes or its time is up.
  struct Posted {
    std::uint32_t call = 0;  // 0 once answered or missed; it then leaves from the front
    SteadyClock::time_point deadline;
    Endpoint::Answer done;
  };
  std::shared_ptr<ipc::Connection> connection;
  std::set<std::uint32_t> waiting;
  std::map<std::uint32_t, std::int64_t> replies;
  std::deque<Posted> posted;  // in the order they were posted; answers mostly come in that order
  EventLoop::TimerId timer = 0;      // due at the earliest deadline among `posted`
  SteadyClock::time_point timerDue;  // that deadline
  // Ends the waits on this connection and makes outgoingTo() open a new one for the next send.
  bool closed = false;

  // Takes the posted message `call` out of the queue; false when it is not (or no longer) there.
  bool takePosted(std::uint32_t call, Endpoint::Answer& done) {
    auto it = std::find_if(posted.begin(), posted.end(),
                           [call](const Posted& p) { return p.call == call; });
    if (it == posted.end()) return false;
    it->call = 0;
    done = std::move(it->done);
    while (!posted.empty() && posted.front().call == 0) posted.pop_front();
    return true;
  }
  // Ends every posted message without an answer (the connection is gone); the answers run from
  // the loop, not inside the connection's handler.
  void endPosted(EventLoop& loop) {
    if (timer) loop.stopTimer(std::exchange(timer, 0));
    for (auto& p : posted)
      if (p.call && p.done) loop.post([done = std::move(p.done)] { done(std::nullopt); });
    posted.clear();
  }
};

struct Endpoint::Impl : std::enable_shared_from_this<Impl> {
  explicit Impl(EventLoop& l, Procedure p) : loop(l), procedure(std::move(p)) {}
  // The message being handled, for deferReply(): its connection and call (none for a direct call).
  struct Current {
    std::weak_ptr<ipc::Connection> connection;
    std::uint32_t call = 0;
    bool deferred = false;
  };
  // Runs the procedure with `current` as the message being handled (nested sends have their own).
  std::int64_t dispatch(const Message& message, Current* current = nullptr) {
    Current direct;  // a direct call in this thread: nothing to defer
    Current* outer = std::exchange(handling, current ? current : &direct);
    const std::int64_t result = procedure ? procedure(message) : 0;
    handling = outer;
    return result;
  }
  Current* handling = nullptr;
  void accept(std::shared_ptr<ipc::Connection> connection);
  std::shared_ptr<Outgoing> outgoingTo(Handle target);

  EventLoop& loop;
  Procedure procedure;
  Handle handle = 0;
  pid_t pid = ::getpid();  // a forked child holds a copy that is not this endpoint
  std::unique_ptr<ipc::Server> server;
  std::set<std::shared_ptr<ipc::Connection>> incoming;
  std::map<Handle, std::shared_ptr<Outgoing>> outgoing;
  std::uint32_t nextCall = 1;
  std::string frame;  // the send being written, its buffer reused
};

namespace {
// The endpoints of this process, so sends within one thread call the procedure directly.
std::mutex gLocalMutex;
// Weak, so that the registry does not keep an ended endpoint alive.
std::map<Handle, std::weak_ptr<Endpoint::Impl>> gLocal;

// Null for an unknown or ended endpoint, and in a forked child for the entries inherited from its
// parent; such sends take the socket instead.
std::shared_ptr<Endpoint::Impl> localEndpoint(Handle handle) {
  std::lock_guard lock(gLocalMutex);
  auto it = gLocal.find(handle);
  auto local = it == gLocal.end() ? nullptr : it->second.lock();
  return local && local->pid == ::getpid() ? local : nullptr;
}
}  // namespace

void Endpoint::Impl::accept(std::shared_ptr<ipc::Connection> connection) {
  incoming.insert(connection);
  std::weak_ptr<Impl> weakSelf = weak_from_this();
  std::weak_ptr<ipc::Connection> weakConnection = connection;
  connection->start(
      [weakSelf, weakConnection](ipc::Frame& frame) {
        auto self = weakSelf.lock();
        auto conn = weakConnection.lock();
        if (!self || !conn) return;
        SendFrame send;
        if (frame.kind != kSend || !decodeSend(frame.payload, send)) {
          ipc::log("interapp: malformed message from pid " + std::to_string(conn->peer().pid));
          conn->close();
          self->incoming.erase(conn);
          return;
        }
        // Handled from the loop, not inside the connection's read: the procedure may send and
        // wait, and this connection may bring more while it does.
        self->loop.post([weakSelf, weakConnection, payload = std::move(frame.payload)] {
          auto self = weakSelf.lock();
          SendFrame send;
          if (!self || !decodeSend(payload, send)) return;
          CopyData copy{send.copyKind, send.copyData};
          Message message{send.id, send.wParam, send.lParam, send.hasCopy ? &copy : nullptr,
                          send.from};
          Current current{weakConnection, send.call};
          const std::int64_t result = self->dispatch(message, &current);
          if (current.deferred) return;  // deferReply() answers later
          if (auto conn = weakConnection.lock()) conn->send(kReply, encodeReply(send.call, result));
        });
      },
      [weakSelf, weakConnection](const std::string&) {
        auto self = weakSelf.lock();
        auto conn = weakConnection.lock();
        if (self && conn) self->incoming.erase(conn);
      });
}

std::shared_ptr<Outgoing> Endpoint::Impl::outgoingTo(Handle target) {
  auto& slot = outgoing[target];
  if (slot && !slot->closed) return slot;
  auto connection = ipc::Connection::connect(loop, endpointName(target), nullptr);
  if (!connection) {
    outgoing.erase(target);
    return nullptr;
  }
  slot = std::make_shared<Outgoing>();
  slot->connection = connection;
  std::weak_ptr<Outgoing> weak = slot;
  EventLoop* l = &loop;
  connection->start(
      [weak, l](ipc::Frame& frame) {
        auto out = weak.lock();
        std::uint32_t call = 0;
        std::int64_t result = 0;
        if (!out) return;
        if (frame.kind != kReply || !decodeReply(frame.payload, call, result)) {
          out->connection->close();
          out->closed = true;
          out->endPosted(*l);
          return;
        }
        if (out->waiting.erase(call)) out->replies[call] = result;  // late answers are dropped
        Endpoint::Answer done;
        if (out->takePosted(call, done) && done) done(result);
      },
      [weak, l](const std::string&) {
        if (auto out = weak.lock()) {
          out->closed = true;
          out->endPosted(*l);
        }
      });
  return slot;
}

Endpoint::Endpoint(EventLoop& loop, Procedure procedure, std::string* error)
    : impl_(std::make_shared<Impl>(loop, std::move(procedure))) {
  std::string local;
  if (!error) error = &local;
  const Handle handle = allocateHandle(error);
  if (handle == 0) return;
  std::weak_ptr<Impl> weak = impl_;
  impl_->server = ipc::Server::listen(
      loop, endpointName(handle),
      [weak](std::shared_ptr<ipc::Connection> connection) {
        if (auto self = weak.lock()) self->accept(std::move(connection));
      },
      error);
  if (!impl_->server) return;
  // Set only now, so a handle other than 0 means that the server is listening.
  impl_->handle = handle;
  std::lock_guard lock(gLocalMutex);
  gLocal[handle] = impl_;
}

Endpoint::~Endpoint() {
  {
    std::lock_guard lock(gLocalMutex);
    gLocal.erase(impl_->handle);
  }
  impl_->server.reset();
  for (const auto& connection : impl_->incoming) connection->close();
  for (auto& [handle, out] : impl_->outgoing) {
    out->connection->close();
    out->closed = true;  // a send still waiting further up the stack ends
    if (out->timer) impl_->loop.stopTimer(out->timer);  // nobody hears of posted ones any more
    out->timer = 0;
    out->posted.clear();
  }
  impl_->procedure = nullptr;
}

Handle Endpoint::handle() const { return impl_->handle; }

namespace {
std::optional<std::int64_t> deliver(const std::shared_ptr<Endpoint::Impl>& self, Handle target,
                                    const SendFrame& frame, const CopyData* copy,
                                    Duration timeout) {
  if (target == 0 || self->handle == 0) return std::nullopt;
  if (auto local = localEndpoint(target); local && local->loop.isLoopThread()) {
    Message message{frame.id, frame.wParam, frame.lParam, copy, self->handle};
    return local->dispatch(message);
  }
  auto out = self->outgoingTo(target);
  if (!out) return std::nullopt;
  SendFrame numbered = frame;
  numbered.call = self->nextCall++;
  numbered.from = self->handle;
  out->waiting.insert(numbered.call);
  encodeSendInto(numbered, self->frame);
  if (!out->connection->send(kSend, self->frame)) {
    out->waiting.erase(numbered.call);
    return std::nullopt;
  }
  self->loop.pumpUntil([&] { return out->replies.count(numbered.call) || out->closed; }, timeout);
  out->waiting.erase(numbered.call);
  auto it = out->replies.find(numbered.call);
  if (it == out->replies.end()) return std::nullopt;
  const std::int64_t result = it->second;
  out->replies.erase(it);
  return result;
}
}  // namespace

Endpoint::Reply Endpoint::deferReply() {
  Impl::Current* current = impl_->handling;
  if (!current || current->deferred || !current->call) return {};
  current->deferred = true;
  return [connection = current->connection, call = current->call](std::int64_t result) {
    if (auto conn = connection.lock()) conn->send(kReply, encodeReply(call, result));
  };
}

std::optional<std::int64_t> Endpoint::send(Handle target, MessageId id, std::uint64_t wParam,
                                           std::int64_t lParam, Duration timeout) {
  SendFrame frame;
  frame.id = id;
  frame.wParam = wParam;
  frame.lParam = lParam;
  auto keep = impl_;  // the procedure of a nested send may end this endpoint
  return deliver(keep, target, frame, nullptr, timeout);
}

namespace {
// The copy-data message from endpoint `from`.
SendFrame copyDataFrame(Handle from, std::uint64_t kind, std::string_view data) {
  SendFrame frame;
  frame.id = kCopyData;
  frame.wParam = from;
  frame.hasCopy = true;
  frame.copyKind = kind;
  frame.copyData = data;
  return frame;
}
}  // namespace

std::optional<std::int64_t> Endpoint::sendCopyData(Handle target, std::uint64_t kind,
                                                   std::string_view data, Duration timeout) {
  const SendFrame frame = copyDataFrame(impl_->handle, kind, data);
  CopyData copy{kind, data};
  auto keep = impl_;
  return deliver(keep, target, frame, &copy, timeout);
}

namespace {
// The time-outs of posted messages count in real time, as a blocking send's wait does: on a loop
// whose clock runs ahead of it (a replay), the timer is set again for the real time still left.
// One timer per connection, due at the earliest deadline of its posted messages.
void armAnswerTimer(EventLoop& loop, const std::shared_ptr<Outgoing>& out) {
  if (out->timer) loop.stopTimer(std::exchange(out->timer, 0));
  auto due = SteadyClock::time_point::max();
  for (const auto& p : out->posted)
    if (p.call) due = std::min(due, p.deadline);
  if (due == SteadyClock::time_point::max()) return;
  const auto wait = std::max(Duration::zero(), std::chrono::ceil<Duration>(due - SteadyClock::now()));
  out->timerDue = due;
  std::weak_ptr<Outgoing> weak = out;
  out->timer = loop.startTimer(wait, false, [&loop, weak] {
    auto o = weak.lock();
    if (!o) return;
    o->timer = 0;
    // Every message whose time is up is missed, in the order they were posted.
    const auto now = SteadyClock::now();
    std::vector<Endpoint::Answer> missed;
    for (auto& p : o->posted) {
      if (!p.call || p.deadline > now) continue;
      p.call = 0;
      missed.push_back(std::move(p.done));
    }
    while (!o->posted.empty() && o->posted.front().call == 0) o->posted.pop_front();
    armAnswerTimer(loop, o);
    for (auto& done : missed)
      if (done) done(std::nullopt);
  });
}
}  // namespace

bool Endpoint::postCopyData(Handle target, std::uint64_t kind, std::string_view data,
                            Duration timeout, Answer done) {
  auto self = impl_;
  if (target == 0 || self->handle == 0) return false;
  SendFrame frame = copyDataFrame(self->handle, kind, data);
  if (auto local = localEndpoint(target); local && local->loop.isLoopThread()) {
    CopyData copy{kind, data};
    Message message{frame.id, frame.wParam, frame.lParam, &copy, self->handle};
    const std::int64_t result = local->dispatch(message);
    if (done) self->loop.post([done = std::move(done), result] { done(result); });
    return true;
  }
  auto out = self->outgoingTo(target);
  if (!out) return false;
  frame.call = self->nextCall++;
  frame.from = self->handle;
  encodeSendInto(frame, self->frame);
  if (!out->connection->send(kSend, self->frame)) return false;
  const auto deadline = SteadyClock::now() + timeout;
  out->posted.push_back({frame.call, deadline, std::move(done)});
  if (!out->timer || deadline < out->timerDue) armAnswerTimer(self->loop, out);
  return true;
}

// Works on the list taken at the start. The time-out applies to each target in turn, so three
// silent ones at 10 seconds can take 30.
int Endpoint::broadcast(MessageId id, std::uint64_t wParam, std::int64_t lParam,
                        Duration timeout) {
  int answered = 0;
  for (Handle target : listEndpoints()) {
    // Tests whether there is a value, so a result of 0 counts as an answer.
    if (send(target, id, wParam, lParam, timeout)) ++answered;
  }
  return answered;
}

}  // namespace platform::interapp
