// TWebPortalFeed: the end-of-day feeds of three finance portal formats (codes GG, YH, MS;
// connection types 8, 9, 10). The feed item's idle timer polls each end-of-day symbol every
// second; once the symbol's daily bar time of today has passed, its page is fetched once per day
// (again after a failed request) and read into a daily bar of four "M" ticks.
//   GG: address = server + feed-side symbol; patterns O H L C V CI HSub LSub VSub of [PATTERN]
//   YH: address = server with its first "SYMBOL" replaced by the feed-side symbol; a quote line
//   MS: address as YH; patterns O H L C V of [PATTERN]
// The patterns live in the feed's GUI.ini and are read at each fetch.
#pragma once

#include <set>
#include <string>

#include "adapters/web/web_delivery.h"
#include "feeds/model/feed_adapter.h"

namespace qavix {

class TWebPortalFeed final : public IFeedAdapter, public TWebFeedBase {
 public:
  enum class Kind { GG, YH, MS };
  TWebPortalFeed(TFeedRegistry& registry, TCommons& commons, Kind kind,
                 platform::net::HttpFetcher::Options options = {});

  void Connect(TFeedItem& item) override;
  void Disconnect(TFeedItem& item) override;
  void StartAdvise(TFeedItem& item) override;
  void StopAdvise(TFeedItem& item) override;
  void PollEndOfDay(TFeedItem& item, TFeedSymbol& symbol) override;

  static std::string PageAddress(Kind kind, const std::string& server, const std::string& symbol);

 private:
  void OnPage(TFeedItem& item, const std::string& symbol, const std::string& key, TDateTime day,
              TDateTime barTime, platform::net::FetchedPage&& page);

  const Kind kind_;
  std::set<std::string> done_;     // code + feed-side symbol + date-time text of the day's bar
  std::set<std::string> pending_;  // the same keys, while their request is under way
};

}  // namespace qavix
