// Two and three processes talking through endpoints: message numbers agree, a send is answered
// by a send back into the asking process before the ask returns, a vanished endpoint fails
// quietly, a silent one times out, and a broadcast reaches every endpoint of the user.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/interapp/interapp.h"
#include "platform/interapp/interapp_test_support.h"
#include "platform/loop/epoll_event_loop.h"

namespace platform::interapp {
namespace {

using testing::Child;
using InterApp = testing::RunDirTest;

TEST_F(InterApp, NestedSendIsAnsweredIntoTheAskingProcessBeforeTheAskReturns) {
  Child plugin([](Child& pipe) {
    EpollEventLoop loop;
    const MessageId ask = registerMessage("Test.Ask");
    const MessageId answer = registerMessage("Test.Answer");
    std::vector<std::int64_t> answers;
    Endpoint me(loop, [&](const Message& m) -> std::int64_t {
      if (m.id != answer) return 0;
      answers.push_back(m.lParam);
      return 99;
    });
    pipe.write(ask);
    pipe.write(me.handle());
    const Handle server = Handle(pipe.read());
    auto result = me.send(server, ask, me.handle(), 3);
    // Both answers arrived while the ask was waiting; the ask's own result comes last.
    return result == 42 && answers == std::vector<std::int64_t>{1, 2, 3} ? 0 : 1;
  });
  EpollEventLoop loop;
  const MessageId ask = registerMessage("Test.Ask");
  const MessageId answer = registerMessage("Test.Answer");
  EXPECT_EQ(plugin.read(), ask);  // the same number in both processes
  const Handle pluginHandle = Handle(plugin.read());
  int answered = 0;
  Endpoint server(loop, [&](const Message& m) -> std::int64_t {
    if (m.id != ask) return 0;
    EXPECT_EQ(m.from, pluginHandle);
    for (std::int64_t i = 1; i <= m.lParam; ++i)
      if (server.send(Handle(m.wParam), answer, server.handle(), i) == 99) ++answered;
    return 42;
  });
  plugin.write(server.handle());
  EXPECT_EQ(plugin.wait(loop), 0);
  EXPECT_EQ(answered, 3);
}

TEST_F(InterApp, AnEndpointThatVanishesFailsTheSendQuietly) {
  // The child ends while it handles the message, without answering or cleaning up.
  Child child([](Child& pipe) {
    EpollEventLoop loop;
    Endpoint me(loop, [](const Message&) -> std::int64_t { ::_exit(0); });
    pipe.write(me.handle());
    loop.pumpUntil([] { return false; }, Duration(20'000));
    return 1;
  });
  EpollEventLoop loop;
  Endpoint sender(loop, nullptr);
  const Handle target = Handle(child.read());
  const auto started = SteadyClock::now();
  EXPECT_FALSE(sender.send(target, 0xC100, 0, 0, Duration(10'000)));
  EXPECT_LT(SteadyClock::now() - started, std::chrono::seconds(5));  // not the time-out
  EXPECT_EQ(child.wait(loop), 0);
  EXPECT_FALSE(sender.send(target, 0xC100, 0, 0));  // gone for good
  EXPECT_EQ(listEndpoints(), std::vector<Handle>{sender.handle()});  // its socket file is cleared
}

TEST_F(InterApp, AnEndpointThatDoesNotAnswerTimesOut) {
  Child child([](Child& pipe) {
    EpollEventLoop loop;
    Endpoint me(loop, [&](const Message&) -> std::int64_t { return pipe.read(); });
    pipe.write(me.handle());
    loop.pumpUntil([] { return false; }, Duration(20'000));
    return 0;
  });
  EpollEventLoop loop;
  Endpoint sender(loop, nullptr);
  const Handle target = Handle(child.read());
  EXPECT_FALSE(sender.send(target, 0xC100, 0, 0, Duration(200)));
  child.write(5);  // the late answer is dropped; the next send gets its own
  child.write(6);
  EXPECT_EQ(sender.send(target, 0xC100, 0, 0), 6);
}

// Messages posted in one turn, then a blocking send, then one more post:
// the target handles them in the order sent; answers may come in any order (one reply is
// deferred), and one never answered misses its own shorter time-out while the others get theirs.
TEST_F(InterApp, PostedMessagesAreHandledInOrderAndAnsweredInAnyOrder) {
  Child target([](Child& pipe) {
    EpollEventLoop loop;
    std::string handled;
    Endpoint::Reply first, never;
    Endpoint* me = nullptr;
    Endpoint endpoint(loop, [&](const Message& m) -> std::int64_t {
      const std::int64_t n = std::stoll(std::string(m.copy->data));
      handled += std::to_string(n);
      if (n == 1) first = me->deferReply();  // answered while 4 is handled
      if (n == 3) never = me->deferReply();
      if (n == 4 && first) first(10);
      return n * 10;
    });
    me = &endpoint;
    pipe.write(endpoint.handle());
    loop.pumpUntil([&] { return handled.size() == 6; }, Duration(20'000));
    pipe.writeLine(handled);
    pipe.read();  // stays until told, without running its loop
    return 0;
  });
  EpollEventLoop loop;
  Endpoint sender(loop, nullptr);
  const Handle handle = Handle(target.read());
  std::vector<std::string> answers;
  auto post = [&](int n, Duration timeout) {
    return sender.postCopyData(handle, 0, std::to_string(n), timeout,
                               [&answers, n](std::optional<std::int64_t> r) {
                                 answers.push_back(std::to_string(n) + ":" +
                                                   (r ? std::to_string(*r) : "-"));
                               });
  };
  for (int n = 1; n <= 4; ++n) ASSERT_TRUE(post(n, n == 3 ? Duration(1'500) : Duration(60'000)));
  EXPECT_EQ(sender.sendCopyData(handle, 0, "5"), 50);
  EXPECT_EQ(answers, (std::vector<std::string>{"2:20", "1:10", "4:40"}));  // before 5's own
  ASSERT_TRUE(post(6, Duration(60'000)));
  // 3 is missed at its own time, long before the others' time-outs.
  ASSERT_TRUE(loop.pumpUntil([&] { return answers.size() == 5; }, Duration(15'000)));
  std::sort(answers.begin() + 3, answers.end());
  EXPECT_EQ(answers, (std::vector<std::string>{"2:20", "1:10", "4:40", "3:-", "6:60"}));
  std::string handled;
  target.readLine(handled);
  EXPECT_EQ(handled, "123456");
  target.write(1);
  EXPECT_EQ(target.wait(loop), 0);
}

// A target that ends with posted messages unanswered: each of them ends once, without a value.
TEST_F(InterApp, PostedMessagesToATargetThatGoesAwayEndOnceWithoutAnswer) {
  Child target([](Child& pipe) {
    EpollEventLoop loop;
    Endpoint endpoint(loop, [](const Message&) -> std::int64_t { return 1; });
    pipe.write(endpoint.handle());
    pipe.read();  // never runs its loop: nothing is answered
    return 0;
  });
  EpollEventLoop loop;
  Endpoint sender(loop, nullptr);
  const Handle handle = Handle(target.read());
  std::vector<int> ended(6, 0);
  int answered = 0;
  for (int n = 0; n < 6; ++n) {
    if (n == 3) loop.pump(Duration(0));  // two turns
    ASSERT_TRUE(sender.postCopyData(handle, 0, "x", Duration(20'000),
                                    [&, n](std::optional<std::int64_t> r) {
                                      ++ended[n];
                                      if (r) ++answered;
                                    }));
  }
  loop.pump(Duration(0));
  target.write(1);
  EXPECT_EQ(target.wait(loop), 0);
  ASSERT_TRUE(loop.pumpUntil(
      [&] { return std::count(ended.begin(), ended.end(), 1) == 6; }, Duration(20'000)));
  loop.pump(Duration(0));
  EXPECT_EQ(ended, std::vector<int>(6, 1));
  EXPECT_EQ(answered, 0);
  EXPECT_FALSE(sender.postCopyData(handle, 0, "x", Duration(20'000), nullptr));  // gone for good
}

TEST_F(InterApp, BroadcastReachesEveryEndpointOfTheUserOnce) {
  auto peer = [](Child& pipe) {
    EpollEventLoop loop;
    int calls = 0;
    bool stop = false;
    Endpoint me(loop, [&](const Message& m) -> std::int64_t {
      if (m.id == 0xC200) stop = true;
      else ++calls;
      return 0;
    });
    pipe.write(me.handle());
    loop.pumpUntil([&] { return stop; }, Duration(20'000));
    return calls;
  };
  Child a(peer), b(peer);
  EpollEventLoop loop;
  int own = 0;
  Endpoint me(loop, [&](const Message&) -> std::int64_t { return ++own; });
  const Handle ha = Handle(a.read()), hb = Handle(b.read());
  std::vector<Handle> all{ha, hb, me.handle()};
  std::sort(all.begin(), all.end());
  EXPECT_EQ(listEndpoints(), all);
  EXPECT_EQ(me.broadcast(0xC100, me.handle(), 4), 3);
  EXPECT_EQ(own, 1);
  me.send(ha, 0xC200, 0, 0);
  me.send(hb, 0xC200, 0, 0);
  EXPECT_EQ(a.wait(loop), 1);
  EXPECT_EQ(b.wait(loop), 1);
}

TEST_F(InterApp, AtomsAreSharedBetweenProcesses) {
  const Atom g = addAtom("G");
  Child child([g](Child&) {
    if (findAtom("G") != g || addAtom("g") != g) return 1;
    return deleteAtom(g) ? 0 : 2;  // its own reference again
  });
  EpollEventLoop loop;
  EXPECT_EQ(child.wait(loop), 0);
  EXPECT_TRUE(deleteAtom(g));
  EXPECT_EQ(findAtom("G"), 0);
}

}  // namespace
}  // namespace platform::interapp
