// Spreads and charts over long histories: a spread rebuilt from two legs of N common minutes (the
// join, the differences and one stored row per minute, in one transaction), against copying one
// leg's N rows into a table the same way (baseline); and the bars of a chart folded from N rows
// (SampleBars, 500 buckets), against reading the N rows only (baseline).
#include <benchmark/benchmark.h>

#include "platform/locale/float_text.h"
#include "platform/sql/database.h"
#include "quotes/db/bar_sampling.h"
#include "quotes/db/quote_database.h"
#include "quotes/db/spread_history.h"
#include "quotes/records/quote_records.h"

namespace {

using namespace qavix;

std::unique_ptr<TQuoteDatabase> Legs(int rows) {
  std::string error;
  auto db = TQuoteDatabase::OpenFile(":memory:", platform::TLocaleSettings::englishLike(), &error);
  for (const char* t : {"DAX", "FDAX", "OUT"}) db->CreateSymbolTable(t);
  platform::sql::Transaction tx(db->Sql());
  TQuote q;
  q.NewBar = true;
  for (int i = 0; i < rows; ++i) {
    q.Minutes = 29000000 + i;
    q.Open = q.High = q.Low = q.Close = 15000 + (i % 97) * 0.5;
    db->StoreBar("DAX", q);
    q.Close -= 3;
    db->StoreBar("FDAX", q);
  }
  tx.commit();
  return db;
}

void BM_SpreadRebuild(benchmark::State& state) {
  auto db = Legs(static_cast<int>(state.range(0)));
  TSpread spread;
  spread.Name = "OUT";
  spread.FT = "DAX";
  spread.ST = "FDAX";
  spread.START = 0;
  for (auto _ : state) {
    db->EmptyTableIfExists("OUT");
    platform::sql::Transaction tx(db->Sql());
    ForEachSpreadBar(*db, spread, [&](const TQuote& q) { return db->StoreBar("OUT", q); });
    tx.commit();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SpreadRebuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_CopyOneLegBaseline(benchmark::State& state) {
  auto db = Legs(static_cast<int>(state.range(0)));
  const auto& locale = db->Locale();
  for (auto _ : state) {
    db->EmptyTableIfExists("OUT");
    platform::sql::Transaction tx(db->Sql());
    TQuote q;
    q.NewBar = true;
    db->ForEachBar("DAX", 0, INT64_MAX, [&](const TBarRow& r) {
      q.Minutes = static_cast<std::int32_t>(r.Minutes);
      q.Open = q.High = q.Low = q.Close = platform::TryStrToFloat(r.Close, locale).value_or(0);
      return db->StoreBar("OUT", q);
    });
    tx.commit();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CopyOneLegBaseline)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ChartSample(benchmark::State& state) {
  auto db = Legs(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(SampleBars(*db, "DAX", 0, INT64_MAX, 500));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ChartSample)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ReadRowsBaseline(benchmark::State& state) {
  auto db = Legs(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::int64_t n = 0;
    db->ForEachBar("DAX", 0, INT64_MAX, [&](const TBarRow& r) {
      n += r.Minutes;
      return true;
    });
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadRowsBaseline)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
