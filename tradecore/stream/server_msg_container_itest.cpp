// The server message container against the test trading server: the poll's query and cookie,
// zipped replies, numbers carried to the next poll, and two containers on one mailbox session
// sharing what the first one fetched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "platform/com/event_sink.h"
#include "platform/loop/epoll_event_loop.h"
#include "platform/net/http_exchange.h"
#include "tradecore/testing/tradeserver/trade_server.h"
#include "tradecore/receiver/session_state.h"
#include "tradecore/stream/server_msg_container.h"

namespace dravel {
namespace {

using namespace std::chrono_literals;
using platform::com::Args;
using platform::com::DispId;
using testing_support::TTradeServer;

// Announcement texts (their first field) as they arrive, on the poll thread.
struct TAnnouncements {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> froms;
  ComPtr<platform::com::EventSink> sink =
      platform::com::make<platform::com::EventSink>([this](DispId id, Args args) {
        if (id != kOnNewAnnounce) return;
        ComString from;
        args[0].toString(&from);
        std::lock_guard lock(mutex);
        froms.push_back(from.str());
        changed.notify_all();
      });
  bool WaitFor(std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return froms.size() >= n; });
  }
};

std::string Announcement(const std::string& from) {
  return "<announcement><from>" + from + "</from><source>s</source><priority>1</priority>"
         "<content mime-type=\"text/plain\"><data>d</data></content>"
         "<destination type=\"0\" /></announcement>";
}

class ServerMsgContainerItest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Ok()) << server_.Error();
    setenv("DRAVEL_REGISTRY_SUFFIX", ("-smc" + std::to_string(getpid())).c_str(), 1);
    platform::net::HttpExchange exchange;
    platform::net::HttpRequest request;
    request.url = server_.BaseUrl() + "/activateMailbox";
    request.user = "trader";
    request.password = "secret";
    std::string body = exchange.perform(request).body;
    std::size_t at = body.find("bmssi=\"");
    ASSERT_NE(at, std::string::npos) << body;
    bmssi_ = body.substr(at + 7, body.find('"', at + 7) - at - 7);
  }

  ComPtr<TServerMsgContainer> Container(std::int64_t lid, std::int64_t lidbrc) {
    auto c = platform::com::make<TServerMsgContainer>();
    c->put_GetMessagesURL(ComString(server_.BaseUrl() + "/getMessages"));
    c->put_CookieSession(ComString("bmssi=" + bmssi_));
    c->SetMsgRefreshRate(1);
    c->SetLastMsgId(lid, lidbrc, ComString(""));
    c->AfterLogin();
    return c;
  }

  // Polls once and waits for the answer to be processed.
  static bool PollOnce(TServerMsgContainer& c) {
    c.EverySecond();
    for (int i = 0; i < 2000 && c.Polling(); ++i) std::this_thread::sleep_for(5ms);
    return !c.Polling();
  }

  TTradeServer server_;
  std::string bmssi_;
};

TEST_F(ServerMsgContainerItest, PollsWithTheQueryInOrderAndAppliesTheZippedReply) {
  server_.Trading().PushMessage(Announcement("first"));
  auto c = Container(0, -1);
  TAnnouncements seen;
  c->put_Events(seen.sink.get());
  ASSERT_TRUE(PollOnce(*c));
  ASSERT_TRUE(seen.WaitFor(1));
  EXPECT_EQ(seen.froms[0], "first");
  auto polls = server_.Requests("/getMessages");
  ASSERT_EQ(polls.size(), 1u);
  EXPECT_EQ(polls[0].ParamNames(), (std::vector<std::string>{"lid", "lidbrc", "zip"}));
  EXPECT_EQ(polls[0].query, "lid=0&lidbrc=-1&zip=Z");
  EXPECT_EQ(polls[0].Cookie("bmssi"), bmssi_);
  EXPECT_EQ(polls[0].Header("User-Agent"), "Kestrix1_2006042800");
  // The next poll asks from the numbers of that reply on and brings only the new message.
  server_.Trading().PushMessage(Announcement("second"));
  ASSERT_TRUE(PollOnce(*c));
  ASSERT_TRUE(seen.WaitFor(2));
  EXPECT_EQ(server_.Requests("/getMessages").back().query, "lid=1&lidbrc=-1&zip=Z");
  EXPECT_EQ(seen.froms, (std::vector<std::string>{"first", "second"}));
  c->StopT();
}

TEST_F(ServerMsgContainerItest, ASecondContainerOnTheSessionIsAnsweredFromTheSharedCache) {
  server_.Trading().PushMessage(Announcement("old"));
  auto first = Container(0, -1);
  ASSERT_TRUE(PollOnce(*first));  // brings the numbers to 1 / -1
  auto second = Container(1, -1);
  server_.Trading().PushMessage(Announcement("new"));
  TAnnouncements one, two;
  first->put_Events(one.sink.get());
  second->put_Events(two.sink.get());
  ASSERT_TRUE(PollOnce(*first));
  ASSERT_TRUE(one.WaitFor(1));
  ASSERT_EQ(server_.Requests("/getMessages").size(), 2u);
  ASSERT_TRUE(PollOnce(*second));
  ASSERT_TRUE(two.WaitFor(1));
  EXPECT_EQ(two.froms, (std::vector<std::string>{"new"}));
  EXPECT_EQ(server_.Requests("/getMessages").size(), 2u);  // no request of its own
  std::int64_t last = 0;
  second->get_LastMsgId(&last);
  EXPECT_EQ(last, 2);
  first->StopT();
  second->StopT();
}

TEST_F(ServerMsgContainerItest, ABrokenReplyIsLoggedAndThePollGoesOn) {
  auto c = Container(0, -1);
  server_.Script("/getMessages", testing_support::TTradeReply::Xml("<messages><oops"));
  ASSERT_TRUE(PollOnce(*c));  // answered, though not applied
  ComPtr<IStringContainer> sc;
  c->get_XMLsc_(&sc);
  ComString why;
  sc->get_ExceptionMessage(&why);
  EXPECT_EQ(why.str().rfind("EXmlParseError", 0), 0u) << why.str();
  std::int64_t last = -5;
  c->get_LastMsgId(&last);
  EXPECT_EQ(last, 0);  // nothing applied, nothing skipped: asked again from the same number
  server_.Trading().PushMessage(Announcement("after"));
  TAnnouncements seen;
  c->put_Events(seen.sink.get());
  ASSERT_TRUE(PollOnce(*c));
  ASSERT_TRUE(seen.WaitFor(1));
  EXPECT_EQ(server_.Requests("/getMessages").back().query, "lid=0&lidbrc=-1&zip=Z");
  c->StopT();
}

// Connection-loss events of the container, as they arrive on the poll or calling thread.
struct TLosses {
  std::mutex mutex;
  std::vector<std::int32_t> reasons;
  ComPtr<platform::com::EventSink> sink =
      platform::com::make<platform::com::EventSink>([this](DispId id, Args args) {
        if (id != kOnConnectionLostSmc) return;
        std::int32_t reason = -1;
        args[0].toInt32(&reason);
        std::lock_guard lock(mutex);
        reasons.push_back(reason);
      });
  std::vector<std::int32_t> Get() {
    std::lock_guard lock(mutex);
    return reasons;
  }
};

TEST_F(ServerMsgContainerItest, PollsAtTheRefreshRateAndReportsALostConnection) {
  auto c = Container(0, -1);
  c->SetMsgRefreshRate(3);
  double now = 46000.5;  // days; the clock moves only when the test moves it
  c->SetClock([&now] { return now; });
  c->AfterLogin();
  TLosses losses;
  c->put_Events(losses.sink.get());
  std::vector<std::size_t> polls;
  for (int second = 1; second <= 7; ++second) {
    now += 1.0 / 86400;
    ASSERT_TRUE(PollOnce(*c));
    polls.push_back(server_.Requests("/getMessages").size());
  }
  // A poll, then the countdown of the refresh rate minus one: polls at seconds 1, 4 and 7.
  EXPECT_EQ(polls, (std::vector<std::size_t>{1, 1, 1, 2, 2, 2, 3}));
  EXPECT_TRUE(losses.Get().empty());
  now += 91.0 / 86400;  // 1 minute 31 seconds without a messages document
  c->EverySecond();
  EXPECT_EQ(losses.Get(), (std::vector<std::int32_t>{SMC_TIMEOUT}));
  c->StopT();
}

TEST_F(ServerMsgContainerItest, ARefusedPollReportsTheLostMailboxAtTheNextSecond) {
  auto c = Container(0, -1);
  TLosses losses;
  c->put_Events(losses.sink.get());
  server_.Script("/getMessages", testing_support::TTradeReply::Unauthorized());
  c->EverySecond();  // the poll, refused
  for (int i = 0; i < 2000 && TSessionState::Instance().AuthFailures(kMailboxSession).Get() == 0; ++i)
    std::this_thread::sleep_for(5ms);  // polls a condition: the failure is counted
  c->EverySecond();
  EXPECT_EQ(losses.Get(), (std::vector<std::int32_t>{SMC_401}));
  c->StopT();
}

TEST_F(ServerMsgContainerItest, ASinkInstalledOnALoopThreadGetsItsEventsThere) {
  platform::EpollEventLoop loop;
  auto c = Container(0, -1);
  std::thread::id seenOn;
  int announcements = 0;
  auto sink = platform::com::make<platform::com::EventSink>([&](DispId id, Args) {
    if (id != kOnNewAnnounce) return;
    seenOn = std::this_thread::get_id();
    ++announcements;
  });
  c->put_Events(sink.get());  // on this thread, which runs `loop`
  server_.Trading().PushMessage(Announcement("looped"));
  ASSERT_TRUE(PollOnce(*c));  // processed on the poll thread; the event waits for the loop
  ASSERT_TRUE(loop.pumpUntil([&] { return announcements == 1; }, 10s));
  EXPECT_EQ(seenOn, std::this_thread::get_id());
  c->put_Events(nullptr);
  c->StopT();
}

}  // namespace
}  // namespace dravel
