// How the web feeds hand their quotes to the feed item, and what they share: the page fetcher
// they own, failure reports and the console trace.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "adapters/web/web_extract.h"
#include "platform/net/http_fetcher.h"

namespace qavix {

class TCommons;
class TFeedItem;
class TFeedRegistry;

// What a web feed has done since it was made (tests, benchmarks, the editor's status).
struct TWebFeedStats {
  std::uint64_t Requests = 0;  // pages asked for
  std::uint64_t Replies = 0;   // requests answered, well or not
  std::uint64_t Failures = 0;  // requests that brought no page
  std::uint64_t PagesRead = 0; // pages read for quotes (real-time: changed pages only)
  std::uint64_t Ticks = 0;     // ticks the feed item accepted
  std::int64_t LongestReplyNs = 0;  // the longest the loop was held by handling one reply
};

// What every web feed works with. The fetcher is created at the first request, so a program
// that never uses a web feed starts no thread for it.
class TWebFeedBase {
 public:
  TWebFeedBase(TFeedRegistry& registry, TCommons& commons, std::string sender,
               platform::net::HttpFetcher::Options options);
  virtual ~TWebFeedBase();

  // Sends one tick list; a tick the feed item rejects is logged. True when accepted.
  bool SendTick(TFeedItem& item, std::string_view symbol, std::string_view side, double price,
                std::int64_t volume, const std::string& date, const std::string& time);
  // A daily bar as four "M" ticks: open, high and low with volume 0, close with the volume.
  void SendDailyBar(TFeedItem& item, std::string_view symbol, const TDailyBar& bar,
                    const std::string& date, const std::string& time);
  const TWebFeedStats& Stats() const { return stats_; }

 protected:
  // Pages of different symbols are fetched at once and handed over as each arrives; those of
  // one symbol (`symbolKey`) in the order they were asked for, so its ticks stay in order.
  void Fetch(const std::string& url, const std::string& symbolKey,
             platform::net::HttpFetcher::Handler onDone);
  // A failed request: one run-log line and the red status text. The address is left out (it
  // may carry an access key).
  void ReportFailure(std::string_view operation, std::string_view name,
                     const platform::net::HttpResult& result);
  void Trace(std::string_view line);
  bool Tracing() const;
  std::string DateText(TDateTime dt) const;
  std::string TimeText(TDateTime dt) const;
  std::string DateTimeText(TDateTime dt) const;

  TFeedRegistry& registry_;
  TCommons& commons_;
  const std::string sender_;
  TWebFeedStats stats_;

 private:
  platform::net::HttpFetcher::Options options_;
  std::unique_ptr<platform::net::HttpFetcher> fetcher_;
};

}  // namespace qavix
