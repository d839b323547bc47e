// The transport engine of the feed link (see transport_engine.h).
#include "streamfeed/link/transport_engine.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/loop/epoll_event_loop.h"
#include "platform/net/tcp_socket.h"

namespace pavondo {

using platform::EventLoop;
namespace net = platform::net;

namespace {
std::uint16_t defaultPort(int mode) {
  switch (mode) {
    case pvdUDPClient:
      return 7600;
    case pvdTCPClient:
      return 7500;
    case pvdUDPListener:
    case pvdTCPListener:
      return 8000;
    default:
      return 0;
  }
}

// A host text that cannot change the meaning of the URL it is put into.
bool usableInUrl(const std::string& host) {
  if (host.empty()) return false;
  for (unsigned char c : host) {
    // '/', '?', '#', '@' and '%' are left out because each would end the host part or give it
    // another role. The colon and the brackets let a port or an IPv6 literal through, as in
    // "[::1]:8080".
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == '_' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}
}  // namespace

// Everything the engine thread owns for the open transport.
class TransportEngine::Transport {
 public:
  Transport(EventLoop& loop, const net::HttpClient::Options& http)
      : tcp(loop), listener(loop), http(loop, http), loop_(loop) {}
  ~Transport() { closeAll(); }

  void closeUdp() {
    // The watch goes before the descriptor: once closed, its number can be handed to another
    // socket while the loop still watches it.
    if (udpWatch) loop_.unwatchFd(udpWatch);
    udpWatch = 0;
    if (udp >= 0) ::close(udp);
    // Resetting both members makes a second call harmless, which closeAll() relies on since it
    // runs before each open as well as after each close.
    udp = -1;
  }
  void closeAll() {
    tcp.close();
    listener.close();
    http.cancel();
    closeUdp();
  }

  net::TcpSocket tcp;
  net::TcpListener listener;
  net::HttpClient http;
  int udp = -1;
  EventLoop::WatchId udpWatch = 0;
  // As large as one delivery, so a datagram read into it reaches onData() in one piece.
  char buffer[kReceiveChunk];

 private:
  EventLoop& loop_;
};

TransportEngine::TransportEngine() : TransportEngine(Options{}) {}
TransportEngine::TransportEngine(Options options) : options_(std::move(options)) {}

TransportEngine::~TransportEngine() {
  // Joins the thread; destroying a std::thread that is still joinable would end the process.
  stop();
}

bool TransportEngine::configure(EngineCallbacks* callbacks, int mode) {
  std::lock_guard lock(mutex_);
  callbacks_ = callbacks;
  mode_ = mode;
  // A second call only swaps the callbacks and the mode; the thread and an open transport carry
  // on.
  if (running_) return true;
  std::promise<EventLoop*> ready;
  auto started = ready.get_future();
  try {
    thread_ = std::thread([this, &ready] { run(&ready); });
  } catch (const std::system_error&) {
    return false;
  }
  // Waits with mutex_ held. This cannot deadlock because run() sets the value before it takes the
  // lock for the first time.
  loop_ = started.get();
  running_ = true;
  callbacksOn_ = true;
  return true;
}

void TransportEngine::run(std::promise<EventLoop*>* ready) {
  platform::EpollEventLoop loop;
  transport_ = std::make_unique<Transport>(loop, options_.http);
  // `ready` points into the stack frame of configure(), which may return as soon as the value is
  // set, so it must not be touched after this line.
  ready->set_value(&loop);  // configure() stores it under the engine lock
  loop.run();
  // Everything the thread owns is freed on the thread, before the loop it watches with.
  transport_.reset();
  localPort_ = 0;
  std::lock_guard lock(mutex_);
  // The loop is a local of this function, so the pointer has to be cleared before it returns. The
  // lock was declared later than the loop and is therefore released before the loop is destroyed.
  loop_ = nullptr;
}

bool TransportEngine::post(std::function<void()> task, bool restartsIdle) {
  // Caller holds mutex_.
  if (!running_ || !loop_) return false;
  // The idle wait starts again from the moment of the request, not from when the thread got to it.
  platform::TimePoint madeAt = options_.clock->now();
  loop_->post([this, task = std::move(task), restartsIdle, madeAt] {
    task();
    // Runs after the task and replaces any wait the task itself started, so the interval counts
    // from madeAt.
    if (restartsIdle) restartIdle(madeAt);
  });
  return true;
}

void TransportEngine::setMode(int mode) {
  std::lock_guard lock(mutex_);
  // An open transport keeps its mode: connect() copies this value to activeMode_, which the rest
  // of the engine reads.
  mode_ = mode;
}

void TransportEngine::setHost(std::string host) {
  std::lock_guard lock(mutex_);
  // Sockets use the host only when they are opened, but the HTTP modes read it at each send().
  host_ = std::move(host);
}

void TransportEngine::setPort(std::uint16_t port) {
  std::lock_guard lock(mutex_);
  // 0 selects the default port of the mode in openTransport(). The HTTP modes do not use this
  // value; their port has to be part of the host text.
  port_ = port;
}

bool TransportEngine::connect() {
  std::lock_guard lock(mutex_);
  if (!running_) return false;
  // kFailed and kDisconnecting are not in the mask, so a new attempt may follow a failure or be
  // queued behind a close that has not run yet.
  if (state_ & (kConnecting | kConnected | kListening)) return true;
  state_ = kConnecting;
  activeMode_ = mode_;
  // The newest number wins. With connect 1, disconnect 2 and connect 3 queued before the thread
  // runs, open 1 returns at once, close 2 closes but leaves the state alone, and open 3 opens.
  std::uint64_t seq = ++requestSeq_;
  return post([this, seq] { openTransport(seq); });
}

void TransportEngine::disconnect(bool immediate) {
  std::lock_guard lock(mutex_);
  if (!(state_ & (kConnecting | kConnected | kListening)) || (state_ & kDisconnecting)) return;
  // Assigned rather than or-ed: kConnected is gone at once, so send() refuses and deliver() drops
  // data although the socket stays open until the task runs.
  state_ = kDisconnecting;
  std::uint64_t seq = ++requestSeq_;
  post([this, seq] { closeTransport(seq); });
}

void TransportEngine::setTimer(std::uint32_t ms) {
  std::lock_guard lock(mutex_);
  if (ms != 0) interval_ = ms;
  // The task is empty; post() restarting the idle wait afterwards is the whole effect.
  post([] {});
}

void TransportEngine::setTimerQuiet(std::uint32_t ms) {
  std::lock_guard lock(mutex_);
  interval_ = ms;
}

void TransportEngine::wake() {
  std::promise<void> checked;
  auto done = checked.get_future();
  {
    std::lock_guard lock(mutex_);
    // Called from a callback, this thread would wait for a task that only it can run, so the check
    // is queued without waiting.
    if (loop_ && loop_->isLoopThread()) {
      loop_->post([this] { checkIdle(); });
      return;
    }
    if (!post(
            [this, &checked] {
              checkIdle();
              checked.set_value();
            },
            false))
      return;
  }
  // Waits outside the lock because the tasks take mutex_ themselves. The wait also keeps
  // `checked`, a local that the task refers to, alive until it is set.
  done.wait();
}

bool TransportEngine::send(std::string message) {
  std::lock_guard lock(mutex_);
  if (!(state_ & kConnected) || message.empty()) return false;
  switch (activeMode_) {
    case pvdUDPClient:
      // A longer message is cut to its first 1500 bytes, not split over several datagrams.
      if (message.size() > kMaxDatagram) message.resize(kMaxDatagram);
      break;
    case pvdTCPClient:
      break;
    case pvdHTTPRefresh:
    case pvdHTTPStream:
      if (!usableInUrl(host_)) return false;
      message = "http://" + host_ + message;
      break;
    default:
      return false;
  }
  return post([this, message = std::move(message)] { doSend(message); });
}

bool TransportEngine::isConnected() const {
  std::lock_guard lock(mutex_);
  return (state_ & kConnected) != 0;
}

unsigned TransportEngine::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::uint16_t TransportEngine::localPort() const {
  return localPort_.load();
}

void TransportEngine::stop() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    callbacksOn_ = false;  // no callback starts after this point
    if (!running_) return;
    running_ = false;
    // The quit is queued behind the requests already made (a log-off, a disconnect).
    if (loop_) loop_->post([loop = loop_] { loop->quit(); });
    // Moved out so that the join happens without the lock, which queued tasks and the end of run()
    // still need.
    thread = std::move(thread_);
  }
  if (thread.joinable()) thread.join();
  std::lock_guard lock(mutex_);
  state_ = 0;
}

// ---- engine thread ----

void TransportEngine::restartIdle() {
  restartIdle(options_.clock->now());
}

void TransportEngine::restartIdle(platform::TimePoint from) {
  if (idleTimer_) loop_->stopTimer(idleTimer_);
  idleTimer_ = 0;
  std::uint32_t ms;
  {
    std::lock_guard lock(mutex_);
    // Read afresh at each restart, which is how a value from setTimerQuiet() takes effect without
    // a request of its own.
    ms = interval_;
  }
  idleDue_.reset();
  // No timer for INFINITE, and none for 0 either: a zero wait would spin.
  if (ms == kInfinite || ms == 0) return;
  idleDue_ = from + platform::Duration(ms);
  // A clock that is moved by hand gets only the due time and no loop timer; wake() then has to
  // trigger the check.
  if (options_.clock->advancesByItself()) {
    // The due time may already have passed when the thread was busy, hence the floor of 0.
    // Rounding goes up because a timer that fires early would find checkIdle() returning without
    // starting another one, and the idle calls would stop.
    auto wait = std::max(platform::Duration(0),
                         std::chrono::ceil<platform::Duration>(*idleDue_ - options_.clock->now()));
    idleTimer_ = loop_->startTimer(wait, false, [this] {
      // The timer has fired, so its id is spent. It is cleared before checkIdle(), which may store
      // the id of the next timer here.
      idleTimer_ = 0;
      checkIdle();
    });
  }
}

void TransportEngine::checkIdle() {
  // Due exactly at the interval: with 1000 ms, a check at 999 does nothing and one at 1000 calls
  // onTimer().
  if (!idleDue_ || options_.clock->now() < *idleDue_) return;
  idleDue_.reset();
  if (callbacksOn()) callbacks_->onTimer();
  // Counts from now, not from the missed due time: after a jump of an hour with a 1000 ms interval
  // there is one onTimer(), not 3600.
  restartIdle();
}

void TransportEngine::openTransport(std::uint64_t seq) {
  int mode;
  std::string host;
  std::uint16_t port;
  {
    std::lock_guard lock(mutex_);
    if (seq != requestSeq_) return;  // a later disconnect cancelled this connect
    mode = activeMode_;
    host = host_;
    port = port_ ? port_ : defaultPort(mode);
  }
  Transport& t = *transport_;
  t.closeAll();
  // The state is set before the callback and the lock is released by then, so onError() may call
  // connect() again; mutex_ is not recursive.
  auto fail = [this](int code) {
    {
      std::lock_guard lock(mutex_);
      state_ = kFailed;
    }
    if (callbacksOn()) callbacks_->onError(code);
  };
  // Here too the state comes first, so that a send() made from onConnected() is accepted.
  auto connected = [this](unsigned state) {
    {
      std::lock_guard lock(mutex_);
      state_ = state;
    }
    restartIdle();
    if (callbacksOn()) callbacks_->onConnected();
  };

  switch (mode) {
    case pvdUDPClient:
    case pvdUDPListener: {
      sockaddr_in addr{};
      bool listener = mode == pvdUDPListener;
      if (listener) {
        // Where parseIpv4() does not accept the host, the socket listens on all local interfaces.
        if (!net::parseIpv4(host, port, &addr)) {
          addr.sin_family = AF_INET;
          addr.sin_port = htons(port);
          addr.sin_addr.s_addr = htonl(INADDR_ANY);
        }
      } else if (int e = net::resolveIpv4(host, port, &addr)) {
        return fail(e);
      }
      int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) return fail(errno);
      int one = 1;
      int rc;
      if (listener) {
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      } else {
        // For UDP this sends nothing. It fixes the peer, so that plain send() works, datagrams
        // from other addresses are filtered out and ICMP errors show up on the socket.
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      }
      if (rc != 0) {
        // Saved first because close() may overwrite errno.
        int e = errno;
        ::close(fd);
        return fail(e);
      }
      if (listener) {
        sockaddr_in bound{};
        socklen_t len = sizeof bound;
        getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
        localPort_ = ntohs(bound.sin_port);
      }
      t.udp = fd;
      t.udpWatch = loop_->watchFd(fd, EventLoop::kReadable, [this](unsigned) {
        Transport& tr = *transport_;
        // The limit gives the loop its turn for requests and timers while datagrams keep coming;
        // interrupted and empty receives count as rounds too.
        for (int rounds = 0; rounds < 64 && tr.udp >= 0; ++rounds) {
          ssize_t n = ::recv(tr.udp, tr.buffer, sizeof tr.buffer, 0);
          if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            if (errno == EINTR) continue;
            // An unreachable peer (ICMP) is reported; the socket stays open for the next tries.
            if (callbacksOn()) callbacks_->onError(errno);
            return;
          }
          // An empty datagram is valid in UDP and does not mean the end of a stream; it does not
          // restart the idle wait.
          if (n == 0) continue;
          restartIdle();
          deliver(tr.buffer, static_cast<std::size_t>(n));
        }
      });
      // A UDP listener counts as connected as soon as it is bound, as there is no peer to accept,
      // yet send() still refuses its mode.
      return connected(kConnected);
    }
    case pvdTCPClient: {
      sockaddr_in addr{};
      if (int e = net::resolveIpv4(host, port, &addr)) return fail(e);
      net::TcpSocket::Handlers h;
      h.onConnected = [connected] { connected(kConnected); };
      h.onData = [this](const char* d, std::size_t n) {
        restartIdle();
        deliver(d, n);
      };
      h.onClosed = [this, fail](int error) {
        bool wasConnecting;
        {
          // The same handler reports a failed attempt and the loss of an open connection; only the
          // state tells them apart.
          std::lock_guard lock(mutex_);
          wasConnecting = (state_ & kConnecting) != 0;
        }
        if (wasConnecting) {
          // A timeout and a close without a code are both reported as ECONNREFUSED; other codes,
          // such as EHOSTUNREACH, pass unchanged.
          fail(error == ETIMEDOUT ? ECONNREFUSED : (error ? error : ECONNREFUSED));
        } else {
          lostConnection(error);
        }
      };
      h.onSent = [this](std::size_t n) {
        if (callbacksOn()) callbacks_->onSent(n);
      };
      if (int e = t.tcp.connect(addr, options_.connectTimeout, std::move(h))) return fail(e);
      return;
    }
    case pvdTCPListener: {
      sockaddr_in addr{};
      if (!net::parseIpv4(host, port, &addr)) {
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
      }
      int e = t.listener.listen(addr, 1, [this](int fd) {
        Transport& tr = *transport_;
        // The first accepted peer replaces the listening socket.
        tr.listener.close();
        net::TcpSocket::Handlers h;
        h.onData = [this](const char* d, std::size_t n) {
          restartIdle();
          deliver(d, n);
        };
        h.onClosed = [this](int error) { lostConnection(error); };
        tr.tcp.adopt(fd, std::move(h));
        {
          std::lock_guard lock(mutex_);
          // No second onConnected() is made: the one for kListening has already been sent. When
          // this peer is lost, listening does not resume until the next connect().
          state_ = kConnected;
        }
        restartIdle();
      });
      if (e) return fail(e);
      localPort_ = t.listener.port();
      return connected(kListening);
    }
    case pvdHTTPRefresh:
    case pvdHTTPStream:
      // Opens nothing; each send() starts its own request.
      return connected(kConnected);
    default:
      // Not a transport mode: nothing can be opened.
      return fail(EINVAL);
  }
}

void TransportEngine::closeTransport(std::uint64_t seq) {
  transport_->closeAll();
  localPort_ = 0;
  {
    std::lock_guard lock(mutex_);
    if (seq == requestSeq_) state_ = 0;  // else a later connect is already on its way
  }
  // Also called when a later connect has been queued, so a disconnect followed by a connect
  // reports both steps.
  if (callbacksOn()) callbacks_->onDisconnected();
}

void TransportEngine::lostConnection(int error) {
  // A close or an error of an open connection: the socket is gone either way.
  transport_->closeAll();
  localPort_ = 0;
  {
    std::lock_guard lock(mutex_);
    state_ = 0;
  }
  if (callbacksOn()) callbacks_->onDisconnected();
}

void TransportEngine::deliver(const char* data, std::size_t n) {
  {
    std::lock_guard lock(mutex_);
    if (!(state_ & kConnected)) return;  // data after a disconnect request is dropped
  }
  // stop() can end the delivery between two pieces. 5000 bytes arrive as 2048, 2048 and 904.
  while (n > 0 && callbacksOn()) {
    std::size_t part = n < kReceiveChunk ? n : kReceiveChunk;
    callbacks_->onData(data, part);
    data += part;
    n -= part;
  }
}

void TransportEngine::doSend(const std::string& message) {
  // A message accepted before a disconnect request still goes out on the open socket (an
  // unsubscribe or log-off right before the close); an HTTP request is not started any more.
  int mode;
  bool connected;
  {
    std::lock_guard lock(mutex_);
    connected = (state_ & kConnected) != 0;
    mode = activeMode_;
  }
  Transport& t = *transport_;
  if (mode == pvdUDPClient) {
    // The socket was closed while the message was queued; it is dropped without an error.
    if (t.udp < 0) return;
    ssize_t n = ::send(t.udp, message.data(), message.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (callbacksOn()) callbacks_->onError(errno);
    } else if (callbacksOn()) {
      callbacks_->onSent(static_cast<std::size_t>(n));
    }
    return;
  }
  if (mode == pvdTCPClient) {
    // Success is not reported here: onSent() comes from the socket's own handler. A refused send
    // becomes ENOBUFS.
    if (t.tcp.isOpen() && !t.tcp.send(message) && callbacksOn()) callbacks_->onError(ENOBUFS);
    return;
  }
  if (!connected) return;
  // HTTP: one request at a time; a new one ends the running one.
  int rc = t.http.get(
      message,
      [this](const char* d, std::size_t n) {
        restartIdle();
        deliver(d, n);
      },
      [this](const platform::net::HttpResult& result) {
        // A finished reply leaves the link connected (the idle timer asks again); a failed one,
        // an error status or a redirect, closes it so that it reconnects.
        if (!result.ok()) lostConnection(result.curlCode ? result.curlCode : EPROTO);
      });
  // A request that cannot even be started is only reported; the link stays connected, unlike after
  // a failed reply.
  if (rc != CURLE_OK && callbacksOn()) callbacks_->onError(rc);
}

}  // namespace pavondo
