// TWebFeeds: the five web feeds of the program, registered with the feed registry under their
// connection types (7 WE, 8 GG, 9 YH, 10 MS, 11 IN) for as long as this object lives.
#pragma once

#include <memory>

#include "adapters/web/web_portal_feed.h"
#include "adapters/web/web_quote_feed.h"

namespace qavix {

class TWebFeeds {
 public:
  enum : int { kWE = 7, kGG = 8, kYH = 9, kMS = 10, kIN = 11 };
  TWebFeeds(TFeedRegistry& registry, TCommons& commons,
            const platform::net::HttpFetcher::Options& options = {});
  ~TWebFeeds();
  TWebFeeds(const TWebFeeds&) = delete;
  TWebFeeds& operator=(const TWebFeeds&) = delete;

  TWebQuoteFeed& RealTime() { return realTime_; }
  TWebQuoteFeed& EndOfDay() { return endOfDay_; }

 private:
  TFeedRegistry& registry_;
  TWebQuoteFeed realTime_;
  TWebQuoteFeed endOfDay_;
  TWebPortalFeed gg_, yh_, ms_;
};

}  // namespace qavix
