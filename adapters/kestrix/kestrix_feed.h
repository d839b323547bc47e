// TFrmDF_KX: the KX feed (connection type 5) on the trading API library. Connect creates the
// library's KX_API object, connects its event sink and logs on with the feed's [LOGIN] settings
// (U user, P password, S the server's position in the library's server list). Every
// OnInstrumentChange of a configured instrument, while the feed is started, gives two ticks of
// that instrument: the ask, then the bid, volume 0, dated by the instrument's Time. A rate that
// is not a number, not above zero or infinite gives no tick.
//
// After every log-on the tables of the feed's symbols get the minutes they miss of the last
// BACKFILL minutes from the library's one-minute candle history (bars of the mid of bid and ask
// candles; rows already stored stay as they are).
//
// feeds/KX/GUI.ini, besides the keys every feed has:
//   [DEFAULT]   BACKFILL=<minutes of history to fill, 0 to 5000; default 1440, 0: none>
//   [RECONNECT] (adapters/link/reconnect.h)
// A refused log-on shows the library's error text (error 102 of FrmDF_KX); a lost connection
// shows in the status bar and, unless the user disconnected or AUTO=0, the feed logs on again
// after a growing pause and subscribes its instruments anew. The password is never traced.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "adapters/link/reconnect.h"
#include "feeds/model/feed_adapter.h"
#include "platform/com/connection_point.h"

namespace qavix {

class TFeedRegistry;
class IFeedHost;
class TKX_APIEventsSink;

class TFrmDF_KX final : public IFeedAdapter {
 public:
  static constexpr const char* kScreen = "FrmDF_KX";
  static constexpr std::int32_t kConnectionType = 5;
  // Makes the library object; the default creates KX_API through the component registry.
  using TCreate = std::function<platform::com::HRESULT(platform::com::ComPtr<platform::com::IDispatch>*)>;

  explicit TFrmDF_KX(TFeedRegistry& registry, TCreate create = {});
  ~TFrmDF_KX() override;

  void Connect(TFeedItem& item) override;
  void Disconnect(TFeedItem& item) override;
  void StartAdvise(TFeedItem& item) override;
  void StopAdvise(TFeedItem& item) override;

  // The events of the library object (called by the sink).
  void OnInstrumentChange(std::string_view instrumentId);
  void OnConnectionLost();

  bool Reconnecting() const { return reconnect_.Pending(); }

 private:
  bool Attach();
  void Detach();
  // Logs on; true when logged in. Shows the refusal unless `quiet`.
  bool LogIn(bool quiet);
  void Retry();
  void ScheduleRetry();
  void Subscribe();
  void BackFill();
  // The library's candle history text of an instrument (one-minute candles).
  bool History(const std::string& instrument, bool ask, std::int32_t count, std::string* text);
  bool LoggedIn();
  void Changed();

  TFeedRegistry& registry_;
  IFeedHost& host_;
  TCreate create_;
  TFeedItem* item_ = nullptr;
  platform::com::ComPtr<platform::com::IDispatch> api_;
  platform::com::ComPtr<TKX_APIEventsSink> sink_;
  platform::com::ComPtr<platform::com::IConnectionPoint> point_;
  std::uint32_t cookie_ = 0;
  TReconnectTimer reconnect_;
  TReconnectSettings settings_;
  bool wanted_ = false;
  std::array<std::string, 6> tick_;  // reused by every tick
  double stamp_ = -1;                // the Time whose date and time texts tick_ holds
};

}  // namespace qavix
