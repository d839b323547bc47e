// Unit tests of the messaging layer inside one process: the wire frames, registered messages,
// atoms and handles, and sends between endpoints of one thread and of two threads.
#include <thread>

#include <gtest/gtest.h>

#include "platform/interapp/interapp.h"
#include "platform/interapp/interapp_test_support.h"
#include "platform/loop/epoll_event_loop.h"

namespace platform::interapp {
namespace {

using InterApp = testing::RunDirTest;

// Exercises the messaging layer through its public calls: frames are encoded and decoded in
// memory, then the name tables and endpoints are used as a program would use them. The
// fixture-based tests each get an empty run folder, so no entries or sockets of other programs
// appear. Endpoints are bound to a loop; a send inside one thread runs the procedure, while a send
// to another thread needs that thread to pump its own loop.
TEST(InterAppWire, FramesRoundTripAndMalformedOnesAreRefused) {
  // The explicit length keeps the embedded NUL; without it the string would end after the first
  // byte.
  const std::string bytes("a\0b", 3);
  SendFrame in{7, 0x10001, 0xC002, ~0ull, -5, true, 1, bytes};
  const std::string wire = encodeSend(in);
  SendFrame out;
  ASSERT_TRUE(decodeSend(wire, out));
  EXPECT_EQ(out.call, 7u);
  EXPECT_EQ(out.from, 0x10001u);
  EXPECT_EQ(out.id, 0xC002u);
  EXPECT_EQ(out.wParam, ~0ull);
  EXPECT_EQ(out.lParam, -5);
  EXPECT_TRUE(out.hasCopy);
  EXPECT_EQ(out.copyData, bytes);
  // Every cut, a byte too many, a copy flag that is neither 0 nor 1, a wrong byte count.
  for (std::size_t n = 0; n < wire.size(); ++n) EXPECT_FALSE(decodeSend(wire.substr(0, n), out)) << n;
  EXPECT_FALSE(decodeSend(wire + "x", out));
  std::string flag = wire;
  // The copy flag lies at offset 28, behind call, from and id with 4 bytes each and wParam and
  // lParam with 8 each.
  flag[28] = 2;
  EXPECT_FALSE(decodeSend(flag, out));
  std::uint32_t call = 0;
  std::int64_t result = 0;
  ASSERT_TRUE(decodeReply(encodeReply(9, -1), call, result));
  EXPECT_EQ(call, 9u);
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(decodeReply(encodeReply(9, -1) + "x", call, result));
}

TEST_F(InterApp, MessagesKeepTheirNumberAndAtomsCountReferences) {
  const MessageId a = registerMessage("InterAppHandshake");
  const MessageId b = registerMessage("InterAppHandshakeByName");
  EXPECT_GE(a, kFirstRegistered);
  EXPECT_NE(a, b);
  EXPECT_EQ(registerMessage("InterAppHandshake"), a);
  std::string error;
  EXPECT_EQ(registerMessage("", &error), 0u);
  EXPECT_EQ(registerMessage("two\nlines", &error), 0u);
  EXPECT_FALSE(error.empty());

  const Atom g = addAtom("Group");
  ASSERT_NE(g, 0);
  EXPECT_EQ(addAtom("GROUP"), g);  // a second reference, names ignore case
  EXPECT_EQ(findAtom("group"), g);
  EXPECT_EQ(atomName(g), "Group");
  const Atom h = addAtom("Other");
  EXPECT_NE(h, g);
  EXPECT_TRUE(deleteAtom(g));
  EXPECT_EQ(findAtom("Group"), g);  // one reference left
  EXPECT_TRUE(deleteAtom(g));
  EXPECT_EQ(findAtom("Group"), 0);
  EXPECT_EQ(atomName(g), "");
  EXPECT_FALSE(deleteAtom(g));
  // Freeing "Group" must not move the line of "Other", because an atom's number is its line
  // position.
  EXPECT_EQ(findAtom("Other"), h);
  EXPECT_FALSE(deleteAtom(0));
}

TEST_F(InterApp, HandlesAreNeverReusedAndEndedEndpointsAreNotListed) {
  EpollEventLoop loop;
  Handle first;
  {
    Endpoint e(loop, nullptr);
    first = e.handle();
    ASSERT_NE(first, 0u);
    EXPECT_EQ(listEndpoints(), std::vector<Handle>{first});
  }
  EXPECT_TRUE(listEndpoints().empty());
  Endpoint second(loop, nullptr);
  // The counter file outlives the endpoint, so the next handle is larger even though the first one
  // is no longer in use.
  EXPECT_GT(second.handle(), first);
}

TEST_F(InterApp, SendsWithinAThreadCallTheProcedureAndCopyDataArrivesWhole) {
  EpollEventLoop loop;
  std::vector<std::string> seen;
  Endpoint target(loop, [&](const Message& m) -> std::int64_t {
    if (m.copy) seen.push_back(std::to_string(m.copy->kind) + ":" + std::string(m.copy->data));
    // The sum proves that both parameters arrived and that the result came back: 40 + 2 gives 42.
    return static_cast<std::int64_t>(m.wParam) + m.lParam;
  });
  Endpoint sender(loop, nullptr);
  EXPECT_EQ(sender.send(target.handle(), 0xC100, 40, 2), 42);
  EXPECT_EQ(sender.sendCopyData(target.handle(), 1, std::string("x\0y", 3)),
            static_cast<std::int64_t>(sender.handle()));
  // Five bytes are expected: "1:" and the three data bytes including the NUL.
  EXPECT_EQ(seen, std::vector<std::string>{std::string("1:x\0y", 5)});
  EXPECT_FALSE(sender.send(0, 0xC100, 0, 0));
  EXPECT_FALSE(sender.send(target.handle() + 1000, 0xC100, 0, 0));  // nobody there
}

TEST_F(InterApp, SendsBetweenThreadsTravelOverTheSocket) {
  // Written by the other thread and read by this one; 0 means the endpoint does not exist yet.
  std::atomic<Handle> handle{0};
  std::atomic<bool> stop{false};
  std::thread other([&] {
    EpollEventLoop loop;
    Endpoint target(loop, [](const Message& m) -> std::int64_t { return m.lParam * 2; });
    handle = target.handle();
    loop.pumpUntil([&] { return stop.load(); }, Duration(20'000));
  });
  EpollEventLoop loop;
  Endpoint sender(loop, nullptr);
  ASSERT_TRUE(loop.pumpUntil([&] { return handle != 0; }, Duration(5'000)));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(sender.send(handle, 0xC100, 0, i), 2 * i);
  // Ends the other thread's pumpUntil(), and join() then waits for it before the locals it
  // captured go away.
  stop = true;
  other.join();
}

}  // namespace
}  // namespace platform::interapp
