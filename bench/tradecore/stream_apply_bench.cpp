// Messages applied per second: a mailbox reply of 1,000 rate messages (two for each of 500
// instruments) parsed and applied to the models with 1,000 open positions (two per instrument)
// of one account, the recalculation of positions and account and the change events (to sinks
// that do nothing) included. Baseline: parsing the same reply alone.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "platform/com/event_sink.h"
#include "platform/xml/xml_node.h"
#include "tradecore/accounts/account_data.h"
#include "tradecore/market/market_data.h"
#include "tradecore/market/market_text.h"
#include "tradecore/settings/settings_container.h"
#include "tradecore/stream/server_msg_container.h"

namespace {

using namespace dravel;

constexpr int kInstruments = 500;

std::string Currency(int i) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "C%03d", i);
  return buf;
}

// The get-data reply of the session.
std::string TradingState() {
  std::string pairs, trades;
  for (int i = 0; i < kInstruments; ++i) {
    std::string id = std::to_string(i + 1), c = Currency(i);
    pairs += "<pair instrument_id=\"" + id + "\" sort_order=\"" + id + "\" ccy1=\"" + c +
             "\" ccy2=\"USD\" point_size=\"0.0001\" buy_rate=\"1.2002\" sell_rate=\"1.2000\" "
             "last_buy_rate=\"0\" last_sell_rate=\"0\" lot_size=\"100000\" ccy_contract=\"" + c +
             "\" left_intr=\"0\" right_intr=\"0\" datetime=\"1767607200000\" "
             "high_buy_rate=\"1.3\" high_sell_rate=\"1.3\" low_buy_rate=\"1.1\" low_sell_rate=\"1.1\" />";
    for (int k = 0; k < 2; ++k) {
      std::string t = std::to_string(i * 2 + k + 1);
      trades += "<trade trade_id=\"" + t + "\" trade_n=\"" + t + "\" acct_id=\"1\" ccy1=\"" + c +
                "\" ccy2=\"USD\" amount=\"100000\" sb=\"" + (k ? "S" : "B") +
                "\" open_rate=\"1.2000\" open_time=\"1767607200000\" comm=\"0\" interest=\"0\" />";
    }
  }
  return "<all idseq=\"0\" idbrc=\"0\"><pairs>" + pairs +
         "</pairs><accounts><account acct_id=\"1\" acct_n=\"A1\" balance=\"100000\" "
         "owner_name=\"O\" trader_name=\"T\" used_mrgn=\"0\" base_currency=\"USD\" /></accounts>"
         "<trades>" + trades + "</trades><orders /></all>";
}

// 1,000 rates: two for every instrument, `step` moving them so each reply changes something.
std::string Reply(int step) {
  std::string body = "<?xml version=\"1.0\" ?>\r\n<messages last=\"1\" last_brcast=\"0\">";
  char rate[32];
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < kInstruments; ++i) {
      std::snprintf(rate, sizeof rate, "%.4f", 1.2000 + 0.0001 * ((step + k + i) % 50));
      body += std::string("<pair act=\"U\" instrument_id=\"") + std::to_string(i + 1) +
              "\" datetime=\"1767610800000\" buy_rate=\"" + rate + "\" sell_rate=\"" + rate + "\" />";
    }
  return body + "</messages>";
}

void BM_ApplyRateReply(benchmark::State& state) {
  SetDravelLocale(platform::TLocaleSettings{});
  auto settings = platform::com::make<TSettingsContainer>();
  std::string error;
  LoadTradingState(platform::xml::ParseXml(TradingState(), &error)->Node());
  auto nothing = platform::com::make<platform::com::EventSink>([](auto, auto) {});
  auto container = platform::com::make<TServerMsgContainer>();
  container->put_Events(nothing.get());
  MarketData().referenceRates->put_Events(nothing.get());
  AccountData().positions->put_Events(nothing.get());
  AccountData().accounts->put_Events(nothing.get());
  std::vector<std::string> replies{Reply(0), Reply(7)};
  int i = 0;
  for (auto _ : state) {
    auto root = platform::xml::ParseXml(replies[i++ & 1], &error);
    container->ProcessDocument(root->Node());
  }
  {
    TDataGuard lk(DataLock());
    if (AccountData().positions->items.size() != 2 * kInstruments)
      state.SkipWithError("the positions were not loaded");
  }
  state.SetItemsProcessed(state.iterations() * 2 * kInstruments);
  container->StopT();
  ReleaseAccountData();
  ReleaseMarketData();
}
BENCHMARK(BM_ApplyRateReply)->Unit(benchmark::kMillisecond);

void BM_ParseRateReply(benchmark::State& state) {
  std::string reply = Reply(0), error;
  for (auto _ : state) benchmark::DoNotOptimize(platform::xml::ParseXml(reply, &error));
  state.SetItemsProcessed(state.iterations() * 2 * kInstruments);
}
BENCHMARK(BM_ParseRateReply)->Unit(benchmark::kMillisecond);

}  // namespace
