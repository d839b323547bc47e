// Tests of the timer pool on a manual clock, and of the string command dispatch.
#include "app/frame/timer_pool.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/frame/string_commands.h"
#include "platform/loop/epoll_event_loop.h"

using namespace std::chrono_literals;
using qavix::TTimerPool;

namespace {
// Declaration order matters: the loop is built on the clock and the pool on the loop. Destruction
// runs the other way round, so the pool ends while the loop it refers to still exists.
struct PoolFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::EpollEventLoop loop{clock};
  TTimerPool pool{loop};
  // Moves the clock in one jump and then pumps once without waiting, so a long jump gives the loop
  // a single chance to run timers that are due.
  void Pass(platform::Duration d) {
    clock.advance(d);
    loop.pump(0ms);
  }
};
}  // namespace

TEST_F(PoolFixture, IdsAreUniqueAndIntervalsMultiplesOfTheMinimum) {
  std::string error;
  EXPECT_TRUE(pool.Add(0, 1000ms, true, [] {}));
  EXPECT_FALSE(pool.Add(
      0, 1000ms, true, [] {}, &error));
  EXPECT_EQ(error, "timer 0 exists already");
  // 1050 is ten minimum intervals of 100 ms plus 50, so the remainder alone makes it invalid.
  EXPECT_FALSE(pool.Add(
      1, 1050ms, true, [] {}, &error));
  EXPECT_NE(error.find("not a multiple"), std::string::npos);
  // Zero divides evenly by 100, so only the rule that an interval is positive rejects it.
  EXPECT_FALSE(pool.Add(1, 0ms, true, [] {}));
  EXPECT_FALSE(pool.Exists(1));
  EXPECT_FALSE(pool.SetInterval(0, 150ms));
  EXPECT_EQ(pool.Interval(0), 1000ms);
  EXPECT_FALSE(pool.SetEnabled(7, true));
  EXPECT_TRUE(pool.Remove(0));
  EXPECT_TRUE(pool.Add(0, 1000ms, false, [] {}));  // free again after removal
}

TEST_F(PoolFixture, EnabledTimersTickDisabledOnesDoNot) {
  int a = 0, b = 0;
  pool.Add(0, 1000ms, true, [&] { ++a; });
  pool.Add(2, 1000ms, false, [&] { ++b; });
  // Three intervals pass in one jump but give one tick; the empty pass after it shows that no
  // further ticks were left waiting.
  Pass(3000ms);
  Pass(0ms);
  EXPECT_EQ(a, 1);  // missed ticks are coalesced
  Pass(1000ms);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 0);
  EXPECT_FALSE(pool.IsEnabled(2));
}

TEST_F(PoolFixture, RestartPushesTheNextTickAndAHandlerMayDisableItself) {
  int fired = 0;
  pool.Add(2, 1000ms, false, [&] {
    ++fired;
    pool.SetEnabled(2, false);
  });
  // Restart also enables the disabled timer. The first due time is 5000 ms; the restart at 4000
  // moves it to 9000, so nothing fires at 8000 and one tick comes at 9000.
  pool.Restart(2, 5000ms);
  Pass(4000ms);
  pool.Restart(2, 5000ms);  // a second message 4 s later: the clock starts again
  Pass(4000ms);
  EXPECT_EQ(fired, 0);
  Pass(1000ms);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(pool.IsEnabled(2));
  Pass(10000ms);
  EXPECT_EQ(fired, 1);
}

namespace {
// Writes each call with its argument as text, so one vector comparison checks which calls came, in
// what order and with what value.
struct RecordingTarget : qavix::IStringCommandTarget {
  std::vector<std::string> calls;
  void ReceiveNumber(int v) override { calls.push_back("number " + std::to_string(v)); }
  void SendSymbolList() override { calls.push_back("symbols"); }
  void RequestHistory(const std::string& t) override { calls.push_back("history " + t); }
  void RequestYearInfo(const std::string& t) override { calls.push_back("year " + t); }
};
}  // namespace

TEST(StringCommands, DispatchInOrderAndAllTextChecks) {
  using qavix::CommandOutcome;
  // "GetSymbId" must match exactly, so a trailing blank makes it unknown, while the other two
  // commands are found anywhere in the text and may both run on it. A number too large for an int
  // is rejected, not unknown.
  struct Case {
    std::string text;
    CommandOutcome outcome;
    std::vector<std::string> calls;
  } cases[] = {
      {"12", CommandOutcome::kNumber, {"number 12"}},
      {"GetSymbId", CommandOutcome::kHandled, {"symbols"}},
      {"GetSymbId ", CommandOutcome::kUnknown, {}},
      {"x GetHistByPeriod:DAX;5", CommandOutcome::kHandled, {"history x GetHistByPeriod:DAX;5"}},
      {"GetYearInfo:DAX", CommandOutcome::kHandled, {"year GetYearInfo:DAX"}},
      {"GetHistByPeriod:a GetYearInfo:b",
       CommandOutcome::kHandled,
       {"history GetHistByPeriod:a GetYearInfo:b", "year GetHistByPeriod:a GetYearInfo:b"}},
      {"", CommandOutcome::kUnknown, {}},
      {"-5", CommandOutcome::kUnknown, {}},
      {"99999999999", CommandOutcome::kRejected, {}},
      {std::string(256, '1'), CommandOutcome::kRejected, {}},
  };
  for (const auto& c : cases) {
    RecordingTarget target;
    EXPECT_EQ(qavix::DispatchStringCommand(c.text, target), c.outcome) << c.text;
    EXPECT_EQ(target.calls, c.calls) << c.text;
  }
}
