// Non-blocking TCP sockets on an EventLoop: a stream socket (outgoing connect with a time-out, or
// an accepted peer) with a bounded send buffer, a listening socket, and IPv4 address lookup.
// Every member runs on the loop's thread; handlers are called there too.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/loop/accept_watch.h"
#include "platform/loop/event_loop.h"

namespace platform::net {

// The address of `host` (a dotted IPv4 address, else the first IPv4 address a lookup returns)
// and `port`. Returns 0, or an errno-style code (EINVAL for an empty or unknown host).
int resolveIpv4(const std::string& host, std::uint16_t port, sockaddr_in* out);
// `host` as a dotted IPv4 address; false when it is not one.
bool parseIpv4(const std::string& host, std::uint16_t port, sockaddr_in* out);

class TcpSocket {
 public:
  struct Handlers {
    std::function<void()> onConnected;  // outgoing connect completed
    std::function<void(const char* data, std::size_t n)> onData;
    std::function<void(int error)> onClosed;    // 0: the peer closed; else an errno code
    std::function<void(std::size_t n)> onSent;  // bytes handed to the kernel
  };
  static constexpr std::size_t kReadChunk = 2048;
  static constexpr std::size_t kMaxSendBuffer = 1 << 20;

  explicit TcpSocket(EventLoop& loop) : loop_(loop) {}
  ~TcpSocket() { close(); }
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Starts a connect; onConnected or onClosed(error) follows (ETIMEDOUT after `timeout`).
  // Returns 0, or the errno of a call that failed at once (no handler is called then).
  int connect(const sockaddr_in& to, Duration timeout, Handlers handlers);
  // Takes over an accepted, connected socket.
  void adopt(int fd, Handlers handlers);
  // Queues bytes; false when closed or the send buffer would exceed its bound.
  bool send(std::string_view bytes);
  // Closes without calling a handler.
  void close();
  bool isOpen() const { return fd_ >= 0; }
  bool isConnected() const { return fd_ >= 0 && connected_; }

 private:
  void watch(unsigned events);
  void onEvents(unsigned events);
  void flush();
  void fail(int error);

  EventLoop& loop_;
  int fd_ = -1;
  bool connected_ = false;
  EventLoop::WatchId watch_ = 0;
  unsigned watched_ = 0;  // the events watch_ asks for
  EventLoop::TimerId connectTimer_ = 0;
  Handlers handlers_;
  std::string outbox_;
  std::size_t outboxSent_ = 0;
  char buffer_[kReadChunk];
};

class TcpListener {
 public:
  using AcceptHandler = std::function<void(int fd)>;  // the handler owns the fd
  struct Options {
    int backlog = 8;
    // Loopback peers of another user are refused (their uid from the kernel's socket tables);
    // so is a peer whose owner cannot be found.
    bool sameUserOnly = false;
    // Accepting pauses while fewer descriptors are free (see AcceptWatch).
    std::size_t reserveDescriptors = 0;
    std::string name = "tcp listener";  // starts the log lines
    AcceptWatch::LogSink log;           // refusals and pauses, each once; none: not logged
  };
  explicit TcpListener(EventLoop& loop) : loop_(loop) {}
  ~TcpListener() { close(); }
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Binds with address reuse on and listens. Returns 0 or an errno code.
  int listen(const sockaddr_in& at, int backlog, AcceptHandler onAccept);
  int listen(const sockaddr_in& at, Options options, AcceptHandler onAccept);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  std::uint16_t port() const;  // the bound port (useful after binding port 0)
  // True while accepting waits for descriptors.
  bool paused() const { return accepting_ && accepting_->paused(); }

 private:
  void accepted(int fd);

  EventLoop& loop_;
  int fd_ = -1;
  Options options_;
  std::unique_ptr<AcceptWatch> accepting_;
  AcceptHandler onAccept_;
  bool refusing_ = false;  // another user's peer was refused; logged again after an accept
};

// The uid of the process that owns the other end of a TCP connection between two loopback
// addresses, from /proc/net/tcp (IPv4). False when no entry matches.
bool loopbackPeerUid(int fd, uid_t* uid);
// The uid of the socket whose local end is `local` and remote end `remote`, from the text of a
// /proc/net/tcp table (exposed for tests of the table's form).
bool uidInTcpTable(std::string_view table, const sockaddr_in& local, const sockaddr_in& remote,
                   uid_t* uid);

}  // namespace platform::net
