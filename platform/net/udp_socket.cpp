/*
 * Sends and receives single datagrams without any queue of its own. open() binds a descriptor and
 * registers a read watch, onReadable() turns each datagram into one handler call, and sendTo()
 * passes its bytes straight to the kernel. UdpEndpoint keeps an address together with its length,
 * and its family decides which kind of socket is opened. Failing calls that take an error string
 * return false and fill it when the caller supplied one.
 */
#include "platform/net/udp_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {
void setError(std::string* error, const std::string& text) {
  if (error) *error = text;
}
// Reads errno, so it must run before any other call that can change it; open() therefore builds
// its message before it calls close().
std::string sysError(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}
}  // namespace

bool UdpEndpoint::resolve(const std::string& host, std::uint16_t port, UdpEndpoint& out,
                          std::string* error) {
  addrinfo hints{};
  // Either address family may come back, and the first result is taken.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = host.empty() ? 0 : AI_ADDRCONFIG;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  // A null host without AI_PASSIVE yields the loopback address rather than the wildcard. Passing
  // the port as the service puts it into the resulting address.
  int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0 || !list) {
    setError(error, "cannot resolve " + host + ": " + gai_strerror(rc));
    return false;
  }
  // sockaddr_storage has room for both families; the length is kept because bind() and sendto()
  // need the exact size. On failure out stays untouched.
  std::memcpy(&out.addr, list->ai_addr, list->ai_addrlen);
  out.len = list->ai_addrlen;
  freeaddrinfo(list);
  return true;
}

std::uint16_t UdpEndpoint::port() const {
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
  if (addr.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
  // An endpoint that was never filled in has neither family and reports port 0.
  return 0;
}

std::string UdpEndpoint::toString() const {
  char text[INET6_ADDRSTRLEN] = "?";
  if (addr.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(addr).sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(port());
  }
  if (addr.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr, text, sizeof text);
    // The brackets keep the colons of an IPv6 address apart from the one before the port.
    return "[" + std::string(text) + "]:" + std::to_string(port());
  }
  return "?";
}

UdpSocket::UdpSocket(EventLoop& loop) : loop_(loop) {}

UdpSocket::~UdpSocket() {
  close();
}

bool UdpSocket::open(const UdpEndpoint& local, DatagramHandler handler, std::string* error) {
  // Reopening drops the earlier descriptor and watch first, so a failed open leaves the socket
  // closed.
  close();
  fd_ = ::socket(local.addr.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    setError(error, sysError("socket"));
    return false;
  }
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local.addr), local.len) != 0) {
    setError(error, sysError("bind"));
    close();
    return false;
  }
  // Stored before the watch starts, so the first datagram already finds its handler.
  handler_ = std::move(handler);
  watch_ = loop_.watchFd(fd_, EventLoop::kReadable, [this](unsigned) { onReadable(); });
  if (!watch_) {
    setError(error, "cannot watch the socket");
    close();
    return false;
  }
  return true;
}

bool UdpSocket::openFor(const UdpEndpoint& peer, DatagramHandler handler, std::string* error) {
  UdpEndpoint any;
  // The rest of the address stays zero, which means any local interface and a port chosen by the
  // kernel.
  any.addr.ss_family = peer.addr.ss_family;
  any.len = peer.addr.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  return open(any, std::move(handler), error);
}

// Can be called repeatedly. handler_ is left in place, so a handler that closes its own socket is
// not destroyed while it runs.
void UdpSocket::close() {
  if (watch_) loop_.unwatchFd(watch_);
  watch_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool UdpSocket::sendTo(const UdpEndpoint& to, const void* data, std::size_t size,
                       std::string* error) {
  if (fd_ < 0) {
    setError(error, "socket not open");
    return false;
  }
  ssize_t n =
      ::sendto(fd_, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to.addr), to.len);
  if (n != static_cast<ssize_t>(size)) {
    setError(error, sysError("sendto"));
    return false;
  }
  return true;
}

UdpEndpoint UdpSocket::localEndpoint() const {
  UdpEndpoint e;
  // getsockname() reads len as the room available and overwrites it with the real size. A result
  // with len 0 means there is no address.
  e.len = sizeof e.addr;
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&e.addr), &e.len) != 0) e.len = 0;
  return e;
}

void UdpSocket::onReadable() {
  // Drain what is queued now; a bounded number per wake-up so one busy peer cannot starve the loop.
  std::uint8_t buffer[2048];
  // fd_ is checked each round because the handler may have closed the socket.
  for (int i = 0; i < 64 && fd_ >= 0; ++i) {
    UdpEndpoint from;
    // Set anew for each datagram, since recvfrom() replaces it with the sender's address length.
    from.len = sizeof from.addr;
    ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from.addr),
                           &from.len);
    if (n < 0) return;  // EAGAIN, or an ICMP error reported for an earlier datagram
    // A size of 0 is a valid empty datagram and is passed on; unlike on a TCP stream it does not
    // mean the end.
    if (handler_) handler_(buffer, static_cast<std::size_t>(n), from);
  }
}

}  // namespace platform
