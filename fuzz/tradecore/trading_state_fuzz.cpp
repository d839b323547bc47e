// Fuzz target of a get-data reply as the trading server may send it: the pairs, accounts, trades
// and orders loaded into Dravel's models, a rate change applied and every figure recalculated and
// formatted. Nothing may crash, and no account's figures may turn into something that is not a
// number.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/xml/xml_node.h"
#include "tradecore/accounts/account_data.h"
#include "tradecore/market/market_data.h"
#include "tradecore/settings/settings_container.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dravel;
  static ComPtr<TSettingsContainer> settings = platform::com::make<TSettingsContainer>();
  std::string error;
  auto root = platform::xml::ParseXml(std::string(reinterpret_cast<const char*>(data), size), &error);
  if (!root) return 0;
  settings->ClearAll();
  LoadTradingState(root->Node());
  {
    TDataGuard lk(DataLock());
    for (const auto& offer : MarketDataLocked().dealingRates->offers) offer->ApplyRate("1.5", "t", 1);
  }
  RecalculateAfterRates();
  RecalculateAll();
  {
    TDataGuard lk(DataLock());
    const TAccountData& a = AccountDataLocked();
    for (const auto& p : a.positions->items) p->FormatTexts();
    for (const auto& account : a.accounts->items) {
      account->FormatTexts();
      for (double v : {account->f.FltPL, account->f.Equity_, account->f.UsblMr})
        if (!std::isfinite(v)) std::abort();
      account->MCRate(1);
    }
  }
  MarketData().instruments->ClearAll();  // as at a logout, so the next input starts afresh
  return 0;
}
