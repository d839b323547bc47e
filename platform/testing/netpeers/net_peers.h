// Raw loopback peers that nginx cannot play, each on its own thread and a free 127.0.0.1 port,
// stopped when the object goes:
// - EchoServer answers every request with 200 and the whole request (head and body) as the body;
// - ConnectProxy asks for Basic proxy credentials (407) when a CONNECT brings none, then opens
//   the tunnel to the loopback port asked for and copies bytes both ways; it records each
//   CONNECT request head, so tests see the target and the credentials.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_netpeers {

class LoopbackPeer {
 public:
  LoopbackPeer();
  virtual ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;
  std::uint16_t port() const { return port_; }
  std::vector<std::string> requests() const;  // request heads seen, in order

 protected:
  void start();  // by the derived constructor, once it is ready
  void stop();   // by the derived destructor
  virtual void serve(int fd) = 0;
  void record(std::string head);
  int wakeFd() const { return wake_[0]; }  // readable once stop() is under way
  // Reads up to the blank line ending a request head, and the body its Content-Length names.
  static bool readRequest(int fd, std::string* head, std::string* body);

 private:
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

class EchoServer final : public LoopbackPeer {
 public:
  EchoServer() { start(); }
  ~EchoServer() override { stop(); }

 private:
  void serve(int fd) override;
};

class ConnectProxy final : public LoopbackPeer {
 public:
  ConnectProxy() { start(); }
  ~ConnectProxy() override { stop(); }

 private:
  void serve(int fd) override;
};

}  // namespace testing_netpeers
