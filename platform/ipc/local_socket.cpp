// Unix domain socket endpoints, connections and the blocking client (see local_socket.h).
#include "platform/ipc/local_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/ipc/run_dir.h"

namespace platform::ipc {

namespace {
// Carries frames over Unix domain stream sockets between processes of the same user, on an event
// loop or with blocking calls. A server binds a socket file, checks each accepted peer's uid and
// hands over a connection; clients go through the same check on the server they reach. Incoming
// bytes run through a frame decoder to the frame handler, while outgoing frames collect in a
// buffer that is flushed at once or when the socket turns writable. A server's connections share a
// budget of held input, unsent output and connection count. Errors on a connection end in fail(),
// which closes it and then tells its owner.
std::mutex gLogMutex;
// Guarded by gLogMutex; while it is empty, log() writes to stderr.
LogSink gLogSink;

// Call it straight after the failing call, since any later one may overwrite errno.
std::string errnoText(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// A slash marks a path, which is used as it stands; "dde" would be looked up as an endpoint in the
// run folder. An empty result means failure.
std::string resolvePath(const std::string& nameOrPath, std::string* error) {
  if (nameOrPath.find('/') != std::string::npos) return nameOrPath;
  return endpointPath(nameOrPath, error);
}

// The path must fit with its closing zero: on Linux sun_path has 108 bytes, so 107 characters are
// the most. Callers must pass a non-null error.
bool makeAddress(const std::string& path, sockaddr_un& addr, std::string* error) {
  addr = {};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    *error = "socket path too long: " + path;
    return false;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Reads the credentials the kernel recorded for the other end, so the peer cannot choose them, and
// accepts only our own effective uid. Root is no exception in either direction. peer may be null
// when only the check matters.
bool readPeer(int fd, PeerCredentials* peer, std::string* error) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    *error = errnoText("SO_PEERCRED");
    return false;
  }
  if (cred.uid != ::geteuid()) {
    *error = "peer pid " + std::to_string(cred.pid) + " runs as uid " + std::to_string(cred.uid) +
             ", refused";
    return false;
  }
  if (peer) *peer = PeerCredentials{cred.pid, cred.uid, cred.gid};
  return true;
}

// Reads the present flags first, so that setting the new one does not clear the others.
void setNonBlocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}
}  // namespace

// Waits for a log() call in progress. Once it returns, the former sink is not running and will not
// be called again, so what it refers to may be destroyed.
void setLogSink(LogSink sink) {
  std::lock_guard lock(gLogMutex);
  gLogSink = std::move(sink);
}

// The sink runs with the mutex held, so it must not call log() or setLogSink(): the mutex is not
// recursive and the thread would block itself.
void log(const std::string& line) {
  std::lock_guard lock(gLogMutex);
  if (gLogSink) {
    gLogSink(line);
  } else {
    std::fprintf(stderr, "ipc: %s\n", line.c_str());
  }
}

// Returns a descriptor the caller must close, or -1 with the reason in *error. Both error and peer
// may be null.
int connectLocal(const std::string& nameOrPath, bool nonBlocking, PeerCredentials* peer,
                 std::string* error) {
  std::string local;
  if (!error) error = &local;
  std::string path = resolvePath(nameOrPath, error);
  sockaddr_un addr;
  if (path.empty() || !makeAddress(path, addr, error)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = errnoText("socket");
    return -1;
  }
  // Local stream connects complete at once (or fail); the socket turns non-blocking afterwards.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    *error = "cannot connect to " + path + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  // The client checks the server as well: a socket file at the expected path may belong to a
  // process of another user.
  if (!readPeer(fd, peer, error)) {
    ::close(fd);
    return -1;
  }
  if (nonBlocking) setNonBlocking(fd);
  return fd;
}

// ---- Connection ----

Connection::Connection(EventLoop& loop, int fd, PeerCredentials peer, Limits limits,
                       std::shared_ptr<ServerBudget> budget)
    : loop_(loop),
      fd_(fd),
      peer_(peer),
      limits_(limits),
      decoder_(limits.maxPayload),
      budget_(std::move(budget)) {
  // Connections made by connect() have no budget and count nowhere. Those of a server count from
  // here until releaseBudget().
  if (budget_) ++budget_->connections;
}

// Ends quietly: neither the close handler nor waiting senders are told. After close() the ids are
// 0, the descriptor is -1 and the budget is gone, so nothing is released twice.
Connection::~Connection() {
  if (watch_) loop_.unwatchFd(watch_);
  if (paceTimer_) loop_.stopTimer(paceTimer_);
  if (fd_ >= 0) ::close(fd_);
  releaseBudget();
}

// Takes this connection's share out of the common sums. Dropping the pointer at the end makes a
// second call do nothing, so close() and the destructor can both call it.
void Connection::releaseBudget() {
  if (!budget_) return;
  budget_->heldInput -= held_;
  held_ = 0;
  budget_->heldOutput -= heldOut_;
  heldOut_ = 0;
  --budget_->connections;
  budget_.reset();
}

// Replaces this connection's old share in the sum by its present one: with 300 KiB in total,
// growing from 64 to 128 KiB gives 364 KiB. The connection whose growth crosses the limit is the
// one closed, even if others hold more. After false the connection is closed and must not be read
// further.
bool Connection::accountInput() {
  if (!budget_) return true;
  const std::size_t now = decoder_.held();
  budget_->heldInput = budget_->heldInput - held_ + now;
  // Stored before the limit check, because fail() subtracts held_ from the sum on its way through
  // releaseBudget().
  held_ = now;
  if (budget_->heldInput <= limits_.maxHeldInput) return true;
  fail("input held for all connections together exceeds " +
       std::to_string(limits_.maxHeldInput) + " bytes");
  return false;
}

// Must follow every change of the output buffer, or the sum that send() checks goes stale.
void Connection::accountOutput() {
  if (!budget_) return;
  budget_->heldOutput = budget_->heldOutput - heldOut_ + pendingOutput();
  heldOut_ = pendingOutput();
}

// Calls fn once through the loop, never from inside this call: with true when the backlog has
// fallen to the mark, with false when the connection is closed. Without a backlog it is posted
// right away.
void Connection::whenDrained(std::function<void(bool open)> fn) {
  if (fd_ < 0 || !backlogged()) {
    const bool open = fd_ >= 0;
    loop_.post([fn = std::move(fn), open] { fn(open); });
    return;
  }
  drained_.push_back(std::move(fn));
  // One timer serves all waiters, so a later one joins the running wait and does not extend it.
  if (paceTimer_) return;
  // The loop holds the timer callback, and a strong reference in it would keep a dropped
  // connection alive until the timeout.
  std::weak_ptr<Connection> weak = weak_from_this();
  paceTimer_ = loop_.startTimer(limits_.paceTimeout, false, [weak] {
    auto self = weak.lock();
    if (!self) return;
    // This one-shot timer has just fired; clearing its id keeps the close below from stopping it
    // again.
    self->paceTimer_ = 0;
    self->fail("the peer read none of its answer for " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                  self->limits_.paceTimeout).count()) + " s");
  });
}

// Ends the wait for all waiters together, called by flush() with true and by close() with false.
void Connection::runDrained(bool open) {
  // Posted: a waiting sender never runs inside a send, a close or a handler of this connection.
  if (paceTimer_) loop_.stopTimer(std::exchange(paceTimer_, 0));
  // The list is emptied before anything is posted, so a callback that waits again enters a new
  // list and is not lost.
  for (auto& fn : std::exchange(drained_, {})) loop_.post([fn = std::move(fn), open] { fn(open); });
}

// The result does not read until start() is called; what the peer sends before that stays in the
// socket.
std::shared_ptr<Connection> Connection::connect(EventLoop& loop, const std::string& nameOrPath,
                                                std::string* error, Limits limits) {
  PeerCredentials peer;
  int fd = connectLocal(nameOrPath, true, &peer, error);
  if (fd < 0) return nullptr;
  return adopt(loop, fd, peer, limits);
}

// Takes over the descriptor. The object must be owned by a shared pointer from the beginning,
// since start() and send() obtain references from it.
std::shared_ptr<Connection> Connection::adopt(EventLoop& loop, int fd, PeerCredentials peer,
                                              Limits limits,
                                              std::shared_ptr<ServerBudget> budget) {
  return std::shared_ptr<Connection>(new Connection(loop, fd, peer, limits, std::move(budget)));
}

// A second call only swaps the handlers, because the watch is already there.
void Connection::start(FrameHandler onFrame, CloseHandler onClose) {
  onFrame_ = std::move(onFrame);
  onClose_ = std::move(onClose);
  if (fd_ < 0 || watch_) return;
  std::weak_ptr<Connection> weak = weak_from_this();
  // A send() before start() may have left unsent output with no watch to wait on, so the writable
  // interest is included here. The callback holds a weak reference, so the watch does not keep the
  // connection alive.
  watch_ =
      loop_.watchFd(fd_, EventLoop::kReadable | (wantWrite_ ? unsigned{EventLoop::kWritable} : 0u),
                    [weak](unsigned events) {
                      if (auto self = weak.lock()) self->onEvents(events);
                    });
}

void Connection::onEvents(unsigned events) {
  auto keep = shared_from_this();  // handlers may drop the last outside reference
  if (events & EventLoop::kWritable) {
    // False means the connection was closed, so there is nothing left to read.
    if (!flush()) return;
  }
  // Hangups and errors are read too: data sent before the end is still delivered, and read() then
  // gives the reason for the close.
  if (events & (EventLoop::kReadable | EventLoop::kHangup | EventLoop::kError)) readSome();
}

// Handles at most 16 x 64 KiB = 1 MiB per call. Any step that closes the connection must end it,
// since the descriptor is gone by then.
void Connection::readSome() {
  char buf[64 * 1024];
  // Bounded work per wake-up, so one busy peer cannot starve the others on the loop.
  for (int round = 0; round < 16 && fd_ >= 0; ++round) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) {  // a reset is a peer that ended unread
      fail("peer closed the connection");
      return;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      fail(errnoText("read"));
      return;
    }
    std::size_t pos = 0;
    Frame frame;
    // One read may carry several frames. With 30 bytes holding two 13-byte frames, feed() takes
    // 13, 13 and then 4, and the last 4 wait in the decoder for the next read.
    for (;;) {
      pos += decoder_.feed(buf + pos, static_cast<std::size_t>(n) - pos);
      auto status = decoder_.next(frame);
      if (status == FrameDecoder::Status::kError) {
        fail("malformed input: " + decoder_.error());
        return;
      }
      if (status == FrameDecoder::Status::kNeedMore) break;
      // next() has already moved the payload out of the decoder, so the sum no longer counts it
      // when the handler runs.
      if (!accountInput()) return;
      if (onFrame_) onFrame_(frame);
      if (fd_ < 0) return;  // closed by the handler
    }
    // Counts the partial frame left over, which is where an unfinished large payload builds up.
    if (!accountInput()) return;
    // A read short of the buffer took all there was; the level-triggered watch reports more.
    if (static_cast<std::size_t>(n) < sizeof buf) return;
  }
}

// True means the frame was queued or written, not that the peer has read it. False means the
// connection is closed, possibly by this very call. The limit includes the new frame, so a frame
// larger than the whole limit closes the connection even with nothing waiting.
bool Connection::send(std::uint16_t kind, std::string_view payload) {
  if (fd_ < 0) return false;
  const std::size_t after = pendingOutput() + kFrameHeaderSize + payload.size();
  if (after > limits_.maxSendBuffer) {
    // The close handler may drop the last outside reference while this method is still running.
    auto keep = shared_from_this();
    fail("send buffer full (" + std::to_string(pendingOutput()) + " bytes), peer does not read");
    return false;
  }
  // Both must hold: the total is above the limit and this connection has more than an equal part
  // of it. With a limit of 8 MiB and 4 connections the part is 2 MiB, so one with 1 MiB may go on
  // sending while others fill the total.
  if (budget_ && budget_->heldOutput - heldOut_ + after > limits_.maxHeldOutput &&
      after > limits_.maxHeldOutput / std::max<std::size_t>(budget_->connections, 1)) {
    auto keep = shared_from_this();
    fail("unsent output of all connections exceeds " + std::to_string(limits_.maxHeldOutput) +
         " bytes and this peer holds " + std::to_string(pendingOutput()) +
         " of them, more than its share: it does not read");
    return false;
  }
  encodeFrame(kind, payload, out_);
  accountOutput();
  // While the socket is full the loop flushes later, and while corked uncork() does; the frame
  // then just waits its turn in the buffer.
  if (!wantWrite_ && corks_ == 0) return flush();
  return true;
}

// Corks nest, and the last one removed sends what has gathered in one go. An uncork without a cork
// does nothing.
void Connection::uncork() {
  if (corks_ > 0 && --corks_ == 0 && fd_ >= 0 && !wantWrite_) flush();
}

// Writes until the buffer is empty or the socket is full. False means a write error closed the
// connection; a full socket still returns true.
bool Connection::flush() {
  while (outPos_ < out_.size()) {
    ssize_t n = ::send(fd_, out_.data() + outPos_, out_.size() - outPos_, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      auto keep = shared_from_this();
      fail(errnoText("write"));
      return false;
    }
    outPos_ += static_cast<std::size_t>(n);
  }
  if (outPos_ == out_.size()) {
    if (out_.capacity() > (1u << 20)) {
      std::string().swap(out_);  // a burst's buffer is not kept for the connection's life
    } else {
      out_.clear();
    }
    outPos_ = 0;
  } else if (outPos_ > (1u << 16) && outPos_ * 2 > out_.size()) {
    // Runs when more than 64 KiB and more than half of the buffer is sent, so less is moved than
    // was sent: with 200 of 300 KiB gone, 100 KiB move to the front.
    out_.erase(0, outPos_);  // keep the buffer from growing with history
    outPos_ = 0;
  }
  accountOutput();
  if (!drained_.empty() && !backlogged()) runDrained(true);
  // Writable events are asked for only while something is unsent. An idle socket is nearly always
  // writable and would wake the loop without end.
  bool want = outPos_ < out_.size();
  if (want != wantWrite_) {
    wantWrite_ = want;
    updateInterest();
  }
  return true;
}

void Connection::updateInterest() {
  if (watch_)
    loop_.updateWatch(watch_,
                      EventLoop::kReadable | (wantWrite_ ? unsigned{EventLoop::kWritable} : 0u));
}

// Closes without calling the close handler, so an owner that closes gets no report of it; fail()
// is the way that reports. Waiting senders are told false in both cases.
void Connection::close() {
  if (fd_ < 0) return;
  // One last try that does not wait: what the socket buffer cannot take is dropped.
  if (outPos_ < out_.size()) {
    ::send(fd_, out_.data() + outPos_, out_.size() - outPos_, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  // The watch goes before the descriptor is closed, because the number may be given out again at
  // once and the loop would then watch a stranger's file.
  if (watch_) loop_.unwatchFd(watch_);
  watch_ = 0;
  ::close(fd_);
  // Marks the connection closed before the remaining steps, so that any further send(), close() or
  // fail() returns at once.
  fd_ = -1;
  out_.clear();
  outPos_ = 0;
  releaseBudget();
  runDrained(false);
  onClose_ = nullptr;  // the frame handler may be running now; it goes with the connection
}

void Connection::fail(const std::string& reason, bool logged) {
  if (fd_ < 0) return;
  // Taken out first, since close() clears onClose_.
  CloseHandler handler = std::move(onClose_);
  // A peer that hangs up is the normal end and is not logged; its handler still gets the reason.
  if (logged && reason != "peer closed the connection") {
    log("closing connection to pid " + std::to_string(peer_.pid) + ": " + reason);
  }
  close();
  // Comes last because the handler may release this connection; nothing of it is touched
  // afterwards.
  if (handler) handler(reason);
}

// ---- Server ----

Server::Server(EventLoop& loop, int fd, std::string path, AcceptHandler onAccept, Limits limits)
    : loop_(loop),
      fd_(fd),
      path_(std::move(path)),
      onAccept_(std::move(onAccept)),
      limits_(limits) {
  // The callback holds a plain pointer to this server, which is why the destructor removes the
  // watch first.
  accepting_ = std::make_unique<AcceptWatch>(
      loop_, fd_, path_, [this](int peer) { accepted(peer); }, [](const std::string& line) { log(line); });
}

Server::~Server() {
  // Stops accepting before the descriptor is closed and the socket file removed. Connections
  // already handed out live on, since they share the budget and do not refer to the server.
  accepting_.reset();
  ::close(fd_);
  ::unlink(path_.c_str());
}

std::unique_ptr<Server> Server::listen(EventLoop& loop, const std::string& name,
                                       AcceptHandler onAccept, std::string* error, Limits limits) {
  std::string local;
  if (!error) error = &local;
  std::string path = endpointPath(name, error);
  if (path.empty()) return nullptr;
  return listenAt(loop, path, std::move(onAccept), error, limits);
}

// Binds and listens at a given path, taking over a socket file that nobody answers on. On failure
// it returns null with the reason, and the descriptor is closed.
std::unique_ptr<Server> Server::listenAt(EventLoop& loop, const std::string& path,
                                         AcceptHandler onAccept, std::string* error,
                                         Limits limits) {
  std::string local;
  if (!error) error = &local;
  sockaddr_un addr;
  if (!makeAddress(path, addr, error)) return nullptr;
  // Non-blocking, so that an accept with no caller left in the queue returns and does not stall
  // the loop.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = errnoText("socket");
    return nullptr;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EADDRINUSE) {
      *error = "cannot bind " + path + ": " + std::strerror(errno);
      ::close(fd);
      return nullptr;
    }
    // Someone left a socket file: replace it only when nobody accepts on it.
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A connect that succeeds proves a listener. A live server sees this probe as a client that
    // leaves at once.
    bool live =
        probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (probe >= 0) ::close(probe);
    if (live) {
      *error = path + ": already running";
      ::close(fd);
      return nullptr;
    }
    ::unlink(path.c_str());
    // Can still fail, for instance when another process binds the path between the unlink and this
    // call.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      *error = "cannot bind " + path + ": " + std::strerror(errno);
      ::close(fd);
      return nullptr;
    }
  }
  // Up to about 64 clients may connect before the loop accepts them; their connect() succeeds
  // while they wait.
  if (::listen(fd, 64) != 0) {
    *error = errnoText("listen");
    ::close(fd);
    ::unlink(path.c_str());
    return nullptr;
  }
  return std::unique_ptr<Server>(new Server(loop, fd, path, std::move(onAccept), limits));
}

// Owns the descriptor until a connection adopts it, and closes it on each refusal. The cap is
// checked before the uid, so a peer beyond the cap is turned away without a look at its
// credentials.
void Server::accepted(int fd) {
  if (budget_->connections >= limits_.maxConnections) {
    // Logs the first refusal of a run. The flag falls when a peer arrives below the cap, so the
    // next time the server is full gives a new line.
    if (!refusing_)
      log(path_ + ": refusing connections beyond " + std::to_string(limits_.maxConnections));
    refusing_ = true;
    ::close(fd);
    return;
  }
  refusing_ = false;
  PeerCredentials peer;
  std::string error;
  if (!readPeer(fd, &peer, &error)) {
    log(path_ + ": " + error);
    ::close(fd);
    return;
  }
  // The handler must keep the pointer; if it drops it, the connection is destroyed and the peer
  // sees its end.
  if (onAccept_) onAccept_(Connection::adopt(loop_, fd, peer, limits_, budget_));
}

// ---- BlockingClient ----

BlockingClient::~BlockingClient() {
  close();
}

// Can be called again on a used client: the former connection is closed first.
bool BlockingClient::connect(const std::string& nameOrPath, std::string* error, Limits limits) {
  close();
  fd_ = connectLocal(nameOrPath, false, &peer_, error);
  // A decoder that met an error stays failed, and half a frame of the old stream would corrupt the
  // new one, so both decoder and leftover bytes start afresh.
  decoder_ = FrameDecoder(limits.maxPayload);
  pending_.clear();
  return fd_ >= 0;
}

// Blocks until the kernel has taken the whole frame, with no timeout. After a write error the
// client is closed, as part of the frame may already be out and the stream could not be continued.
bool BlockingClient::send(std::uint16_t kind, std::string_view payload, std::string* error) {
  if (fd_ < 0) {
    if (error) *error = "not connected";
    return false;
  }
  std::string out;
  encodeFrame(kind, payload, out);
  std::size_t pos = 0;
  while (pos < out.size()) {
    ssize_t n = ::send(fd_, out.data() + pos, out.size() - pos, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = errnoText("write");
      close();
      return false;
    }
    pos += static_cast<std::size_t>(n);
  }
  return true;
}

// Waits for one frame; a negative timeout waits without end. After "timed out" the connection
// stays open and a partial frame remains in the decoder, so a later call carries on where this one
// stopped.
bool BlockingClient::receive(Frame& frame, int timeoutMs, std::string* error) {
  std::string local;
  if (!error) error = &local;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (fd_ < 0) {
      *error = "not connected";
      return false;
    }
    // Bytes from earlier reads come first: when one read brought two frames, the second waits in
    // pending_ and the next call returns it without touching the socket.
    std::size_t used = decoder_.feed(pending_.data(), pending_.size());
    pending_.erase(0, used);
    auto status = decoder_.next(frame);
    if (status == FrameDecoder::Status::kFrame) return true;
    if (status == FrameDecoder::Status::kError) {
      *error = "malformed input: " + decoder_.error();
      log("closing connection to pid " + std::to_string(peer_.pid) + ": " + *error);
      close();
      return false;
    }
    if (!pending_.empty()) continue;
    int wait = -1;
    if (timeoutMs >= 0) {
      // Measured against a fixed deadline on each round, so a peer sending byte by byte cannot
      // stretch the wait. The cast cuts off fractions, so less than 1 ms left counts as timed out.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        *error = "timed out";
        return false;
      }
      wait = static_cast<int>(left.count());
    }
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, wait);
    if (r < 0 && errno != EINTR) {
      *error = errnoText("poll");
      return false;
    }
    // A poll that timed out or was interrupted goes round again, and the deadline check above
    // decides.
    if (r <= 0) continue;
    char buf[64 * 1024];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n == 0 || errno == ECONNRESET ? "peer closed the connection" : errnoText("read");
      close();
      return false;
    }
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

// Leaves undelivered bytes in place, but receive() checks the descriptor first and no longer
// returns them; connect() clears them.
void BlockingClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace platform::ipc
