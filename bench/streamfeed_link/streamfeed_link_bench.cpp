// Throughput of the feed link: messages per second from the test quote server over loopback TCP
// (TCP client mode, logged in) through the engine, framing, the queue and the worker to an owner
// that counts them, and to one that also decodes and applies each to a market store under a lock
// (as the feed processor does). The baseline is the framing alone on the same messages, in
// 2048-byte chunks.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "streamfeed/link/message_framer.h"
#include "streamfeed/link/stream_link.h"
#include "streamfeed/messages/market_store.h"
#include "streamfeed/testing/quoteserver/quote_server.h"

namespace {

constexpr int kBlock = 10000;

// A refresh that creates the ESZ7 quote, then trades and bid/ask updates at changing prices.
std::string makeBlock() {
  std::string block =
      "\x01"
      "2ESZ7,1\x02"
      "4A00,9800,9900,9700,9816,9810,9820,-,9808,-,-,-,1000,2000,3000,A1\x03\n";
  for (int i = 1; i < kBlock; ++i) {
    std::string price = std::to_string(9800 + i % 31);
    if (i % 2)
      block +=
          "\x01"
          "2ESZ7,7\x02"
          "4A00" +
          price + ",5,A1\x03\n";
    else
      block +=
          "\x01"
          "2ESZ7,8\x02"
          "4A00" +
          price + ",3," + price + ",4,A1\x03\n";
  }
  return block;
}

class CountingOwner : public pavondo::LinkOwner {
 public:
  explicit CountingOwner(bool decode) : decode_(decode) {}
  void processMessage(std::string_view message) override {
    if (decode_) {
      std::lock_guard lock(storeMu_);
      auto r = decoder_.decodeAndApply(message, store_, now_);
      benchmark::DoNotOptimize(r.change);
      if (r.kind == pavondo::MessageKind::None) ++undecoded;
    }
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
  std::atomic<long> undecoded{0};
  std::atomic<long> target{1L << 62};
  std::mutex mu;
  std::condition_variable cv;

 private:
  bool decode_;
  std::mutex storeMu_;  // stands for the feed processor's lock
  pavondo::StreamDecoder decoder_;
  pavondo::MarketStore store_;
  pavondo::DateTime now_ = pavondo::MakeDateTime(2026, 12, 14, 10, 0, 0);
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
  CountingOwner owner(state.range(0) != 0);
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
  state.counters["undecoded"] = static_cast<double>(owner.undecoded.load());
  link.stop();
}
// Argument 0: framing to a counting owner; 1: framing and decoding.
BENCHMARK(BM_TcpServerThroughLink)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
