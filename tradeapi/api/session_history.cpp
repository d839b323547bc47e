// The candle cache of a session (see session_history.h).
#include "tradeapi/api/session_history.h"

#include "tradeapi/servers/server_url_list.h"

namespace kestrix {

TGetHistoryCommand::TGetHistoryCommand(TCommandHost& host, std::int32_t instrument, std::int32_t interval,
                                       std::int32_t count)
    : TSCommand(host, kGetHistoryCommand, "Get history command") {
  AddParam("ssi", host.Session().ssi);  // the session travels as its cookie
  AddParam("interval", std::to_string(interval));
  AddParam("symbol", std::to_string(instrument));
  AddParam("zip", "Z");
  AddParam("counttoback", std::to_string(count));
  AddParam("ver", "2");
}

void TGetHistoryCommand::HandleReply(platform::xml::IXmlNode* reply) {
  text_ = reply ? reply->Xml() : std::string();
  SetResult(text_.empty() ? XML_CONTENT_ERROR : NO_ERROR);
}

TGetOpenCandlesCommand::TGetOpenCandlesCommand(TCommandHost& host, TSessionHistory& history,
                                               const std::vector<std::string>& ids, std::function<double(int)> spread)
    : TSCommand(host, kGetOpenCandlesCommand, "Get open candles command"), history_(history), spread_(std::move(spread)) {
  std::string list;
  for (const std::string& id : ids) list += (list.empty() ? "" : ",") + id;
  AddParam("ssi", host.Session().ssi);
  AddParam("instrs", "(" + list + ")");
  AddParam("ver", "2");
  AddParam("zip", "Z");
}

void TGetOpenCandlesCommand::HandleReply(platform::xml::IXmlNode* reply) {
  std::string error = "no reply";
  if (reply && history_.LoadOpenCandles(reply->Xml(), spread_, &error)) return SetResult(NO_ERROR);
  Log(ML_ERROR, FillTemplate("Open candles received error (%s). ", {error}));
  SetResult(GETOPENCANDLES_ERROR);
}

void TSessionHistory::Start(dravel::ICurrencyReferenceRatesContainer* records, std::int32_t capacity,
                            THistory::TCandleEvent candleEvent) {
  std::map<std::string, std::int32_t> index;
  std::vector<std::string> ids;
  std::int32_t n = 0;
  if (records) records->get_CurrencyReferenceRatesCount(&n);
  for (std::int32_t i = 0; i < n; ++i) {
    dravel::ComPtr<dravel::ICurrencyReferenceRatesModel> record;
    platform::com::ComString id;
    if (platform::com::succeeded(records->get_CurrencyReferenceRatess(i, &record)) && record &&
        platform::com::succeeded(record->get_SInstrumentId(&id)))
      index.emplace(id.str(), i);
    ids.push_back(id.str());  // empty for a record that failed: the positions stay the indices
  }
  auto history = std::make_shared<THistory>(n, capacity);
  history->SetCandleEvent(std::move(candleEvent));
  std::lock_guard g(lock_);
  history_ = std::move(history);
  index_ = std::move(index);
  ids_ = std::move(ids);
}

void TSessionHistory::Stop() {
  std::lock_guard g(lock_);
  if (history_) history_->Stop();
  history_.reset();
  index_.clear();
  ids_.clear();
}

std::int32_t TSessionHistory::IndexOf(const std::string& id) {
  std::lock_guard g(lock_);
  auto it = index_.find(id);
  return it == index_.end() ? -1 : it->second;
}

std::vector<std::string> TSessionHistory::Ids() {
  std::lock_guard g(lock_);
  return ids_;
}

bool TSessionHistory::LoadOpenCandles(std::string_view xml, const std::function<double(int)>& spread,
                                      std::string* error) {
  std::shared_ptr<THistory> history;
  {
    std::lock_guard g(lock_);
    history = history_;
  }
  if (!history) return *error = "Not logged in", false;
  return history->LoadOpenCandles(xml, spread, error);
}

void TSessionHistory::Update(const std::string& id, double time, double bid, double ask) {
  std::shared_ptr<THistory> history;
  std::int32_t index = -1;
  {
    std::lock_guard g(lock_);
    auto it = index_.find(id);
    if (!history_ || it == index_.end()) return;
    history = history_;
    index = it->second;
  }
  history->Update(index, time, static_cast<float>(bid), static_cast<float>(ask));
}

std::string TSessionHistory::GetHistory(std::int32_t instrument, std::int32_t interval, bool ask,
                                        std::int32_t count, const THistory::TFetch& fetch, double spread) {
  std::shared_ptr<THistory> history;
  {
    std::lock_guard g(lock_);
    history = history_;
  }
  if (!history) return HistoryError(7, "Not logged in");
  return history->GetHistory(instrument, interval, ask, count, platform::TLocaleSettings{}, fetch, spread);
}

void TSessionHistory::SetSubscription(std::int32_t instrument, std::int32_t interval, bool on) {
  std::lock_guard g(lock_);
  if (history_) history_->SetSubscription(instrument, interval, on);
}

bool TSessionHistory::Subscription(std::int32_t instrument, std::int32_t interval) {
  std::lock_guard g(lock_);
  return history_ && history_->Subscription(instrument, interval);
}

}  // namespace kestrix
