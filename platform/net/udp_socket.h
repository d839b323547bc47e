// A non-blocking UDP socket on an EventLoop: resolve a host, bind, send datagrams and receive them
// through a handler that runs on the loop thread (datagrams longer than 2048 bytes arrive cut).
// Used by the SNTP client and by test peers. A handler may close() its socket but not destroy it.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/loop/event_loop.h"

namespace platform {

// One resolved socket address (IPv4 or IPv6).
struct UdpEndpoint {
  sockaddr_storage addr{};
  socklen_t len = 0;

  // Resolves `host` (a name or a numeric address) for UDP; empty host means the loopback address.
  // Blocks for name resolution. On failure returns false and fills `error`.
  static bool resolve(const std::string& host, std::uint16_t port, UdpEndpoint& out,
                      std::string* error = nullptr);
  std::uint16_t port() const;
  std::string toString() const;  // "1.2.3.4:123" or "[::1]:123"
};

class UdpSocket {
 public:
  // data and size of one datagram and where it came from; runs on the loop thread.
  using DatagramHandler =
      std::function<void(const std::uint8_t* data, std::size_t size, const UdpEndpoint& from)>;

  explicit UdpSocket(EventLoop& loop);
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Opens the socket bound to `local` (port 0 picks a free one) and starts receiving.
  bool open(const UdpEndpoint& local, DatagramHandler handler, std::string* error = nullptr);
  // Opens a socket of the endpoint's family on an ephemeral port (for clients).
  bool openFor(const UdpEndpoint& peer, DatagramHandler handler, std::string* error = nullptr);
  void close();
  bool isOpen() const { return fd_ >= 0; }

  // Sends one datagram; false when the kernel refused it (the datagram is then lost, as UDP is).
  bool sendTo(const UdpEndpoint& to, const void* data, std::size_t size,
              std::string* error = nullptr);
  UdpEndpoint localEndpoint() const;

 private:
  void onReadable();

  EventLoop& loop_;
  int fd_ = -1;
  EventLoop::WatchId watch_ = 0;
  DatagramHandler handler_;
};

}  // namespace platform
