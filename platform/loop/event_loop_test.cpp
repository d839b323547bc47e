/*
 * Exercises the epoll loop through its public calls: timers, posted tasks, quit, descriptor
 * watches and the per-thread current loop. Where exact due times matter, a ManualClock is advanced
 * and pump(0ms) then handles what has become due, so no real time passes. Socket events and a real
 * timer are awaited with pumpUntil() and a limit of two seconds, which turns a lost wake-up into a
 * failure instead of a hang. Callbacks capture the test's local variables by reference and run on
 * the test's own thread.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/loop/epoll_event_loop.h"

using namespace std::chrono_literals;
using platform::Duration;
using platform::EpollEventLoop;
using platform::EventLoop;
using platform::ManualClock;

TEST(EventLoop, TimersFireInDueOrderThenStartOrder) {
  ManualClock clock;
  EpollEventLoop loop(clock);
  std::string fired;
  // Started first but due last. The two 10 ms timers tie, and their start order decides.
  loop.startTimer(30ms, false, [&] { fired += 'c'; });
  loop.startTimer(10ms, false, [&] { fired += 'a'; });
  loop.startTimer(10ms, false, [&] { fired += 'b'; });
  loop.pump(0ms);
  EXPECT_EQ(fired, "");
  clock.advance(10ms);
  loop.pump(0ms);
  EXPECT_EQ(fired, "ab");
  clock.advance(100ms);
  loop.pump(0ms);
  EXPECT_EQ(fired, "abc");
}

TEST(EventLoop, PeriodicTimerCoalescesMissedTicksAndStops) {
  ManualClock clock;
  EpollEventLoop loop(clock);
  int ticks = 0;
  auto id = loop.startTimer(1000ms, true, [&] { ++ticks; });
  clock.advance(1000ms);
  loop.pump(0ms);
  EXPECT_EQ(ticks, 1);
  clock.advance(5500ms);  // five periods missed: one tick, then back on the 1 s grid
  loop.pump(0ms);
  EXPECT_EQ(ticks, 2);
  // Ticks lie on multiples of 1000 ms from the start. The late tick came at 6500, so the next is
  // due at 7000: nothing happens at 6999, and one more millisecond fires it.
  clock.advance(499ms);
  loop.pump(0ms);
  EXPECT_EQ(ticks, 2);
  clock.advance(1ms);
  loop.pump(0ms);
  EXPECT_EQ(ticks, 3);
  EXPECT_TRUE(loop.stopTimer(id));
  // The first call removed the timer, so the same id is now unknown.
  EXPECT_FALSE(loop.stopTimer(id));
  clock.advance(10s);
  loop.pump(0ms);
  EXPECT_EQ(ticks, 3);
}

TEST(EventLoop, TimerMayStopItselfAndOthers) {
  ManualClock clock;
  EpollEventLoop loop(clock);
  int a = 0, b = 0;
  // Declared before the callbacks, which capture them by reference and read them only after both
  // have been assigned.
  EventLoop::TimerId idA = 0, idB = 0;
  idA = loop.startTimer(10ms, true, [&] {
    ++a;
    loop.stopTimer(idA);
    // Both timers are due in the same pump and this one runs first, so the stop has to reach a
    // timer that is already due but has not fired.
    loop.stopTimer(idB);
  });
  idB = loop.startTimer(10ms, true, [&] { ++b; });
  clock.advance(50ms);
  loop.pump(0ms);
  clock.advance(50ms);
  loop.pump(0ms);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
}

TEST(EventLoop, ZeroPeriodTimerDoesNotSpinWithinOnePump) {
  EpollEventLoop loop;
  int ticks = 0;
  loop.startTimer(0ms, true, [&] { ++ticks; });
  loop.pump(0ms);
  // One pump() fires due timers twice, before and after its wait, so a timer that is always due
  // may run once in each pass.
  EXPECT_LE(ticks, 2);
}

TEST(EventLoop, PostsFromOtherThreadsWakeTheLoopInOrder) {
  EpollEventLoop loop;
  std::vector<int> seen;
  std::thread producer([&] {
    for (int i = 0; i < 1000; ++i) loop.post([&seen, i] { seen.push_back(i); });
    // Posted rather than called directly: a direct quit could end run() before the queued tasks
    // had been handled.
    loop.post([&] { loop.quit(); });
  });
  loop.run();  // returns only through the posted quit
  producer.join();
  ASSERT_EQ(seen.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(seen[i], i);
}

TEST(EventLoop, QuitFromAnotherThreadEndsBlockedRun) {
  EpollEventLoop loop;
  // The quit may arrive before or during run(). Quits are counted, so an early one ends the run as
  // soon as it starts.
  std::thread stopper([&] { loop.quit(); });
  loop.run();
  stopper.join();
  SUCCEED();
}

TEST(EventLoop, NestedPumpKeepsPostingOrderAndQuitEndsInnermostRun) {
  EpollEventLoop loop;
  std::string order;
  loop.post([&] {
    order += 'A';
    loop.post([&] {
      order += 'D';
      loop.quit();
    });
    // The nested run takes over the queue: B and C were posted before D, so they run first, and
    // D's quit returns control here. Then 'a' is added and a second quit ends the outer run.
    loop.run();
    order += 'a';
    loop.quit();
  });
  loop.post([&] { order += 'B'; });
  loop.post([&] { order += 'C'; });
  loop.run();  // the one quit() ends the nested run only; the outer one needs its own
  EXPECT_EQ(order, "ABCDa");
}

TEST(EventLoop, FdWatchReportsReadableAndHangup) {
  EpollEventLoop loop;
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
  std::string got;
  bool hangup = false;
  EventLoop::WatchId id = loop.watchFd(sv[0], EventLoop::kReadable, [&](unsigned ev) {
    char buf[16];
    ssize_t n = ::read(sv[0], buf, sizeof buf);
    if (n > 0) got.append(buf, n);
    // A closed peer can show up as the hangup flag or as a read of zero bytes; either one counts.
    if ((ev & EventLoop::kHangup) || n == 0) hangup = true;
  });
  ASSERT_NE(id, 0u);
  ASSERT_EQ(::write(sv[1], "tick", 4), 4);
  EXPECT_TRUE(loop.pumpUntil([&] { return got == "tick"; }, 2s));
  ::close(sv[1]);
  EXPECT_TRUE(loop.pumpUntil([&] { return hangup; }, 2s));
  loop.unwatchFd(id);
  ::close(sv[0]);
}

TEST(EventLoop, WritableWatchCanBeSwitchedOff) {
  EpollEventLoop loop;
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
  int writable = 0;
  EventLoop::WatchId id = 0;
  id = loop.watchFd(sv[0], EventLoop::kWritable, [&](unsigned ev) {
    if (ev & EventLoop::kWritable) ++writable;
    // An empty socket buffer stays writable, so without this switch the second pump would report
    // it again and the count would be 2.
    loop.updateWatch(id, EventLoop::kReadable);
  });
  loop.pump(100ms);
  loop.pump(0ms);
  EXPECT_EQ(writable, 1);
  loop.unwatchFd(id);
  ::close(sv[0]);
  ::close(sv[1]);
}

TEST(EventLoop, CurrentIsTheLoopOfTheCallingThread) {
  EpollEventLoop loop;
  EXPECT_EQ(EventLoop::current(), &loop);
  EXPECT_TRUE(loop.isLoopThread());
  EventLoop* other = &loop;
  // The pointer starts out non-null, so the null seen afterwards must have come from the other
  // thread, which has no loop.
  std::thread([&] { other = EventLoop::current(); }).join();
  EXPECT_EQ(other, nullptr);
}

TEST(EventLoop, RealTimeTimerWakesBlockingPump) {
  EpollEventLoop loop;
  bool fired = false;
  // The pump has to shorten its wait to the timer's due time. The two-second limit only leaves
  // room for a slow machine.
  loop.startTimer(5ms, false, [&] { fired = true; });
  EXPECT_TRUE(loop.pumpUntil([&] { return fired; }, 2s));
}

TEST(EventLoop, QuietUntilTheNextTimerOnlyWhileNothingElseCanHappen) {
  ManualClock clock;
  EpollEventLoop loop(clock);
  EXPECT_EQ(loop.quietUntil(), platform::TimePoint::max());
  auto id = loop.startTimer(1500ms, true, [] {});
  EXPECT_EQ(loop.quietUntil(), clock.now() + 1500ms);
  // A task posted from another thread runs at the next pump, though no descriptor is waited on.
  bool ran = false;
  // Joining first makes sure that the task is queued before quietUntil() is asked.
  std::thread([&] { loop.post([&] { ran = true; }); }).join();
  EXPECT_EQ(loop.quietUntil(), clock.now());
  loop.pump(0ms);
  EXPECT_TRUE(ran);
  EXPECT_EQ(loop.quietUntil(), clock.now() + 1500ms);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  auto watch = loop.watchFd(fds[0], EventLoop::kReadable, [](unsigned) {});
  EXPECT_EQ(loop.quietUntil(), clock.now());  // the peer may write at any time
  loop.unwatchFd(watch);
  loop.stopTimer(id);
  // With the watch and the timer gone, only the pending quit keeps the answer at "now" instead of
  // TimePoint::max().
  loop.quit();
  EXPECT_EQ(loop.quietUntil(), clock.now());
  ::close(fds[0]);
  ::close(fds[1]);
}
