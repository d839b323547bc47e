// The IB feed on a TWS workstation (see tws_adapter.h).
#include "adapters/tws/tws_adapter.h"

#include <cmath>
#include <span>

#include "adapters/tws/tws_contract.h"
#include "platform/ini/ini_file.h"
#include "platform/locale/date_time.h"
#include "platform/locale/float_text.h"
#include "quotes/db/safe_number.h"

namespace qavix {

// Runs the IB feed as a state machine between the user's calls and the events of the TWS client.
// Connect validates the settings and leads through StartConnect to either OnConnected or
// OnDisconnected, and the latter decides between an error, a timed retry and giving up.
// StartAdvise builds the contracts and the ticker map together, so that ticker id i + 1 belongs to
// contract i and Subscribe can repeat the same requests after a reconnect. Incoming ticks go
// through Deliver, which turns an id back into the feed's symbol and hands six texts to the feed
// item.
TTwsAdapter::TTwsAdapter(TFeedRegistry& registry)
    : registry_(registry), host_(registry.Host()), client_(host_.Loop(), *this),
      reconnect_(host_.Loop()) {}

void TTwsAdapter::Trace(std::string_view a, std::string_view b) {
  if (host_.TraceEnabled()) host_.Trace(std::string(a) + std::string(b));
}

void TTwsAdapter::Changed() {
  // There is no item until the first call from the feed, so there is nothing to report before
  // that.
  if (item_) registry_.FeedStateChanged(*item_);
}

void TTwsAdapter::Connect(TFeedItem& item) {
  Trace("in Connect ", "");
  item_ = &item;
  item.Connected = false;
  settings_ = TReconnectSettings::Read(item.GUIFile);
  // The screen's host field, else the chosen server entry; with neither (a missing key reads
  // "0") the workstation on this computer.
  auto set = [](const std::string& v) { return !v.empty() && v != "0"; };
  host_name_ = set(item.Host) ? item.Host : set(item.Server) ? item.Server : "127.0.0.1";
  // The range check comes before the cast to 16 bits, where 70000 would wrap to 4464. A bad port
  // returns before any connection state is touched.
  const auto port = platform::TryStrToInt64(item.Port);
  if (!port || *port < 1 || *port > 65535) {
    host_.ShowError(kScreen, 101, item.Port);
    Changed();
    return;
  }
  port_ = static_cast<std::uint16_t>(*port);
  clientId_ = item.ClientNumber;
  wanted_ = true;
  reachedOnce_ = false;
  // A retry still pending from an earlier loss would otherwise start a second connect on top of
  // this one.
  reconnect_.Cancel();
  reconnect_.Reset();
  StartConnect();
}

// Serves the first connect and every retry. When the client returns false it raises no event
// itself, so the failure is passed to OnDisconnected here and takes the same path as a later loss.
void TTwsAdapter::StartConnect() {
  std::string error;
  if (client_.Connect(host_name_, port_, clientId_, kConnectTimeout, &error)) return;
  OnDisconnected(error);
}

void TTwsAdapter::OnConnected() {
  if (!item_) return;
  item_->Connected = true;
  requestCount_ = 0;  // the requests of an earlier connection died with it
  client_.SetSilenceLimit(platform::Duration(settings_.Silence * 1000LL));
  // Only a reconnect is announced: on the first success reachedOnce_ is still false.
  if (reachedOnce_) host_.ShowStatus(kScreen, 105, "", true);
  reachedOnce_ = true;
  reconnect_.Reset();
  if (wantAdvise_) Subscribe();
  Changed();
}

void TTwsAdapter::OnDisconnected(const std::string& reason) {
  if (!item_) return;
  Trace("TWS connection: ", reason);
  item_->Connected = false;
  if (!reachedOnce_) {
    // The user's own connect failed: say so; nothing retries it.
    wanted_ = wantAdvise_ = false;
    host_.ShowError(kScreen, 103, reason);
  } else if (wanted_ && settings_.Auto) {
    // Advising stays true during the pause, and wantAdvise_ makes OnConnected subscribe again.
    const int pause = reconnect_.Schedule(settings_, [this] { StartConnect(); });
    host_.ShowStatus(kScreen, 104, std::to_string(pause), false);
  } else {
    wanted_ = wantAdvise_ = false;
    item_->Advising = false;
    host_.ShowStatus(kScreen, 106, "", false);
  }
  Changed();
}

void TTwsAdapter::Disconnect(TFeedItem& item) {
  item_ = &item;
  wanted_ = wantAdvise_ = false;
  reconnect_.Cancel();
  // The client closes without an event, so the state is cleared and reported here.
  client_.Disconnect();
  item.Connected = item.Advising = false;
  tickerMap_.clear();
  contracts_.clear();
  requestCount_ = 0;
  Changed();
}

void TTwsAdapter::StartAdvise(TFeedItem& item) {
  item_ = &item;
  // Every contract first: a symbol that cannot be mapped stops the start before any request.
  std::vector<tws::TTwsContract> contracts;
  platform::IniFile symbols(item.SymbolsFile);
  const std::string typeList = platform::IniFile(item.GUIFile).readString("PRESETTINGS", "D", "");
  for (const auto& symbol : item.Symbols) {
    std::string badType;
    auto contract = tws::ContractFromSymbol(symbols.sectionValues(symbol->Name), host_.Locale(),
                                            &badType, typeList);
    if (!contract) {
      host_.ShowError(kScreen, 102, badType + " (" + symbol->Name + ")");
      item.Advising = false;
      return;
    }
    contracts.push_back(std::move(*contract));
  }
  // Must run before the new map is set, because requestCount_ still counts the ids of the old
  // requests.
  CancelAll();
  contracts_ = std::move(contracts);
  tickerMap_.assign(1, std::string());
  for (const auto& symbol : item.Symbols) tickerMap_.push_back(symbol->FeedSymbol);
  wantAdvise_ = true;
  // Without a finished handshake the client drops these requests; OnConnected then sends them,
  // since wantAdvise_ is already set.
  Subscribe();
  item.Advising = true;
  Changed();
}

void TTwsAdapter::Subscribe() {
  for (std::size_t i = 0; i < contracts_.size(); ++i) {
    const auto id = static_cast<long long>(i + 1);
    Trace("US ", tickerMap_[i + 1]);
    requestCount_ = id;
    client_.RequestMarketData(id, contracts_[i]);
  }
}

void TTwsAdapter::CancelAll() {
  for (long long id = 1; id <= requestCount_; ++id) client_.CancelMarketData(id);
  requestCount_ = 0;
}

void TTwsAdapter::StopAdvise(TFeedItem& item) {
  item_ = &item;
  CancelAll();
  wantAdvise_ = false;
  item.Advising = false;
  Changed();
}

void TTwsAdapter::OnTickPrice(long long tickerId, int tickType, double price, double size) {
  Deliver(tickerId, tickType, price, size);
}

void TTwsAdapter::OnTickSize(long long tickerId, int tickType, double size) {
  Deliver(tickerId, tickType, 0, size);
}

void TTwsAdapter::Deliver(long long tickerId, int tickType, double price, double size) {
  // Ids come from the server, and after Disconnect the map is empty, so late or unknown ids are
  // dropped before they index it.
  if (!item_ || tickerId < 1 || tickerId >= static_cast<long long>(tickerMap_.size())) return;
  const auto& locale = host_.Locale();
  tick_[0] = tickerMap_[static_cast<std::size_t>(tickerId)];
  tick_[1] = tickType == 1 ? "B" : tickType == 2 ? "A" : tickType == 4 ? "M" : "-";
  tick_[2].clear();
  AppendFloat(tick_[2], std::isfinite(price) ? price : 0, locale);
  // Volume is a whole number from 0 to 2147483647: 99.9 gives 99, and 3e9 gives the upper limit.
  const double volume = std::isfinite(size) ? std::clamp(std::trunc(size), 0.0, 2147483647.0) : 0;
  tick_[3] = std::to_string(static_cast<long long>(volume));
  TDateTime now = host_.CorrectedNow();
  if (demo_) now -= 15.0 / (24 * 60);  // a demo account's data lag
  // A double can hold a full second as slightly less; the added millionth of a second keeps floor
  // from landing one second early.
  const auto second = static_cast<long long>(std::floor(now * 86400.0 + 1e-6));
  if (second != stampSecond_) {
    stampSecond_ = second;
    tick_[4] = platform::FormatDateTime(locale.shortDateFormat, now, locale);
    tick_[5] = platform::FormatDateTime(locale.timeFormat, now, locale);
  }
  item_->ReceiveQuote(std::span<const std::string>(tick_));
}

void TTwsAdapter::OnError(long long id, int code, std::string_view message) {
  Trace("ErrorMsg ", message);
  // Set anew by each message, so one without the text ends the demo shift.
  demo_ = message.find("OK:ibdemo") != std::string_view::npos;
}

}  // namespace qavix
