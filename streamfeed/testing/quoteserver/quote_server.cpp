// The test quote server (see quote_server.h).
#include "streamfeed/testing/quoteserver/quote_server.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <map>

#include "platform/loop/epoll_event_loop.h"
#include "platform/net/tcp_socket.h"

namespace pavondo::testing {

using platform::EventLoop;
namespace net = platform::net;

namespace {
sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}
}  // namespace

std::uint16_t freeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

class QuoteServer::Impl {
 public:
  struct Conn {
    explicit Conn(EventLoop& loop) : sock(loop) {}
    net::TcpSocket sock;
    std::string in;
    bool loggedIn = false;
    bool stream = false;
    bool answered = false;
    int subscriber = 0;  // its number once it has logged in or opened a stream
  };

  explicit Impl(Options options) : options_(std::move(options)) {
    std::promise<void> ready;
    thread_ = std::thread([this, &ready] {
      platform::EpollEventLoop loop;
      loop_ = &loop;
      listener_ = std::make_unique<net::TcpListener>(loop);
      start();
      ready.set_value();
      loop.run();
      conns_.clear();
      listener_.reset();
      if (udpWatch_) loop.unwatchFd(udpWatch_);
      if (udp_ >= 0) ::close(udp_);
      // A post or quit from another thread is finished before the loop goes away.
      std::lock_guard lock(loopMu_);
      loop_ = nullptr;
    });
    ready.get_future().wait();
  }

  ~Impl() {
    {
      std::lock_guard lock(loopMu_);
      loop_->quit();
    }
    thread_.join();
  }

  // Runs `fn` on the server thread and waits for it.
  template <typename F>
  auto call(F fn) -> decltype(fn()) {
    std::packaged_task<decltype(fn())()> task(std::move(fn));
    auto result = task.get_future();
    {
      std::lock_guard lock(loopMu_);
      loop_->post([&task] { task(); });
    }
    return result.get();
  }

  void start() {
    switch (options_.mode) {
      case Mode::kUdp: {
        udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(options_.port);
        ::bind(udp_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(udp_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        udpWatch_ = loop_->watchFd(udp_, EventLoop::kReadable, [this](unsigned) { readUdp(); });
        break;
      }
      case Mode::kUdpPush:
        udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        break;
      case Mode::kTcp:
      case Mode::kHttpRefresh:
      case Mode::kHttpStream:
        listener_->listen(loopback(options_.port), 16, [this](int fd) { accept(fd); });
        port = listener_->port();
        break;
      case Mode::kTcpPush:
        break;
    }
  }

  void readUdp() {
    char buf[65536];
    for (;;) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = ::recvfrom(udp_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) return;
      if (!hasPeer_ || from.sin_addr.s_addr != peer_.sin_addr.s_addr ||
          from.sin_port != peer_.sin_port)
        peerSubscriber_ = nextSubscriber_++;  // a new sender is a new subscriber
      peer_ = from;
      hasPeer_ = true;
      record([&] { datagrams_.emplace_back(buf, static_cast<std::size_t>(n)); });
      if (options_.lockout) sendUdp("CLockout");
    }
  }

  bool sendUdp(const std::string& bytes) {
    if (!hasPeer_ || udp_ < 0) return false;
    return ::sendto(udp_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&peer_),
                    sizeof peer_) == static_cast<ssize_t>(bytes.size());
  }

  void accept(int fd) {
    int id = nextId_++;
    auto conn = std::make_unique<Conn>(*loop_);
    Conn* c = conn.get();
    conns_[id] = std::move(conn);
    current_ = id;
    net::TcpSocket::Handlers h;
    h.onData = [this, id](const char* d, std::size_t n) { onData(id, std::string(d, n)); };
    h.onClosed = [this, id](int) { drop(id); };
    c->sock.adopt(fd, std::move(h));
    record([&] { ++connections_; });
    if (options_.mode == Mode::kTcp) c->sock.send(options_.greeting + "\n");
  }

  // Frees a connection after the handler that noticed its end has returned.
  void drop(int id) {
    loop_->post([this, id] {
      auto it = conns_.find(id);
      if (it == conns_.end()) return;
      if (it->second->stream) record([&] { --openStreams_; });
      if (it->second->loggedIn) record([&] { loggedIn_ = false; });
      conns_.erase(it);
    });
  }

  void onData(int id, std::string bytes) {
    auto it = conns_.find(id);
    if (it == conns_.end()) return;
    Conn& c = *it->second;
    if (options_.mode == Mode::kTcp) record([&] { received_ += bytes; });
    c.in += bytes;
    if (options_.mode == Mode::kTcp) return handleLines(id, c);
    if (options_.mode == Mode::kHttpRefresh || options_.mode == Mode::kHttpStream)
      return handleHttp(id, c);
  }

  void handleLines(int id, Conn& c) {
    for (;;) {
      if (c.in.rfind("logoff", 0) == 0) {
        c.sock.close();
        return drop(id);
      }
      std::size_t lf = c.in.find('\n');
      if (lf == std::string::npos) return;
      std::string line = c.in.substr(0, lf);
      c.in.erase(0, lf + 1);
      if (line.rfind("login ", 0) == 0) {
        std::string expected =
            "login " + options_.username + ":" + options_.password + " version=2";
        if (line != expected) {
          c.sock.send("- Login failed\n");
        } else if (options_.lockout) {
          c.sock.send("CLockout\n");
        } else {
          c.loggedIn = true;
          c.subscriber = nextSubscriber_++;
          record([&] { loggedIn_ = true; });
          c.sock.send("+ Successful login\n");
        }
      }
    }
  }

  void handleHttp(int id, Conn& c) {
    if (c.answered) return;
    std::size_t end = c.in.find("\r\n\r\n");
    if (end == std::string::npos) return;
    c.answered = true;
    std::string requestLine = c.in.substr(0, c.in.find("\r\n"));
    std::size_t sp1 = requestLine.find(' ');
    std::size_t sp2 = requestLine.find(' ', sp1 + 1);
    std::string target = sp1 == std::string::npos ? "" : requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    record([&] { requests_.push_back(target); });
    if (options_.redirect) {
      c.sock.send("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(port) +
                  "/moved\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      c.sock.close();
      return drop(id);
    }
    if (options_.mode == Mode::kHttpRefresh) {
      std::string body = refreshBody();
      c.sock.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
      return;  // the client closes after the body
    }
    c.stream = true;
    c.subscriber = nextSubscriber_++;
    record([&] { ++openStreams_; });
    c.sock.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
  }

  std::string refreshBody() {
    std::lock_guard lock(mu);
    return options_.refreshBody;
  }

  Conn* currentConn() {
    auto it = conns_.find(current_);
    if (it == conns_.end() || !it->second->sock.isOpen()) return nullptr;
    return it->second.get();
  }

  // The number of the client that send() reaches; 0 when there is none.
  int subscriber() {
    switch (options_.mode) {
      case Mode::kUdp:
      case Mode::kUdpPush:
        return hasPeer_ ? peerSubscriber_ : 0;
      case Mode::kTcp:
      case Mode::kHttpStream:
      case Mode::kTcpPush: {
        Conn* c = currentConn();
        return c && (options_.mode != Mode::kTcp || c->loggedIn) ? c->subscriber : 0;
      }
      case Mode::kHttpRefresh:
        return 0;
    }
    return 0;
  }

  bool send(const std::string& bytes) {
    switch (options_.mode) {
      case Mode::kUdp:
        return sendUdp(bytes);
      case Mode::kUdpPush:
        return sendUdp(bytes);
      case Mode::kTcp: {
        Conn* c = currentConn();
        return c && c->loggedIn && c->sock.send(bytes);
      }
      case Mode::kHttpStream:
      case Mode::kTcpPush:
      case Mode::kHttpRefresh: {
        Conn* c = currentConn();
        return c && c->sock.send(bytes);
      }
    }
    return false;
  }

  void closeClient() {
    auto it = conns_.find(current_);
    if (it == conns_.end()) return;
    it->second->sock.close();
    drop(current_);
  }

  bool connectPush() {
    if (options_.mode == Mode::kUdpPush) {
      peer_ = loopback(options_.pushPort);
      hasPeer_ = true;
      peerSubscriber_ = nextSubscriber_++;
      return true;
    }
    int id = nextId_++;
    auto conn = std::make_unique<Conn>(*loop_);
    Conn* c = conn.get();
    net::TcpSocket::Handlers h;
    h.onConnected = [this] { record([&] { ++connections_; }); };
    h.onClosed = [this, id](int) { drop(id); };
    h.onData = [](const char*, std::size_t) {};
    if (c->sock.connect(loopback(options_.pushPort), platform::Duration(2000), std::move(h)) != 0)
      return false;
    c->subscriber = nextSubscriber_++;
    conns_[id] = std::move(conn);
    current_ = id;
    return true;
  }

  template <typename F>
  void record(F change) {
    {
      std::lock_guard lock(mu);
      change();
    }
    cv.notify_all();
  }

  Options options_;
  std::uint16_t port = 0;
  std::thread thread_;
  std::mutex loopMu_;  // guards loop_ against its end while another thread posts
  EventLoop* loop_ = nullptr;
  std::unique_ptr<net::TcpListener> listener_;
  std::map<int, std::unique_ptr<Conn>> conns_;
  int nextId_ = 1;
  int current_ = 0;
  int udp_ = -1;
  EventLoop::WatchId udpWatch_ = 0;
  sockaddr_in peer_{};
  bool hasPeer_ = false;
  int peerSubscriber_ = 0;
  int nextSubscriber_ = 1;

  // Recorded, guarded by mu.
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  std::string received_;
  std::vector<std::string> datagrams_;
  std::vector<std::string> requests_;
  int connections_ = 0;
  int openStreams_ = 0;
  bool loggedIn_ = false;
};

QuoteServer::QuoteServer(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
  port_ = impl_->port;
}

QuoteServer::~QuoteServer() = default;

std::string QuoteServer::received() const {
  std::lock_guard lock(impl_->mu);
  return impl_->received_;
}

std::vector<std::string> QuoteServer::datagrams() const {
  std::lock_guard lock(impl_->mu);
  return impl_->datagrams_;
}

std::vector<std::string> QuoteServer::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests_;
}

int QuoteServer::connections() const {
  std::lock_guard lock(impl_->mu);
  return impl_->connections_;
}

int QuoteServer::openStreams() const {
  std::lock_guard lock(impl_->mu);
  return impl_->openStreams_;
}

bool QuoteServer::loggedIn() const {
  std::lock_guard lock(impl_->mu);
  return impl_->loggedIn_;
}

bool QuoteServer::waitFor(const std::function<bool()>& done, platform::Duration timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(impl_->mu);
  for (;;) {
    lock.unlock();
    if (done()) return true;
    lock.lock();
    // `done` may read other state than the recorded one; look again at least every 10 ms.
    if (impl_->cv.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                          std::chrono::milliseconds(10))) ==
            std::cv_status::timeout &&
        std::chrono::steady_clock::now() >= deadline) {
      lock.unlock();
      return done();
    }
  }
}

bool QuoteServer::send(const std::string& bytes) {
  return impl_->call([&] { return impl_->send(bytes); });
}

int QuoteServer::subscriber() const {
  return impl_->call([&] { return impl_->subscriber(); });
}

bool QuoteServer::send(const std::string& bytes, int subscriber) {
  return impl_->call([&] { return impl_->subscriber() == subscriber && impl_->send(bytes); });
}

void QuoteServer::closeClient() {
  impl_->call([&] { impl_->closeClient(); });
}

bool QuoteServer::connectPush() {
  return impl_->call([&] { return impl_->connectPush(); });
}

void QuoteServer::setRefreshBody(std::string body) {
  std::lock_guard lock(impl_->mu);
  impl_->options_.refreshBody = std::move(body);
}

}  // namespace pavondo::testing
