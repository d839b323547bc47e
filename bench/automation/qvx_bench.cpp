// A bar handed to the automation server's real-time target → OnRTChange in a client process:
// latency (p50, p99 in microseconds) and events per second for 1 and 10 clients, beside a plain
// Unix socket carrying the same 63 bytes from a server process to the clients (the floor).
//
// The server runs in a child process and sends on command (a pipe): a bar's Open holds the
// monotonic clock in nanoseconds when it was sent, so each client measures its own latency.
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/rt_events.h"
#include "bench/support/run_dir.h"
#include "feeds/model/database_bar_store.h"
#include "feeds/model/feed_registry.h"
#include "outputs/com/qvx_com.h"
#include "outputs/com/qvx_records.h"
#include "platform/com/activation.h"
#include "platform/ipc/local_socket.h"
#include "platform/loop/epoll_event_loop.h"

using namespace platform::com;

namespace {

// The initialiser runs at program start, before a benchmark forks its server, so parent and child
// share the same private folder.
const bool kRunDir = [] {  // a private run folder: the benchmark never meets a real server
  qavix_bench::UsePrivateRunDir();
  platform::ipc::setLogSink([](const std::string&) {});  // connections closed at the end
  return true;
}();

using qavix_bench::MonotonicNs;

// The server process: one table whose bar goes to the COM target on every command.
struct ServerWorld : qavix::IFeedHost {
  std::string home = std::filesystem::temp_directory_path() / "qvx-bench-home";
  platform::EpollEventLoop loop;
  // Built on `loop`, so it has to stay declared after it.
  qavix::TTimerPool timers{loop};
  platform::TLocaleSettings locale = platform::TLocaleSettings::englishLike();
  qavix::TOutputTargets targets;
  std::unique_ptr<qavix::TQuoteDatabase> db;
  std::unique_ptr<qavix::TDatabaseBarStore> store;
  // Receives this object as its host while the constructor body has not yet run, when `db` and
  // `store` are still empty; the table names follow at the end of the body.
  qavix::TFeedRegistry registry{*this};

  // The table must exist and the list be refreshed before TableNames is handed to the registry;
  // that makes "T" the entry Tables()[0] that RunComServer uses.
  ServerWorld() {
    std::string error;
    db = qavix::TQuoteDatabase::OpenFile(":memory:", locale, &error);
    db->CreateSymbolTable("T");
    db->RefreshTables();
    // The same constant as CorrectedNow, so the store and the host agree on a time that never
    // moves.
    store = std::make_unique<qavix::TDatabaseBarStore>(*db, [] { return 46000.0; });
    registry.SetTables(db->TableNames());
  }
  platform::EventLoop& Loop() override { return loop; }
  qavix::TDateTime CorrectedNow() const override { return 46000; }
  const std::string& HomeFolder() const override { return home; }
  const qavix::TOutputTargets& Targets() const override { return targets; }
  void LogFailure(std::string_view, std::string_view, int, std::string_view) override {}
  const platform::TLocaleSettings& Locale() const override { return locale; }
  void ShowError(std::string_view, int, std::string_view) override {}
  qavix::TTimerPool& Timers() override { return timers; }
  qavix::IBarStore& BarStore() override { return *store; }
};

// Runs in the forked child and never returns. It leaves through _exit, which skips the exit
// handlers and static destructors inherited from the parent.
[[noreturn]] void RunComServer(int control, int ready) {
  ServerWorld world;
  qavix::TQVXComServer server(world.registry, *world.db);
  std::string error;
  if (!server.Serve(nullptr, &error)) ::_exit(1);
  qavix::TOutput& out = world.registry.Tables()[0]->Output;
  out.Bar.TableIndex = 0;
  out.Bar.Compression = 1;
  char one = 1;
  // Sent only once the server is serving, because the parent creates its clients as soon as it has
  // read this byte.
  if (::write(ready, &one, 1) != 1) ::_exit(1);
  // Commands are handled on the loop that also serves the clients, so the server can answer their
  // calls between two commands.
  world.loop.watchFd(control, platform::EventLoop::kReadable, [&](unsigned) {
    std::uint32_t count;
    // When the parent closes its end of the pipe, the read returns 0 and the child exits normally.
    if (::read(control, &count, sizeof count) != sizeof count) ::_exit(0);
    for (std::uint32_t i = 0; i < count; ++i) {
      // Stamped per bar and not per command, so a late bar of a burst is not charged for the bars
      // sent before it. The monotonic clock is common to all processes of the machine, which makes
      // the difference meaningful in the client.
      out.Bar.Open = MonotonicNs();
      server.RTTarget().SendBar(out, &error);
    }
  });
  world.loop.run();
  ::_exit(0);
}

[[noreturn]] void RunPlainServer(int control, const std::vector<int>& sockets) {
  qavix::TRtRec rec;
  for (;;) {
    std::uint32_t count;
    if (::read(control, &count, sizeof count) != sizeof count) ::_exit(0);
    for (std::uint32_t i = 0; i < count; ++i) {
      rec.Open = MonotonicNs();
      const auto bytes = qavix::Pack(rec);
      // All sockets get the same stamp, so with ten clients the last one's latency includes the
      // nine writes before its own.
      for (int fd : sockets)
        if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ::_exit(1);
    }
  }
}

struct Stats {
  std::vector<double> latencyUs;
  std::size_t events = 0;
  // Reads the clock itself, so it has to be called as soon as the record arrives.
  void Add(double sentNs) {
    latencyUs.push_back((MonotonicNs() - sentNs) / 1000);
    ++events;
  }
  // Sorts the samples in place and picks by index: of 200 samples, p50 is number 100 and p99
  // number 198, counted from 0. Both indexes stay below the size for any number of samples above
  // zero.
  void Report(benchmark::State& state) {
    if (latencyUs.empty()) return;
    std::sort(latencyUs.begin(), latencyUs.end());
    state.counters["p50_us"] = latencyUs[latencyUs.size() / 2];
    state.counters["p99_us"] = latencyUs[latencyUs.size() * 99 / 100];
  }
};

// Clients of a forked automation server, or plain sockets of a forked writer.
struct Setup {
  bool com;
  int clients;
  pid_t child = -1;
  // Write end of the command pipe. It stays -1 when the pipes cannot be made, which ok() reports
  // as a failed start.
  int control = -1;
  Stats stats;
  platform::EpollEventLoop loop;
  std::vector<ComPtr<IDispatch>> objects;
  std::vector<int> sockets;

  // A failure on the automation side simply returns early; ok() then finds fewer objects than
  // clients.
  Setup(bool comServer, int n) : com(comServer), clients(n) {
    int pipeFds[2], readyFds[2];
    if (::pipe(pipeFds) != 0 || ::pipe(readyFds) != 0) return;
    std::vector<int> peerEnds;
    if (!com) {
      for (int i = 0; i < n; ++i) {
        int pair[2];
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        sockets.push_back(pair[0]);
        peerEnds.push_back(pair[1]);
      }
    }
    // Forked before any client exists, so the child inherits no client connection. Both server
    // functions never return, so only the parent goes past the child's branch.
    child = ::fork();
    if (child == 0) {
      ::close(pipeFds[1]);
      if (com) RunComServer(pipeFds[0], readyFds[1]);
      RunPlainServer(pipeFds[0], peerEnds);
    }
    ::close(pipeFds[0]);
    control = pipeFds[1];
    // The child keeps its own copies. With these closed, the end of the child shows up here as end
    // of file on the sockets.
    for (int fd : peerEnds) ::close(fd);
    if (!com) return;
    char ready;
    if (::read(readyFds[0], &ready, 1) != 1) return;
    for (int i = 0; i < n; ++i) {
      ComPtr<IDispatch> obj;
      if (failed(createInstance(qavix::kCLSID_QVXCom, &obj, kLocalServer))) return;
      ComPtr<IConnectionPoint> point;
      std::uint32_t cookie;
      obj.query<IConnectionPointContainer>()->FindConnectionPoint(Guid{}, point.put());
      // The sinks of all clients add to the one `stats` through `this`, so the object must stay
      // where it is while they are connected.
      point->Advise(make<qavix_bench::RtRecordSink>([this](const qavix::TRtRec& rec) { stats.Add(rec.Open); })
                        ->unknown(),
                    &cookie);
      Variant brand("bench");
      obj->Invoke(6, InvokeKind::kMethod, Args(&brand, 1), nullptr);
      std::vector<Variant> advise = {Variant(std::int32_t{0}), Variant(true),
                                     Variant(std::int32_t{100})};
      obj->Invoke(4, InvokeKind::kMethod, advise, nullptr);
      // Kept only after the whole set-up, so the number of objects is the number of advised
      // clients.
      objects.push_back(obj);
    }
  }
  // The clients are released first, and the loop gets one turn without waiting while the server
  // still runs. `control` must be closed before waitpid: the child ends only when its command pipe
  // does, and the wait would otherwise block.
  ~Setup() {
    objects.clear();
    loop.pump(std::chrono::milliseconds(0));
    for (int fd : sockets) ::close(fd);
    if (control >= 0) ::close(control);
    if (child > 0) ::waitpid(child, nullptr, 0);
  }
  bool ok() const { return control >= 0 && (!com || static_cast<int>(objects.size()) == clients); }

  // Asks for `count` bars and waits until every client has them all.
  void Round(std::uint32_t count) {
    // `events` counts over all rounds, so the goal is cumulative: with 10 clients and 1000 bars a
    // round, the second round waits for 20000.
    const std::size_t want = stats.events + static_cast<std::size_t>(count) * clients;
    if (::write(control, &count, sizeof count) != sizeof count) return;
    if (com) {
      loop.pumpUntil([&] { return stats.events >= want; }, std::chrono::seconds(30));
      return;
    }
    std::vector<pollfd> fds;
    for (int fd : sockets) fds.push_back({fd, POLLIN, 0});
    // A stream socket keeps no record boundaries, so each socket holds its unfinished tail. After
    // 100 bytes, one record of 63 is unpacked and 37 bytes wait for the next read.
    std::vector<std::string> partial(sockets.size());
    char buf[64 * 1024];
    while (stats.events < want) {
      if (::poll(fds.data(), fds.size(), 30000) <= 0) return;
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) return;
        partial[i].append(buf, static_cast<std::size_t>(n));
        std::size_t at = 0;
        for (qavix::TRtRec rec; partial[i].size() - at >= qavix::TRtRec::kPackedSize;
             at += qavix::TRtRec::kPackedSize) {
          qavix::Unpack(reinterpret_cast<const std::uint8_t*>(partial[i].data() + at),
                        qavix::TRtRec::kPackedSize, &rec);
          stats.Add(rec.Open);
        }
        // Removes the unpacked records in one go after the loop, leaving only the tail.
        partial[i].erase(0, at);
      }
    }
  }
};

void Latency(benchmark::State& state, bool com) {
  Setup setup(com, static_cast<int>(state.range(0)));
  if (!setup.ok()) return state.SkipWithError("the server did not start");
  // One bar at a time, the next only after every client has the last, so no queueing enters the
  // latency.
  for (auto _ : state) setup.Round(1);
  setup.stats.Report(state);
}

void Throughput(benchmark::State& state, bool com) {
  Setup setup(com, static_cast<int>(state.range(0)));
  if (!setup.ok()) return state.SkipWithError("the server did not start");
  constexpr std::uint32_t kBurst = 1000;
  for (auto _ : state) setup.Round(kBurst);
  // Counts deliveries, not bars: one burst to ten clients is 10000 events.
  state.SetItemsProcessed(static_cast<std::int64_t>(setup.stats.events));  // events per second
}

void BM_Latency_QVXCom(benchmark::State& s) { Latency(s, true); }
void BM_Latency_PlainSocket(benchmark::State& s) { Latency(s, false); }
void BM_Events_QVXCom(benchmark::State& s) { Throughput(s, true); }
void BM_Events_PlainSocket(benchmark::State& s) { Throughput(s, false); }

// Wall-clock time is used because much of the work happens in the server process, which this
// process's CPU time does not include.
BENCHMARK(BM_Latency_PlainSocket)->Arg(1)->Arg(10)->UseRealTime();
BENCHMARK(BM_Latency_QVXCom)->Arg(1)->Arg(10)->UseRealTime();
BENCHMARK(BM_Events_PlainSocket)->Arg(1)->Arg(10)->UseRealTime();
BENCHMARK(BM_Events_QVXCom)->Arg(1)->Arg(10)->UseRealTime();

}  // namespace
