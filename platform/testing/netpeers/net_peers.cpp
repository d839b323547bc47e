// Raw loopback peers (see net_peers.h). One connection at a time, served on the peer's thread.
#include "platform/testing/netpeers/net_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace testing_netpeers {

namespace {
bool writeAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

int connectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}
}  // namespace

LoopbackPeer::LoopbackPeer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  ::listen(listener_, 16);
  if (::pipe(wake_) != 0) std::abort();
}

LoopbackPeer::~LoopbackPeer() {
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void LoopbackPeer::start() {
  thread_ = std::thread([this] {
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      serve(fd);
      ::close(fd);
    }
  });
}

void LoopbackPeer::stop() {
  if (::write(wake_[1], "x", 1) != 1) std::abort();
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> LoopbackPeer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackPeer::record(std::string head) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(head));
}

bool LoopbackPeer::readRequest(int fd, std::string* head, std::string* body) {
  std::string data;
  char buf[4096];
  std::size_t end;
  while ((end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<std::size_t>(n));
  }
  *head = data.substr(0, end + 4);
  *body = data.substr(end + 4);
  std::size_t length = 0;
  const char* cl = strcasestr(head->c_str(), "\r\nContent-Length:");
  if (cl) length = std::strtoul(cl + 17, nullptr, 10);
  while (body->size() < length) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    body->append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

void EchoServer::serve(int fd) {
  std::string head, body;
  if (!readRequest(fd, &head, &body)) return;
  record(head);
  std::string all = head + body;
  writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n"
               "Content-Length: " + std::to_string(all.size()) + "\r\n\r\n" + all);
}

void ConnectProxy::serve(int fd) {
  std::string head, rest;
  if (!readRequest(fd, &head, &rest)) return;
  record(head);
  if (!strcasestr(head.c_str(), "\r\nProxy-Authorization:")) {
    writeAll(fd, "HTTP/1.1 407 Proxy Authentication Required\r\n"
                 "Proxy-Authenticate: Basic realm=\"proxy\"\r\nContent-Length: 0\r\n"
                 "Connection: close\r\n\r\n");
    return;
  }
  // "CONNECT 127.0.0.1:PORT HTTP/1.1": only loopback targets are served.
  std::size_t colon = head.find(':');
  int target = head.rfind("CONNECT 127.0.0.1:", 0) == 0 && colon != std::string::npos
                   ? connectLoopback(std::atoi(head.c_str() + colon + 1))
                   : -1;
  if (target < 0) {
    writeAll(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  writeAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n");
  if (!rest.empty()) writeAll(target, rest);
  char buf[16384];
  for (;;) {
    pollfd fds[3] = {{fd, POLLIN, 0}, {target, POLLIN, 0}, {wakeFd(), POLLIN, 0}};
    if (::poll(fds, 3, 10'000) <= 0 || fds[2].revents) break;
    int from = fds[0].revents ? fd : target;
    int to = from == fd ? target : fd;
    ssize_t n = ::recv(from, buf, sizeof buf, 0);
    if (n <= 0 || !writeAll(to, std::string(buf, static_cast<std::size_t>(n)))) break;
  }
  ::close(target);
}

}  // namespace testing_netpeers
