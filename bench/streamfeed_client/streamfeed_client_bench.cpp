// Quotes per second from the test quote server (TCP) to NewQuote events of controls made from
// libpavondo.so on this thread (1 and 4 controls), tick-to-event latency (p50, p99), and the
// memory of 10,000 subscribed symbols; the same with the server in a process of its own and a
// host that reads every quote (quotes per second of the host's CPU, latency). Baseline of the same run: decoding and applying the same
// messages to a market store alone, on one thread.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/resource.h>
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
#include "platform/testing/support/child_process.h"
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

// Context switches of every thread of this process so far (each sleep and wake-up is one).
double ProcessSwitches() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_nvcsw + u.ru_nivcsw);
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
  // A host that reads the quotes: bid, bid size, ask and ask size of each (sum keeps the reads).
  bool read = false;
  double sum = 0;
  std::vector<Clock::time_point>* times = nullptr;  // of each quote, when kept
  long cpuAt = 0;             // the quote after which cpuSeconds is taken
  double cpuFirst = 0, cpuLast = 0;  // process CPU at the first quote and at quote cpuAt
  double switchesFirst = 0, switchesLast = 0;  // the same for context switches
};

double ProcessCpuSeconds();

void OnQuote(Control& c, Args args) {
  ++c.quotes;
  c.last = Clock::now();
  if (c.times) c.times->push_back(c.last);
  if (c.read) {
    ComPtr<IDispatch> quote;
    if (!args.empty() && succeeded(args[0].toObject(&quote))) {
      Variant v;
      double d = 0;
      for (DispId id : {6, 7, 8, 9})  // Bid, BidSize, Ask, AskSize
        if (succeeded(getProperty(quote.get(), id, &v)) && succeeded(v.toDouble(&d))) c.sum += d;
    }
  }
  if (c.quotes == 1) c.cpuFirst = ProcessCpuSeconds(), c.switchesFirst = ProcessSwitches();
  if (c.quotes == c.cpuAt) c.cpuLast = ProcessCpuSeconds(), c.switchesLast = ProcessSwitches();
}

// Controls on this thread connected to one TCP server, each subscribed to `symbols`: a server on
// a thread of this process, or the one at `port` (in another process), which streams by itself.
class Rig {
 public:
  Rig(int controls, const std::string& symbols, std::uint16_t port = 0, bool read = false) {
    if (!port) server_ = std::make_unique<QuoteServer>(QuoteServer::Options{});
    RegisterLibrary();
    Guid clsid;
    clsidFromString("Pavondo.Client", &clsid);
    for (int i = 0; i < controls; ++i) {
      auto c = std::make_unique<Control>();
      createInstance(clsid, &c->object);
      Control* raw = c.get();
      raw->read = read;
      auto sink = make<EventSink>([raw](DispId id, Args args) {
        if (id == 102) OnQuote(*raw, args);
      });
      adviseDefault(c->object.get(), sink.get(), &c->cookie, &c->point);
      c->object.query<IPersistStreamInit>()->InitNew();
      if (i == 0) {
        putProperty(c->object.get(), 7, Variant(std::int32_t{3}));
        putProperty(c->object.get(), 10, Variant("127.0.0.1"));
        putProperty(c->object.get(), 11, Variant(std::int32_t{port ? port : server_->port()}));
        putProperty(c->object.get(), 8, Variant("user"));
        putProperty(c->object.get(), 9, Variant("secret"));
      }
      putProperty(c->object.get(), 5, Variant(symbols));
      controls_.push_back(std::move(c));
    }
    if (server_)
      server_->waitFor([&] { return server_->received().find("stream listen") != std::string::npos; },
                       kWait);
  }
  ~Rig() {
    for (auto& c : controls_) c->point->Unadvise(c->cookie);
  }
  // Sends `bytes` holding `n` quotes and pumps until every control saw them.
  void run(const std::string& bytes, long n) {
    std::vector<long> target;
    for (auto& c : controls_) target.push_back(c->quotes + n);
    if (server_) server_->send(bytes);
    bool done = loop_.pumpUntil([&] {
      for (std::size_t i = 0; i < controls_.size(); ++i)
        if (controls_[i]->quotes < target[i]) return false;
      return true;
    }, kWait);
    if (!done) std::fprintf(stderr, "timed out: %ld of %ld quotes\n", controls_[0]->quotes, target[0]);
  }
  Control& first() { return *controls_[0]; }
  platform::EpollEventLoop& loop() { return loop_; }

 private:
  platform::EpollEventLoop loop_;
  std::unique_ptr<QuoteServer> server_;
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

// The test quote server in a process of its own (pavondo-quote-server) streams a file of
// `updates` ask updates of ESH7, after a refresh, at `rate` messages a second (0: as fast as the
// socket takes them) to one control whose host reads each quote's bid, ask and sizes.
struct ProcessRun {
  testing_support::TempDir dir{"pavondo_process_bench"};
  std::unique_ptr<testing_support::ChildProcess> server;
  std::unique_ptr<Rig> rig;
  long expected = 0;  // quotes: the refresh and every update
  ProcessRun(long updates, const std::string& rate, bool timed) {
    std::string file = kServerTime + Refresh("ESH7");
    for (long i = 0; i < updates; ++i) file += AskUpdate(static_cast<int>(i));
    testing_support::WriteFile(dir / "quotes.txt", file);
    std::vector<std::string> argv = {QUOTE_SERVER_PROGRAM, "--mode", "tcp", "--file",
                                     dir / "quotes.txt", "--rate", rate};
    if (timed) argv.insert(argv.end(), {"--times", dir / "times.txt"});
    server = std::make_unique<testing_support::ChildProcess>(argv);
    server->waitForOutput("\n");
    const std::string& out = server->output();
    const auto port = static_cast<std::uint16_t>(std::stoi(out.substr(out.rfind(':') + 1)));
    rig = std::make_unique<Rig>(1, "ESH7", port, true);
    expected = updates + 1;
    rig->first().cpuAt = expected;
  }
  // Pumps until every quote came or none came for a while (the link drops messages while its
  // queue is full: a host slower than the server sees fewer). False when quotes are missing.
  bool receive() {
    Control& c = rig->first();
    for (long seen = -1; c.quotes < expected && c.quotes != seen;) {
      seen = c.quotes;
      rig->loop().pumpUntil([&] { return c.quotes >= expected; }, platform::Duration{500});
    }
    server->wait();
    return c.quotes == expected;
  }
};

void BM_QuotesFromServerProcess(benchmark::State& state) {
  constexpr long kUpdates = 200000;
  double quotes = 0, missing = 0, cpu = 0, sum = 0, switches = 0;
  for (auto _ : state) {
    ProcessRun run(kUpdates, std::to_string(state.range(0)), false);
    run.receive();
    const Control& c = run.rig->first();
    quotes += static_cast<double>(c.quotes - 1);
    missing += static_cast<double>(run.expected - c.quotes);
    cpu += (c.quotes == run.expected ? c.cpuLast : ProcessCpuSeconds()) - c.cpuFirst;
    switches += (c.quotes == run.expected ? c.switchesLast : ProcessSwitches()) - c.switchesFirst;
    sum += c.sum;
  }
  benchmark::DoNotOptimize(sum);
  // Quotes per second of the host's CPU time (this process only: the server has its own), and
  // the quotes that the link dropped while its queue was full, and the host's context switches
  // per quote (its threads' sleeps and wake-ups).
  state.counters["quotes/host_cpu_s"] = cpu > 0 ? quotes / cpu : 0;
  state.counters["dropped"] = missing / static_cast<double>(state.iterations());
  state.counters["switches/quote"] = quotes > 0 ? switches / quotes : 0;
}
// --rate: 0 as fast as the socket takes them.
BENCHMARK(BM_QuotesFromServerProcess)->Arg(0)->Arg(200000)->Arg(400000)->Iterations(3)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Each message's time from the server's write to the host's event, the server in another process
// sending 2,000 messages a second (one write each).
void BM_TickToEventLatencyFromServerProcess(benchmark::State& state) {
  constexpr long kUpdates = 4000;
  std::vector<double> micros;
  for (auto _ : state) {
    ProcessRun run(kUpdates, "2000", true);
    std::vector<Clock::time_point> events;
    events.reserve(kUpdates + 1);
    run.rig->first().times = &events;
    if (!run.receive()) {
      state.SkipWithError("quotes were lost");
      break;
    }
    std::ifstream in(run.dir / "times.txt");
    std::vector<long long> sent;
    for (long long t; in >> t;) sent.push_back(t);
    // The first message (the server's time) gives no quote: quote i is message i + 1. The first
    // 0.1 s are left out: the server streams from the login on, before the link has subscribed.
    constexpr std::size_t kWarmUp = 200;
    if (sent.size() != events.size() + 1) {
      std::fprintf(stderr, "%zu messages for %zu quotes\n", sent.size(), events.size());
      break;
    }
    for (std::size_t i = kWarmUp; i < events.size(); ++i)
      micros.push_back(
          static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  events[i].time_since_epoch()).count() - sent[i + 1]) / 1000);
  }
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}
BENCHMARK(BM_TickToEventLatencyFromServerProcess)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
