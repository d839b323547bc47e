// Tests of the transport engine itself: requests keep their order, and the idle timer (on a
// manual clock) fires after its interval of quiet, repeats while idle, and never spins at 0 ms.
#include "streamfeed/link/transport_engine.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "streamfeed/testing/quoteserver/quote_server.h"

namespace pavondo {
namespace {

using namespace std::chrono_literals;

// Records the callbacks as letters: C connected, D disconnected, E error, T timer.
class Recorder : public EngineCallbacks {
 public:
  void onConnected() override { add('C'); }
  void onDisconnected() override { add('D'); }
  void onError(int) override { add('E'); }
  void onTimer() override { add('T'); }
  void onData(const char*, std::size_t) override {}
  void onSent(std::size_t) override {}
  std::string events() {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  void add(char c) {
    std::lock_guard lock(mu_);
    events_ += c;
  }
  std::mutex mu_;
  std::string events_;
};

TEST(TransportEngine, RequestsAreCarriedOutInTheOrderTheyWereMade) {
  testing::QuoteServer server({});
  Recorder rec;
  TransportEngine engine;
  ASSERT_TRUE(engine.configure(&rec, pvdTCPClient));
  engine.setHost("127.0.0.1");
  engine.setPort(server.port());

  // A connect and then a disconnect: the engine may have opened the connection before the
  // disconnect arrives or not, but the disconnect comes last and nothing stays open.
  ASSERT_TRUE(engine.connect());
  engine.disconnect(false);
  engine.wake();  // returns once the engine got past both requests
  const std::string first = rec.events();
  EXPECT_TRUE(first == "D" || first == "CD") << first;
  EXPECT_EQ(engine.state(), 0u);
  const int before = server.connections();

  ASSERT_TRUE(engine.connect());
  ASSERT_TRUE(server.waitFor([&] { return rec.events() == first + "C"; }, 5000ms));
  // A disconnect followed by a connect closes, then opens again.
  engine.disconnect(false);
  ASSERT_TRUE(engine.connect());
  ASSERT_TRUE(server.waitFor([&] { return rec.events() == first + "CDC"; }, 5000ms));
  ASSERT_TRUE(server.waitFor([&] { return server.connections() >= before + 2; }, 5000ms));
  EXPECT_TRUE(engine.isConnected());
  engine.stop();
  EXPECT_EQ(rec.events(), first + "CDC");  // no callback during or after stop
}

TEST(TransportEngine, IdleTimerFiresAfterQuietIntervalAndNeverSpinsAtZero) {
  platform::ManualClock clock;
  TransportEngine::Options options;
  options.clock = &clock;
  TransportEngine engine(options);
  Recorder rec;
  ASSERT_TRUE(engine.configure(&rec, pvdHTTPRefresh));  // opens no socket
  ASSERT_TRUE(engine.connect());
  engine.setTimer(1000);
  engine.wake();
  EXPECT_EQ(rec.events(), "C");
  clock.advance(999ms);
  engine.wake();
  EXPECT_EQ(rec.events(), "C");
  clock.advance(1ms);
  engine.wake();
  EXPECT_EQ(rec.events(), "CT");
  clock.advance(1000ms);  // repeats while idle
  engine.wake();
  EXPECT_EQ(rec.events(), "CTT");

  engine.setTimer(0);  // keeps 1000 ms and starts the wait again
  clock.advance(1000ms);
  engine.wake();
  EXPECT_EQ(rec.events(), "CTTT");

  engine.setTimerQuiet(0);
  engine.setTimer(0);
  clock.advance(1h);
  engine.wake();
  EXPECT_EQ(rec.events(), "CTTT");
  engine.setTimer(kInfinite);
  clock.advance(1h);
  engine.wake();
  EXPECT_EQ(rec.events(), "CTTT");
}

TEST(TransportEngine, ModeOutsideTheTransportsFailsTheConnect) {
  Recorder rec;
  TransportEngine engine;
  ASSERT_TRUE(engine.configure(&rec, 0));
  ASSERT_TRUE(engine.connect());
  engine.wake();
  EXPECT_EQ(rec.events(), "E");
  EXPECT_EQ(engine.state(), unsigned(TransportEngine::kFailed));
  EXPECT_FALSE(engine.send("x"));
}

}  // namespace
}  // namespace pavondo
