// Time from a message entering the test trading server's mailbox to the client's event, with the
// poll made every 1 ms (EverySecond driven by a 1 ms timer of the client's loop, refresh rate 1):
// the poll thread fetches the zipped reply, parses and processes it, and the event is posted to
// the client's loop. Baseline: one kept-alive GET of the same mailbox from the same thread, the
// floor any poll has to pay.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/com/event_sink.h"
#include "platform/loop/epoll_event_loop.h"
#include "platform/net/http_exchange.h"
#include "tradecore/testing/tradeserver/trade_server.h"
#include "tradecore/stream/server_msg_container.h"

namespace {

using namespace dravel;
using testing_support::TTradeServer;
using Clock = std::chrono::steady_clock;

const char* kAnnouncement =
    "<announcement><from>desk</from><source>s</source><priority>1</priority>"
    "<content mime-type=\"text/plain\"><data>d</data></content><destination type=\"0\" />"
    "</announcement>";

std::string MailboxSession(TTradeServer& server) {
  platform::net::HttpExchange exchange;
  platform::net::HttpRequest request;
  request.url = server.BaseUrl() + "/activateMailbox";
  request.user = "trader";
  request.password = "secret";
  std::string body = exchange.perform(request).body;
  std::size_t at = body.find("bmssi=\"") + 7;
  return body.substr(at, body.find('"', at) - at);
}

void Percentiles(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_MailboxToClientEvent(benchmark::State& state) {
  setenv("DRAVEL_REGISTRY_SUFFIX", ("-lat" + std::to_string(getpid())).c_str(), 1);
  TTradeServer server;
  std::string bmssi = MailboxSession(server);
  platform::EpollEventLoop loop;
  auto c = platform::com::make<TServerMsgContainer>();
  c->put_GetMessagesURL(ComString(server.BaseUrl() + "/getMessages"));
  c->put_CookieSession(ComString("bmssi=" + bmssi));
  c->SetMsgRefreshRate(1);
  c->SetLastMsgId(0, -1, ComString(""));
  c->AfterLogin();
  int received = 0;
  auto sink = platform::com::make<platform::com::EventSink>([&](auto id, auto) {
    if (id == kOnNewAnnounce) ++received;
  });
  c->put_Events(sink.get());  // on this thread: events come through `loop`
  auto timer = loop.startTimer(std::chrono::milliseconds(1), true, [&] { c->EverySecond(); });
  std::vector<double> us;
  for (auto _ : state) {
    int target = received + 1;
    auto start = Clock::now();
    server.Trading().PushMessage(kAnnouncement);
    if (!loop.pumpUntil([&] { return received >= target; }, std::chrono::seconds(10))) {
      state.SkipWithError("no event");
      break;
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  loop.stopTimer(timer);
  c->put_Events(nullptr);
  c->StopT();
  Percentiles(state, us);
}
BENCHMARK(BM_MailboxToClientEvent)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_KeptAliveMailboxGet(benchmark::State& state) {
  TTradeServer server;
  std::string bmssi = MailboxSession(server);
  platform::net::HttpExchange exchange;
  platform::net::HttpRequest request;
  request.cookie = "bmssi=" + bmssi;
  std::int64_t lid = 0;
  std::vector<double> us;
  for (auto _ : state) {
    server.Trading().PushMessage(kAnnouncement);
    request.url = server.BaseUrl() + "/getMessages?lid=" + std::to_string(lid) + "&lidbrc=-1&zip=Z";
    auto start = Clock::now();
    auto reply = exchange.perform(request);
    benchmark::DoNotOptimize(reply.body);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    ++lid;
  }
  Percentiles(state, us);
}
BENCHMARK(BM_KeptAliveMailboxGet)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
