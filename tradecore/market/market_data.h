// The process-wide market data: one instrument container, currency list, quote record container
// and dealing rates container per process, made on first use (the core object asks for them
// first) and released by ReleaseMarketData. Also the shared formatting operations of the models
// and the log of what a loader skipped.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tradecore/market/dealing_rates.h"
#include "tradecore/market/instruments.h"
#include "tradecore/market/model_members.h"
#include "tradecore/market/reference_rates.h"

namespace dravel {

struct TMarketData {
  ComPtr<TInstrumentContainer> instruments;
  ComPtr<TCurrencyList> currencies;
  ComPtr<TCurrencyReferenceRatesContainer> referenceRates;
  ComPtr<TDealingRatesContainer> dealingRates;
};

// The containers of the process (made on the first call). Their pointers stay valid while the
// caller holds the returned references.
TMarketData MarketData();
// Under the data lock: the slots themselves, no reference taken (valid while the lock is held).
const TMarketData& MarketDataLocked();
// Drops the process's references; the next MarketData() makes new containers.
void ReleaseMarketData();

// The rate text of a pair: `value` with the AfterPoint decimals of the instrument for (ccy1,
// ccy2); nothing when there is no such instrument. Under the data lock.
std::optional<std::string> RateTextForPair(double value, std::string_view ccy1,
                                           std::string_view ccy2);
std::optional<std::string> RateTextForInstrument(double value, std::int32_t instrumentId);
// The amount text of a currency: its AfterPoint decimals (2 when it is not listed).
void AmountText(double value, std::string_view currency, std::string* out);

// The loaders of a get-data reply's "pairs" element, in their order: instruments, dealing rates,
// quote records. Takes the data lock; logs what it skipped.
void LoadPairsOfReply(pugi::xml_node pairs);

}  // namespace dravel
