// The GC feed on a broker's rates server (see rates_adapter.h).
#include "adapters/rates/rates_adapter.h"

#include <cmath>
#include <cstring>
#include <span>

#include "platform/ini/ini_file.h"
#include "platform/locale/date_time.h"
#include "quotes/db/safe_number.h"

namespace qavix {

// Takes one feed item through an HTTP login, a TCP stream and its rate lines, in callbacks on the
// host's loop. Connect leads to LogIn, OnLoginReply, OpenStream and OnStreamOpen, and from then on
// OnLine turns lines into ticks. A stream that fails ends in Lost, which either gives up or
// schedules LogIn again. wanted_ tells whether a connection is still desired and reachedOnce_
// whether the stream has been open since Connect; together they decide between an error and a
// retry.
TRatesAdapter::TRatesAdapter(TFeedRegistry& registry)
    : registry_(registry), host_(registry.Host()), socket_(host_.Loop()),
      reconnect_(host_.Loop()) {
  tick_[3] = "0";
}

TRatesAdapter::~TRatesAdapter() { Stop(); }

void TRatesAdapter::Trace(std::string_view text) {
  if (host_.TraceEnabled()) host_.Trace(text);
}

void TRatesAdapter::Changed() {
  if (item_) registry_.FeedStateChanged(*item_);
}

void TRatesAdapter::Connect(TFeedItem& item) {
  Stop();
  item_ = &item;
  item.Connected = false;
  platform::IniFile gui(item.GUIFile);
  brand_ = gui.readString("DEFAULT", "BRAND", "0");
  caFile_ = gui.readString("DEFAULT", "CAFILE", "");
  codeMap_.Load(gui.sectionValues("CCYP"));
  host_name_ = item.Server;
  const std::int64_t port = SafeStrToInt(item.Port);
  if (port < 1 || port > 65535) {
    host_.ShowError(kScreen, 101, item.Port);
    return Changed();
  }
  port_ = static_cast<std::uint16_t>(port);
  const std::int64_t server = SafeStrToInt(item.ServerKey);
  if (server < 0 || server > 3) {
    host_.ShowError(kScreen, 104, item.ServerKey);
    return Changed();
  }
  base_ = gui.readString("DEFAULT", server <= 1 ? "LIVEAPI" : "DEMOAPI", "");
  settings_ = TReconnectSettings::Read(item.GUIFile);
  wanted_ = true;
  reachedOnce_ = false;
  reconnect_.Reset();
  LogIn();
}

void TRatesAdapter::LogIn() {
  platform::net::HttpClient::Options options;
  options.userAgent = "Mozilla/3.0 (compatible; Indy Library)";
  options.headers = {"Accept: text/html, */*"};
  options.caFile = caFile_;
  options.connectTimeout = kTimeout;
  options.timeout = kTimeout;
  http_ = std::make_unique<platform::net::HttpClient>(host_.Loop(), std::move(options));
  reply_.clear();
  Trace("GC login request");
  const int rc = http_->get(
      rates::AuthUrl(base_, item_->User, item_->Password, brand_),
      [this](const char* data, std::size_t n) {
        if (reply_.size() + n <= kMaxReply) reply_.append(data, n);
      },
      [this](const platform::net::HttpResult& r) {
        // The client must not start the next request from inside its handler.
        host_.Loop().post([this, r] { OnLoginReply(r); });
      });
  // A request that could not even start gives no later callback to rely on here, so its code is
  // put into a result and takes the same path as a failed transfer.
  if (rc != 0) {
    platform::net::HttpResult r;
    r.curlCode = rc;
    r.error = curl_easy_strerror(static_cast<CURLcode>(rc));
    OnLoginReply(r);
  }
}

void TRatesAdapter::OnLoginReply(const platform::net::HttpResult& result) {
  // The result was posted to the loop and may arrive after Disconnect, which has cleared wanted_
  // by then.
  if (!wanted_ || !item_) return;
  if (!result.ok()) {
    const std::string reason = result.curlCode != 0 ? result.error
                                                    : "HTTP status " + std::to_string(result.status);
    // Until the stream has been open once, a failed login is final and shows error 107. Later it
    // counts as one more lost connection and gets another try after the pause.
    if (!reachedOnce_) {
      wanted_ = false;
      host_.ShowError(kScreen, 107, reason);
      return Changed();
    }
    return Lost(reason);
  }
  std::string token;
  switch (rates::ExtractToken(reply_, &token)) {
    // A refusal ends the attempts even in the middle of reconnecting, unlike a failed transfer.
    case rates::TTokenResult::kRefused:
      wanted_ = false;
      host_.ShowError(kScreen, 102, token);
      item_->Connected = item_->Advising = false;
      return Changed();
    case rates::TTokenResult::kNoToken:
      wanted_ = false;
      host_.ShowError(kScreen, 108, "");
      item_->Connected = item_->Advising = false;
      return Changed();
    case rates::TTokenResult::kToken:
      break;
  }
  loginLine_ = rates::LoginLine(token);
  reply_.clear();
  OpenStream();
}

void TRatesAdapter::OpenStream() {
  sockaddr_in to{};
  if (platform::net::resolveIpv4(host_name_, port_, &to) != 0) {
    return Lost("the host \"" + host_name_ + "\" is not known");
  }
  platform::net::TcpSocket::Handlers h;
  h.onConnected = [this] { OnStreamOpen(); };
  h.onData = [this](const char* data, std::size_t n) {
    // Bytes of any kind count as a sign of life, not only rate lines.
    heard_ = true;
    lines_.Feed(data, n, [this](std::string_view line) { OnLine(line); });
  };
  h.onClosed = [this](int e) {
    Lost(e == 0 ? std::string("closed by the server")
                : std::to_string(e) + " (" + std::strerror(e) + ")");
  };
  // Half a line left from the previous stream must not be joined to the first bytes of this one.
  lines_.Clear();
  if (int e = socket_.connect(to, kTimeout, std::move(h)); e != 0)
    Lost(std::to_string(e) + " (" + std::strerror(e) + ")");
}

void TRatesAdapter::OnStreamOpen() {
  socket_.send(loginLine_);
  Trace("GC login line sent");
  item_->Connected = true;
  // Tested before it is set, so status 106 appears when a stream comes back and not on the first
  // connection.
  if (reachedOnce_) host_.ShowStatus(kScreen, 106, "", true);
  reachedOnce_ = true;
  reconnect_.Reset();
  // Each tick clears the flag, and a tick that finds it still clear reports the loss. Silence is
  // therefore noticed after one to two intervals: with SILENCE=30, a last byte 1 s after a tick is
  // missed 59 s later.
  heard_ = true;
  if (settings_.Silence > 0) {
    silenceTimer_ = host_.Loop().startTimer(
        platform::Duration(settings_.Silence * 1000LL), true, [this] {
          if (!heard_) return Lost("the server fell silent");
          heard_ = false;
        });
  }
  Changed();
}

void TRatesAdapter::Lost(const std::string& reason) {
  if (!item_) return;
  Trace("GC connection: " + reason);
  // Has to come before Schedule below, because Stop also cancels the reconnect timer.
  Stop();
  item_->Connected = false;
  if (!reachedOnce_) {
    wanted_ = false;
    host_.ShowError(kScreen, 103, reason);
  } else if (wanted_ && settings_.Auto) {
    // Advising and the symbol map stay as they are, so ticks resume on the new stream without
    // another StartAdvise.
    const int pause = reconnect_.Schedule(settings_, [this] { LogIn(); });
    host_.ShowStatus(kScreen, 105, std::to_string(pause), false);
  } else {
    wanted_ = false;
    item_->Advising = false;
    host_.ShowStatus(kScreen, 109, "", false);
  }
  Changed();
}

// Leaves wanted_ and item_ to the caller, which lets Lost use it and still retry.
void TRatesAdapter::Stop() {
  if (silenceTimer_) host_.Loop().stopTimer(silenceTimer_);
  silenceTimer_ = 0;
  reconnect_.Cancel();
  if (http_) http_->cancel();
  socket_.close();
}

void TRatesAdapter::Disconnect(TFeedItem& item) {
  item_ = &item;
  wanted_ = false;
  Stop();
  http_.reset();
  item.Connected = item.Advising = false;
  Changed();
}

void TRatesAdapter::StartAdvise(TFeedItem& item) {
  item_ = &item;
  // OnLine builds the same key from Code, an underscore and the symbol, so the two places must
  // change together.
  for (std::size_t i = 0; i < item.Symbols.size(); ++i)
    item.SymbolMap[item.Code + "_" + item.Symbols[i]->FeedSymbol] = static_cast<int>(i);
  item.Advising = true;
  Changed();
}

void TRatesAdapter::StopAdvise(TFeedItem& item) {
  item_ = &item;
  // The stream stays open; OnLine drops its lines while their keys are not in the map.
  item.SymbolMap.clear();
  item.Advising = false;
  Changed();
}

void TRatesAdapter::OnLine(std::string_view line) {
  rates::TRate rate;
  if (!item_ || !rates::ParseRateLine(line, &rate)) return;
  const std::string& symbol = codeMap_.Symbol(rate.code);
  if (symbol.empty()) return;
  key_.assign(item_->Code).append("_").append(symbol);
  if (item_->SymbolMap.find(key_) == item_->SymbolMap.end()) return;  // not started
  const auto& locale = host_.Locale();
  const TDateTime now = host_.CorrectedNow();
  // now counts days, so 86400 turns it into seconds. The small addition keeps a whole second that
  // rounding left a hair too low from falling into the second before. Date and time are formatted
  // again only when this number changes.
  const auto second = static_cast<long long>(std::floor(now * 86400.0 + 1e-6));
  if (second != stampSecond_) {
    stampSecond_ = second;
    tick_[4] = platform::FormatDateTime(locale.shortDateFormat, now, locale);
    tick_[5] = platform::FormatDateTime(locale.timeFormat, now, locale);
  }
  // The slots are symbol, side, price, volume, date and time. The volume keeps the "0" from the
  // constructor.
  tick_[0] = symbol;
  for (const auto& [side, text] : {std::pair{"A", rate.ask}, std::pair{"B", rate.bid}}) {
    tick_[1] = side;
    tick_[2].clear();
    AppendFloat(tick_[2], SafeStrToFloat(text, locale), locale);
    item_->ReceiveQuote(std::span<const std::string>(tick_));
  }
}

}  // namespace qavix
