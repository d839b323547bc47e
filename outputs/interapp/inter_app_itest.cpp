// The receiver and the sender in two processes: every handshake code, calls by group name, and
// the copy-data kinds with short payloads ignored.
#include "outputs/interapp/inter_app.h"

#include <gtest/gtest.h>

#include "platform/interapp/interapp_test_support.h"
#include "platform/loop/epoll_event_loop.h"

namespace qavix {
namespace {

using platform::interapp::testing::Child;
using InterAppComponents = platform::interapp::testing::RunDirTest;

// Receivers and senders are exercised through real endpoints, and the events they raise are
// compared with exact lists or counts. In the first two tests a child process holds one side; the
// pipe passes over the handles, and the child's return value comes back through wait. The last two
// tests keep both sides on one loop in one process. Where a child is involved the parent has to
// keep pumping its loop, because its endpoint only takes messages while that loop runs.
TEST_F(InterAppComponents, HandshakeCodesAndCallsByGroupName) {
  Child receiverSide([](Child& pipe) {
    platform::EpollEventLoop loop;
    int calls = 0;
    bool stop = false;
    {
      TInterAppReceiver receiver(loop);
      receiver.OnReceiveCall = [&](TInterAppReceiver&, Handle) { ++calls; };
      receiver.OnReceiveString = [&](TInterAppReceiver&, Handle, const std::string& t) {
        stop = t == "stop";
      };
      pipe.write(receiver.GetHandle());
      // Without this wait the broadcasts below could go out before the sender's endpoint is there,
      // and its first three events would be missing.
      pipe.read();  // the sender exists
      receiver.SetGroupName("G");
      receiver.Loaded();            // 4
      receiver.SetEnabled(false);   // 6
      receiver.SetEnabled(false);   // no change, nothing sent
      receiver.SetEnabled(true);    // 7
      pipe.write(1);
      // The loop answers the parent's calls until the text "stop" arrives; the time limit ends the
      // child even if it never does.
      loop.pumpUntil([&] { return stop; }, platform::Duration(20'000));
    }                               // 5
    // The count is returned after the inner block has closed, so the receiver's goodbye has
    // already been sent.
    return calls;
  });
  platform::EpollEventLoop loop;
  TInterAppSender sender(loop);
  std::vector<std::string> events;
  auto record = [&](const char* name) {
    return [&events, name](TInterAppSender&, Handle h) { events.push_back(name + std::to_string(h)); };
  };
  sender.OnReceiverReply = record("reply ");
  sender.OnReceiverCreated = record("created ");
  sender.OnReceiverDestroyed = record("destroyed ");
  sender.OnReceiverEnabled = record("enabled ");
  sender.OnReceiverDisabled = record("disabled ");
  // The handle is kept as text because the recorded events end in it.
  const std::string h = std::to_string(receiverSide.read());
  receiverSide.write(sender.GetHandle());
  // Pumping comes before the pipe is read: the child's broadcasts wait for this endpoint's
  // answers, and the child writes its 1 only after them.
  ASSERT_TRUE(loop.pumpUntil([&] { return events.size() == 3; }, platform::Duration(10'000)));
  EXPECT_EQ(receiverSide.read(), 1);
  EXPECT_EQ(sender.Call(), 2);                 // both endpoints took it; the receiver answers 2
  EXPECT_EQ(sender.Call(true), 2);             // answered with 3: no event
  EXPECT_EQ(sender.CallGroup("g"), 2);         // atoms ignore case
  EXPECT_EQ(sender.CallGroup("G", true), 2);   // silent: no event
  // No atom exists for this name, so the call returns before broadcasting, and not even the
  // sender's own endpoint is counted.
  EXPECT_EQ(sender.CallGroup("H"), 0);         // no receiver of that group
  sender.SetEnabled(false);
  EXPECT_EQ(sender.Call(), 2);                 // answered, but a disabled sender raises nothing
  sender.SetEnabled(true);
  EXPECT_TRUE(sender.SendString(Handle(std::stoul(h)), "stop"));
  // Waiting with the loop lets the goodbye come in while the child ends. The two silent calls are
  // missing from the 3 because they raise no event in the receiver.
  EXPECT_EQ(receiverSide.wait(loop), 3);       // calls: plain, by name, and the disabled sender's
  EXPECT_EQ(events, (std::vector<std::string>{"created " + h, "disabled " + h, "enabled " + h,
                                              "reply " + h, "reply " + h, "destroyed " + h}));
}

TEST_F(InterAppComponents, CopyDataKindsWithShortNumbersIgnored) {
  Child senderSide([](Child& pipe) {
    platform::EpollEventLoop loop;
    TInterAppSender sender(loop);
    const Handle target = Handle(pipe.read());
    // The sends are chained, so the first failure stops the rest and makes the child return 1.
    // Payloads the receiver ignores must still count as delivered.
    bool ok = sender.SendString(target, "GetSymbId") &&
              sender.SendCopyData(target, TInterApp::kString, std::string(300, 'x')) &&
              sender.SendString(target, std::string("cut\0here", 8)) &&
              sender.SendInteger(target, -7) &&
              sender.SendCopyData(target, TInterApp::kInteger, "abc") &&
              sender.SendReal(target, 2.5) &&
              sender.SendCopyData(target, TInterApp::kReal, "1234567") &&
              sender.SendCopyData(target, TInterApp::kData, std::string("\0\1\2", 3)) &&
              sender.SendCopyData(target, 9, "other kind");
    return ok ? 0 : 1;
  });
  platform::EpollEventLoop loop;
  TInterAppReceiver receiver(loop);
  std::vector<std::string> got;
  receiver.OnReceiveString = [&](TInterAppReceiver&, Handle, const std::string& t) {
    // The size stands beside at most ten characters, so the 300-byte text shows its cut to 255
    // without a long expected string.
    got.push_back("s" + std::to_string(t.size()) + ":" + t.substr(0, 10));
  };
  receiver.OnReceiveInteger = [&](TInterAppReceiver&, Handle, std::int32_t v) {
    got.push_back("i:" + std::to_string(v));
  };
  receiver.OnReceiveReal = [&](TInterAppReceiver&, Handle, double v) {
    got.push_back("r:" + std::to_string(v));
  };
  receiver.OnReceiveData = [&](TInterAppReceiver&, Handle, const char* d, std::size_t n) {
    got.push_back("d:" + std::string(d, n));
  };
  senderSide.write(receiver.GetHandle());
  EXPECT_EQ(senderSide.wait(loop), 0);
  // Nine sends leave six entries: the 3-byte integer, the 7-byte real and kind 9 raise nothing.
  // The explicit length 5 keeps the zero byte in the last expected string.
  EXPECT_EQ(got, (std::vector<std::string>{"s9:GetSymbId", "s255:xxxxxxxxxx", "s3:cut", "i:-7",
                                           "r:2.500000", std::string("d:\0\1\2", 5)}));
}

TEST_F(InterAppComponents, DisabledReceiverAndEmptyGroupAnswerNothing) {
  platform::EpollEventLoop loop;
  TInterAppReceiver receiver(loop);
  TInterAppSender sender(loop);
  int replies = 0, texts = 0;
  sender.OnReceiverReply = [&](TInterAppSender&, Handle) { ++replies; };
  receiver.OnReceiveString = [&](TInterAppReceiver&, Handle, const std::string&) { ++texts; };
  receiver.SetGroupName("G");
  // The atom is remembered because GroupAtom no longer gives it once the name is cleared.
  const auto g = receiver.GroupAtom();
  receiver.SetGroupName("");  // the atom goes back, no group answers
  EXPECT_EQ(platform::interapp::atomName(g), "");
  EXPECT_EQ(sender.CallGroup("G"), 0);
  receiver.SetEnabled(false);
  sender.Call();
  sender.SendString(receiver.GetHandle(), "x");
  // Neither count can go below zero, so a sum of 0 proves that both are 0.
  EXPECT_EQ(replies + texts, 0);
  receiver.SetEnabled(true);
  sender.Call();
  sender.SendString(receiver.GetHandle(), "x");
  // Exactly one reply also shows that the call made while disabled was dropped and not answered
  // later.
  EXPECT_EQ(replies, 1);
  EXPECT_EQ(texts, 1);
}

TEST_F(InterAppComponents, AMessageNamingTheReceiverItselfIsNotAnswered) {
  platform::EpollEventLoop loop;
  TInterAppReceiver receiver(loop);
  TInterAppSender sender(loop);
  // A bare endpoint is used because it can put any handle in wParam, whereas TInterAppSender puts
  // in its own when it calls.
  platform::interapp::Endpoint other(loop, nullptr);
  int calls = 0;
  receiver.OnReceiveCall = [&](TInterAppReceiver&, Handle) { ++calls; };
  receiver.SetGroupName("G");
  // Claims to come from the receiver: an answer would be the same request again, without end.
  for (auto id : {receiver.ByNameMessage(), receiver.HandshakeMessage()})
    other.send(receiver.GetHandle(), id, receiver.GetHandle(),
               id == receiver.ByNameMessage() ? receiver.GroupAtom() : TInterApp::kCall);
  // Both messages were dropped before OnReceiveCall, since the handle check comes ahead of the
  // handshake branches.
  EXPECT_EQ(calls, 0);
  sender.CallGroup("G");  // a real sender is still answered
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace qavix
