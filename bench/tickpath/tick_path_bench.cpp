// Ticks per second through ReceiveQuote to the outputs (real time, compression 5, MT4 writer on,
// db.db59 storing every finished minute) for 1 and for 500 symbols, the feed clock moving one
// second per round of symbols so minutes change as in a real feed; and the heap allocations per
// tick once warm (allocs_per_tick; the event loop's one-second timers are counted apart in
// clock_allocs_per_tick). Baseline: parsing the same tick texts only.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>

#include "bench/support/allocation_count.h"
#include "program/replay/replay.h"
#include "platform/locale/float_text.h"

namespace {

using namespace qavix;

struct Home {
  std::filesystem::path dir;
  explicit Home(int symbols) {
    dir = std::filesystem::temp_directory_path() /
          ("qavix_tick_bench_" + std::to_string(::getpid()) + "_" + std::to_string(symbols));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "feeds/BF");
    std::filesystem::create_directories(dir / "init");
    std::filesystem::create_directories(dir / "hst");
    std::ofstream(dir / "feeds/BF/GUI.ini") << "[DEFAULT]\nCT=2\nSYMB=A\n";
    std::ofstream sym(dir / "feeds/BF/symbols.ini");
    std::ofstream out(dir / "init/output.ini");
    for (int i = 0; i < symbols; ++i) {
      sym << "[T" << i << "]\nA=S" << i << "\nTABLE=T" << i << "\nPRIORITY=1\nMAXIDLE=60\n";
      out << "[T" << i << "]\nActive=1\nCompression=5\nMode=0\n";
    }
    std::ofstream(dir / "init/global.ini") << "[FrmClient_MT4]\nHSTPATH=" << (dir / "hst").string()
                                           << "\n";
  }
  ~Home() { std::filesystem::remove_all(dir); }
};

struct Ticks {
  std::vector<std::string> symbols, prices, times;
  std::string date = "12/14/2026";
  explicit Ticks(int n, const platform::TLocaleSettings& locale) {
    for (int i = 0; i < n; ++i) symbols.push_back("S" + std::to_string(i));
    for (int p = 0; p < 64; ++p) prices.push_back(platform::FloatToStr(100 + p * 0.25, locale));
    for (int s = 0; s < 86400; ++s) {
      char t[16];
      std::snprintf(t, sizeof t, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
      times.push_back(t);
    }
  }
};

void BM_ReceiveQuoteToOutputs(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Home home(n);
  TReplaySession::Options o;
  o.home = home.dir.string();
  o.code = "BF";
  o.locale = platform::TLocaleSettings::englishLike();
  o.mt4 = true;
  TReplaySession session(o);
  std::string error;
  if (!session.Open(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (int i = 0; i < n; ++i) session.Database().CreateSymbolTable("T" + std::to_string(i));
  session.Database().RefreshTables();
  Ticks ticks(n, o.locale);
  session.ReplayLine("S0;M;100;1;12/14/2026;00:00:00", 0);  // sets the clock and the feed up
  TFeedItem& feed = *session.Feed();
  const TDateTime day = platform::EncodeDate(2026, 12, 14);
  long long i = 0, clockAllocs = 0;
  std::string_view list[6] = {"", "M", "", "1", ticks.date, ""};
  auto tick = [&] {
    const long long second = 1 + i / n;  // 86,399 seconds of one day are enough for any run
    const int s = static_cast<int>(i % n);
    if (s == 0) {  // the event loop's second (idle and end-of-period timers), counted apart
      const long long before = bench_support::AllocationCount();
      session.AdvanceTo(day + static_cast<double>(second % 86400) / 86400);
      clockAllocs += bench_support::AllocationCount() - before;
    }
    list[0] = ticks.symbols[s];
    list[2] = ticks.prices[(i * 7 + s) % 64];
    list[5] = ticks.times[second % 86400];
    benchmark::DoNotOptimize(feed.ReceiveQuote(std::span<const std::string_view>(list)));
    ++i;
  };
  for (int w = 0; w < 3 * n * 60; ++w) tick();  // warm: every symbol through three minutes
  const long long allocsBefore = bench_support::AllocationCount();
  const long long ticksBefore = i;
  clockAllocs = 0;
  for (auto _ : state) tick();
  const long long ticksDone = i - ticksBefore;
  state.SetItemsProcessed(ticksDone);
  state.counters["allocs_per_tick"] =
      ticksDone ? static_cast<double>(bench_support::AllocationCount() - allocsBefore - clockAllocs) / ticksDone
                : 0;
  state.counters["clock_allocs_per_tick"] =
      ticksDone ? static_cast<double>(clockAllocs) / ticksDone : 0;
  state.counters["rejected"] = static_cast<double>(session.Summary().rejectedCount);
}
BENCHMARK(BM_ReceiveQuoteToOutputs)->Arg(1)->Arg(500)->Unit(benchmark::kMicrosecond);

// Baseline: only the text conversions of a tick.
void BM_TickTextsOnly(benchmark::State& state) {
  const auto locale = platform::TLocaleSettings::englishLike();
  Ticks ticks(1, locale);
  long long i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::TryStrToFloat(ticks.prices[i % 64], locale));
    benchmark::DoNotOptimize(platform::TryStrToDate(ticks.date, locale));
    benchmark::DoNotOptimize(platform::TryStrToTime(ticks.times[i % 86400], locale));
    ++i;
  }
  state.SetItemsProcessed(i);
}
BENCHMARK(BM_TickTextsOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

// A replay of 40 ticks one day apart against the same ticks one second apart (the baseline): the
// clock walks only while idle checks and end-of-period sends still have work, then jumps.
void BM_ReplayGaps(benchmark::State& state) {
  const bool dayApart = state.range(0) != 0;
  const auto locale = platform::TLocaleSettings::englishLike();
  for (auto _ : state) {
    state.PauseTiming();
    Home home(1);
    TReplaySession::Options o;
    o.home = home.dir.string();
    o.code = "BF";
    o.locale = locale;
    TReplaySession session(o);
    std::string error;
    if (!session.Open(&error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    session.Database().CreateSymbolTable("T0");
    session.Database().RefreshTables();
    state.ResumeTiming();
    const TDateTime first = platform::EncodeDateTime(2026, 1, 5, 9, 0, 0);
    for (int i = 0; i < 40; ++i) {
      const TDateTime t = first + (dayApart ? i : i / 86400.0);
      session.ReplayLine("S0;M;100;1;" + platform::FormatDateTime("mm/dd/yyyy;hh:nn:ss", t, locale),
                         i + 1);
    }
    session.Finish();
  }
  state.SetItemsProcessed(state.iterations() * 40);
}
BENCHMARK(BM_ReplayGaps)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
