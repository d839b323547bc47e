// The broker feeds on one core: ticks per second from each test server through the adapter into
// the tick path (server, socket, decoding, adapter, ReceiveQuote, bar; all on one event loop; no
// minute changes, so no database writes), against the tick path alone with the same tick lists as
// the baseline; and the decoding cost per message (items_per_second; ns = 1e9 / that) of TWS
// frames and rate lines, against splitting frames or counting lines only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include "adapters/rates/rates_adapter.h"
#include "adapters/tws/tws_adapter.h"
#include "platform/locale/date_time.h"
#include "platform/locale/float_text.h"
#include "testing/feedhost/test_feed_host.h"
#include "platform/testing/nginx/nginx_server.h"
#include "testing/rates/rates_test_server.h"
#include "testing/tws/tws_test_server.h"

namespace {

using namespace qavix;
// Ticks in one iteration of each benchmark here, which is why the item counts are iterations times
// kTicks. It is even, so kTicks / 2 rate lines of two ticks each give the same load.
constexpr int kTicks = 1000;

// Request ids run through 1 to 8, the tick field alternates between 1 and 2, and the price climbs
// from 1.1 in steps of 0.0001, starting again every 100 ticks. For i = 9 that is request 2, field
// 2, price 1.1009.
std::string TwsStream() {
  std::string s;
  for (int i = 0; i < kTicks; ++i)
    s += tws::TMessage().Add(tws::kTickPrice).Add(3).Add(1 + i % 8).Add(1 + i % 2).Add(1.1 + i % 100 * 0.0001).Add(100).Add(0).Frame();
  return s;
}

// Even lines carry code B and odd lines code A, with the bid 0.0002 below the ask. A positive
// `marker` replaces the ask of the last line, so a reader can tell when the whole text has
// arrived. With an even `lines` that last line belongs to A.
std::string RateLines(int lines, double marker = 0) {
  std::string s;
  char line[96];
  for (int i = 0; i < lines; ++i) {
    const double ask = i + 1 == lines && marker > 0 ? marker : 1.1 + i % 100 * 0.0001;
    std::snprintf(line, sizeof line, "R%c\\%.5f\\%.5f\\20261214\r\n", i % 2 ? 'A' : 'B', ask, ask - 0.0002);
    s += line;
  }
  return s;
}

void BM_TwsDecode(benchmark::State& state) {
  const std::string stream = TwsStream();
  // Summing the prices gives every decoded value a use, so the compiler cannot drop the work.
  struct Sink : tws::ITwsEvents {
    double sum = 0;
    void OnTickPrice(long long, int, double price, double) override { sum += price; }
  } sink;
  std::vector<std::string_view> fields;
  for (auto _ : state) {
    // A new reader per iteration starts with no bytes left over. BM_TwsFramesOnly pays for the
    // same reader and the same Append, so the difference between the two is DecodeServerMessage.
    tws::TFrameReader reader;
    reader.Append(stream.data(), stream.size());
    while (reader.Next(fields)) tws::DecodeServerMessage(fields, 176, sink);
  }
  benchmark::DoNotOptimize(sink.sum);
  state.SetItemsProcessed(state.iterations() * kTicks);
}
BENCHMARK(BM_TwsDecode);

void BM_TwsFramesOnly(benchmark::State& state) {  // baseline
  const std::string stream = TwsStream();
  std::vector<std::string_view> fields;
  std::size_t n = 0;
  for (auto _ : state) {
    tws::TFrameReader reader;
    reader.Append(stream.data(), stream.size());
    while (reader.Next(fields)) n += fields.size();
  }
  benchmark::DoNotOptimize(n);
  state.SetItemsProcessed(state.iterations() * kTicks);
}
BENCHMARK(BM_TwsFramesOnly);

void BM_RateLinesDecode(benchmark::State& state) {
  const std::string stream = RateLines(kTicks);
  rates::TCodeMap map;
  // These are the two codes RateLines writes, so every lookup in the loop finds an entry.
  map.Load({{"A", "EUR/USD"}, {"B", "GBP/USD"}});
  std::size_t n = 0;
  for (auto _ : state) {
    rates::TLineReader reader;
    reader.Feed(stream.data(), stream.size(), [&](std::string_view line) {
      rates::TRate r;
      // Adding both sizes keeps the symbol lookup and the parsed ask alive in the optimised build;
      // a line that does not parse adds nothing.
      if (rates::ParseRateLine(line, &r)) n += map.Symbol(r.code).size() + r.ask.size();
    });
  }
  benchmark::DoNotOptimize(n);
  state.SetItemsProcessed(state.iterations() * kTicks);
}
BENCHMARK(BM_RateLinesDecode);

void BM_RateLinesCountOnly(benchmark::State& state) {  // baseline
  const std::string stream = RateLines(kTicks);
  std::size_t n = 0;
  for (auto _ : state) n += static_cast<std::size_t>(std::count(stream.begin(), stream.end(), '\n'));
  benchmark::DoNotOptimize(n);
  state.SetItemsProcessed(state.iterations() * kTicks);
}
BENCHMARK(BM_RateLinesCountOnly);

// A feed of two symbols on a fresh home, started.
struct Feed {
  testing_support::TTestFeedHost host{"bench", {"EURUSD", "GBPUSD"}};
  TFeedItem* item = nullptr;
  void Setup(const std::string& code, const std::string& gui, const std::string& symbols) {
    // The clock stands still at 09:00:05, on the day the test ticks carry, so no bar is completed
    // during a run.
    host.now = platform::EncodeDateTime(2026, 12, 14, 9, 0, 5);
    host.WriteFeed(code, gui, symbols);
    item = &host.Registry().CreateFeedItem(code, false);
    item->SetupSymbols();
  }
  // Connecting needs turns of the loop, so it is pumped until the adapter reports the connection.
  // Advising is read straight after StartAdvise, so an adapter has to set it within that call.
  bool Start() {
    item->Connect();
    if (!host.PumpUntil([&] { return item->Connected; })) return false;
    item->StartAdvise();
    return item->Advising;
  }
};

void BM_TwsTicksThroughAdapter(benchmark::State& state) {
  // Declared before the server and the adapter, which use its loop and registry and are therefore
  // destroyed first.
  Feed f;
  testing_tws::TTestTwsServer server(f.host.EpollLoop());
  TTwsAdapter adapter(f.host.Registry());
  f.host.Registry().RegisterAdapter(2, &adapter);
  // The port has to be known before Setup, which writes it into the feed's login section.
  server.Listen();
  f.Setup("IB", "[DEFAULT]\nCT=2\nSYMB=C\n[LOGIN]\nH=127.0.0.1\nPT=" + std::to_string(server.Port()) + "\nI=1\n",
          "[EURUSD]\nD=CASH\nB=EUR\nC=EUR.USD\nTABLE=EURUSD\nPRIORITY=1\nMAXIDLE=60\n");
  // The request reaches the server only while the loop runs, so the ticks wait until it is open;
  // they carry its id, 1.
  if (!f.Start() || !f.host.PumpUntil([&] { return server.OpenRequests() == 1; }))
    return state.SkipWithError("no connection to the test workstation");
  TBidAskQuote& s = *f.item->Symbols[0]->State;
  // One write per round, as a workstation's socket delivers a busy market.
  std::string rounds[2];
  // 999 ordinary ticks and one closing bid make kTicks. The closing bid is 2.0 in one round and
  // 2.5 in the other: with a single value, the wait would already be satisfied by the round
  // before.
  for (int r = 0; r < 2; ++r) {
    for (int i = 1; i < kTicks; ++i)
      rounds[r] += tws::TMessage().Add(tws::kTickPrice).Add(3).Add(1).Add(1 + i % 2).Add(1.1 + i % 100 * 0.0001).Add(100).Add(0).Frame();
    rounds[r] += tws::TMessage().Add(tws::kTickPrice).Add(3).Add(1).Add(1).Add(r ? 2.5 : 2.0).Add(100).Add(0).Frame();
  }
  int round = 0;
  for (auto _ : state) {
    // Taken before `round` is advanced below, so the marker and the bytes belong to the same
    // round. 2 and 2.5 are exact in binary, which allows the comparison with ==.
    const double marker = round % 2 ? 2.5 : 2;
    server.SendRaw(rounds[round++ % 2]);
    f.host.PumpUntil([&] { return s.BidPrice == marker; });
  }
  state.SetItemsProcessed(state.iterations() * kTicks);
}
BENCHMARK(BM_TwsTicksThroughAdapter)->Unit(benchmark::kMillisecond);

void BM_RatesTicksThroughAdapter(benchmark::State& state) {
  // Stands in for the web service that hands out the login token; the rates server below is
  // created with the same token.
  testing_support::TNginxServer nginx(
      "location = /GetRatesServerAuth { return 200 '<string xmlns=\"x\">TOKEN</string>'; }");
  if (!nginx.Ok()) return state.SkipWithError(("no nginx: " + nginx.Error()).c_str());
  Feed f;
  testing_rates::TTestRatesServer server(f.host.EpollLoop(), "TOKEN");
  TRatesAdapter adapter(f.host.Registry());
  f.host.Registry().RegisterAdapter(3, &adapter);
  server.Listen();
  f.Setup("GC",
          "[DEFAULT]\nCT=3\nSYMB=A\nLIVEAPI=" + nginx.BaseUrl() + "\n[CCYP]\nA=EUR/USD\nB=GBP/USD\n"
          "[SERVER]\n0=127.0.0.1\n[LOGIN]\nU=u\nP=p\nS=0\nPT=" + std::to_string(server.Port()) + "\n",
          "[EURUSD]\nA=EUR/USD\nTABLE=EURUSD\nPRIORITY=1\nMAXIDLE=60\n"
          "[GBPUSD]\nA=GBP/USD\nTABLE=GBPUSD\nPRIORITY=1\nMAXIDLE=60\n");
  if (!f.Start() || !f.host.PumpUntil([&] { return server.Open() == 1; }))
    return state.SkipWithError("no connection to the test rates server");
  TBidAskQuote& s = *f.item->Symbols[0]->State;
  // Each chunk has 500 lines, and the last one (i = 499, odd) is code A, which is EUR/USD, the
  // symbol watched through `s`. Its ask is 2 or 2.5.
  const std::string chunks[2] = {RateLines(kTicks / 2, 2), RateLines(kTicks / 2, 2.5)};
  int round = 0;
  for (auto _ : state) {
    const double marker = round % 2 ? 2.5 : 2;
    server.Send(chunks[round++ % 2]);  // two ticks per line
    f.host.PumpUntil([&] { return s.AskPrice == marker; });
  }
  state.SetItemsProcessed(state.iterations() * kTicks);
}
BENCHMARK(BM_RatesTicksThroughAdapter)->Unit(benchmark::kMillisecond);

void BM_TickPathOnly(benchmark::State& state) {  // baseline: the same tick lists, no network
  Feed f;
  // Sets the flags within the calls themselves, so Start succeeds without a server or a socket.
  struct Instant final : IFeedAdapter {
    void Connect(TFeedItem& i) override { i.Connected = true; }
    void Disconnect(TFeedItem& i) override { i.Connected = false; }
    void StartAdvise(TFeedItem& i) override { i.Advising = true; }
  } adapter;
  f.host.Registry().RegisterAdapter(2, &adapter);
  f.Setup("IB", "[DEFAULT]\nCT=2\nSYMB=C\n", "[EURUSD]\nC=EUR.USD\nTABLE=EURUSD\nPRIORITY=1\nMAXIDLE=60\n");
  f.Start();
  std::vector<std::array<std::string, 6>> ticks;
  // The texts are built ahead of the timed loop, so number formatting does not count towards the
  // tick path.
  for (int i = 0; i < kTicks; ++i)
    ticks.push_back(std::array<std::string, 6>{"EUR.USD", i % 2 ? "A" : "B", platform::FloatToStr(1.1 + i % 100 * 0.0001, f.host.Locale()),
                     "100", "12/14/2026", "09:00:05"});
  for (auto _ : state)
    for (const auto& t : ticks) f.item->ReceiveQuote(std::span<const std::string>(t));
  state.SetItemsProcessed(state.iterations() * kTicks);
}
BENCHMARK(BM_TickPathOnly)->Unit(benchmark::kMillisecond);

}  // namespace
