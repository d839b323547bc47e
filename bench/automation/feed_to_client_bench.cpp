// A tick written to the IB feed's socket (the test TWS server, in this process) → the IB adapter,
// the tick path and the automation server of a Qavix process (forked) → OnRTChange in a client in
// this process: latency p50 and p99 in microseconds. Beside it, in the same run, a plain relay
// process that copies the same bytes from one Unix socket to another back to this process: the
// floor for a path through one more process.
//
// Each round writes one frame pair (ask, then bid, both at the round's price): the event whose
// last price is that price ends the round, so the time covers both ticks.
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "adapters/tws/tws_adapter.h"
#include "adapters/tws/tws_wire.h"
#include "bench/support/rt_events.h"
#include "bench/support/run_dir.h"
#include "outputs/com/qvx_com.h"
#include "platform/com/activation.h"
#include "platform/ipc/local_socket.h"
#include "platform/loop/epoll_event_loop.h"
#include "testing/feedhost/test_feed_host.h"
#include "testing/tws/tws_test_server.h"

using namespace platform::com;

namespace {

const bool kRunDir = [] {  // a private run folder: the benchmark never meets a real server
  qavix_bench::UsePrivateRunDir();
  platform::ipc::setLogSink([](const std::string&) {});
  return true;
}();

using qavix_bench::MonotonicNs;

// The ask and bid of EURUSD (request 1) at `price`, in one write.
std::string Frames(double price) {
  using qavix::tws::TMessage;
  return TMessage().Add(qavix::tws::kTickPrice).Add(3).Add(1).Add(2).Add(price).Add(100).Add(0).Frame() +
         TMessage().Add(qavix::tws::kTickPrice).Add(3).Add(1).Add(1).Add(price).Add(100).Add(0).Frame();
}

// The Qavix process: the IB feed on the test workstation at `port`, EURUSD's bars (one minute,
// real time) to the automation server. Writes a byte to `ready` once the symbol is requested.
[[noreturn]] void RunQavix(std::uint16_t port, int ready) {
  testing_support::TTestFeedHost host("feed_to_client", {"EURUSD"});
  qavix::TTwsAdapter adapter(host.Registry());
  host.Registry().RegisterAdapter(2, &adapter);
  host.WriteFeed("IB", "[DEFAULT]\nCT=2\nSYMB=C\n[LOGIN]\nH=127.0.0.1\nPT=" + std::to_string(port) + "\nI=1\n",
                 "[EURUSD]\nD=CASH\nB=EUR\nC=EUR.USD\nTABLE=EURUSD\nPRIORITY=1\nMAXIDLE=60\n");
  qavix::TQVXComServer server(host.Registry(), host.Database());
  std::string error;
  if (!server.Serve(nullptr, &error)) ::_exit(1);
  host.SetTargets(server.WithTargets(host.Targets()));
  qavix::TFeedItem& feed = host.Registry().CreateFeedItem("IB", false);
  feed.SetupSymbols();
  qavix::TOutput& out = host.Registry().Tables()[0]->Output;
  out.Loaded = out.Active = out.SendToCOM = true;
  out.Compression = 1;
  out.Mode = qavix::TOutput::kModeRT;
  out.Bar.TableIndex = 0;
  feed.Connect();
  if (!host.PumpUntil([&] { return feed.Connected; })) ::_exit(1);
  feed.StartAdvise();
  char one = 1;
  if (::write(ready, &one, 1) != 1) ::_exit(1);
  host.EpollLoop().run();
  ::_exit(0);
}

// The relay process: every byte from `in` goes to `out` as it comes.
[[noreturn]] void RunRelay(int in, int out) {
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n <= 0) ::_exit(0);
    if (::write(out, buf, static_cast<std::size_t>(n)) != n) ::_exit(1);
  }
}

struct Latencies {
  std::vector<double> us;
  void Report(benchmark::State& state) {
    if (us.empty()) return state.SkipWithError("no event came");
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
  }
};

void BM_TickToClient_AutomationServer(benchmark::State& state) {
  platform::EpollEventLoop loop;
  testing_tws::TTestTwsServer tws(loop);
  if (tws.Listen() != 0) return state.SkipWithError("the test workstation does not listen");
  int readyFds[2];
  if (::pipe(readyFds) != 0) return state.SkipWithError("no pipe");
  const pid_t child = qavix_bench::ForkHelper();
  if (child == 0) RunQavix(tws.Port(), readyFds[1]);
  ::close(readyFds[1]);
  struct Reap {
    pid_t pid;
    ~Reap() {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } reap{child};
  // The workstation answers the connection and the request on this loop.
  if (!loop.pumpUntil([&] { return !tws.Requests().empty(); }, std::chrono::seconds(20)))
    return state.SkipWithError("the feed did not request its symbol");
  pollfd ready{readyFds[0], POLLIN, 0};
  while (::poll(&ready, 1, 0) == 0) loop.pump(std::chrono::milliseconds(1));
  double last = 0;
  ComPtr<IDispatch> client;
  if (failed(createInstance(qavix::kCLSID_QVXCom, &client, kLocalServer)))
    return state.SkipWithError("no automation server");
  ComPtr<IConnectionPoint> point;
  std::uint32_t cookie;
  client.query<IConnectionPointContainer>()->FindConnectionPoint(Guid{}, point.put());
  point->Advise(make<qavix_bench::RtRecordSink>([&last](const qavix::TRtRec& rec) { last = rec.Last; })
                    ->unknown(),
                &cookie);
  Variant brand("bench");
  client->Invoke(6, InvokeKind::kMethod, Args(&brand, 1), nullptr);
  std::vector<Variant> advise = {Variant(std::int32_t{0}), Variant(true), Variant(std::int32_t{100})};
  client->Invoke(4, InvokeKind::kMethod, advise, nullptr);

  Latencies lat;
  double price = 1.0;
  for (int warm = 0; warm < 50; ++warm) {  // the first ticks open the bar and the connections
    price += 0.0001;
    tws.SendRaw(Frames(price));
    loop.pumpUntil([&] { return std::fabs(last - price) < 1e-9; }, std::chrono::seconds(5));
  }
  for (auto _ : state) {
    price += 0.0001;
    const std::string bytes = Frames(price);
    const double sent = MonotonicNs();
    tws.SendRaw(bytes);
    if (!loop.pumpUntil([&] { return std::fabs(last - price) < 1e-9; }, std::chrono::seconds(5)))
      return state.SkipWithError("an event did not come");
    lat.us.push_back((MonotonicNs() - sent) / 1000);
  }
  lat.Report(state);
  point->Unadvise(cookie);
}
BENCHMARK(BM_TickToClient_AutomationServer)->Iterations(2000)->UseRealTime();

void BM_TickToClient_PlainRelay(benchmark::State& state) {
  int to[2], back[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, to) != 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, back) != 0)
    return state.SkipWithError("no sockets");
  const pid_t child = qavix_bench::ForkHelper();
  if (child == 0) {
    ::close(to[0]);
    ::close(back[0]);
    RunRelay(to[1], back[1]);
  }
  ::close(to[1]);
  ::close(back[1]);
  Latencies lat;
  double price = 1.0;
  char buf[64 * 1024];
  for (auto _ : state) {
    price += 0.0001;
    const std::string bytes = Frames(price);
    const double sent = MonotonicNs();
    if (::write(to[0], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) break;
    for (std::size_t got = 0; got < bytes.size();) {
      pollfd in{back[0], POLLIN, 0};
      if (::poll(&in, 1, 5000) <= 0) return state.SkipWithError("the relay stopped");
      const ssize_t n = ::read(back[0], buf, sizeof buf);
      if (n <= 0) return state.SkipWithError("the relay stopped");
      got += static_cast<std::size_t>(n);
    }
    lat.us.push_back((MonotonicNs() - sent) / 1000);
  }
  ::close(to[0]);
  ::close(back[0]);
  ::waitpid(child, nullptr, 0);
  lat.Report(state);
}
BENCHMARK(BM_TickToClient_PlainRelay)->Iterations(2000)->UseRealTime();

}  // namespace
