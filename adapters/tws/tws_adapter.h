// TTwsAdapter: the IB feed (connection type 2) on a TWS trading workstation. Connect reaches the
// workstation without blocking (the feed counts as connected once the handshake is done); start
// requests market data for every symbol of the feed with ticker ids 1..n and a contract from
// symbols.ini (see tws_contract.h); bid (1), ask (2) and last (4) price ticks become B, A and M
// ticks of the feed item, stamped with the corrected local now (15 minutes earlier while the
// workstation's last error message said "OK:ibdemo"); every other tick type arrives as "-".
//
// A lost or silent connection shows on the feed's lamp and in the status bar; unless the user
// disconnected, or [RECONNECT] AUTO=0 in GUI.ini, the adapter connects again after a growing
// pause and requests the market data anew (see adapters/link/reconnect.h).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "adapters/link/reconnect.h"
#include "adapters/tws/tws_client.h"
#include "feeds/model/feed_registry.h"

namespace qavix {

class TTwsAdapter final : public IFeedAdapter, private tws::TTwsClient::IListener {
 public:
  static constexpr const char* kScreen = "FrmDF_IB";
  static constexpr std::int32_t kConnectionType = 2;
  static constexpr platform::Duration kConnectTimeout{10'000};

  explicit TTwsAdapter(TFeedRegistry& registry);

  void Connect(TFeedItem& item) override;
  void Disconnect(TFeedItem& item) override;
  void StartAdvise(TFeedItem& item) override;
  void StopAdvise(TFeedItem& item) override;

  bool Demo() const { return demo_; }
  long long RequestCount() const { return requestCount_; }
  bool Reconnecting() const { return reconnect_.Pending(); }

 private:
  // TTwsClient::IListener
  void OnConnected() override;
  void OnDisconnected(const std::string& reason) override;
  void OnTickPrice(long long tickerId, int tickType, double price, double size) override;
  void OnTickSize(long long tickerId, int tickType, double size) override;
  void OnError(long long id, int code, std::string_view message) override;

  void StartConnect();
  void Subscribe();
  void CancelAll();
  void Deliver(long long tickerId, int tickType, double price, double size);
  void Trace(std::string_view a, std::string_view b);
  void Changed();

  TFeedRegistry& registry_;
  IFeedHost& host_;
  tws::TTwsClient client_;
  TReconnectTimer reconnect_;
  TReconnectSettings settings_;
  TFeedItem* item_ = nullptr;
  std::string host_name_;
  std::uint16_t port_ = 0;
  long long clientId_ = 0;
  bool wanted_ = false;         // the user connected and has not disconnected since
  bool wantAdvise_ = false;     // the user started and has not stopped since
  bool reachedOnce_ = false;    // this connection reached the workstation at least once
  bool demo_ = false;
  long long requestCount_ = 0;
  std::vector<std::string> tickerMap_;  // index = ticker id; [0] unused
  std::vector<tws::TTwsContract> contracts_;
  std::array<std::string, 6> tick_;     // reused for every tick
  long long stampSecond_ = -1;          // the second the date and time texts were made for
};

}  // namespace qavix
