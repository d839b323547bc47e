// TSessionHistory: the candle cache of a logged-on session (tradeapi/history) as the API object
// holds it: made at the get-data with one entry per instrument of that moment (by collection
// index), fed by the instrument updates of Dravel's threads, emptied at logout. GetHistory asks
// the server for the history a list lacks with the get-history command.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tradeapi/commands/command.h"
#include "tradeapi/history/history.h"
#include "tradecore/market/market_interfaces.h"

namespace kestrix {

// get-history: interval, instrument (collection index) and depth; the reply kept as text.
class TGetHistoryCommand final : public TSCommand {
 public:
  TGetHistoryCommand(TCommandHost& host, std::int32_t instrument, std::int32_t interval, std::int32_t count);
  const std::string& ReplyText() const { return text_; }

 protected:
  void HandleReply(platform::xml::IXmlNode* reply) override;

 private:
  std::string text_;
};

class TSessionHistory;

// get-open-candles: the current candle of every instrument and interval, loaded into the cache
// (a reply that does not load fails the command, and with it the logon).
class TGetOpenCandlesCommand final : public TSCommand {
 public:
  // `ids`: the instruments' identifiers in collection order; `spread(index)`: ask - bid now.
  TGetOpenCandlesCommand(TCommandHost& host, TSessionHistory& history, const std::vector<std::string>& ids,
                         std::function<double(int)> spread);

 protected:
  void HandleReply(platform::xml::IXmlNode* reply) override;

 private:
  TSessionHistory& history_;
  std::function<double(int)> spread_;
};

class TSessionHistory {
 public:
  // The history cache limit given to every new cache (process-wide; 0: unlimited).
  static std::int32_t CacheLimit() { return cacheLimit_.load(); }
  static void SetCacheLimit(std::int32_t limit) { cacheLimit_ = limit; }

  void Start(dravel::ICurrencyReferenceRatesContainer* records, std::int32_t capacity,
             THistory::TCandleEvent candleEvent = {});
  void Stop();
  // An instrument update of Dravel's threads (identifier, bid, ask, time).
  void Update(const std::string& id, double time, double bid, double ask);
  // -1 when the identifier is not an instrument of the session.
  std::int32_t IndexOf(const std::string& id);
  // The instruments' identifiers in collection order.
  std::vector<std::string> Ids();
  bool LoadOpenCandles(std::string_view xml, const std::function<double(int)>& spread, std::string* error);
  std::string GetHistory(std::int32_t instrument, std::int32_t interval, bool ask, std::int32_t count,
                         const THistory::TFetch& fetch, double spread);
  void SetSubscription(std::int32_t instrument, std::int32_t interval, bool on);
  bool Subscription(std::int32_t instrument, std::int32_t interval);

 private:
  std::mutex lock_;  // the object and the index, not the lists (THistory guards those)
  std::shared_ptr<THistory> history_;
  std::map<std::string, std::int32_t> index_;
  std::vector<std::string> ids_;
  static inline std::atomic<std::int32_t> cacheLimit_{0};
};

}  // namespace kestrix
