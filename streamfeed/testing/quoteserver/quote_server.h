// A streaming quote server for tests and demonstrations, playing the server side of every mode of
// the feed link on loopback and recording what it receives:
//   kUdp:         UDP socket; records each datagram, answers to the last sender.
//   kUdpPush:     sends datagrams to a listening link (UDP listener mode).
//   kTcp:         TCP server; greets with "+++...\n", answers "login <user>:<password> version=2"
//                 with "+ Successful login\n" (or "CLockout\n" when locking out, or
//                 "- Login failed\n"), records every byte, closes on "logoff".
//   kTcpPush:     connects to a listening link (TCP listener mode) and sends to it.
//   kHttpRefresh: HTTP/1.1 server; records each request target, answers with the snapshot body.
//   kHttpStream:  HTTP/1.1 server; records each request target and keeps the reply open as a
//                 stream (close-delimited body) that send() writes to.
// The server runs on its own thread; every member may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/loop/clock.h"

namespace pavondo::testing {

class QuoteServer {
 public:
  enum class Mode { kUdp, kUdpPush, kTcp, kTcpPush, kHttpRefresh, kHttpStream };
  struct Options {
    Mode mode = Mode::kTcp;
    std::string username = "user";
    std::string password = "secret";
    std::string greeting = "+++ quote server ready";
    bool lockout = false;        // TCP: answer the login with CLockout; UDP: answer a request so
    bool redirect = false;       // HTTP: answer every request with a redirect
    std::string refreshBody;     // HTTP refresh: the reply body
    std::uint16_t port = 0;      // server modes: 0 takes a free port
    std::uint16_t pushPort = 0;  // push modes: the link's port on 127.0.0.1
  };

  explicit QuoteServer(Options options);
  ~QuoteServer();
  QuoteServer(const QuoteServer&) = delete;
  QuoteServer& operator=(const QuoteServer&) = delete;

  std::uint16_t port() const { return port_; }
  // Every byte received on TCP connections, in order (across connections).
  std::string received() const;
  std::vector<std::string> datagrams() const;
  std::vector<std::string> requests() const;  // HTTP request targets
  int connections() const;                    // accepted TCP connections or HTTP requests
  int openStreams() const;                    // HTTP stream replies still open
  bool loggedIn() const;                      // TCP: the current client is logged in
  // Waits (real time, bounded) until `done` holds; true when it does.
  bool waitFor(const std::function<bool()>& done, platform::Duration timeout) const;

  // Sends to the current client: the logged-in TCP client, the last UDP sender, the newest
  // HTTP stream, or the link of a push mode. False when there is none.
  bool send(const std::string& bytes);
  // Each client that logs in (TCP), opens a stream (HTTP), sends from a new address (UDP) or is
  // reached by a push gets the next number from 1 on. The number of the current client; 0 when
  // there is none.
  int subscriber() const;
  // Sends only while the current client is still `subscriber`: a player that starts its stream
  // anew for each client sends nothing of one client's stream to the next.
  bool send(const std::string& bytes, int subscriber);
  // Closes the current client's connection (TCP, HTTP stream, push).
  void closeClient();
  // Push modes: connects (TCP) or aims (UDP) at the link's port.
  bool connectPush();
  void setRefreshBody(std::string body);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

// Picks a free TCP/UDP port on 127.0.0.1 (for links that listen).
std::uint16_t freeLoopbackPort();

}  // namespace pavondo::testing
