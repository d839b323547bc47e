// A tick written to the IB feed's socket (the test TWS server, in this process) → the IB adapter,
// the tick path and an output of a Qavix process (forked) → the event in a client in this process:
// OnRTChange of the automation server, and the advised item of the program's DDE server (what
// `qavix-dde advise` receives), and the real-time line of the inter-application link (the
// AmiBroker link) in a plug-in's receiver. Latency p50 and p99 in microseconds. Beside them, in the same
// run, a plain relay process that copies the same bytes from one Unix socket to another back to
// this process: the floor for a path through one more process.
//
// Each round writes one frame pair (ask, then bid, both at the round's price): the event whose
// last price is that price ends the round, so the time covers both ticks.
//
// With two or more CPUs allowed (taskset picks them), this process runs on the first and every
// forked process on the second, for the relay and the cases alike: left to the scheduler, each
// run lands either on one CPU or on two, and a hop costs about 15 or about 20 us depending on that,
// run by run, so a ratio of two runs would mostly tell where each landed.
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "adapters/tws/tws_adapter.h"
#include "adapters/tws/tws_wire.h"
#include "bench/support/rt_events.h"
#include "feeds/dde/dde_server.h"
#include "bench/support/run_dir.h"
#include "outputs/amibroker/amibroker_client.h"
#include "outputs/com/qvx_com.h"
#include "platform/com/activation.h"
#include "platform/dde/dde_manager.h"
#include "platform/ipc/local_socket.h"
#include "platform/loop/epoll_event_loop.h"
#include "testing/amibroker/amibroker_plugin.h"
#include "testing/feedhost/test_feed_host.h"
#include "testing/tws/tws_test_server.h"

using namespace platform::com;

namespace {

// The first (0) or the second (1) CPU this process may use; -1 when there is no such CPU.
int AllowedCpu(int which) {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set) && which-- == 0) return cpu;
  return -1;
}
const int kChildCpu = AllowedCpu(1);

void PinTo(int cpu) {
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  ::sched_setaffinity(0, sizeof set, &set);
}

// A forked process of a round, pinned as the header says.
pid_t ForkPinned() {
  const pid_t child = qavix_bench::ForkHelper();
  if (child == 0) PinTo(kChildCpu);
  return child;
}

const bool kRunDir = [] {  // a private run folder: the benchmark never meets a real server
  qavix_bench::UsePrivateRunDir();
  if (kChildCpu >= 0) PinTo(AllowedCpu(0));
  platform::ipc::setLogSink([](const std::string&) {});
  return true;
}();

using qavix_bench::MonotonicNs;

// The next round's price, 1.0001, 1.0002, ...: the nearest double to a four-decimal text, as a feed
// sends it (a running sum of 0.0001 would drift into 17-digit prices no feed sends).
double NextPrice(int& step) { return static_cast<double>(10000 + ++step) / 10000; }

// The ask and bid of EURUSD (request 1) at `price`, in one write.
std::string Frames(double price) {
  using qavix::tws::TMessage;
  return TMessage().Add(qavix::tws::kTickPrice).Add(3).Add(1).Add(2).Add(price).Add(100).Add(0).Frame() +
         TMessage().Add(qavix::tws::kTickPrice).Add(3).Add(1).Add(1).Add(price).Add(100).Add(0).Frame();
}

double relayP50 = 0;  // the plain relay's p50 of this run

struct Latencies {
  std::vector<double> us;
  void Report(benchmark::State& state) {
    if (us.empty()) return state.SkipWithError("no event came");
    std::sort(us.begin(), us.end());
    const double p50 = us[us.size() / 2];
    state.counters["p50_us"] = p50;
    state.counters["p99_us"] = us[us.size() * 99 / 100];
    if (relayP50 > 0) state.counters["x_relay"] = p50 / relayP50;
  }
};

// The output a run measures.
enum class Target { kAutomation, kDde, kInterApp };

// The Qavix process: the IB feed on the test workstation at `port`, EURUSD's bars (one minute,
// real time) to the automation server, to the DDE server's item Close of topic EURUSD under
// `ddeService`, or to the AmiBroker link on the program's receiver. Writes a byte to `ready` once
// the feed is advising.
[[noreturn]] void RunQavix(std::uint16_t port, int ready, Target target, const std::string& ddeService) {
  testing_support::TTestFeedHost host("feed_to_client", {"EURUSD"});
  qavix::TTwsAdapter adapter(host.Registry());
  host.Registry().RegisterAdapter(2, &adapter);
  host.WriteFeed("IB", "[DEFAULT]\nCT=2\nSYMB=C\n[LOGIN]\nH=127.0.0.1\nPT=" + std::to_string(port) + "\nI=1\n",
                 "[EURUSD]\nD=CASH\nB=EUR\nC=EUR.USD\nTABLE=EURUSD\nPRIORITY=1\nMAXIDLE=60\n");
  qavix::TQVXComServer server(host.Registry(), host.Database());
  platform::dde::DdeManager dde(host.EpollLoop());
  std::unique_ptr<qavix::TDDEServer> ddeServer;
  std::unique_ptr<qavix::TAmiBrokerClient> amibroker;
  std::string error;
  qavix::TOutputTargets targets = host.Targets();
  if (target == Target::kAutomation) {
    if (!server.Serve(nullptr, &error)) ::_exit(1);
    targets = server.WithTargets(targets);
  } else if (target == Target::kInterApp) {
    amibroker = std::make_unique<qavix::TAmiBrokerClient>(host, host.Registry(), host.Database());
    targets.AmiBroker = &amibroker->Link;
  } else {
    auto& sql = host.Database().Sql();
    if (!sql.run("INSERT INTO DDEConnections VALUES ('Chart', 'EURUSD', '', 1)") ||
        !sql.run("INSERT INTO DDEConnectionItems (Connection, Server, Topic, Item, ValueIx, "
                 "DateFormatIx, RelationIx) VALUES ('Chart', ?, 'EURUSD', 'Close', 9, 0, 0)",
                 {ddeService}))
      ::_exit(1);
    ddeServer = std::make_unique<qavix::TDDEServer>(host.Registry(), dde, sql);
    targets.DDE = ddeServer.get();
  }
  host.SetTargets(targets);
  qavix::TFeedItem& feed = host.Registry().CreateFeedItem("IB", false);
  feed.SetupSymbols();
  qavix::TOutput& out = host.Registry().Tables()[0]->Output;
  out.Loaded = out.Active = true;
  out.SendToCOM = target == Target::kAutomation;
  out.Compression = 1;
  out.Mode = qavix::TOutput::kModeRT;
  out.Bar.TableIndex = 0;
  if (ddeServer && !ddeServer->Register(&error)) ::_exit(1);
  if (amibroker) amibroker->InterAppReceiver1.Loaded();  // the plug-in's announcement switches tables on
  feed.Connect();
  if (!host.PumpUntil([&] { return feed.Connected; })) ::_exit(1);
  feed.StartAdvise();
  char one = 1;
  if (::write(ready, &one, 1) != 1) ::_exit(1);
  host.EpollLoop().run();
  ::_exit(0);
}

// The test workstation on this thread's loop and a forked Qavix connected to it.
struct QavixRun {
  platform::EpollEventLoop loop;
  testing_tws::TTestTwsServer tws{loop};
  pid_t child = -1;
  explicit QavixRun(Target target, const std::string& ddeService = {}) {
    int readyFds[2];
    if (tws.Listen() != 0 || ::pipe(readyFds) != 0) return;
    child = ForkPinned();
    if (child == 0) RunQavix(tws.Port(), readyFds[1], target, ddeService);
    ::close(readyFds[1]);
    // The workstation answers the connection and the request on this loop.
    loop.pumpUntil([&] { return !tws.Requests().empty(); }, std::chrono::seconds(20));
    pollfd ready{readyFds[0], POLLIN, 0};
    for (int i = 0; i < 20000 && ::poll(&ready, 1, 0) == 0; ++i) loop.pump(std::chrono::milliseconds(1));
    if (!(ready.revents & POLLIN)) child = -1;
    ::close(readyFds[0]);
  }
  ~QavixRun() {
    if (child <= 0) return;
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
  }
  // Rounds of a new price until `seen` reports it; the first ones warm the path up.
  void Measure(benchmark::State& state, const double& last) {
    Latencies lat;
    double price = 1.0;
    int step = 0;
    auto round = [&] {
      price = NextPrice(step);
      const std::string bytes = Frames(price);
      const double sent = MonotonicNs();
      tws.SendRaw(bytes);
      if (!loop.pumpUntil([&] { return std::fabs(last - price) < 1e-9; }, std::chrono::seconds(5)))
        return false;
      lat.us.push_back((MonotonicNs() - sent) / 1000);
      return true;
    };
    for (int warm = 0; warm < 50; ++warm) round();
    lat.us.clear();
    for (auto _ : state)
      if (!round()) return state.SkipWithError("an event did not come");
    lat.Report(state);
  }
};

// The relay process: every byte from `in` goes to `out` as it comes.
[[noreturn]] void RunRelay(int in, int out) {
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n <= 0) ::_exit(0);
    if (::write(out, buf, static_cast<std::size_t>(n)) != n) ::_exit(1);
  }
}


// First, so that the others can give their p50 as a multiple of its p50.
void BM_TickToClient_PlainRelay(benchmark::State& state) {
  int to[2], back[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, to) != 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, back) != 0)
    return state.SkipWithError("no sockets");
  const pid_t child = ForkPinned();
  if (child == 0) {
    ::close(to[0]);
    ::close(back[0]);
    RunRelay(to[1], back[1]);
  }
  ::close(to[1]);
  ::close(back[1]);
  Latencies lat;
  double price = 1.0;
  int step = 0;
  char buf[64 * 1024];
  for (auto _ : state) {
    price = NextPrice(step);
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
  if (!lat.us.empty()) relayP50 = lat.us[lat.us.size() / 2];
}
BENCHMARK(BM_TickToClient_PlainRelay)->Iterations(2000)->UseRealTime();

void BM_TickToClient_AutomationServer(benchmark::State& state) {
  QavixRun run(Target::kAutomation);
  if (run.child <= 0) return state.SkipWithError("Qavix did not start its feed");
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
  run.Measure(state, last);
  point->Unadvise(cookie);
}
BENCHMARK(BM_TickToClient_AutomationServer)->Iterations(2000)->UseRealTime();

// The DDE server's item, advised as `qavix-dde advise` does it.
void BM_TickToClient_DdeAdvise(benchmark::State& state) {
  const std::string service = "QAVIXF2C" + std::to_string(::getpid());
  QavixRun run(Target::kDde, service);
  if (run.child <= 0) return state.SkipWithError("Qavix did not start its feed");
  platform::dde::DdeManager client(run.loop);
  double last = 0;
  client.onData([&](int, const std::string&, const std::string&, const std::string&,
                    const std::string& value) { last = std::strtod(value.c_str(), nullptr); });
  bool advised = false;
  const int h = client.openConversation(service, "EURUSD");
  client.startAdvise(h, "Close", [&](bool ok, const std::string&) { advised = ok; });
  if (!run.loop.pumpUntil([&] { return advised; }, std::chrono::seconds(10)))
    return state.SkipWithError("the item cannot be advised");
  run.Measure(state, last);
}
BENCHMARK(BM_TickToClient_DdeAdvise)->Iterations(2000)->UseRealTime();

// The inter-application link: a plug-in's receiver, announced as the AmiBroker plug-in does it,
// gets "<SI>EURUSD;start;last;O;H;L;C;V;keys</SI>" for each quote (what `qavix-msg --announce`
// prints).
void BM_TickToClient_InterAppLink(benchmark::State& state) {
  QavixRun run(Target::kInterApp);
  if (run.child <= 0) return state.SkipWithError("Qavix did not start its feed");
  amibroker_plugin::TAmiBrokerPlugin plugin(run.loop);
  double last = 0;
  plugin.Client().OnText = [&last](const std::string& text) {
    if (text.rfind("<SI>", 0) != 0) return;
    std::size_t pos = 0;
    for (int field = 0; field < 6 && pos != std::string::npos; ++field) pos = text.find(';', pos + 1);
    if (pos != std::string::npos) last = std::strtod(text.c_str() + pos + 1, nullptr);
  };
  const qavix::Handle qavix = plugin.FindQavix();
  if (qavix == 0 || !plugin.Announce(qavix)) return state.SkipWithError("the link did not answer");
  run.Measure(state, last);
  plugin.Client().Take();
}
BENCHMARK(BM_TickToClient_InterAppLink)->Iterations(2000)->UseRealTime();


}  // namespace
