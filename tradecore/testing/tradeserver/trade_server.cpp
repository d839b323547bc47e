// The test trading server (see trade_server.h): one acceptor thread and one thread per
// connection, blocking sockets, OpenSSL for HTTPS.
#include "tradecore/testing/tradeserver/trade_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/testing/support/test_certificates.h"

namespace testing_support {

struct TTradeServer::TConnection {
  int fd = -1;
  SSL* ssl = nullptr;
  std::string buffer;  // received and not yet used

  ~TConnection() {
    if (ssl) SSL_free(ssl);
    if (fd >= 0) ::close(fd);
  }
  // Appends what arrives next to `buffer`; false at the end or on an error.
  bool Receive() {
    char chunk[16384];
    long n = ssl ? SSL_read(ssl, chunk, sizeof chunk) : ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  bool Send(const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
      long n = ssl ? SSL_write(ssl, data.data() + done, static_cast<int>(data.size() - done))
                   : ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
};

namespace {
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 16 * 1024 * 1024;

int ConnectLoopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}
}  // namespace

TTradeServer::TTradeServer(TOptions options) : options_(std::move(options)) {
  char pattern[] = "/tmp/qavix_tradeserver_XXXXXX";
  if (!::mkdtemp(pattern)) {
    error_ = "no temporary folder";
    return;
  }
  dir_ = pattern;
  if (options_.tls && !MakeTestCertificates(dir_, &error_)) return;
  Start();
}

TTradeServer::~TTradeServer() {
  {
    std::lock_guard lk(mutex_);
    stopping_ = true;
    for (auto& c : open_) ::shutdown(c->fd, SHUT_RDWR);
  }
  changed_.notify_all();
  if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& w : threads_) w.thread.join();
  if (listener_ >= 0) ::close(listener_);
  if (tlsContext_) SSL_CTX_free(static_cast<SSL_CTX*>(tlsContext_));
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::string TTradeServer::BaseUrl() const {
  return std::string(options_.tls ? "https" : "http") + "://" + Host();
}

std::string TTradeServer::CaFile() const {
  return dir_ + "/ca.crt";
}

bool TTradeServer::Start() {
  if (options_.tls) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, (dir_ + "/server.crt").c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, (dir_ + "/server.key").c_str(), SSL_FILETYPE_PEM) != 1) {
      if (ctx) SSL_CTX_free(ctx);
      error_ = "cannot load the test certificate";
      return false;
    }
    tlsContext_ = ctx;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // port 0: the kernel picks a free one
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(fd, 128) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    error_ = "cannot listen on a loopback port";
    if (fd >= 0) ::close(fd);
    return false;
  }
  listener_ = fd;
  port_ = ntohs(a.sin_port);
  endpoints_ = std::make_unique<TTradeEndpoints>(options_.login, options_.password, BaseUrl());
  handlers_ = endpoints_->Handlers();
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void TTradeServer::AcceptLoop() {
  for (;;) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard lk(mutex_);
    if (stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) continue;
    auto connection = std::make_shared<TConnection>();
    connection->fd = fd;
    ++connections_;
    open_.push_back(connection);
    // Joins the threads whose connection has ended (they are past their last lock).
    std::erase_if(threads_, [&](TWorker& w) {
      if (std::find(open_.begin(), open_.end(), w.connection) != open_.end()) return false;
      w.thread.join();
      return true;
    });
    threads_.push_back({std::thread([this, connection] { Serve(connection); }), connection});
  }
}

void TTradeServer::Serve(std::shared_ptr<TConnection> c) {
  auto done = [&] {
    ::shutdown(c->fd, SHUT_RDWR);  // the client sees the end now, not when the thread is joined
    std::lock_guard lk(mutex_);
    std::erase(open_, c);
  };
  if (tlsContext_) {
    c->ssl = SSL_new(static_cast<SSL_CTX*>(tlsContext_));
    SSL_set_fd(c->ssl, c->fd);
    if (SSL_accept(c->ssl) != 1) return done();
  }
  for (;;) {
    std::size_t end;
    while ((end = c->buffer.find("\r\n\r\n")) == std::string::npos) {
      if (c->buffer.size() > kMaxHead || !c->Receive()) return done();
    }
    TTradeRequest request;
    bool ok = ParseRequestHead(c->buffer.substr(0, end), &request);
    c->buffer.erase(0, end + 4);
    std::size_t length = 0;
    try {
      std::string value = request.Header("Content-Length");
      length = value.empty() ? 0 : std::stoul(value);
    } catch (const std::exception&) {
      ok = false;
    }
    if (!ok || length > kMaxBody || !request.Header("Transfer-Encoding").empty()) {
      c->Send(SerializeReply(TTradeReply::Status(400), false));
      return done();
    }
    while (c->buffer.size() < length)
      if (!c->Receive()) return done();
    request.body = c->buffer.substr(0, length);
    c->buffer.erase(0, length);
    request.tls = c->ssl != nullptr;
    {
      std::lock_guard lk(mutex_);
      log_.push_back(request);
    }
    changed_.notify_all();
    if (request.method == "CONNECT") {
      if (options_.proxy && !c->ssl) Tunnel(*c, request);
      else c->Send(SerializeReply(TTradeReply::Status(405), false));
      return done();
    }
    TTradeReply reply = Answer(request);
    if (reply.delayMs > 0 && !Pause(reply.delayMs)) return done();
    if (reply.hangUp) return done();
    bool keepAlive = request.Header("Connection") != "close";
    if (!c->Send(SerializeReply(reply, keepAlive)) || !keepAlive) return done();
  }
}

void TTradeServer::Tunnel(TConnection& c, const TTradeRequest& request) {
  if (!options_.proxyUser.empty()) {
    TTradeRequest asAuth;  // read Proxy-Authorization the way Authorization is read
    asAuth.headers.emplace_back("Authorization", request.Header("Proxy-Authorization"));
    std::string user, password;
    if (!asAuth.BasicAuth(&user, &password) || user != options_.proxyUser ||
        password != options_.proxyPassword) {
      TTradeReply r = TTradeReply::Status(407);
      r.reason = "Proxy Authentication Required";
      r.headers.emplace_back("Proxy-Authenticate", "Basic realm=\"proxy\"");
      c.Send(SerializeReply(r, false));
      return;
    }
  }
  // Only loopback targets: a test proxy reaches nothing else.
  std::string target = request.target;
  std::size_t colon = target.rfind(':');
  std::string host = target.substr(0, colon);
  int port = colon == std::string::npos ? 0 : std::atoi(target.c_str() + colon + 1);
  int upstream = (host == "127.0.0.1" || host == "localhost") && port > 0 && port < 65536
                     ? ConnectLoopback(static_cast<std::uint16_t>(port))
                     : -1;
  if (upstream < 0) {
    c.Send(SerializeReply(TTradeReply::Status(502), false));
    return;
  }
  {
    std::lock_guard lk(mutex_);
    if (stopping_) {
      ::close(upstream);
      return;
    }
  }
  c.Send("HTTP/1.1 200 Connection established\r\n\r\n");
  bool ok = c.buffer.empty() || ::send(upstream, c.buffer.data(), c.buffer.size(), MSG_NOSIGNAL) > 0;
  char chunk[16384];
  while (ok) {
    pollfd p[2] = {{c.fd, POLLIN, 0}, {upstream, POLLIN, 0}};
    if (::poll(p, 2, 200) < 0) break;
    {
      std::lock_guard lk(mutex_);
      if (stopping_) break;
    }
    for (int i = 0; i < 2 && ok; ++i) {
      if (!p[i].revents) continue;
      long n = ::recv(p[i].fd, chunk, sizeof chunk, 0);
      ok = n > 0 && ::send(p[1 - i].fd, chunk, static_cast<std::size_t>(n), MSG_NOSIGNAL) == n;
    }
  }
  ::close(upstream);
}

TTradeReply TTradeServer::Answer(const TTradeRequest& request) {
  THandler handler;
  {
    std::lock_guard lk(mutex_);
    auto script = scripts_.find(request.path);
    if (script != scripts_.end() && !script->second.empty()) {
      TTradeReply reply = script->second.front();
      script->second.erase(script->second.begin());
      return reply;
    }
    auto found = handlers_.find(request.path);
    if (found == handlers_.end()) return TTradeReply::Status(404);
    handler = found->second;
  }
  return handler(request);
}

bool TTradeServer::Pause(int ms) {
  std::unique_lock lk(mutex_);
  return !changed_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return stopping_; });
}

void TTradeServer::Script(const std::string& path, const TTradeReply& reply, int times) {
  std::lock_guard lk(mutex_);
  for (int i = 0; i < times; ++i) scripts_[path].push_back(reply);
}

void TTradeServer::Handle(const std::string& path, THandler handler) {
  std::lock_guard lk(mutex_);
  handlers_[path] = std::move(handler);
}

std::vector<TTradeRequest> TTradeServer::Requests() const {
  std::lock_guard lk(mutex_);
  return log_;
}

std::vector<TTradeRequest> TTradeServer::Requests(const std::string& path) const {
  std::vector<TTradeRequest> matching;
  for (TTradeRequest& r : Requests())
    if (r.path == path) matching.push_back(std::move(r));
  return matching;
}

bool TTradeServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lk(mutex_);
  return changed_.wait_for(lk, timeout, [&] { return log_.size() >= count; });
}

void TTradeServer::ClearLog() {
  std::lock_guard lk(mutex_);
  log_.clear();
}

int TTradeServer::ConnectionCount() const {
  std::lock_guard lk(mutex_);
  return connections_;
}

}  // namespace testing_support
