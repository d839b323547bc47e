// Dravel's models: one rate change of one instrument followed by the recalculation of 1,000 open
// positions over 20 accounts (µs and heap allocations per change; goal under 50 µs and none), the
// same with every position's and account's display texts read afterwards (as a screen showing
// them would), and loading a get-data reply of 500 instruments, 1,000 positions and 500 orders
// (goal under 20 ms) beside parsing the same reply only.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/allocation_count.h"
#include "platform/xml/xml_node.h"
#include "tradecore/accounts/account_data.h"
#include "tradecore/market/market_data.h"
#include "tradecore/market/market_text.h"
#include "tradecore/settings/settings_container.h"

namespace {
using namespace dravel;

// Currency `i` of the reply: USD, EUR, GBP, JPY, then AAA, AAB, ...
std::string Currency(int i) {
  static const char* const kMajors[] = {"USD", "EUR", "GBP", "JPY"};
  if (i < 4) return kMajors[i];
  i -= 4;
  return {char('A' + i / 676 % 26), char('A' + i / 26 % 26), char('A' + i % 26)};
}

// Pair 0 is EUR/USD, 1 USD/JPY, 2 GBP/USD, 3 EUR/JPY; the others <X>/USD.
std::pair<std::string, std::string> PairOf(int i) {
  switch (i) {
    case 0:
      return {"EUR", "USD"};
    case 1:
      return {"USD", "JPY"};
    case 2:
      return {"GBP", "USD"};
    case 3:
      return {"EUR", "JPY"};
    default:
      return {Currency(i), "USD"};
  }
}

std::string Reply(int instruments, int accounts, int positions, int orders) {
  std::string x =
      "<all idseq=\"0\" idbrc=\"-1\"><settings>"
      "<setting name=\"DEFAULT_CURRENCY\" type=\"0\" system_id=\"\" value=\"USD\" />"
      "</settings><pairs>";
  for (int i = 0; i < instruments; ++i) {
    auto [c1, c2] = PairOf(i);
    bool yen = c2 == "JPY";
    std::string buy = yen ? "120.02" : "1.2052", sell = yen ? "120.00" : "1.2050";
    std::string id = std::to_string(i + 1);
    x += "<pair instrument_id=\"" + id + "\" sort_order=\"" + id + "\" ccy1=\"" + c1 +
         "\" ccy2=\"" + c2 + "\" point_size=\"" + (yen ? "0.01" : "0.0001") + "\" buy_rate=\"" +
         buy + "\" sell_rate=\"" + sell + "\" last_buy_rate=\"" + buy + "\" last_sell_rate=\"" +
         sell + "\" high_buy_rate=\"" + buy + "\" high_sell_rate=\"" + sell + "\" low_buy_rate=\"" +
         buy + "\" low_sell_rate=\"" + sell + "\" lot_size=\"100000\" ccy_contract=\"" + c1 +
         "\" left_intr=\"0\" right_intr=\"0\" datetime=\"1767608100000\" />";
  }
  x += "</pairs><accounts>";
  static const char* const kAccountCurrencies[] = {"USD", "EUR", "GBP", "JPY"};
  for (int a = 0; a < accounts; ++a)
    x += "<account acct_id=\"" + std::to_string(a + 1) + "\" acct_n=\"A" + std::to_string(a + 1) +
         "\" balance=\"10000\" owner_name=\"o\" trader_name=\"t\" used_mrgn=\"100\" "
         "base_currency=\"" +
         kAccountCurrencies[a % 4] + "\" />";
  x += "</accounts><trades>";
  for (int t = 0; t < positions; ++t) {
    // A quarter of the positions in EUR/USD, the rest spread over the other pairs.
    auto [c1, c2] = PairOf(t % 4 == 0 ? 0 : t % instruments);
    x += "<trade trade_id=\"" + std::to_string(t + 1) + "\" trade_n=\"" + std::to_string(t + 1) +
         "\" acct_id=\"" + std::to_string(t % accounts + 1) + "\" ccy1=\"" + c1 + "\" ccy2=\"" +
         c2 + "\" amount=\"100000\" sb=\"" + (t % 2 ? "S" : "B") + "\" open_rate=\"" +
         (c2 == "JPY" ? "119.50" : "1.2000") +
         "\" open_time=\"1767607200000\" comm=\"1\" interest=\"0\" />";
  }
  x += "</trades><orders>";
  for (int o = 0; o < orders; ++o) {
    auto [c1, c2] = PairOf(o % instruments);
    bool stop = o % 2 == 1;
    x += "<order order_id=\"" + std::to_string(o + 1) + "\" order_n=\"" + std::to_string(o + 1) +
         "\" acct_id=\"" + std::to_string(o % accounts + 1) + "\" ccy1=\"" + c1 + "\" ccy2=\"" +
         c2 + "\" sb=\"B\" rate=\"" + (c2 == "JPY" ? "110.00" : "1.1000") +
         "\" time=\"1767607800000\" amount=\"100000\" cond_type=\"" + (stop ? "S" : "EL") +
         "\" trade_id=\"" + (stop ? std::to_string(o + 1) : "") +
         "\" duration=\"0\" if_executed_order_id=\"\" oco_order_id=\"\" />";
  }
  return x + "</orders></all>";
}

struct Session {
  Session(int instruments, int positions, int orders) {
    SetDravelLocale(platform::TLocaleSettings{});
    settings = platform::com::make<TSettingsContainer>();
    std::string error;
    reply = Reply(instruments, 20, positions, orders);
    root = platform::xml::ParseXml(reply, &error);
    LoadTradingState(root->Node());
  }
  ~Session() {
    ReleaseAccountData();
    ReleaseMarketData();
  }
  ComPtr<TSettingsContainer> settings;
  std::string reply;
  ComPtr<platform::xml::IXmlNode> root;
};

// One rate change of EUR/USD: both offers move, then positions and accounts recalculate.
void Change(TOfferModel* sell, TOfferModel* buy, bool up) {
  // The texts as the message stream has them, parsed from its document.
  static const std::string kSell[] = {"1.2050", "1.2060"}, kBuy[] = {"1.2052", "1.2062"};
  static const std::string kTime = "20260105101600000";
  {
    TDataGuard lk(DataLock());
    sell->ApplyRate(kSell[up], kTime, 46027.5);
    buy->ApplyRate(kBuy[up], kTime, 46027.5);
  }
  RecalculateAfterRates();
}

void RateChange(benchmark::State& state, bool readTexts) {
  Session session(50, 1000, 0);
  TOfferModel *sell, *buy;
  {
    TDataGuard lk(DataLock());
    sell = MarketDataLocked().dealingRates->Offer("EUR", "USD", "S");
    buy = MarketDataLocked().dealingRates->Offer("EUR", "USD", "B");
  }
  for (int i = 0; i < 4; ++i) Change(sell, buy, i % 2);  // links made, texts grown once
  TAccountData a = AccountData();
  bool up = false;
  const long long before = bench_support::AllocationCount();
  for (auto _ : state) {
    Change(sell, buy, up = !up);
    if (readTexts) {
      TDataGuard lk(DataLock());
      for (const auto& p : a.positions->items) p->FormatTexts();
      for (const auto& acct : a.accounts->items) acct->FormatTexts();
    }
  }
  state.counters["allocs_per_change"] =
      benchmark::Counter(static_cast<double>(bench_support::AllocationCount() - before) /
                         static_cast<double>(state.iterations()));
  TDataGuard lk(DataLock());
  state.counters["positions"] = static_cast<double>(a.positions->items.size());
}

void BM_RateChangeRecalculates1000Positions(benchmark::State& state) {
  RateChange(state, false);
}
BENCHMARK(BM_RateChangeRecalculates1000Positions)->Unit(benchmark::kMicrosecond);

void BM_RateChangeThenAllTextsRead(benchmark::State& state) {
  RateChange(state, true);
}
BENCHMARK(BM_RateChangeThenAllTextsRead)->Unit(benchmark::kMicrosecond);

void BM_LoadReply500Instruments1000Positions500Orders(benchmark::State& state) {
  Session session(500, 1000, 500);
  for (auto _ : state) {
    // As after a logout: the instruments are appended to what the list holds.
    MarketData().instruments->ClearAll();
    std::string error;
    auto root = platform::xml::ParseXml(session.reply, &error);
    LoadTradingState(root->Node());
  }
  TDataGuard lk(DataLock());
  state.counters["instruments"] = static_cast<double>(MarketDataLocked().instruments->items.size());
  state.counters["positions"] = static_cast<double>(AccountDataLocked().positions->items.size());
  state.counters["orders"] = static_cast<double>(AccountDataLocked().orders->items.size());
}
BENCHMARK(BM_LoadReply500Instruments1000Positions500Orders)->Unit(benchmark::kMillisecond);

// Baseline: parsing the same reply only.
void BM_ParseReplyOnly(benchmark::State& state) {
  std::string reply = Reply(500, 20, 1000, 500);
  for (auto _ : state) {
    std::string error;
    benchmark::DoNotOptimize(platform::xml::ParseXml(reply, &error));
  }
}
BENCHMARK(BM_ParseReplyOnly)->Unit(benchmark::kMillisecond);

}  // namespace
