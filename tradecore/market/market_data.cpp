// The process-wide market data and the shared formatting operations (see market_data.h).
#include "tradecore/market/market_data.h"

#include "platform/locale/date_time.h"
#include "tradecore/market/market_text.h"
#include "tradecore/settings/msg_items_list.h"

namespace dravel {
namespace {
// The static is built on the first call, so code that runs during static initialization can use it
// too. Access goes under DataLock(), which the callers hold.
TMarketData& Slots() {
  static TMarketData slots;
  return slots;
}
void MakeSlots(TMarketData& s) {
  // One pointer answers for all four, because they are filled here together and ReleaseMarketData
  // swaps them out together.
  if (s.instruments) return;
  s.instruments = platform::com::make<TInstrumentContainer>();
  s.currencies = platform::com::make<TCurrencyList>();
  s.referenceRates = platform::com::make<TCurrencyReferenceRatesContainer>();
  s.dealingRates = platform::com::make<TDealingRatesContainer>();
}
}  // namespace

// Returns a copy whose ComPtrs hold references, so a container in use outlives a ReleaseMarketData
// on another thread.
TMarketData MarketData() {
  TDataGuard lk(DataLock());
  MakeSlots(Slots());
  return Slots();
}

const TMarketData& MarketDataLocked() {
  MakeSlots(Slots());
  return Slots();
}

void ReleaseMarketData() {
  // Declared outside the locked block, so the references taken from the slots are dropped after
  // the guard has gone.
  TMarketData old;
  {
    TDataGuard lk(DataLock());
    std::swap(old, Slots());
    BumpDataEpoch();
  }
}

std::optional<std::string> RateTextForPair(double value, std::string_view ccy1,
                                           std::string_view ccy2) {
  TInstrumentModel* i = MarketDataLocked().instruments->ByCur(ccy1, ccy2);
  if (!i) return std::nullopt;
  return FixedText(value, i->f.AfterPoint, 12);
}

std::optional<std::string> RateTextForInstrument(double value, std::int32_t instrumentId) {
  TInstrumentModel* i = MarketDataLocked().instruments->ById(instrumentId);
  if (!i) return std::nullopt;
  return FixedText(value, i->f.AfterPoint, 12);
}

void AmountText(double value, std::string_view currency, std::string* out) {
  const TCurrency* c = MarketDataLocked().currencies->Find(std::string(currency));
  FixedText(value, c ? c->f.AfterPoint : 2, 14, out);
}

void LogModelErrors(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  ComPtr<TMsgItemsList> list = TMsgItemsList::Library();
  if (!list) return;
  for (const std::string& line : lines)
    list->AddMessage(1, Date{platform::LocalNow()}, 0, 11, Variant(line), ComString(""));
}

void LoadPairsOfReply(pugi::xml_node pairs) {
  std::vector<std::string> log;
  {
    TDataGuard lk(DataLock());
    const TMarketData& m = MarketDataLocked();
    // Instruments come first: the rate text of a pair takes its decimals from the instrument, and
    // without one there is no text.
    m.instruments->LoadPairs(pairs, &log);
    m.dealingRates->LoadPairs(pairs, &log);
    m.referenceRates->Load(pairs, &log);
  }
  // Logging and notifying wait until the guard above has gone, so neither runs under the lock
  // taken here.
  LogModelErrors(log);
  MarketData().dealingRates->NotifyChange();
}

}  // namespace dravel
