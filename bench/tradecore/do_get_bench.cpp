// Requests per second and median latency of DoGet against the test trading server over HTTP and
// HTTPS, each request on a new worker over the container's kept-alive connection, as the
// receiver works. Baseline: the same requests from one HttpExchange on this thread, which shows
// what the worker per request costs. Also: a logon answered from the shared registry instead of
// the server.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>

#include "platform/com/event_sink.h"
#include "platform/net/http_exchange.h"
#include "tradecore/testing/tradeserver/trade_server.h"
#include "tradecore/receiver/data_receiver_container.h"
#include "tradecore/receiver/registries.h"
#include "tradecore/receiver/request_interceptor.h"
#include "tradecore/receiver/string_container.h"

namespace {

using namespace dravel;
using testing_support::TTradeReply;
using testing_support::TTradeServer;
using Clock = std::chrono::steady_clock;

// Both servers start on the first call, whichever one is asked for, and that call comes before the
// timed loop. They are never deleted, so every benchmark run in the process shares them. The
// handler ignores the request, so different queries get the same small reply.
TTradeServer& Server(bool tls) {
  static auto make = [](bool t) {
    auto* s = new TTradeServer({.tls = t});
    s->Handle("/bench", [](const auto&) { return TTradeReply::Xml("<bench ok=\"1\"/>"); });
    return s;
  };
  static TTradeServer* plain = make(false);
  static TTradeServer* secure = make(true);
  return tls ? *secure : *plain;
}

// Reorders the samples in place, as only the middle one has to land in its sorted position. For an
// even count this is the upper of the two middle values: with 4 samples, index 2, the third
// smallest. With no samples it sets no counters.
void Median(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::nth_element(us.begin(), us.begin() + us.size() / 2, us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_DoGet(benchmark::State& state) {
  TTradeServer& server = Server(state.range(0) != 0);
  auto container = platform::com::make<TDataReceiverContainer>();
  container->SetCaFile(server.CaFile());
  std::mutex mutex;
  std::condition_variable done;
  int received = 0;
  // An answer and an HTTP error both count as the end of a request, so a failed request wakes the
  // loop too instead of leaving it waiting.
  auto sink = platform::com::make<platform::com::EventSink>([&](auto id, auto) {
    if (id != kOnDataRecivedAsync && id != kOnHttpError) return;
    std::lock_guard lock(mutex);
    ++received;
    done.notify_all();
  });
  std::string url = server.BaseUrl() + "/bench?a=1&ssi=S";
  std::vector<double> us;
  for (auto _ : state) {
    auto s = platform::com::make<TStringContainer>();
    s->put_Events(sink.get());
    auto start = Clock::now();
    // Taken before DoGet, so a reply that arrives before the wait below begins is not missed: the
    // predicate is then already true.
    int target = received + 1;
    container->DoGet(ComString(url), s.get(), true, false);
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return received >= target; });
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  container->Finalize();
  Median(state, us);
}
// Real time, because this thread mostly sleeps while the request runs, and its CPU time would
// overstate the rate.
BENCHMARK(BM_DoGet)->ArgName("https")->Arg(0)->Arg(1)->UseRealTime();

void BM_KeptAliveExchange(benchmark::State& state) {
  TTradeServer& server = Server(state.range(0) != 0);
  // Declared outside the loop so that iterations can share its connection; a local inside the loop
  // would lose it each time.
  platform::net::HttpExchange exchange;
  platform::net::HttpRequest request;
  request.url = server.BaseUrl() + "/bench?a=1";
  // Here ssi goes as a cookie, while BM_DoGet puts it in the query.
  request.cookie = "ssi=S";
  request.caFile = server.CaFile();
  std::vector<double> us;
  for (auto _ : state) {
    auto start = Clock::now();
    auto reply = exchange.perform(request);
    benchmark::DoNotOptimize(reply.body);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  Median(state, us);
}
BENCHMARK(BM_KeptAliveExchange)->ArgName("https")->Arg(0)->Arg(1)->UseRealTime();

void BM_LogonAnsweredLocally(benchmark::State& state) {
  // Set before the registries are first used here; the process id keeps the suffix distinct
  // between concurrent runs.
  setenv("DRAVEL_REGISTRY_SUFFIX", ("-bench" + std::to_string(getpid())).c_str(), 1);
  TRegistries::Instance().Reset();
  std::string error;
  TRegistries& registries = TRegistries::Instance();
  registries.LockBoth(&error);
  // Host, login and password digest correspond to the URL below. If recording fails, its error is
  // not checked here, but the loop then reports that the logon was not answered locally.
  registries.Logins().Record(kLogonSession, "trade.example", "SESSION1",
                             PasswordDigest("trader", "secret"), "trader", &error);
  registries.UnlockBoth();
  const std::string url = "http://trade.example/logon?login=trader&password=secret";
  for (auto _ : state) {
    TRequestInterceptor interceptor;
    std::string answer;
    if (interceptor.Intercept(url, "", &answer, &error) != TRequestInterceptor::kAnswered)
      state.SkipWithError("not answered locally");
    benchmark::DoNotOptimize(answer);
  }
  TRegistries::Instance().Reset();
}
BENCHMARK(BM_LogonAnsweredLocally)->Unit(benchmark::kMicrosecond);

}  // namespace
