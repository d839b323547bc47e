// WriteBar of the MT4 history writer with 10 bars of history against 100,000 bars, in the same
// run: a write within the current period (the last record rewritten) and a write that starts a
// new period (a record appended). The time of a write must not grow with the history.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/commons.h"
#include "outputs/mt4/mt4_history_writer.h"

namespace {

using namespace qavix;

struct History {
  std::filesystem::path dir;
  TCompressedQuote bar;
  explicit History(long long bars) {
    dir = std::filesystem::temp_directory_path() /
          ("qavix_mt4_bench_" + std::to_string(::getpid()) + "_" + std::to_string(bars));
    std::filesystem::create_directories(dir);
    bar.Symbol = "EURUSD";
    bar.Compression = 1;
    bar.TargetFolder = dir.string();
    bar.Open = bar.High = bar.Low = bar.Close = 1.1;
    TMT4HistoryWriter w;
    std::ofstream out(dir / "EURUSD1.hst", std::ios::binary);
    out << w.Header("EURUSD", 1);
    char rec[TMT4HistoryWriter::kRecordSize];
    for (long long i = 0; i < bars; ++i) {
      bar.LastTick = TCommons::DateTimeFromMinuteKey(29000000 + i);
      TMT4HistoryWriter::EncodeRecord(bar, rec);
      out.write(rec, sizeof rec);
    }
    bar.PeriodEnd = static_cast<std::int32_t>(29000000 + bars);
  }
  ~History() { std::filesystem::remove_all(dir); }
};

void BM_WriteBarSamePeriod(benchmark::State& state) {
  History h(state.range(0));
  TMT4HistoryWriter writer;
  writer.WriteBar(h.bar);  // the first write of a run rolls
  for (auto _ : state) {
    h.bar.Close += 0.0001;
    if (!writer.WriteBar(h.bar)) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_WriteBarSamePeriod)->Arg(10)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_WriteBarNewPeriod(benchmark::State& state) {
  History h(state.range(0));
  TMT4HistoryWriter writer;
  for (auto _ : state) {
    ++h.bar.PeriodEnd;
    h.bar.LastTick = TCommons::DateTimeFromMinuteKey(h.bar.PeriodEnd - 1);
    if (!writer.WriteBar(h.bar)) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_WriteBarNewPeriod)->Arg(10)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
