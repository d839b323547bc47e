// KX_API against the test trading server (Dravel's classes offered in this process):
// - commands per second through the command pool, one at a time (keep-alive commands, each
//   through Dravel's data receiver: a worker thread per request, the connection kept alive
//   between them), beside the same request from one HttpExchange on this thread;
// - the time from a rate entering the server's mailbox to OnInstrumentChangeEx on the client's
//   thread (p50, p99): as the product runs (the mailbox polled once a second, events raised by
//   the 50 ms timer), and with the poll driven every millisecond to show the rest of the path.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/com/activation.h"
#include "platform/com/event_sink.h"
#include "platform/loop/epoll_event_loop.h"
#include "platform/net/http_exchange.h"
#include "tradecore/testing/tradeserver/trade_server.h"
#include "tradeapi/api/kx_api.h"
#include "tradecore/core/core.h"
#include "tradecore/receiver/data_receiver_container.h"
#include "tradecore/receiver/string_container.h"
#include "tradecore/settings/settings_container.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::TTradeServer;

const char* kState =
    "<all idseq='0' idbrc='-1' sysdate='2026-01-05 10:15:00'><settings/><pairs>"
    "<pair instrument_id='1' sort_order='1' ccy1='EUR' ccy2='USD' point_size='0.0001' "
    "buy_rate='1.2003' sell_rate='1.2000' last_buy_rate='1.2003' last_sell_rate='1.2000' "
    "high_buy_rate='1.2003' high_sell_rate='1.2000' low_buy_rate='1.2003' low_sell_rate='1.2000' "
    "lot_size='100000' ccy_contract='EUR' left_intr='0' right_intr='0' datetime='1767607200000'/>"
    "</pairs><accounts/><trades/><orders/><users><user user_id='1'/></users></all>";

struct TSession {
  TTradeServer server;
  platform::EpollEventLoop loop;
  platform::com::ComPtr<kestrix::TKX_API> api;
  std::string dir;

  TSession() {
    using platform::com::makeClassFactory;
    static bool registered = [] {
      platform::com::registerClassObject(dravel::CLSID_Core, makeClassFactory<dravel::TCore>());
      platform::com::registerClassObject(dravel::CLSID_DataReceiverContainer,
                                         makeClassFactory<dravel::TDataReceiverContainer>());
      platform::com::registerClassObject(dravel::CLSID_StringContainer,
                                         makeClassFactory<dravel::TStringContainer>());
      platform::com::registerClassObject(dravel::CLSID_SettingsContainer,
                                         makeClassFactory<dravel::TSettingsContainer>());
      return true;
    }();
    (void)registered;
    char pattern[] = "/tmp/qavix_kxbench_XXXXXX";
    dir = ::mkdtemp(pattern);
    ::setenv("DRAVEL_LIBRARY_DIR", dir.c_str(), 1);
    ::setenv("DRAVEL_REGISTRY_SUFFIX", ("-kxbench" + std::to_string(::getpid())).c_str(), 1);
    FILE* f = std::fopen((dir + "/servers.api.ini").c_str(), "w");
    std::fprintf(f, "[SRV1]\nAddress=127.0.0.1\nPort=%u\nInterfaceEntryPoint=/interface\n",
                 server.Port());
    std::fclose(f);
    server.Trading().SetDataDocument(kState);
    std::string error;
    api = kestrix::TKX_API::Create(&error);
  }
  ~TSession() {
    if (api) api->Finalize();
    api.reset();
    std::system(("rm -rf " + dir).c_str());
  }
  bool LogOn() { return api && api->Login("trader", "secret", 0) == kestrix::NO_ERROR; }
};

void BM_CommandsThroughPool(benchmark::State& state) {
  TSession s;
  if (!s.LogOn()) return state.SkipWithError("no logon");
  int connections = s.server.ConnectionCount();
  for (auto _ : state) {
    if (s.api->Pool().RunSync(std::make_shared<kestrix::TKeepAliveCommand>(*s.api)) !=
        kestrix::NO_ERROR)
      return state.SkipWithError("command failed");
  }
  state.counters["connections_per_command"] =
      double(s.server.ConnectionCount() - connections) / double(state.iterations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommandsThroughPool)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PlainKeptAliveRequest(benchmark::State& state) {
  TSession s;
  if (!s.LogOn()) return state.SkipWithError("no logon");
  platform::net::HttpExchange exchange;
  platform::net::HttpRequest request;
  request.url = s.server.BaseUrl() + "/keepAlive";
  request.cookie = "ssi=" + *s.server.Trading().LogonSessions().begin();
  int connections = s.server.ConnectionCount();
  for (auto _ : state) {
    auto reply = exchange.perform(request);
    if (reply.status != 200) return state.SkipWithError("request failed");
    benchmark::DoNotOptimize(reply.body);
  }
  state.counters["connections_per_command"] =
      double(s.server.ConnectionCount() - connections) / double(state.iterations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainKeptAliveRequest)->UseRealTime()->Unit(benchmark::kMicrosecond);

void RateToEvent(benchmark::State& state, bool fastPoll) {
  TSession s;
  if (!s.LogOn()) return state.SkipWithError("no logon");
  int events = 0;
  auto sink = platform::com::make<platform::com::EventSink>([&](auto id, auto) {
    if (id == kestrix::kOnInstrumentChangeEx) ++events;
  });
  s.api->SetMsgRefresh(sink->unknown());
  platform::EventLoop::TimerId timer = 0;
  if (fastPoll) {
    s.api->Containers().serverMessages->SetMsgRefreshRate(1);
    timer = s.loop.startTimer(std::chrono::milliseconds(1), true,
                              [&] { s.api->Containers().serverMessages->EverySecond(); });
  }
  std::vector<double> us;
  double rate = 1.2000;
  long long ms = 1767607200000;
  for (auto _ : state) {
    int target = events + 1;
    rate += 0.0001;
    char pair[256];
    std::snprintf(pair, sizeof pair,
                  "<pair act=\"U\" instrument_id=\"1\" datetime=\"%lld\" buy_rate=\"%.4f\" "
                  "sell_rate=\"%.4f\" />",
                  ms += 1000, rate + 0.0003, rate);
    auto start = Clock::now();
    s.server.Trading().PushMessage(pair);
    if (!s.loop.pumpUntil([&] { return events >= target; }, std::chrono::seconds(10)))
      return state.SkipWithError("no event");
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  if (timer) s.loop.stopTimer(timer);
  std::sort(us.begin(), us.end());
  if (!us.empty()) {
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
  }
}
void BM_RateToEvent(benchmark::State& state) { RateToEvent(state, false); }
void BM_RateToEventFastPoll(benchmark::State& state) { RateToEvent(state, true); }
BENCHMARK(BM_RateToEvent)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_RateToEventFastPoll)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
