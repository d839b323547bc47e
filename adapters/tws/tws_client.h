// TTwsClient: our minimal client of the TWS socket API on the event loop. It connects without
// blocking, does the handshake (version exchange, start API with the client id) within a time-out,
// and counts as connected once the server has sent the next valid order id. Then it sends
// market-data requests and cancels and hands every decoded server message to its listener.
// A silent server is asked for its time; when that stays unanswered too, the connection is
// closed and reported like any other loss.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "adapters/tws/tws_messages.h"
#include "adapters/tws/tws_wire.h"
#include "platform/loop/event_loop.h"
#include "platform/net/tcp_socket.h"

namespace qavix::tws {

class TTwsClient {
 public:
  class IListener : public ITwsEvents {
   public:
    // The handshake is done: requests may be sent.
    virtual void OnConnected() = 0;
    // The connection ended without Disconnect(): refused, closed by the server, broken,
    // handshake time-out or silence. `reason` holds no secret.
    virtual void OnDisconnected(const std::string& reason) = 0;
  };

  TTwsClient(platform::EventLoop& loop, IListener& listener);
  ~TTwsClient();
  TTwsClient(const TTwsClient&) = delete;
  TTwsClient& operator=(const TTwsClient&) = delete;

  // Starts connecting; false with *error when the host cannot be resolved (no event follows).
  bool Connect(const std::string& host, std::uint16_t port, long long clientId,
               platform::Duration timeout, std::string* error);
  // Closes without an event.
  void Disconnect();
  bool Connected() const { return state_ == State::kReady; }
  bool Connecting() const { return state_ == State::kConnecting || state_ == State::kHandshake; }
  int ServerVersion() const { return serverVersion_; }

  void RequestMarketData(long long tickerId, const TTwsContract& contract);
  void CancelMarketData(long long tickerId);
  // After `limit` without a message the server is asked for its time; after another `limit`
  // without one the connection counts as lost. 0 switches the watch off.
  void SetSilenceLimit(platform::Duration limit);

 private:
  enum class State { kIdle, kConnecting, kHandshake, kReady };
  class Decoder;
  void OnData(const char* data, std::size_t n);
  void OnMessage(const std::vector<std::string_view>& fields);
  void Fail(const std::string& reason);
  void StopTimers();
  void StartWatch();
  void Send(const std::string& frame);

  platform::EventLoop& loop_;
  IListener& listener_;
  platform::net::TcpSocket socket_;
  TFrameReader reader_;
  std::vector<std::string_view> fields_;
  State state_ = State::kIdle;
  int serverVersion_ = 0;
  long long clientId_ = 0;
  platform::EventLoop::TimerId handshakeTimer_ = 0;
  platform::EventLoop::TimerId watchTimer_ = 0;
  platform::Duration silenceLimit_{0};
  bool heardSinceCheck_ = false;
  bool probeSent_ = false;
};

}  // namespace qavix::tws
