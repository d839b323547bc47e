// Tests of the Qt event loop: tasks, timers on a manual clock, fd watches, nested runs and quit.
#include "platform/loop/qt/qt_event_loop.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using platform::EventLoop;
using platform::ManualClock;
using platform::QtEventLoop;

namespace {
class QtEventLoopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QCoreApplication keeps references to argc and argv, so they must outlive this function.
    static int argc = 1;
    static char name[] = "qt_event_loop_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }
};
}  // namespace

TEST_F(QtEventLoopTest, PostedTasksRunInOrderAlsoFromOtherThreads) {
  QtEventLoop loop;
  std::string seen;
  loop.post([&] { seen += 'a'; });
  // The quit is posted behind 'b' by the same thread, so run() cannot end before 'b' has run, and
  // 'a' was queued before the thread began.
  std::thread other([&] {
    loop.post([&] { seen += 'b'; });
    loop.post([&] { loop.quit(); });
  });
  loop.run();
  other.join();
  loop.post([&] { seen += 'c'; });
  EXPECT_TRUE(loop.pumpUntil([&] { return seen.size() == 3; }, 5s));
  EXPECT_EQ(seen, "abc");
}

TEST_F(QtEventLoopTest, ManualClockDrivesTimersThroughPump) {
  ManualClock clock;
  QtEventLoop loop(clock);
  std::string fired;
  auto periodic = loop.startTimer(1000ms, true, [&] { fired += 'p'; });
  loop.startTimer(500ms, false, [&] { fired += 'o'; });
  loop.pump(0ms);
  EXPECT_EQ(fired, "");
  clock.advance(500ms);
  loop.pump(0ms);
  EXPECT_EQ(fired, "o");
  // Time moves from 500 to 4100 ms, past the due times 1000, 2000, 3000 and 4000; one 'p' results
  // and the next due time is 5000 ms.
  clock.advance(3600ms);  // missed periods are coalesced into one tick
  loop.pump(0ms);
  EXPECT_EQ(fired, "op");
  EXPECT_TRUE(loop.stopTimer(periodic));
  clock.advance(10s);
  loop.pump(0ms);
  EXPECT_EQ(fired, "op");
}

TEST_F(QtEventLoopTest, RealClockTimerEndsRun) {
  QtEventLoop loop;
  int ticks = 0;
  loop.startTimer(5ms, true, [&] {
    // Called inside a timer callback, quit() only posts a wake; run() ends once that event is
    // handled.
    if (++ticks == 3) loop.quit();
  });
  loop.run();
  EXPECT_EQ(ticks, 3);
}

TEST_F(QtEventLoopTest, FdWatchReportsReadableThenHangup) {
  QtEventLoop loop;
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
  std::string got;
  bool hangup = false;
  // Declared before the call because the handler captures it by reference; handlers run only from
  // the pump, when it is already assigned.
  EventLoop::WatchId id = 0;
  id = loop.watchFd(fds[0], EventLoop::kReadable, [&](unsigned events) {
    char buf[16];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) got.append(buf, n);
    // A read of 0 means the peer closed. Unwatching here also covers removing a watch from inside
    // its own handler.
    if (n == 0 || (events & EventLoop::kHangup)) {
      hangup = true;
      loop.unwatchFd(id);
    }
  });
  ASSERT_NE(id, 0u);
  ASSERT_EQ(::write(fds[1], "hi", 2), 2);
  EXPECT_TRUE(loop.pumpUntil([&] { return got == "hi"; }, 5s));
  ::close(fds[1]);
  EXPECT_TRUE(loop.pumpUntil([&] { return hangup; }, 5s));
  ::close(fds[0]);
}

TEST_F(QtEventLoopTest, NestedRunEndsInnermostFirst) {
  QtEventLoop loop;
  std::string trace;
  loop.post([&] {
    trace += '[';
    loop.post([&] { loop.quit(); });
    loop.run();  // nested: ended by the task above
    trace += ']';
    // Ends the outer run(); the earlier quit was used up by the nested one.
    loop.quit();
  });
  loop.run();
  EXPECT_EQ(trace, "[]");
}
