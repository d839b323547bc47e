// A test rates server: listens on loopback, reads the login line (<token>\COMPACT + LF + CR),
// closes connections whose token is wrong, and writes to the logged-in ones: scripted chunks
// (sent one by one, a few milliseconds apart, so that a line may arrive in pieces), chunks on
// demand, or every interval one rate line per currency-pair code. It can drop every connection
// or stall (keep them open and send nothing). Every member runs on the loop's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/tcp_socket.h"

namespace testing_rates {

class TTestRatesServer {
 public:
  TTestRatesServer(platform::EventLoop& loop, std::string token);
  ~TTestRatesServer();

  int Listen(std::uint16_t port = 0);  // 127.0.0.1; 0 or an errno code
  std::uint16_t Port() const { return listener_.port(); }

  // What every new login gets, chunk by chunk.
  void SetScript(std::vector<std::string> chunks) { script_ = std::move(chunks); }
  void Send(const std::string& chunk);  // to every logged-in connection
  void DropConnections();
  void SetStalled(bool stalled) { stalled_ = stalled; }
  // Every `interval` one line "R<code>\<ask>\<bid>\..." per code (0: off).
  void SetInterval(platform::Duration interval, std::string codes);

  int Logins() const { return logins_; }
  int Refused() const { return refused_; }
  int Open() const;
  // The raw login lines received, good and bad.
  const std::vector<std::string>& LoginLines() const { return loginLines_; }

 private:
  struct Session;
  void OnAccept(int fd);
  void OnData(Session& s, const char* data, std::size_t n);
  void Remove(Session* s);
  void Pace(Session* s, std::size_t next);

  platform::EventLoop& loop_;
  std::string token_;
  platform::net::TcpListener listener_;
  std::vector<std::unique_ptr<Session>> sessions_;
  std::vector<std::string> script_;
  std::vector<std::string> loginLines_;
  bool stalled_ = false;
  int logins_ = 0, refused_ = 0;
  platform::EventLoop::TimerId timer_ = 0;
  unsigned walk_ = 0;
};

}  // namespace testing_rates
