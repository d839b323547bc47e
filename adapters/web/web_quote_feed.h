// TWebQuoteFeed: the page scraping feeds. Real-time (code WE, connection type 7): one TWebQuote
// per symbol, polled on its own timer at the symbol's update interval; a page is read only when
// its blank-collapsed text changed since the last poll, and gives an ask and a bid tick.
// End-of-day (code IN, connection type 11): one TWebQuote per symbol, polled every second; the
// page is read once per calendar day into a daily bar stamped with the symbol's daily bar time
// (key O of its section in symbols.ini). Pages are fetched off the main thread; the replies
// reach the feed on the main loop in the order of the requests.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "adapters/web/web_delivery.h"
#include "feeds/model/feed_adapter.h"

namespace qavix {

class TWebQuoteFeed final : public IFeedAdapter, public TWebFeedBase {
 public:
  static constexpr const char* kDefaultUpdateIntervals = "5,10,15,30,60,120,300";

  TWebQuoteFeed(TFeedRegistry& registry, TCommons& commons, bool endOfDay,
                platform::net::HttpFetcher::Options options = {});
  ~TWebQuoteFeed() override;

  void Connect(TFeedItem& item) override;
  void Disconnect(TFeedItem& item) override;
  void StartAdvise(TFeedItem& item) override;
  void StopAdvise(TFeedItem& item) override;

  // The web quotes while advising, in symbol order.
  std::vector<const TWebQuote*> Quotes() const;
  // The update interval list of global.ini ([FrmWebQuotes] UpdateInterval), with a default.
  static std::vector<int> UpdateIntervals(const TCommons& commons);

 private:
  struct Entry {
    TWebQuote Quote;
    TFeedItem* Item = nullptr;
    std::uint64_t Id = 0;
    bool Pending = false;
    bool HasPrevious = false;
    TDateTime BarTime = 0;  // end-of-day: ACT
  };
  void Poll(std::uint64_t id);
  void OnPage(std::uint64_t id, platform::net::FetchedPage&& page);
  void ReadRealTime(Entry& e, std::string collapsed);
  void ReadEndOfDay(Entry& e, const std::string& collapsed);
  std::string DoneKey(const Entry& e, TDateTime* barDateTime) const;
  void Drop(TFeedItem& item);

  const bool endOfDay_;
  std::map<std::uint64_t, std::unique_ptr<Entry>> quotes_;  // by id: ids grow with symbol order
  std::uint64_t nextId_ = 1;
  std::set<std::string> done_;  // end-of-day: name + date-time text of the day's bar
};

}  // namespace qavix
