// The page scraping feeds (see web_quote_feed.h).
#include "adapters/web/web_quote_feed.h"

#include "app/commons.h"
#include "feeds/model/feed_registry.h"
#include "platform/ini/ini_file.h"
#include "platform/locale/date_time.h"

namespace qavix {

using namespace std::chrono_literals;

// Polls one web page per symbol on the event loop and turns the reply into ask and bid ticks or
// into a daily bar. StartAdvise builds an Entry with its own timer for each usable symbol; the
// timer calls Poll, Poll hands the address to Fetch, and the reply arrives in OnPage, which
// branches on endOfDay_. Timers and replies carry an entry's id and look it up in quotes_, so an
// entry may be erased while a request is outstanding. Pending holds an entry to one request at a
// time, and done_ remembers the daily bars already dealt with.
TWebQuoteFeed::TWebQuoteFeed(TFeedRegistry& registry, TCommons& commons, bool endOfDay,
                             platform::net::HttpFetcher::Options options)
    : TWebFeedBase(registry, commons, endOfDay ? "FrmWebQuotesEoD" : "FrmWebQuotes",
                   std::move(options)),
      endOfDay_(endOfDay) {}

// The timer callbacks capture this, so they must be stopped before the object goes; the loop
// belongs to the registry's host.
TWebQuoteFeed::~TWebQuoteFeed() {
  platform::EventLoop& loop = registry_.Host().Loop();
  for (auto& [id, e] : quotes_) loop.stopTimer(e->Quote.Timer);
}

// Falls back to the default list when the setting yields no usable number, such as "0,x".
// StartAdvise relies on a non-empty result when it computes intervals.size() - 1.
std::vector<int> TWebQuoteFeed::UpdateIntervals(const TCommons& commons) {
  std::string list = commons.ReadGlobalString("FrmWebQuotes", "UpdateInterval");
  std::vector<int> seconds = ParseUpdateIntervals(list);
  return seconds.empty() ? ParseUpdateIntervals(kDefaultUpdateIntervals) : seconds;
}

void TWebQuoteFeed::Connect(TFeedItem& item) {
  Trace(endOfDay_ ? "ConnectDataFeed IN 11" : "ConnectDataFeed WWW 7");
  item.Connected = true;
}

void TWebQuoteFeed::Disconnect(TFeedItem& item) {
  Drop(item);
  item.Advising = false;
  item.Connected = false;
}

// Settings, interval list and bar times are read here once, so a change to them takes effect at
// the next start.
void TWebQuoteFeed::StartAdvise(TFeedItem& item) {
  Drop(item);  // a second start begins afresh
  platform::EventLoop& loop = registry_.Host().Loop();
  const std::string home = registry_.Host().HomeFolder();
  const std::vector<int> intervals = UpdateIntervals(commons_);
  platform::IniFile symbols(item.SymbolsFile);
  for (const auto& sym : item.Symbols) {
    auto e = std::make_unique<Entry>();
    e->Item = &item;
    // Ids are not reused after a restart, so a late reply to a dropped entry cannot reach its
    // successor.
    e->Id = nextId_++;
    TWebQuote& q = e->Quote;
    q.Name = sym->Name;
    q.SymbolKey = sym->FeedSymbol;
    q.FeedIndex = item.Index;
    q.EndOfDay = endOfDay_;
    auto path = WebSettingsPath(home, q.Name, endOfDay_);
    if (!path) {
      commons_.LogError(sender_, "StartAdvise", "symbol name '" + q.Name +
                                                    "' cannot name a settings file", 1);
      // The symbol gets no entry and no timer; the remaining symbols still start.
      continue;
    }
    bool exists = false;
    TWebSettings settings = LoadWebSettings(*path, endOfDay_, &exists);
    if (!exists) commons_.LogError(sender_, "StartAdvise", "no settings file for " + q.Name, 2);
    q.Address = settings.URL;
    platform::Duration interval = 1000ms;
    if (endOfDay_) {
      q.EndOfDayRules = std::move(settings.Rules);
      const std::string act = symbols.readString(q.Name, "O", "0");
      q.EndOfDayRules["ACT"] = act;
      // Text that is not a time gives 0, which stamps the bar with midnight of the current day.
      e->BarTime = platform::TryStrToTime(act, commons_.Locale()).value_or(0);
    } else {
      q.RealTimeRules = std::move(settings.Rules);
      // Clamps the stored index to the list: with the default seven intervals, -1 gives the first
      // (5 s) and 99 the last (300 s).
      const std::size_t index = settings.Interval < 0 ? 0 : static_cast<std::size_t>(settings.Interval);
      interval = std::chrono::seconds(intervals[std::min(index, intervals.size() - 1)]);
    }
    Trace(q.Name + " " + q.Address);
    const std::uint64_t id = e->Id;
    q.Timer = loop.startTimer(interval, true, [this, id] { Poll(id); });
    quotes_.emplace(id, std::move(e));
  }
  item.Advising = true;
  // Traces the highest zero-based index, 2 for three symbols; the cast to int makes an empty list
  // give -1 instead of wrapping around.
  Trace("Length: " + std::to_string(static_cast<int>(item.Symbols.size()) - 1));
}

// done_ is kept, so a restart on the same day does not fetch an end-of-day page again once it was
// read.
void TWebQuoteFeed::StopAdvise(TFeedItem& item) {
  Drop(item);
  item.Advising = false;
}

void TWebQuoteFeed::Drop(TFeedItem& item) {
  platform::EventLoop& loop = registry_.Host().Loop();
  for (auto it = quotes_.begin(); it != quotes_.end();) {
    if (it->second->Item == &item) {
      loop.stopTimer(it->second->Quote.Timer);
      it = quotes_.erase(it);  // a reply still under way finds no quote and is dropped
    } else {
      ++it;
    }
  }
}

// The pointers are borrowed from quotes_ and dangle once Drop erases their entries.
std::vector<const TWebQuote*> TWebQuoteFeed::Quotes() const {
  std::vector<const TWebQuote*> out;
  for (const auto& [id, e] : quotes_) out.push_back(&e->Quote);
  return out;
}

// Joins today's date with the time of day in BarTime: for 17:30 the key is the name plus today at
// 17:30. It changes when the corrected clock passes midnight, which opens the next day for
// reading.
std::string TWebQuoteFeed::DoneKey(const Entry& e, TDateTime* barDateTime) const {
  const TDateTime now = registry_.Host().CorrectedNow();
  const TDateTime d = platform::DatePart(now) + platform::TimePart(e.BarTime);
  if (barDateTime) *barDateTime = d;
  return e.Quote.Name + DateTimeText(d);
}

void TWebQuoteFeed::Poll(std::uint64_t id) {
  auto it = quotes_.find(id);
  if (it == quotes_.end()) return;
  Entry& e = *it->second;
  if (e.Pending) return;  // the last request is still under way
  // The timer keeps firing after the day's page was read; this check stops further requests until
  // the key changes.
  if (endOfDay_ && done_.count(DoneKey(e, nullptr))) return;
  e.Pending = true;
  Fetch(e.Quote.Address, e.Quote.Name,
        [this, id](platform::net::FetchedPage&& page) { OnPage(id, std::move(page)); });
}

void TWebQuoteFeed::OnPage(std::uint64_t id, platform::net::FetchedPage&& page) {
  auto it = quotes_.find(id);
  if (it == quotes_.end()) return;  // stopped meanwhile
  Entry& e = *it->second;
  // Cleared before the result is checked, so that a failed request is repeated at a later timer
  // tick.
  e.Pending = false;
  if (!page.result.ok()) {
    ReportFailure("Poll", e.Quote.Name, page.result);  // nothing sent; the day is not done
    return;
  }
  std::string collapsed = TCommons::CollapseBlanks(page.body);
  if (endOfDay_)
    ReadEndOfDay(e, collapsed);
  else
    ReadRealTime(e, std::move(collapsed));
}

void TWebQuoteFeed::ReadRealTime(Entry& e, std::string collapsed) {
  TWebQuote& q = e.Quote;
  // HasPrevious tells a first page from a repeated one; without it an empty first page would equal
  // the initial empty text and be skipped.
  if (e.HasPrevious && collapsed == q.PreviousPageText) return;  // only blanks changed, or nothing
  q.PreviousPageText = std::move(collapsed);
  e.HasPrevious = true;
  ++stats_.PagesRead;
  const TDateTime now = registry_.Host().CorrectedNow();
  for (char side : {'A', 'B'}) {
    TWebSide s = ReadWebSide(q.PreviousPageText, q.RealTimeRules, side, commons_, now);
    if (!s.Error.empty()) {
      // Only this side is lost; the other one is read on its own.
      commons_.LogError(sender_, "Poll", q.Name + ": " + s.Error, side == 'A' ? 2 : 3);
      continue;
    }
    if (side == 'A') {
      q.AskPrice = s.Price;
      q.AskVolume = static_cast<std::int32_t>(s.Volume);
      q.AskDateTime = s.DateTime;
    } else {
      q.BidPrice = s.Price;
      q.BidVolume = static_cast<std::int32_t>(s.Volume);
      q.BidDateTime = s.DateTime;
    }
    // Send() decides about the tick alone; the quote's fields above are updated either way.
    if (s.Send())
      SendTick(*e.Item, q.SymbolKey, std::string_view(&side, 1), s.Price, s.Volume, s.Date, s.Time);
  }
  if (Tracing())
    for (const std::string& line : q.DumpLines(commons_.Locale())) Trace(line);
}

void TWebQuoteFeed::ReadEndOfDay(Entry& e, const std::string& collapsed) {
  TDateTime d = 0;
  // Computed anew on arrival, so a reply that crosses midnight counts for the day on which it
  // arrives.
  const std::string key = DoneKey(e, &d);
  if (done_.count(key)) return;
  ++stats_.PagesRead;
  TDailyBar bar = ReadDailyBar(collapsed, e.Quote.EndOfDayRules, commons_);
  if (bar.Close > 0) SendDailyBar(*e.Item, e.Quote.SymbolKey, bar, DateText(d), TimeText(d));
  done_.insert(key);  // also when the page held no close: once a day
}

}  // namespace qavix
