// Quotes per second from the test quote server (TCP) to NewQuote events of controls made from
// libpavondo.so on this thread (1 and 4 controls), tick-to-event latency (p50, p99), and the
// memory of 10,000 subscribed symbols. Baseline of the same run: decoding and applying the same
// messages to a market store alone, on one thread.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/loop/epoll_event_loop.h"
#include "streamfeed/messages/market_store.h"
#include "streamfeed/testing/quoteserver/quote_server.h"
#include "platform/testing/support/temp_dir.h"

namespace {

using namespace platform::com;
using pavondo::testing::QuoteServer;
using Clock = std::chrono::steady_clock;

constexpr platform::Duration kWait{30000};

// A refresh that opens the sessions of `symbol`.
std::string Refresh(const std::string& symbol) {
  return "\x01" "2" + symbol +
         ",1\x02" "4A00,9800,9900,9700,9816,9810,9820,-,9808,-,-,-,1000,2000,3000,D1\x03\n";
}
const std::string kServerTime = "\x01#20261214100000\x03\n";

// An ask update of ESH7 (element 1) at a price that moves with i.
std::string AskUpdate(int i, const std::string& symbol = "ESH7") {
  return "\x01" "2" + symbol + ",0\x02" "4A00" + std::to_string(9800 + i % 64) + ",10D1\x03\n";
}

long RssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The library registered once, in a registry file of the run's own.
void RegisterLibrary() {
  static testing_support::TempDir dir("pavondo_bench");
  static bool done = [] {
    setenv("QAVIX_COM_REGISTRY", (dir / "components.ini").c_str(), 1);
    void* library = loadLibrary(PAVONDO_LIBRARY);
    auto reg = reinterpret_cast<DllRegisterServerFn>(dlsym(library, "DllRegisterServer"));
    return reg && reg() == S_OK;
  }();
  if (!done) std::abort();
}

struct Control {
  ComPtr<IDispatch> object;
  ComPtr<IConnectionPoint> point;
  std::uint32_t cookie = 0;
  long quotes = 0;
  Clock::time_point last;
};

// Controls on this thread connected to one TCP server, each subscribed to `symbols`.
class Rig {
 public:
  Rig(int controls, const std::string& symbols) : server_({}) {
    RegisterLibrary();
    Guid clsid;
    clsidFromString("Pavondo.Client", &clsid);
    for (int i = 0; i < controls; ++i) {
      auto c = std::make_unique<Control>();
      createInstance(clsid, &c->object);
      Control* raw = c.get();
      auto sink = make<EventSink>([raw](DispId id, Args) {
        if (id == 102) {
          ++raw->quotes;
          raw->last = Clock::now();
        }
      });
      adviseDefault(c->object.get(), sink.get(), &c->cookie, &c->point);
      c->object.query<IPersistStreamInit>()->InitNew();
      if (i == 0) {
        putProperty(c->object.get(), 7, Variant(std::int32_t{3}));
        putProperty(c->object.get(), 10, Variant("127.0.0.1"));
        putProperty(c->object.get(), 11, Variant(std::int32_t{server_.port()}));
        putProperty(c->object.get(), 8, Variant("user"));
        putProperty(c->object.get(), 9, Variant("secret"));
      }
      putProperty(c->object.get(), 5, Variant(symbols));
      controls_.push_back(std::move(c));
    }
    server_.waitFor([&] { return server_.received().find("stream listen") != std::string::npos; },
                    kWait);
  }
  ~Rig() {
    for (auto& c : controls_) c->point->Unadvise(c->cookie);
  }
  // Sends `bytes` holding `n` quotes and pumps until every control saw them.
  void run(const std::string& bytes, long n) {
    std::vector<long> target;
    for (auto& c : controls_) target.push_back(c->quotes + n);
    server_.send(bytes);
    bool done = loop_.pumpUntil([&] {
      for (std::size_t i = 0; i < controls_.size(); ++i)
        if (controls_[i]->quotes < target[i]) return false;
      return true;
    }, kWait);
    if (!done) std::fprintf(stderr, "timed out: %ld of %ld quotes\n", controls_[0]->quotes, target[0]);
  }
  Control& first() { return *controls_[0]; }
  QuoteServer& server() { return server_; }
  platform::EpollEventLoop& loop() { return loop_; }

 private:
  platform::EpollEventLoop loop_;
  QuoteServer server_;
  std::vector<std::unique_ptr<Control>> controls_;
};

void BM_Baseline_DecodeAndApply(benchmark::State& state) {
  pavondo::MarketStore store;
  pavondo::StreamDecoder decoder;
  const pavondo::DateTime now = pavondo::MakeDateTime(2026, 12, 14, 10, 0, 0);
  std::vector<std::string> messages;
  for (int i = 0; i < 1000; ++i) {
    std::string m = AskUpdate(i);
    m.pop_back();
    messages.push_back(m);
  }
  decoder.decodeAndApply("\x01#20261214100000\x03", store, now);
  for (auto _ : state)
    for (const auto& m : messages) benchmark::DoNotOptimize(decoder.decodeAndApply(m, store, now));
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Baseline_DecodeAndApply);

void BM_QuotesToControls(benchmark::State& state) {
  const int controls = static_cast<int>(state.range(0));
  Rig rig(controls, "ESH7");
  constexpr long kBatch = 20000;
  rig.run(kServerTime + Refresh("ESH7"), 1);
  std::string bytes;
  for (long i = 0; i < kBatch; ++i) bytes += AskUpdate(static_cast<int>(i));
  rig.run(bytes, kBatch);  // warm up
  double cpuBefore = ProcessCpuSeconds();
  for (auto _ : state) rig.run(bytes, kBatch);
  double cpu = ProcessCpuSeconds() - cpuBefore;
  state.SetItemsProcessed(state.iterations() * kBatch);  // quotes per second
  // Quotes per second of CPU time of every thread (server, link, host): the rate one core gives,
  // whatever else the machine runs.
  state.counters["quotes/cpu_s"] = static_cast<double>(state.iterations() * kBatch) / cpu;
  state.counters["events/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kBatch * controls), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QuotesToControls)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TickToEventLatency(benchmark::State& state) {
  Rig rig(1, "ESH7");
  rig.run(kServerTime + Refresh("ESH7"), 1);
  std::vector<double> micros;
  int i = 1;
  for (auto _ : state) {
    std::string m = AskUpdate(i++);
    auto sent = Clock::now();
    rig.run(m, 1);
    micros.push_back(std::chrono::duration<double, std::micro>(rig.first().last - sent).count());
  }
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}
BENCHMARK(BM_TickToEventLatency)->Iterations(2000)->UseRealTime();

void BM_MemoryOf10000Symbols(benchmark::State& state) {
  for (auto _ : state) {
    long before = RssKb();
    std::string symbols;
    for (int i = 0; i < 10000; ++i) symbols += (i ? ",S" : "S") + std::to_string(i);
    Rig rig(1, symbols);
    std::string bytes = kServerTime;
    for (int i = 0; i < 10000; ++i) bytes += Refresh("S" + std::to_string(i));
    rig.run(bytes, 10000);
    state.counters["rss_kb"] = static_cast<double>(RssKb() - before);
  }
}
BENCHMARK(BM_MemoryOf10000Symbols)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
