// Out-of-process automation against its transport: the round trip of a method call and the
// throughput of one-way events, each beside a plain Unix socket echo (the floor) in the same run.
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/support/run_dir.h"
#include "platform/com/activation.h"
#include "platform/com/remote.h"
#include "platform/ipc/local_socket.h"
#include "platform/loop/epoll_event_loop.h"
#include "platform/testing/comstandin/standin.h"

using namespace platform;
using namespace platform::com;

namespace {

// A private run folder, so the benchmark never meets a real server.
const std::string kRunDir = qavix_bench::UsePrivateRunDir();

bool readFull(int fd, char* p, std::size_t n) {
  while (n) {
    ssize_t r = ::read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// Plain socket pair; the peer thread echoes `size`-byte messages.
struct PlainEcho {
  int fds[2];
  std::thread peer;
  PlainEcho(std::size_t size, std::size_t replyEvery) {
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    // Reads in large chunks (as the IPC connection does) and answers every replyEvery-th message.
    peer = std::thread([this, size, replyEvery] {
      std::string buf(64 * 1024, '\0');
      std::size_t bytes = 0, batch = size * replyEvery;
      for (;;) {
        ssize_t r = ::read(fds[1], buf.data(), buf.size());
        if (r <= 0) return;
        for (bytes += static_cast<std::size_t>(r); bytes >= batch; bytes -= batch) {
          if (::write(fds[1], buf.data(), size) != static_cast<ssize_t>(size)) return;
        }
      }
    });
  }
  ~PlainEcho() {
    ::shutdown(fds[0], SHUT_RDWR);
    peer.join();
    ::close(fds[0]);
    ::close(fds[1]);
  }
};

void BM_PlainSocketRoundTrip(benchmark::State& state) {
  PlainEcho echo(32, 1);
  char buf[32] = {};
  for (auto _ : state) {
    if (::write(echo.fds[0], buf, sizeof buf) != sizeof buf ||
        !readFull(echo.fds[0], buf, sizeof buf)) {
      state.SkipWithError("echo failed");
      break;
    }
  }
}
BENCHMARK(BM_PlainSocketRoundTrip)->UseRealTime();

// One-way messages: 1000 per iteration, the peer answers the last one.
void BM_PlainSocketOneWay(benchmark::State& state) {
  PlainEcho echo(32, 1000);
  char buf[32] = {};
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      if (::write(echo.fds[0], buf, sizeof buf) != sizeof buf) state.SkipWithError("write failed");
    }
    readFull(echo.fds[0], buf, sizeof buf);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PlainSocketOneWay)->UseRealTime();

// The stand-in automation server on its own thread and loop.
struct ServerThread {
  std::thread thread;
  std::atomic<bool> ready{false};
  EventLoop* loop = nullptr;
  ServerThread() {
    thread = std::thread([this] {
      EpollEventLoop l;
      ComServer server(l);
      server.offer(standin::kClsid, standin::standInFactory());
      std::string error;
      if (!server.start(&error)) std::abort();
      loop = &l;
      ready = true;
      l.run();
    });
    while (!ready) std::this_thread::yield();
  }
  ~ServerThread() {
    loop->quit();
    thread.join();
  }
};

class CountingSink final : public Object<IDispatch> {
 public:
  HRESULT GetIDsOfNames(const std::string&, DispId*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DispId, InvokeKind, Args, Variant*) override {
    ++count;
    return S_OK;
  }
  long count = 0;
};

void BM_RemoteCallRoundTrip(benchmark::State& state) {
  ServerThread server;
  EpollEventLoop loop;
  ComPtr<IDispatch> obj;
  if (failed(createInstance(standin::kClsid, &obj, kLocalServer))) {
    state.SkipWithError("create failed");
    return;
  }
  Variant args[] = {Variant(1), Variant(2)};
  Variant result;
  for (auto _ : state) {
    if (obj->Invoke(1, InvokeKind::kMethod, args, &result) != S_OK)
      state.SkipWithError("call failed");
  }
}
BENCHMARK(BM_RemoteCallRoundTrip)->UseRealTime();

// 1000 events per iteration, fired by one call; all arrive before the call returns.
void BM_RemoteEventThroughput(benchmark::State& state) {
  ServerThread server;
  EpollEventLoop loop;
  ComPtr<IDispatch> obj;
  if (failed(createInstance(standin::kClsid, &obj, kLocalServer))) {
    state.SkipWithError("create failed");
    return;
  }
  auto sink = make<CountingSink>();
  auto container = obj.query<IConnectionPointContainer>();
  ComPtr<IConnectionPoint> point;
  std::uint32_t cookie;
  container->FindConnectionPoint(Guid{}, point.put());
  point->Advise(sink->unknown(), &cookie);
  Variant n(1000);
  for (auto _ : state) {
    if (obj->Invoke(3, InvokeKind::kMethod, Args(&n, 1), nullptr) != S_OK)
      state.SkipWithError("call failed");
  }
  state.SetItemsProcessed(sink->count);
}
BENCHMARK(BM_RemoteEventThroughput)->UseRealTime();

}  // namespace
