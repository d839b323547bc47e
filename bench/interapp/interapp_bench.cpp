// Synchronous round trips of a kind 1 text (the AmiBroker plug-in's requests and Qavix's answers)
// between two processes, beside a plain Unix socket ping-pong of the same size between two
// processes (the floor) in the same run. Counters: round trips per second, p50 and p99 latency.
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/run_dir.h"
#include "outputs/interapp/inter_app.h"
#include "platform/loop/epoll_event_loop.h"

namespace {

// A private run folder, so the benchmark never meets a running Qavix.
const std::string kRunDir = qavix_bench::UsePrivateRunDir();

// Both benchmarks send this one text. Its size is also the message length: the socket baseline has
// no framing, so each side reads exactly kText.size() bytes per message.
const std::string kText = "<SI>DAX;1797166798;1797167070;12345.5;12350.25;12340;12348.75;1200;29952780;29952785</SI>";

using Clock = std::chrono::steady_clock;

void Report(benchmark::State& state, std::vector<double>& micros) {
  std::sort(micros.begin(), micros.end());
  state.counters["trips/s"] = benchmark::Counter(double(micros.size()), benchmark::Counter::kIsRate);
  // With no samples there is nothing to index below. For any other size n, the index n * 99 / 100
  // stays below n: 200 sorted samples give element 100 as p50 and element 198 as p99.
  if (micros.empty()) return;
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

void PlainSocketPingPong(benchmark::State& state) {
  int fds[2];
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
  const pid_t child = qavix_bench::ForkHelper();
  if (child == 0) {  // echoes every message
    ::close(fds[0]);
    std::string buf(kText.size(), '\0');
    for (;;) {
      std::size_t have = 0;
      while (have < buf.size()) {
        ssize_t r = ::read(fds[1], buf.data() + have, buf.size() - have);
        // When the parent closes its end, read returns 0 and the child ends. This works only
        // because the child closed its own copy of fds[0], which would otherwise keep the stream
        // open and leave the parent stuck in waitpid.
        if (r <= 0) ::_exit(0);
        have += std::size_t(r);
      }
      if (::write(fds[1], buf.data(), buf.size()) != ssize_t(buf.size())) ::_exit(0);
    }
  }
  ::close(fds[1]);
  std::string buf(kText.size(), '\0');
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (::write(fds[0], kText.data(), kText.size()) != ssize_t(kText.size())) break;
    // A stream socket may hand over the echo in pieces, so the reads add up until the whole text
    // is back.
    for (std::size_t have = 0; have < buf.size();) {
      ssize_t r = ::read(fds[0], buf.data() + have, buf.size() - have);
      if (r <= 0) break;
      have += std::size_t(r);
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  Report(state, micros);
}

void InterAppTextRoundTrip(benchmark::State& state) {
  int ready[2];
  if (::pipe(ready) != 0) return;
  const pid_t child = qavix_bench::ForkHelper();
  if (child == 0) {  // a receiver that takes every text
    platform::EpollEventLoop loop;
    qavix::TInterAppReceiver receiver(loop);
    long texts = 0;
    receiver.OnReceiveString = [&](qavix::TInterAppReceiver&, qavix::Handle, const std::string&) {
      ++texts;
    };
    const qavix::Handle handle = receiver.GetHandle();
    // The handle is sent only once the receiver exists, and the parent's blocking read of it keeps
    // the first SendString from running before there is a target.
    if (::write(ready[1], &handle, sizeof handle) != sizeof handle) ::_exit(1);
    loop.run();
    ::_exit(0);
  }
  qavix::Handle target = 0;
  if (::read(ready[0], &target, sizeof target) != sizeof target) return;
  platform::EpollEventLoop loop;
  qavix::TInterAppSender sender(loop);
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!sender.SendString(target, kText)) {
      // A failed send ends the run as an error, so its time never enters the percentiles.
      state.SkipWithError("the receiver did not answer");
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  ::kill(child, SIGTERM);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  Report(state, micros);
}

// Wall-clock time is needed because part of each trip runs in the other process, which this
// process's CPU time leaves out.
BENCHMARK(PlainSocketPingPong)->UseRealTime()->MinTime(2.0);
BENCHMARK(InterAppTextRoundTrip)->UseRealTime()->MinTime(2.0);

}  // namespace
