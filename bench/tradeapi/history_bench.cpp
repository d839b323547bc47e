// History candles served per second: GetHistory's text of 5000 one-minute candles (and of 500),
// against copying the same candles out of the cache (the baseline), and prices folded into the
// twelve interval lists of an instrument per second.
#include <benchmark/benchmark.h>

#include "platform/locale/date_time.h"
#include "tradeapi/history/history.h"

namespace {

using namespace kestrix;

std::unique_ptr<THistory> Filled(int candles) {
  auto history = std::make_unique<THistory>(1, 0);
  std::string error;
  history->LoadOpenCandles(
      "<Candles><Candle instr=\"0\" inter=\"1\" openbid=\"1.2\" highbid=\"1.2\" lowbid=\"1.2\" "
      "closebid=\"1.2\" openask=\"1.3\" highask=\"1.3\" lowask=\"1.3\" closeask=\"1.3\" "
      "starttime=\"2026-12-01 00:00:00\" endtime=\"2026-12-01 00:01:00\" vol=\"1\"/></Candles>",
      nullptr, &error);
  const double day = platform::EncodeDate(2026, 12, 1);
  for (int m = 1; m < candles; ++m)
    for (int k = 0; k < 3; ++k)
      history->Update(0, day + (m + k * 0.3) / 1440.0, 1.2f + (m % 37) * 0.0001f, 1.2002f + (m % 37) * 0.0001f);
  return history;
}

void BM_HistoryText(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto history = Filled(5000);
  const auto locale = platform::TLocaleSettings::englishLike();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = history->GetHistory(0, 1, false, count, locale, nullptr, 0);
    bytes += text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_HistoryText)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_CopyCandles(benchmark::State& state) {  // baseline
  auto history = Filled(5000);
  for (auto _ : state) {
    auto candles = history->Candles(0, 1)->Candles();
    benchmark::DoNotOptimize(candles.data());
  }
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_CopyCandles)->Unit(benchmark::kMicrosecond);

void BM_PriceUpdates(benchmark::State& state) {
  THistory history(1, 5000);
  std::string error;
  history.LoadOpenCandles("<Candles><Candle instr=\"0\" inter=\"1\" openbid=\"1\" highbid=\"1\" lowbid=\"1\" "
                          "closebid=\"1\" openask=\"1\" highask=\"1\" lowask=\"1\" closeask=\"1\" "
                          "starttime=\"2026-12-01 00:00:00\" endtime=\"2026-12-01 00:01:00\" vol=\"1\"/></Candles>",
                          nullptr, &error);
  const double day = platform::EncodeDate(2026, 12, 1);
  long long i = 0;
  for (auto _ : state) {
    history.Update(0, day + static_cast<double>(i) / 86400.0, 1.2f, 1.2002f);
    ++i;
  }
  state.SetItemsProcessed(i);
}
BENCHMARK(BM_PriceUpdates);

}  // namespace
