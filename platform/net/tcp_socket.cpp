// Non-blocking TCP sockets on an EventLoop (see tcp_socket.h).
#include "platform/net/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform::net {

// Runs IPv4 stream sockets without blocking, driven by watches on an event loop. A connecting or
// adopted descriptor gets a watch whose events enter onEvents, which completes a pending connect,
// later drains outbox_ through flush and hands received bytes to the handlers. Socket errors and
// the peer's close go through fail, which closes first and reports afterwards, so onEvents checks
// fd_ again before going on. The listener passes new descriptors to accepted, which can look up
// the peer's uid in the kernel's socket tables before the handler takes over.
bool parseIpv4(const std::string& host, std::uint16_t port, sockaddr_in* out) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (host.empty() || inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) return false;
  *out = a;
  return true;
}

int resolveIpv4(const std::string& host, std::uint16_t port, sockaddr_in* out) {
  if (parseIpv4(host, port, out)) return 0;
  if (host.empty()) return EINVAL;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return EINVAL;
  sockaddr_in a{};
  // The AF_INET hint makes the entry a sockaddr_in. It is copied before the list is freed, and the
  // port is set afterwards because the lookup was given no service.
  std::memcpy(&a, list->ai_addr, sizeof a);
  freeaddrinfo(list);
  a.sin_port = htons(port);
  *out = a;
  return 0;
}

int TcpSocket::connect(const sockaddr_in& to, Duration timeout, Handlers handlers) {
  // Closing first zeroes watch_, so the watch call below registers the new descriptor, and it
  // drops bytes queued for the earlier connection.
  close();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
      errno != EINPROGRESS) {
    int e = errno;
    ::close(fd);
    return e;
  }
  fd_ = fd;
  handlers_ = std::move(handlers);
  connected_ = false;
  // Writability signals the end of a connect. Even one that succeeds at once is completed in
  // onEvents, so onConnected is not called from inside connect.
  watch(EventLoop::kWritable);
  connectTimer_ = loop_.startTimer(timeout, false, [this] {
    // The one-shot timer has fired, so its id is cleared before fail reaches close, which would
    // otherwise stop it.
    connectTimer_ = 0;
    fail(ETIMEDOUT);
  });
  return 0;
}

void TcpSocket::adopt(int fd, Handlers handlers) {
  close();
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  fd_ = fd;
  handlers_ = std::move(handlers);
  connected_ = true;
  watch(EventLoop::kReadable);
}

void TcpSocket::watch(unsigned events) {
  if (watch_) {
    // Each send asks for the events again; mostly nothing changes, and no system call is made.
    if (events != watched_) loop_.updateWatch(watch_, events);
  } else {
    watch_ = loop_.watchFd(fd_, events, [this](unsigned ev) { onEvents(ev); });
  }
  watched_ = events;
}

bool TcpSocket::send(std::string_view bytes) {
  if (fd_ < 0) return false;
  // Counts unsent bytes, not the sent front of outbox_. With 1,048,000 waiting, 576 more reach the
  // bound of 1,048,576 and are taken; 577 are refused whole.
  if (outbox_.size() - outboxSent_ + bytes.size() > kMaxSendBuffer) return false;
  outbox_.append(bytes);
  if (connected_) flush();
  return true;
}

void TcpSocket::flush() {
  std::size_t sent = 0;
  while (outboxSent_ < outbox_.size()) {
    // MSG_NOSIGNAL turns a write to a connection the peer has closed into EPIPE; without it
    // SIGPIPE could end the process.
    ssize_t n =
        ::send(fd_, outbox_.data() + outboxSent_, outbox_.size() - outboxSent_, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      fail(errno);
      return;
    }
    outboxSent_ += static_cast<std::size_t>(n);
    sent += static_cast<std::size_t>(n);
  }
  if (outboxSent_ == outbox_.size()) {
    outbox_.clear();
    outboxSent_ = 0;
  }
  // Writability is watched just while bytes wait, since a level-triggered watch would otherwise
  // report an idle socket again and again.
  watch(EventLoop::kReadable | (outbox_.empty() ? 0u : unsigned(EventLoop::kWritable)));
  if (sent && handlers_.onSent) handlers_.onSent(sent);
}

void TcpSocket::onEvents(unsigned events) {
  if (!connected_) {
    int err = 0;
    socklen_t len = sizeof err;
    // SO_ERROR holds the outcome of the connect, and reading it clears it. Events with neither
    // readiness nor a stored error, such as a bare hangup, count as ECONNREFUSED.
    getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err == 0 && !(events & (EventLoop::kWritable | EventLoop::kReadable))) err = ECONNREFUSED;
    if (err != 0) return fail(err);
    if (connectTimer_) loop_.stopTimer(connectTimer_);
    connectTimer_ = 0;
    connected_ = true;
    watch(EventLoop::kReadable | (outbox_.empty() ? 0u : unsigned(EventLoop::kWritable)));
    if (handlers_.onConnected) handlers_.onConnected();
    // The handler may have closed the socket or sent bytes itself; what was queued during the
    // connect goes out here.
    if (fd_ >= 0 && !outbox_.empty()) flush();
    return;
  }
  if (events & EventLoop::kWritable) {
    flush();
    if (fd_ < 0) return;
  }
  if (events & (EventLoop::kReadable | EventLoop::kHangup | EventLoop::kError)) {
    // Read until the kernel has nothing more; a handler may close the socket meanwhile. A read
    // that did not fill the buffer took all there was: the watch is level-triggered and reports
    // what comes later, so no read is spent on learning that nothing is left.
    for (int rounds = 0; fd_ >= 0 && rounds < 16; ++rounds) {
      ssize_t n = ::recv(fd_, buffer_, sizeof buffer_, 0);
      if (n > 0) {
        if (handlers_.onData) handlers_.onData(buffer_, static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) < sizeof buffer_) return;
        continue;
      }
      if (n == 0) return fail(0);
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      return fail(errno);
    }
  }
}

void TcpSocket::fail(int error) {
  // Copied because the handler may start a new connect, which replaces handlers_ while the
  // function is still running.
  auto onClosed = handlers_.onClosed;
  close();
  if (onClosed) onClosed(error);
}

void TcpSocket::close() {
  if (connectTimer_) loop_.stopTimer(connectTimer_);
  connectTimer_ = 0;
  // The watch goes before the descriptor, whose number the system may reuse as soon as it is
  // closed.
  if (watch_) loop_.unwatchFd(watch_);
  watch_ = 0;
  if (fd_ >= 0) {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
  }
  fd_ = -1;
  connected_ = false;
  outbox_.clear();
  outboxSent_ = 0;
}

int TcpListener::listen(const sockaddr_in& at, int backlog, AcceptHandler onAccept) {
  Options options;
  options.backlog = backlog;
  return listen(at, std::move(options), std::move(onAccept));
}

int TcpListener::listen(const sockaddr_in& at, Options options, AcceptHandler onAccept) {
  close();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  int one = 1;
  // Lets the port be bound again while connections of an earlier listener linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
      ::listen(fd, options.backlog) != 0) {
    int e = errno;
    ::close(fd);
    return e;
  }
  fd_ = fd;
  options_ = std::move(options);
  onAccept_ = std::move(onAccept);
  refusing_ = false;
  accepting_ = std::make_unique<AcceptWatch>(
      loop_, fd_, options_.name, [this](int peer) { accepted(peer); }, options_.log,
      options_.reserveDescriptors);
  return 0;
}

void TcpListener::accepted(int peer) {
  if (options_.sameUserOnly) {
    uid_t uid = 0;
    if (!loopbackPeerUid(peer, &uid) || uid != ::geteuid()) {
      // One line covers a run of refusals: three in a row log once, and an accepted peer rearms
      // the message.
      if (!refusing_ && options_.log)
        options_.log(options_.name + ": refusing a connection of another user");
      refusing_ = true;
      ::close(peer);
      return;
    }
  }
  refusing_ = false;
  if (onAccept_) {
    onAccept_(peer);
  } else {
    ::close(peer);
  }
}

void TcpListener::close() {
  // The accept watch was built on fd_, so it is destroyed before the descriptor closes.
  accepting_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::uint16_t TcpListener::port() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

namespace {

// A socket end as /proc/net/tcp writes it: the address as the hex of its 32-bit value in host
// order, ':', the port in hex; in /proc/net/tcp6 an IPv4 peer is an IPv4-mapped address.
std::string tableAddress(const sockaddr_in& a, bool six) {
  char text[48];
  if (six) {
    std::snprintf(text, sizeof text, "0000000000000000%08X%08X:%04X", ntohl(0x0000FFFFu),
                  a.sin_addr.s_addr, ntohs(a.sin_port));
  } else {
    std::snprintf(text, sizeof text, "%08X:%04X", a.sin_addr.s_addr, ntohs(a.sin_port));
  }
  return text;
}

bool uidInTable(std::string_view table, const std::string& local, const std::string& remote,
                uid_t* uid) {
  std::size_t pos = table.find('\n');  // the heading
  while (pos != std::string_view::npos && pos < table.size()) {
    const std::size_t end = std::min(table.find('\n', pos + 1), table.size());
    std::string_view line = table.substr(pos + 1, end - pos - 1);
    pos = end;
    // sl local rem st queues timer retransmits uid ...
    std::string_view fields[8];
    std::size_t n = 0;
    for (std::size_t i = 0; n < 8 && i < line.size();) {
      while (i < line.size() && line[i] == ' ') ++i;
      const std::size_t start = i;
      while (i < line.size() && line[i] != ' ') ++i;
      if (i > start) fields[n++] = line.substr(start, i - start);
    }
    if (n < 8 || fields[1] != local || fields[2] != remote) continue;
    std::uint64_t value = 0;
    for (char c : fields[7]) {
      // Testing value before it is multiplied keeps it far below the 64-bit limit, however many
      // digits the field has.
      if (c < '0' || c > '9' || value > UINT32_MAX) return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (fields[7].empty() || value > UINT32_MAX) return false;
    *uid = static_cast<uid_t>(value);
    return true;
  }
  return false;
}

std::string readProcFile(const char* path) {
  std::string text;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[16384];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, n);
  ::close(fd);
  return text;
}

}  // namespace

bool uidInTcpTable(std::string_view table, const sockaddr_in& local, const sockaddr_in& remote,
                   uid_t* uid) {
  const bool six = table.find("remote_address") != std::string_view::npos;  // tcp6's heading
  return uidInTable(table, tableAddress(local, six), tableAddress(remote, six), uid);
}

// A local client may reach an IPv4 address through an IPv6 socket, whose row is in tcp6, so that
// table is searched when the first gives no uid.
bool loopbackPeerUid(int fd, uid_t* uid) {
  sockaddr_in ours{}, theirs{};
  socklen_t a = sizeof ours, b = sizeof theirs;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &a) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &b) != 0 ||
      ours.sin_family != AF_INET || theirs.sin_family != AF_INET)
    return false;
  // The peer's socket has its end as local address and ours as remote address.
  return uidInTable(readProcFile("/proc/net/tcp"), tableAddress(theirs, false),
                    tableAddress(ours, false), uid) ||
         uidInTable(readProcFile("/proc/net/tcp6"), tableAddress(theirs, true),
                    tableAddress(ours, true), uid);
}

}  // namespace platform::net
