// TSessionHistory: the candle cache of a logged-on session (tradeapi/history) as the API object
// holds it: made at the get-data with one entry per instrument of that moment (by collection
// index), fed by the instrument updates of Dravel's threads, emptied at logout. GetHistory asks
// the server for the history a list lacks with the get-history command.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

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

class TSessionHistory {
 public:
  void Start(dravel::ICurrencyReferenceRatesContainer* records, std::int32_t capacity,
             THistory::TCandleEvent candleEvent = {});
  void Stop();
  // An instrument update of Dravel's threads (identifier, bid, ask, time).
  void Update(const std::string& id, double time, double bid, double ask);
  // -1 when the identifier is not an instrument of the session.
  std::int32_t IndexOf(const std::string& id);
  std::string GetHistory(std::int32_t instrument, std::int32_t interval, bool ask, std::int32_t count,
                         const THistory::TFetch& fetch, double spread);
  void SetSubscription(std::int32_t instrument, std::int32_t interval, bool on);
  bool Subscription(std::int32_t instrument, std::int32_t interval);

 private:
  std::mutex lock_;  // the object and the index, not the lists (THistory guards those)
  std::shared_ptr<THistory> history_;
  std::map<std::string, std::int32_t> index_;
};

}  // namespace kestrix
