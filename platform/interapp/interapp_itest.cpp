// Two and three processes talking through endpoints: message numbers agree, a send is answered
// by a send back into the asking process before the ask returns, a vanished endpoint fails
// quietly, a silent one times out, and a broadcast reaches every endpoint of the user.
#include <gtest/gtest.h>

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
