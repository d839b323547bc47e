// TRatesAdapter: the GC feed (connection type 3) on a broker's rates server. Connect logs in over
// HTTP(S) without blocking (user, password and brand from GUI.ini, the base address chosen by the
// server number: 0 or 1 LIVEAPI, 2 or 3 DEMOAPI), opens the TCP stream to the chosen [SERVER]
// host and sends the login line; the feed counts as connected once the stream is open. Every rate
// line of a started feed gives two ticks of its symbol, ask first, volume 0, stamped with the
// corrected local now. Protocol and code map: rates_stream.h.
//
// feeds/GC/GUI.ini, besides the keys every feed has:
//   [DEFAULT] BRAND=<brand>  LIVEAPI=<base address>  DEMOAPI=<base address>
//             CAFILE=<extra CA bundle for an https login service; empty: the system's>
//   [CCYP]    <code>=<symbol> (or <symbol>=<code>), one line per currency pair
//   [RECONNECT] see adapters/link/reconnect.h
//
// The login address, the password and the token are never traced or shown. A lost or silent
// stream shows on the lamp and in the status bar; unless the user disconnected (or AUTO=0) the
// adapter logs in and connects again after a growing pause.
#pragma once

#include <array>
#include <string>

#include "adapters/link/reconnect.h"
#include "adapters/rates/rates_stream.h"
#include "feeds/model/feed_registry.h"
#include "platform/net/http_client.h"
#include "platform/net/tcp_socket.h"

namespace qavix {

class TRatesAdapter final : public IFeedAdapter {
 public:
  static constexpr const char* kScreen = "FrmDF_GC";
  static constexpr std::int32_t kConnectionType = 3;
  static constexpr platform::Duration kTimeout{10'000};
  static constexpr std::size_t kMaxReply = 64 * 1024;

  explicit TRatesAdapter(TFeedRegistry& registry);
  ~TRatesAdapter() override;

  void Connect(TFeedItem& item) override;
  void Disconnect(TFeedItem& item) override;
  void StartAdvise(TFeedItem& item) override;
  void StopAdvise(TFeedItem& item) override;

  bool Reconnecting() const { return reconnect_.Pending(); }
  const rates::TCodeMap& CodeMap() const { return codeMap_; }

 private:
  void LogIn();
  void OnLoginReply(const platform::net::HttpResult& result);
  void OpenStream();
  void OnStreamOpen();
  void OnLine(std::string_view line);
  void Lost(const std::string& reason);
  void Stop();
  void Changed();
  void Trace(std::string_view text);

  TFeedRegistry& registry_;
  IFeedHost& host_;
  std::unique_ptr<platform::net::HttpClient> http_;
  platform::net::TcpSocket socket_;
  TReconnectTimer reconnect_;
  TReconnectSettings settings_;
  TFeedItem* item_ = nullptr;
  rates::TCodeMap codeMap_;
  rates::TLineReader lines_;
  std::string brand_, base_, caFile_, host_name_;
  std::uint16_t port_ = 0;
  std::string reply_;
  std::string loginLine_;  // holds the token: never traced
  bool wanted_ = false;
  bool reachedOnce_ = false;
  bool heard_ = false;
  platform::EventLoop::TimerId silenceTimer_ = 0;
  std::array<std::string, 6> tick_;
  std::string key_;
  long long stampSecond_ = -1;
};

}  // namespace qavix
