// Throughput of the feed link: messages per second from the test quote server over loopback TCP
// (TCP client mode, logged in) through the engine, framing, the queue and the worker to the owner;
// the baseline is the framing alone on the same messages, in 2048-byte chunks.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "streamfeed/link/message_framer.h"
#include "streamfeed/link/stream_link.h"
#include "testing/quoteserver/quote_server.h"

namespace {

constexpr int kBlock = 10000;

std::string makeBlock() {
  std::string block;
  const std::string trade = std::string("\x01") + "2ESZ7,7\x02" + "A000" + "123450,5," + "AA\x03";
  for (int i = 0; i < kBlock; ++i) block += trade + "\n";
  return block;
}

class CountingOwner : public pavondo::LinkOwner {
 public:
  void processMessage(std::string_view) override {
    if (count.fetch_add(1) + 1 >= target.load()) {
      std::lock_guard lock(mu);
      cv.notify_all();
    }
  }
  void linkError(pavondo::ErrorConstants) override {}
  void linkLog(std::string_view) override {}
  bool waitFor(long n) {
    target = n;
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return count.load() >= n; });
  }
  std::atomic<long> count{0};
  std::atomic<long> target{1L << 62};
  std::mutex mu;
  std::condition_variable cv;
};

void BM_FramingOnly(benchmark::State& state) {
  const std::string block = makeBlock();
  pavondo::MessageFramer framer;
  long messages = 0;
  for (auto _ : state) {
    for (std::size_t pos = 0; pos < block.size(); pos += 2048) {
      framer.feed(pavondo::Framing::kLines, std::string_view(block).substr(pos, 2048),
                  [&](std::string_view m) {
                    benchmark::DoNotOptimize(m.data());
                    ++messages;
                  });
    }
  }
  state.SetItemsProcessed(messages);
}
BENCHMARK(BM_FramingOnly);

void BM_TcpServerThroughLink(benchmark::State& state) {
  pavondo::testing::QuoteServer server({});
  CountingOwner owner;
  pavondo::StreamLink::Options options;
  options.maxQueuedMessages = 1 << 20;
  pavondo::StreamLink link(owner, options);
  link.setConnectionMode(pavondo::pvdTCPClient);
  link.setServer("127.0.0.1");
  link.setPort(server.port());
  link.setUsername("user");
  link.setPassword("secret");
  link.applySubscription("ESZ7");
  if (!server.waitFor([&] { return server.loggedIn(); }, platform::Duration(5000))) {
    state.SkipWithError("the link did not log in");
    return;
  }
  const std::string block = makeBlock();
  long expected = 0;
  for (auto _ : state) {
    expected += kBlock;
    server.send(block);
    if (!owner.waitFor(expected)) {
      state.SkipWithError("messages did not arrive");
      break;
    }
  }
  state.SetItemsProcessed(expected);
  state.counters["dropped"] = static_cast<double>(link.stats().messagesDropped);
  link.stop();
}
BENCHMARK(BM_TcpServerThroughLink)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
