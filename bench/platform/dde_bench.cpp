// DDE item updates from one server to 1 and 10 advised clients, against a plain Unix socket pair
// carrying the same frame bytes, in the same run; and the update-to-client latency (p50, p99).
// Server and clients share one loop here, so a figure includes both sides' work.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/dde/dde_manager.h"
#include "platform/dde/dde_wire.h"
#include "platform/ipc/frame.h"
#include "platform/loop/epoll_event_loop.h"

namespace {

using namespace std::chrono_literals;
using platform::dde::DdeManager;

const std::string kValue = "EURUSD;R;5;False;12/14/2026 09:00:00;12/14/2026 09:04:00;1.1;1.2;1.0;1.15;42";

void BM_DdeUpdates(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  platform::EpollEventLoop loop;
  DdeManager server(loop), client(loop);
  // The process id keeps two runs at the same time from serving the same name.
  const std::string service = "QAVIXBENCH" + std::to_string(::getpid());
  server.registerService(service);
  server.addItem(service, "EURUSD", "Bar");
  long received = 0;
  // One handler counts the data of all conversations of this manager, so one update to 10 clients
  // adds 10.
  client.onData([&](int, const std::string&, const std::string&, const std::string&,
                    const std::string&) { ++received; });
  int advised = 0;
  for (int i = 0; i < clients; ++i) {
    int h = client.openConversation(service, "EURUSD");
    // Only an accepted advise adds 1. The wait below is for all of them, because received can
    // match sent * clients only if no client misses an update.
    client.startAdvise(h, "Bar", [&](bool ok, const std::string&) { advised += ok; });
  }
  loop.pumpUntil([&] { return advised == clients; }, 5s);
  long sent = 0;
  for (auto _ : state) {
    server.updateItem(service, "EURUSD", "Bar", kValue);
    ++sent;
    // Pumping once per 64 updates bounds the backlog and puts delivery inside the timed loop: with
    // 10 clients the first wait ends at 640 received. The value never changes, so the count relies
    // on repeats being sent too.
    if (sent % 64 == 0) loop.pumpUntil([&] { return received == sent * clients; }, 5s);
  }
  // Takes in the tail of an unfinished batch, such as the last 36 of 100 updates, after the timing
  // has stopped.
  loop.pumpUntil([&] { return received == sent * clients; }, 5s);
  state.counters["updates/s"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DdeUpdates)->Arg(1)->Arg(10)->UseRealTime();

// The baseline: the same frame written to and read from a socket pair per client.
void BM_RawSocketUpdates(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  std::vector<int> writers, readers;
  for (int i = 0; i < clients; ++i) {
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    writers.push_back(fds[0]);
    readers.push_back(fds[1]);
  }
  std::string payload, frame;
  // Encoded once before the loop, so the timed part is little more than the write and read calls.
  platform::dde::encodeMessage(0, {"Bar", kValue}, payload);
  platform::ipc::encodeFrame(platform::dde::kData, payload, frame);
  std::vector<char> buf(frame.size() * 64);
  long sent = 0;
  for (auto _ : state) {
    for (int w : writers) benchmark::DoNotOptimize(::write(w, frame.data(), frame.size()));
    ++sent;
    // Writes and reads share one thread, so a write blocked on a full socket buffer would never be
    // released. Draining every 64 frames keeps the unread data to 64 frames per client at most.
    if (sent % 64 == 0)
      for (int r : readers) {
        // A read may return less than asked, so want counts down over exactly one batch, and each
        // read overwrites the same buffer.
        std::size_t want = frame.size() * 64;
        while (want > 0) want -= static_cast<std::size_t>(::read(r, buf.data(), want));
      }
  }
  for (int fd : writers) ::close(fd);
  for (int fd : readers) ::close(fd);
  state.counters["updates/s"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawSocketUpdates)->Arg(1)->Arg(10)->UseRealTime();

// Latency of one update until the client's handler runs (one client, idle otherwise).
void BM_DdeLatency(benchmark::State& state) {
  platform::EpollEventLoop loop;
  DdeManager server(loop), client(loop);
  // The prefix differs from the one in BM_DdeUpdates because the process id is the same for both.
  const std::string service = "QAVIXLAT" + std::to_string(::getpid());
  server.registerService(service);
  server.addItem(service, "EURUSD", "Bar");
  long received = 0;
  client.onData([&](int, const std::string&, const std::string&, const std::string&,
                    const std::string&) { ++received; });
  bool advised = false;
  int h = client.openConversation(service, "EURUSD");
  client.startAdvise(h, "Bar", [&](bool ok, const std::string&) { advised = ok; });
  loop.pumpUntil([&] { return advised; }, 5s);
  std::vector<double> micros;
  for (auto _ : state) {
    // received grows over the whole run, so an update shows as a change from this snapshot. The
    // clock stops once the pump call that delivered it has returned.
    const long before = received;
    auto t0 = std::chrono::steady_clock::now();
    server.updateItem(service, "EURUSD", "Bar", kValue);
    while (received == before) loop.pump(1ms);
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  }
}
BENCHMARK(BM_DdeLatency)->UseRealTime();

}  // namespace
