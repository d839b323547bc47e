// The test trading server: HTTP or HTTPS on a free loopback port, started by a test and stopped
// with the object. Every end point answers from its default handler (the built-in trading state
// of trade_endpoints.h) unless the test scripted replies for it; every request is logged for the
// test to assert on. With TLS the certificate comes from a fresh test CA made with openssl; pass
// CaFile() to the client. It also serves as an HTTPS proxy (CONNECT) when asked to.
//
//   TTradeServer server({.tls = true});
//   ASSERT_TRUE(server.Ok()) << server.Error();
//   server.Script("/logon", TTradeReply::Status(503, "3"));   // the next logon: 503, retry in 3 s
//   ... client calls server.BaseUrl() + "/logon?login=trader&password=secret" ...
//   EXPECT_EQ(server.Requests("/logon").size(), 2u);
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tradecore/testing/tradeserver/trade_endpoints.h"
#include "tradecore/testing/tradeserver/trade_message.h"

namespace testing_support {

struct TTradeServerOptions {
  bool tls = false;
  std::string login = "trader";    // the one trader the built-in state knows
  std::string password = "secret";
  // Answer CONNECT requests as a proxy tunnel; with a user, Proxy-Authorization (Basic) is
  // required.
  bool proxy = false;
  std::string proxyUser{};
  std::string proxyPassword{};
};

class TTradeServer {
 public:
  using TOptions = TTradeServerOptions;
  using THandler = std::function<TTradeReply(const TTradeRequest&)>;

  explicit TTradeServer(TOptions options = {});
  ~TTradeServer();
  TTradeServer(const TTradeServer&) = delete;
  TTradeServer& operator=(const TTradeServer&) = delete;

  bool Ok() const { return listener_ >= 0; }
  const std::string& Error() const { return error_; }
  std::uint16_t Port() const { return port_; }
  std::string BaseUrl() const;  // http://127.0.0.1:<port> or https://...
  std::string CaFile() const;   // with TLS: the test CA's certificate
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }

  // Queues `reply` for the next `times` requests of `path`, ahead of its handler.
  void Script(const std::string& path, const TTradeReply& reply, int times = 1);
  // Replaces the handler of `path` (a new path is added).
  void Handle(const std::string& path, THandler handler);
  // The built-in trading state behind the default handlers.
  TTradeEndpoints& Trading() { return *endpoints_; }

  // The request log, oldest first (every request read completely, also proxy CONNECTs).
  std::vector<TTradeRequest> Requests() const;
  std::vector<TTradeRequest> Requests(const std::string& path) const;
  // Waits until the log holds at least `count` requests; false after `timeout`.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
  void ClearLog();
  // Connections accepted so far (one per request when clients do not keep them).
  int ConnectionCount() const;

 private:
  struct TConnection;
  bool Start();
  void AcceptLoop();
  void Serve(std::shared_ptr<TConnection> connection);
  void Tunnel(TConnection& connection, const TTradeRequest& request);
  TTradeReply Answer(const TTradeRequest& request);
  // Sleeps `ms`, woken early when the server stops; false then.
  bool Pause(int ms);

  TOptions options_;
  std::string dir_;
  std::string error_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  void* tlsContext_ = nullptr;  // SSL_CTX*
  std::unique_ptr<TTradeEndpoints> endpoints_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::string, std::vector<TTradeReply>> scripts_;
  std::map<std::string, THandler> handlers_;
  std::vector<TTradeRequest> log_;
  int connections_ = 0;
  std::vector<std::shared_ptr<TConnection>> open_;
  struct TWorker {
    std::thread thread;
    std::shared_ptr<TConnection> connection;
  };
  std::vector<TWorker> threads_;
  std::thread acceptor_;
};

}  // namespace testing_support
