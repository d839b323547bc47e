// A test TWS workstation: speaks the TWS socket API as a server on loopback (handshake with
// version choice, start API answered with the next valid id and the managed accounts,
// market-data requests answered with scripted ticks, cancels, the server's time) and can be told
// to send ticks and error messages, drop every connection, or stall (read but never answer).
// Runs on the event loop it is given; every member is called on that loop's thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "adapters/tws/tws_messages.h"
#include "adapters/tws/tws_wire.h"
#include "platform/net/tcp_socket.h"

namespace testing_tws {

struct TScriptTick {
  int type = 1;  // 1 bid, 2 ask, 4 last, others as they come
  double price = 0;
  double size = 0;
};

struct TRequest {
  long long clientId = 0;
  long long tickerId = 0;
  qavix::tws::TTwsContract contract;
};

class TTestTwsServer {
 public:
  explicit TTestTwsServer(platform::EventLoop& loop, int maxVersion = qavix::tws::kMaxServerVersion);
  ~TTestTwsServer();

  // Listens on 127.0.0.1 (port 0: a free one); 0 or an errno code.
  int Listen(std::uint16_t port = 0);
  std::uint16_t Port() const { return listener_.port(); }
  void Close();  // stops listening and drops every connection

  // Ticks every new market-data request gets at once, in order (each price tick is followed by
  // its size tick, as a workstation sends them).
  void SetScript(std::vector<TScriptTick> script) { script_ = std::move(script); }
  // One tick to every open market-data request of every connection.
  void SendTick(const TScriptTick& tick);
  // Frames as they stand to every connection, in one write (batches for the benchmark).
  void SendRaw(const std::string& frames);
  // An error message to every connection.
  void SendError(long long id, int code, const std::string& message);
  void DropConnections();
  // A stalled server reads requests but sends nothing, not even the time.
  void SetStalled(bool stalled) { stalled_ = stalled; }
  // Every `interval` a bid and an ask tick around 1 + ticker id / 10 for every open request
  // (0: off). For demonstrations and the benchmark.
  void SetInterval(platform::Duration interval);

  int Handshakes() const { return handshakes_; }
  int OpenConnections() const { return static_cast<int>(sessions_.size()); }
  const std::vector<TRequest>& Requests() const { return requests_; }
  const std::vector<long long>& Cancels() const { return cancels_; }
  int OpenRequests() const;

 private:
  struct Session;
  void OnAccept(int fd);
  void OnData(Session& s, const char* data, std::size_t n);
  void OnMessage(Session& s, const std::vector<std::string_view>& f);
  void Send(Session& s, const std::string& frame);
  void SendTickTo(Session& s, long long tickerId, const TScriptTick& tick);
  void Remove(Session* s);

  platform::EventLoop& loop_;
  int maxVersion_;
  platform::net::TcpListener listener_;
  std::vector<std::unique_ptr<Session>> sessions_;
  std::vector<TScriptTick> script_;
  std::vector<TRequest> requests_;
  std::vector<long long> cancels_;
  bool stalled_ = false;
  int handshakes_ = 0;
  platform::EventLoop::TimerId timer_ = 0;
  unsigned walk_ = 0;
};

}  // namespace testing_tws
