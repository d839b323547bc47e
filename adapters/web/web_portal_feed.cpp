// The end-of-day portal feeds (see web_portal_feed.h).
#include "adapters/web/web_portal_feed.h"

#include <strings.h>

#include <cstring>

#include "app/commons.h"
#include "feeds/model/feed_registry.h"
#include "platform/ini/ini_file.h"
#include "platform/locale/date_time.h"

namespace qavix {
namespace {

// Fetches one page per symbol and day from a portal and sends it as a daily bar. PollEndOfDay
// starts the request once the bar time has passed, and OnPage parses the reply with the reader for
// the feed's kind. A key of feed, symbol and bar date-time links the two: it sits in pending_
// while the request runs and moves to done_ once a page has been handled. Connecting and advising
// only set flags on the item.
const char* CodeOf(TWebPortalFeed::Kind kind) {
  switch (kind) {
    case TWebPortalFeed::Kind::GG: return "GG";
    case TWebPortalFeed::Kind::YH: return "YH";
    case TWebPortalFeed::Kind::MS: return "MS";
  }
  return "";
}

}  // namespace

TWebPortalFeed::TWebPortalFeed(TFeedRegistry& registry, TCommons& commons, Kind kind,
                               platform::net::HttpFetcher::Options options)
    : TWebFeedBase(registry, commons, std::string("FrmDF_") + CodeOf(kind), std::move(options)),
      kind_(kind) {}

// GG appends the symbol; the other kinds replace the first "SYMBOL", so "/yh/SYMBOL.csv" with DAX
// becomes "/yh/DAX.csv". An address without that word stays as it is.
std::string TWebPortalFeed::PageAddress(Kind kind, const std::string& server,
                                        const std::string& symbol) {
  if (kind == Kind::GG) return server + symbol;
  std::string address = server;
  if (auto at = address.find("SYMBOL"); at != std::string::npos) address.replace(at, 6, symbol);
  return address;
}

void TWebPortalFeed::Connect(TFeedItem& item) {
  Trace(std::string("ConnectDataFeed ") + CodeOf(kind_));
  item.Connected = true;
}

void TWebPortalFeed::Disconnect(TFeedItem& item) {
  item.Advising = false;
  item.Connected = false;
}

void TWebPortalFeed::StartAdvise(TFeedItem& item) { item.Advising = true; }

void TWebPortalFeed::StopAdvise(TFeedItem& item) { item.Advising = false; }

void TWebPortalFeed::PollEndOfDay(TFeedItem& item, TFeedSymbol& symbol) {
  const TDateTime now = registry_.Host().CorrectedNow();
  const TDateTime day = platform::DatePart(now);
  const TDateTime d = day + platform::TimePart(symbol.DailyBarTime);
  if (!(now > d)) return;
  // The date is part of the key, so the next day gives a new key and a new request without any
  // reset.
  std::string key = item.Code + "_" + symbol.FeedSymbol + DateTimeText(d);
  if (done_.count(key) || pending_.count(key)) return;
  pending_.insert(key);
  // The symbol's values are copied into the callback, but the item is held by pointer and must
  // still exist when the reply arrives.
  Fetch(PageAddress(kind_, item.Server, symbol.FeedSymbol), item.Code + "_" + symbol.FeedSymbol,
        [this, item = &item, sym = symbol.FeedSymbol, key, day,
         barTime = symbol.DailyBarTime](platform::net::FetchedPage&& page) {
          OnPage(*item, sym, key, day, barTime, std::move(page));
        });
}

void TWebPortalFeed::OnPage(TFeedItem& item, const std::string& symbol, const std::string& key,
                            TDateTime day, TDateTime barTime, platform::net::FetchedPage&& page) {
  // Comes before the early returns, so that a stopped or failed request does not block later
  // polls.
  pending_.erase(key);
  if (!item.Advising) return;  // stopped meanwhile: the next start asks again
  if (!page.result.ok()) {
    ReportFailure("Poll", symbol, page.result);  // not done: the next poll asks again
    return;
  }
  ++stats_.PagesRead;
  TDailyBar bar;
  if (kind_ == Kind::YH) {
    Trace(PageAddress(kind_, item.Server, symbol));
    Trace(page.body);
    auto parsed = ParseYH(page.body, commons_);
    if (!parsed) commons_.LogError(sender_, "Poll", symbol + ": the quote line is too short", 2);
    if (parsed) bar = *parsed;
  } else {
    platform::IniFile gui(item.GUIFile);
    TWebRules patterns;
    // Names match in any case but are stored as spelled here. The length check keeps "C" from
    // matching "CI".
    for (const auto& [k, v] : gui.sectionValues("PATTERN"))
      for (const char* name : {"O", "H", "L", "C", "V", "CI", "HSub", "LSub", "VSub"})
        if (k.size() == std::strlen(name) && strncasecmp(k.c_str(), name, k.size()) == 0)
          patterns.emplace(name, v);
    const std::string page_ = TCommons::CollapseBlanks(page.body);
    bar = kind_ == Kind::GG ? ParseGG(page_, patterns, commons_) : ParseMS(page_, patterns, commons_);
  }
  if (!bar.Trace.empty()) Trace(bar.Trace);
  if (bar.Close > 0) {
    SendDailyBar(item, symbol, bar, DateText(day), TimeText(barTime));
  }
  // Also reached when no bar was sent, so a page without a close is not asked for again that day.
  done_.insert(key);
}

}  // namespace qavix
