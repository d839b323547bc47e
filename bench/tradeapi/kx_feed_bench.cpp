// Rate changes per second from the trading API object through the KX feed into the tick path
// (MT4 writer on, compression 5, db.db59 storing every finished minute; one instrument, the clock
// one second further every change): the object's OnInstrumentChange event, GetInstrumentByID and
// the instrument's reads, two tick lists, ReceiveQuote. Baseline: the same two tick lists handed
// to ReceiveQuote directly. The object is the stand-in of the tests (in process, no server).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "adapters/kestrix/kestrix_feed.h"
#include "program/replay/replay.h"
#include "platform/locale/date_time.h"
#include "platform/locale/float_text.h"
#include "testing/kestrix/kx_api_standin.h"

namespace {

using namespace qavix;
using namespace testing_kestrix;

struct Home {
  std::filesystem::path dir;
  Home() {
    dir = std::filesystem::temp_directory_path() / ("qavix_kx_bench_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "feeds/KX");
    std::filesystem::create_directories(dir / "init");
    std::filesystem::create_directories(dir / "hst");
    std::ofstream(dir / "feeds/KX/GUI.ini") << "[DEFAULT]\nCT=5\nSYMB=A\nBACKFILL=0\n[LOGIN]\nU=u\nP=p\nS=0\n";
    std::ofstream(dir / "feeds/KX/symbols.ini") << "[EURUSD]\nA=EUR/USD\nTABLE=EURUSD\nPRIORITY=1\nMAXIDLE=60\n";
    std::ofstream(dir / "init/output.ini") << "[EURUSD]\nActive=1\nCompression=5\nMode=0\n";
    std::ofstream(dir / "init/global.ini") << "[FrmClient_MT4]\nHSTPATH=" << (dir / "hst").string() << "\n";
  }
  ~Home() { std::filesystem::remove_all(dir); }
};

struct Session {
  Home home;
  std::unique_ptr<TReplaySession> replay;
  TStandInState state;
  TStandInApi* api = nullptr;
  std::unique_ptr<TFrmDF_KX> adapter;
  TFeedItem* feed = nullptr;
  const TDateTime day = platform::EncodeDate(2026, 12, 14);

  bool Open(std::string* error) {
    TReplaySession::Options o;
    o.home = home.dir.string();
    o.code = "KX";
    o.locale = platform::TLocaleSettings::englishLike();
    o.mt4 = true;
    replay = std::make_unique<TReplaySession>(o);
    if (!replay->Open(error)) return false;
    replay->Database().CreateSymbolTable("EURUSD");
    replay->Database().RefreshTables();
    replay->Registry().SetTables(replay->Database().TableNames());
    adapter = std::make_unique<TFrmDF_KX>(replay->Registry(), Creator(&state, &api));
    replay->Registry().RegisterAdapter(TFrmDF_KX::kConnectionType, adapter.get());
    feed = &replay->Registry().CreateFeedItem("KX", false);
    feed->SetupSymbols();
    state.instruments["EUR/USD"] = {"EUR/USD", 1.2345, 1.2347, day};
    replay->AdvanceTo(day);
    feed->Connect();
    feed->StartAdvise();
    if (!feed->Connected || !feed->Advising) return *error = "the KX feed did not start", false;
    return true;
  }
  // The rate of change i, one second after the one before.
  double Rate(long long i) const { return 1.2345 + static_cast<double>(i % 50) * 0.0001; }
  TDateTime Time(long long i) const { return day + static_cast<double>((i + 1) % 86400) / 86400; }
};

void BM_RateChangesThroughKxFeed(benchmark::State& state) {
  Session s;
  std::string error;
  if (!s.Open(&error)) return state.SkipWithError(error.c_str());
  TInstrumentState& eurusd = s.state.instruments["EUR/USD"];
  const Variant id[] = {Variant("EUR/USD")};
  long long i = 0;
  for (auto _ : state) {
    eurusd.time = s.Time(i);
    eurusd.bid = s.Rate(i);
    eurusd.ask = eurusd.bid + 0.0002;
    s.replay->AdvanceTo(eurusd.time);
    s.api->point->fire(kx::kOnInstrumentChange, id);
    ++i;
  }
  state.SetItemsProcessed(i);
  state.counters["bars"] = static_cast<double>(s.replay->Database().CountBars("EURUSD", 0, INT64_MAX));
}
BENCHMARK(BM_RateChangesThroughKxFeed)->Unit(benchmark::kMicrosecond);

// Baseline: the two tick lists of a change straight into ReceiveQuote.
void BM_TickListsOnly(benchmark::State& state) {
  Session s;
  std::string error;
  if (!s.Open(&error)) return state.SkipWithError(error.c_str());
  const auto& locale = s.replay->Registry().Host().Locale();
  std::array<std::string, 6> tick{"EUR/USD", "A", "", "0", "", ""};
  long long i = 0;
  for (auto _ : state) {
    const TDateTime t = s.Time(i);
    s.replay->AdvanceTo(t);
    tick[4] = platform::FormatDateTime(locale.shortDateFormat, t, locale);
    tick[5] = platform::FormatDateTime(locale.timeFormat, t, locale);
    tick[1] = "A";
    tick[2] = platform::FloatToStr(s.Rate(i) + 0.0002, locale);
    s.feed->ReceiveQuote(std::span<const std::string>(tick));
    tick[1] = "B";
    tick[2] = platform::FloatToStr(s.Rate(i), locale);
    s.feed->ReceiveQuote(std::span<const std::string>(tick));
    ++i;
  }
  state.SetItemsProcessed(i);
}
BENCHMARK(BM_TickListsOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
