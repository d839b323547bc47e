// The KX feed (see kestrix_feed.h).
#include "adapters/kestrix/kestrix_feed.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "adapters/kestrix/candle_history.h"
#include "adapters/kestrix/kestrix_members.h"
#include "feeds/model/feed_item.h"
#include "feeds/model/feed_registry.h"
#include "feeds/model/table_item.h"
#include "platform/com/activation.h"
#include "platform/ini/ini_file.h"
#include "platform/locale/date_time.h"
#include "quotes/db/safe_number.h"

namespace qavix {

using namespace platform::com;

// Forwards the two events the feed uses; the others are taken and ignored.
class TKX_APIEventsSink final : public Object<kx::IKX_APIEvents> {
 public:
  explicit TKX_APIEventsSink(TFrmDF_KX* owner) : owner_(owner) {}
  // The connection point may hold its own reference and outlive the feed's, so the back pointer is
  // cleared. An event arriving afterwards returns S_OK without touching the feed.
  void Detach() { owner_ = nullptr; }
  HRESULT GetIDsOfNames(const std::string&, DispId*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DispId id, InvokeKind, Args args, Variant*) override {
    if (!owner_) return S_OK;
    if (id == kx::kOnInstrumentChange) {
      ComString text;
      // The instrument identifier is the first argument; an event without it, or with one that has
      // no text form, is answered with an error and not forwarded.
      if (args.empty() || failed(args[0].toString(&text))) return DISP_E_BADPARAMCOUNT;
      owner_->OnInstrumentChange(text.str());
    } else if (id == kx::kOnConnectionLost) {
      owner_->OnConnectionLost();
    }
    return S_OK;
  }

 private:
  TFrmDF_KX* owner_;
};

namespace {

HRESULT Get(IDispatch* object, DispId id, Variant* out) {
  return object->Invoke(id, InvokeKind::kPropertyGet, {}, out);
}

// A null object, a failed call and a value that does not convert all count as false, so LoggedIn
// can be asked before Attach has made the object.
bool GetBool(IDispatch* object, DispId id) {
  Variant v;
  bool b = false;
  return object && succeeded(Get(object, id, &v)) && succeeded(v.toBool(&b)) && b;
}

// Every failure ends in a null pointer, whether the object is missing, the call fails or the
// result is not an object; callers need just one test.
ComPtr<IDispatch> GetObject(IDispatch* object, DispId id, InvokeKind kind, Args args) {
  Variant v;
  ComPtr<IDispatch> out;
  if (object && succeeded(object->Invoke(id, kind, args, &v))) v.toObject(&out);
  return out;
}

// A rate a tick may carry: a finite number above zero.
bool UsableRate(double rate) { return std::isfinite(rate) && rate > 0; }

}  // namespace

TFrmDF_KX::TFrmDF_KX(TFeedRegistry& registry, TCreate create)
    : registry_(registry), host_(registry.Host()), create_(std::move(create)),
      reconnect_(host_.Loop()) {
  if (!create_) create_ = [](ComPtr<IDispatch>* out) { return createInstance(kx::kClsidKX_API, out); };
  // The slots of a tick are 0 instrument, 1 side, 2 rate, 3 volume, 4 date and 5 time. The volume
  // is set once here and stays "0"; OnInstrumentChange fills the others.
  tick_[3] = "0";
}

TFrmDF_KX::~TFrmDF_KX() { Detach(); }

void TFrmDF_KX::Changed() {
  if (item_) registry_.FeedStateChanged(*item_);
}

// Creates the library object and connects the sink, once: with api_ set it returns at once, so a
// retry logs on again with the same object. If the events cannot be connected, Detach takes
// everything back and the next attempt starts from nothing.
bool TFrmDF_KX::Attach() {
  if (api_) return true;
  HRESULT hr = create_(&api_);
  if (failed(hr) || !api_) {
    api_ = nullptr;
    host_.ShowError(kScreen, 101, resultName(hr));
    return false;
  }
  auto container = ComPtr<IDispatch>(api_).query<IConnectionPointContainer>(&hr);
  if (container) hr = container->FindConnectionPoint(kx::kIidIKX_APIEvents, point_.put());
  if (succeeded(hr) && point_) {
    sink_ = make<TKX_APIEventsSink>(this);
    hr = point_->Advise(sink_->unknown(), &cookie_);
  }
  // point_ is tested besides hr, since a lookup can report success and still hand back no
  // connection point.
  if (failed(hr) || !point_) {
    host_.ShowError(kScreen, 103, resultName(hr));
    Detach();
    return false;
  }
  return true;
}

// Undoes Attach at any stage, also a half-finished one, and may run twice. Unadvise comes first,
// while point_ and cookie_ are still valid, then the sink loses its owner, and the library object
// goes last.
void TFrmDF_KX::Detach() {
  if (point_ && cookie_ != 0) point_->Unadvise(cookie_);
  if (sink_) sink_->Detach();
  cookie_ = 0;
  point_ = nullptr;
  sink_ = nullptr;
  // The last reference: the library object logs out as it goes.
  api_ = nullptr;
}

bool TFrmDF_KX::LoggedIn() { return GetBool(api_.get(), kx::kLoggedIn); }

// item_ must be set before this is called. Success is judged by the LoggedIn property and not by
// the code Login returns; the code serves only for the error text.
bool TFrmDF_KX::LogIn(bool quiet) {
  if (!Attach()) return false;
  const std::int32_t server = static_cast<std::int32_t>(SafeStrToInt(item_->ServerKey));
  if (host_.TraceEnabled()) host_.Trace("Login " + item_->User + "  " + std::to_string(server));
  const Variant args[] = {Variant(item_->User), Variant(item_->Password), Variant(server)};
  Variant result;
  HRESULT hr = api_->Invoke(kx::kLogin, InvokeKind::kMethod, args, &result);
  std::int32_t code = 0;
  if (succeeded(hr)) result.toInt32(&code);
  // The log-on runs to its end inside Login; LoginInProgress only tells a caller on another
  // thread that it still runs.
  if (LoggedIn()) return true;
  if (!quiet) {
    std::string text;
    // A failed call shows the name of its HRESULT. A call that worked but was refused shows the
    // library's message with the code behind it; if the message cannot be had, the code stands
    // alone.
    if (failed(hr)) {
      text = resultName(hr);
    } else {
      const Variant id[] = {Variant(code)};
      Variant message;
      ComString s;
      if (succeeded(api_->Invoke(kx::kGetErrorMessage, InvokeKind::kMethod, id, &message)) &&
          succeeded(message.toString(&s)))
        text = s.str();
      text += " (" + std::to_string(code) + ")";
    }
    host_.ShowError(kScreen, 102, text);
  }
  return false;
}

void TFrmDF_KX::Connect(TFeedItem& item) {
  item_ = &item;
  // A retry still waiting from an earlier connection is dropped first, so that it cannot log on a
  // second time beside this one.
  reconnect_.Cancel();
  settings_ = TReconnectSettings::Read(item.GUIFile);
  item.Connected = LogIn(false);
  // Only a log-on that worked makes the connection wanted. A refused first attempt is shown to the
  // user and not repeated by the timer.
  wanted_ = item.Connected;
  reconnect_.Reset();
  Changed();
  if (item.Connected) BackFill();
}

void TFrmDF_KX::Disconnect(TFeedItem& item) {
  item_ = &item;
  // Cleared before Detach, so a connection loss reported while the library object logs out does
  // not schedule a retry.
  wanted_ = false;
  reconnect_.Cancel();
  Detach();
  item.Connected = false;
  item.Advising = false;
  Changed();
}

void TFrmDF_KX::StartAdvise(TFeedItem& item) {
  item_ = &item;
  // The bare instrument identifier is what the events carry: each symbol goes in under it.
  item.SymbolMap.clear();
  // With Code "KX" and FeedSymbol "1" the key is "KX_1" and the value the symbol's index. If two
  // symbols share a FeedSymbol, the later index stays.
  for (std::size_t i = 0; i < item.Symbols.size(); ++i)
    item.SymbolMap[item.Code + "_" + item.Symbols[i]->FeedSymbol] = static_cast<int>(i);
  item.Advising = true;
  // Without a connection only the Advising flag is kept; Retry sees it after its log-on and
  // subscribes then.
  if (item.Connected) Subscribe();
  Changed();
}

// The subscriptions in the library stay as they are. Its events keep coming and are dropped by the
// Advising test in OnInstrumentChange.
void TFrmDF_KX::StopAdvise(TFeedItem& item) {
  item_ = &item;
  item.SymbolMap.clear();
  item.Advising = false;
  Changed();
}

// Marks each instrument first and commits once at the end. An identifier the library does not know
// is passed over, and the others are still subscribed.
void TFrmDF_KX::Subscribe() {
  ComPtr<IDispatch> instruments = GetObject(api_.get(), kx::kInstruments, InvokeKind::kPropertyGet, {});
  if (!instruments) return;
  for (const auto& symbol : item_->Symbols) {
    const Variant id[] = {Variant(symbol->FeedSymbol)};
    ComPtr<IDispatch> instrument = GetObject(instruments.get(), kx::kItemByID, InvokeKind::kMethod, id);
    const Variant on[] = {Variant(true)};
    if (instrument) instrument->Invoke(kx::kSetSubscribed, InvokeKind::kMethod, on, nullptr);
  }
  Variant result;
  instruments->Invoke(kx::kCommitSubscription, InvokeKind::kMethod, {}, &result);
}

void TFrmDF_KX::OnConnectionLost() {
  if (!item_) return;
  item_->Connected = false;
  // Advising is left as it is on this path, because Retry reads it to decide whether to subscribe
  // again. Without a retry the feed counts as stopped, and Advising is cleared below.
  if (wanted_ && settings_.Auto) return ScheduleRetry();
  wanted_ = false;
  item_->Advising = false;
  host_.ShowStatus(kScreen, 109, "", false);
  Changed();
}

void TFrmDF_KX::ScheduleRetry() {
  const int pause = reconnect_.Schedule(settings_, [this] { Retry(); });
  host_.ShowStatus(kScreen, 105, std::to_string(pause), false);
  Changed();
}

void TFrmDF_KX::Retry() {
  if (!item_ || !wanted_) return;
  // Quiet, so a server that stays away does not raise an error box at each attempt; the status bar
  // shows the pause instead. Each failure schedules the next attempt.
  if (!LogIn(true)) return ScheduleRetry();
  item_->Connected = true;
  reconnect_.Reset();
  if (item_->Advising) Subscribe();
  host_.ShowStatus(kScreen, 106, "", true);
  Changed();
  BackFill();
}

bool TFrmDF_KX::History(const std::string& instrument, bool ask, std::int32_t count, std::string* text) {
  const Variant args[] = {Variant(instrument), Variant(std::int32_t(1)), Variant(ask), Variant(count)};
  Variant result;
  ComString s;
  if (failed(api_->Invoke(kx::kGetHistory, InvokeKind::kMethod, args, &result)) ||
      failed(result.toString(&s)))
    return false;
  *text = s.str();
  return true;
}

void TFrmDF_KX::BackFill() {
  if (!item_ || !api_) return;
  const std::int64_t minutes =
      std::clamp<std::int64_t>(platform::IniFile(item_->GUIFile).readInteger("DEFAULT", "BACKFILL", 1440), 0, 5000);
  if (minutes == 0) return;
  const std::int64_t now = MinuteKeyOf(host_.CorrectedNow());
  // Each symbol is filled on its own: a failed request or an unreadable text shows a status and
  // goes on with the next symbol.
  for (const auto& symbol : item_->Symbols) {
    if (!symbol->Table) continue;
    std::string bidText, askText, error;
    std::vector<kx::TCandleRow> bid, ask;
    if (!History(symbol->FeedSymbol, false, static_cast<std::int32_t>(minutes), &bidText) ||
        !History(symbol->FeedSymbol, true, static_cast<std::int32_t>(minutes), &askText)) {
      host_.ShowStatus(kScreen, 108, symbol->FeedSymbol + ": GetHistory", false);
      continue;
    }
    if (!kx::ParseCandleHistory(bidText, &bid, &error) || !kx::ParseCandleHistory(askText, &ask, &error)) {
      host_.ShowStatus(kScreen, 108, symbol->FeedSymbol + ": " + error, false);
      continue;
    }
    // The mid of the bid and ask candles of each minute before the current one; the table's
    // current bar is its own.
    std::vector<TQuote> bars;
    const TTableItem& table = *symbol->Table;
    auto a = ask.begin();
    // Both lists are sorted with one candle a minute, so a single walk pairs them. Bid minutes 5,
    // 6, 8 and ask minutes 5, 7, 8 give bars for 5 and 8; a minute found on one side only gives
    // none.
    for (const kx::TCandleRow& b : bid) {
      while (a != ask.end() && a->Minutes < b.Minutes) ++a;
      if (a == ask.end()) break;
      if (a->Minutes != b.Minutes || b.Minutes >= now || b.Minutes == table.Bar.Minutes) continue;
      TQuote q;
      q.Minutes = static_cast<std::int32_t>(b.Minutes);
      // An open of 1.1 bid and 1.1002 ask gives 1.1001. The volume is taken from the bid candle
      // alone and not added up.
      q.Open = (b.Open + a->Open) / 2;
      q.High = (b.High + a->High) / 2;
      q.Low = (b.Low + a->Low) / 2;
      q.Close = (b.Close + a->Close) / 2;
      q.Volume = b.Volume;
      q.Source = nullptr;
      bars.push_back(q);
    }
    // A negative result is shown as a database error and a positive one as the number of bars
    // stored; zero means nothing was missing and shows nothing.
    const std::int64_t written = host_.BarStore().FillGap(*symbol->Table, bars);
    if (written < 0) host_.ShowStatus(kScreen, 108, symbol->TableName + ": db.db59", false);
    else if (written > 0) host_.ShowStatus(kScreen, 107, symbol->TableName + " " + std::to_string(written), true);
  }
}

void TFrmDF_KX::OnInstrumentChange(std::string_view instrumentId) {
  if (!item_ || !item_->Advising || !api_) return;
  // Tested before the library is called, so an instrument that is not configured costs only a map
  // lookup.
  if (item_->SymbolMap.find(TFeedItem::TSymbolKey{item_->Code, instrumentId}) == item_->SymbolMap.end())
    return;
  const Variant id[] = {Variant(std::string(instrumentId))};
  ComPtr<IDispatch> instrument = GetObject(api_.get(), kx::kGetInstrumentByID, InvokeKind::kMethod, id);
  if (!instrument) return;
  Variant v;
  ComString name;
  // NAN marks a value that was not read: a missing rate then fails UsableRate and drops only its
  // own side, while a missing time drops the whole event.
  double ask = NAN, bid = NAN, time = NAN;
  if (failed(Get(instrument.get(), kx::kInstrumentID, &v)) || failed(v.toString(&name))) return;
  if (succeeded(Get(instrument.get(), kx::kInstrumentAsk, &v))) v.toDouble(&ask);
  if (succeeded(Get(instrument.get(), kx::kInstrumentBid, &v))) v.toDouble(&bid);
  if (succeeded(Get(instrument.get(), kx::kInstrumentTime, &v))) {
    if (const auto* date = v.get<Date>()) time = date->days;
    else v.toDouble(&time);
  }
  if (!std::isfinite(time)) return;
  const auto& locale = host_.Locale();
  // Formatting is skipped while the time stays the same, so several events of one instant share
  // the date and time texts.
  if (time != stamp_) {
    stamp_ = time;
    tick_[4] = platform::FormatDateTime(locale.shortDateFormat, time, locale);
    tick_[5] = platform::FormatDateTime(locale.timeFormat, time, locale);
  }
  tick_[0].assign(name.str());
  // Ask 1.2053 and bid 1.2051 go out as two ticks, "A" and then "B", that differ only in slots 1
  // and 2. If one rate is unusable, the other is still sent.
  for (const auto& [side, rate] : {std::pair{"A", ask}, std::pair{"B", bid}}) {
    if (!UsableRate(rate)) continue;
    tick_[1] = side;
    // AppendFloat adds to the text, so the rate of the tick before has to go first.
    tick_[2].clear();
    AppendFloat(tick_[2], rate, locale);
    item_->ReceiveQuote(std::span<const std::string>(tick_));
  }
}

}  // namespace qavix
