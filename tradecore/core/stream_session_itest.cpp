// The whole message stream end to end: the test trading server plays a scripted session, and a
// client program (dravel-stream-client, through libdravel.so registered in the test's own
// registry file) logs on and prints every change with the P/L and equity after it, checked
// against values worked out by hand. A second client on the same session prints the same from
// the shared message cache without a mailbox request of its own, and keeps working after the
// first one is killed in the middle of the session.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "platform/testing/support/child_process.h"
#include "platform/testing/support/temp_dir.h"
#include "tradecore/testing/tradeserver/trade_scenario.h"
#include "tradecore/testing/tradeserver/trade_server.h"

namespace dravel {
namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::TScenarioPlayer;
using testing_support::TTradeScenario;
using testing_support::TTradeServer;

// What the client prints after each step of the scenario, worked out by hand. The account A100
// starts with 10000 USD and a bought position 9001 (trade 501) of 100000 EUR/USD at 1.2000; a
// buy closes at the bid, a sell at the ask; P/L = amount x (open - close) x (-1 buy, +1 sell);
// net = P/L + interest - commission; equity = balance + sum of net - sum of (-commission).
struct TStep {
  std::size_t released;  // messages of the scenario in the mailbox before the poll
  const char* output;
};
const TStep kSteps[] = {
    {1,  // EUR/USD 1.2050 / 1.2052: 100000 x 0.0050 = 500
     "changes\n"
     "instrument 1/1.2050/1.2052/1767610800000\n"
     "position 501/15 pl=500.00 net=500.00 equity A100=10500.00\n"
     "account 100/8 balance=10000.00 equity=10500.00\n"
     "complete\n"},
    {2,  // sold 50000 at 1.2050, ask 1.2052: -10, commission 5: net -15; 10000 + 485 + 5
     "log Recive\tNew position EUR/USD Price: 1.2050 id: 9002 Lot: 50000\n"
     "changes\n"
     "position 9002/0 pl=-10.00 net=-15.00 equity A100=10490.00\n"
     "complete\n"},
    {3,
     "log Recive\tUpdate order EUR/USD ASK id: 8001 Old value:1.2100 New Value: 1.2120 "
     "Lot:100000 Cond type:EL\n"
     "changes\n"
     "order 700/7\n"
     "complete\n"},
    {4,  // 1.2060 / 1.2062: +600 and 50000 x -0.0012 = -60 (net -65); 10000 + 535 + 5
     "changes\n"
     "instrument 1/1.2060/1.2062/1767610830000\n"
     "position 501/15 pl=600.00 net=600.00 equity A100=10540.00\n"
     "position 502/15 pl=-60.00 net=-65.00 equity A100=10540.00\n"
     "account 100/8 balance=10000.00 equity=10540.00\n"
     "complete\n"},
    {7,  // 9001 closed at 1.2060 and booked: balance 10600, equity 10600 - 65 + 5
     "log Recive\tClose position EUR/USD Price: 1.2060 id: 9001 Lot: 100000\n"
     "changes\n"
     "position 9001/1 closed\n"
     "account 100/0 balance=10600.00 equity=10540.00\n"
     "complete\n"},
    {8,  // status 0 -> -2: margin call level 2, change code 3 - (-2) = 5
     "changes\n"
     "account 100/5 balance=10600.00 equity=10540.00\n"
     "complete\n"},
    {9,
     "log Recive\tDue to margin call your open  \"EUR/USD\" position(s) in amount of \"50000\" "
     "were closed at \"1.2070\n"},
    {10, "announce Desk|Dealing|text/plain|Markets close early on Friday\n"},
};

class StreamSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Ok()) << server_.Error();
    setenv("DRAVEL_REGISTRY_SUFFIX", ("-ss" + std::to_string(getpid())).c_str(), 1);
    setenv("QAVIX_COM_REGISTRY", (components_.path() / "components.ini").c_str(), 1);
    ASSERT_EQ(std::system((std::string(QAVIX_REGSVR) + " " + DRAVEL_LIBRARY + " >/dev/null").c_str()),
              0);
    std::string error;
    ASSERT_TRUE(testing_support::LoadScenario(SCENARIO_FILE, &scenario_, &error)) << error;
    // The session's starting state, before anyone logs on (the player sets it again).
    server_.Trading().SetDataDocument(scenario_.dataDocument);
  }
  void TearDown() override { unsetenv("QAVIX_COM_REGISTRY"); }

  std::unique_ptr<ChildProcess> Client() {
    auto c = std::make_unique<ChildProcess>(
        std::vector<std::string>{DRAVEL_STREAM_CLIENT, server_.BaseUrl(), "--manual"});
    EXPECT_TRUE(c->waitForOutput("ready lid=0 lidbrc=0\n")) << c->output();
    return c;
  }
  // Polls once and waits for `expected` after what the client printed so far.
  static bool Poll(ChildProcess& client, const std::string& expected) {
    std::size_t from = client.output().size();
    client.write("poll\n");
    bool ok = client.waitForOutput(expected);
    return ok && client.output().substr(from) == expected;
  }
  std::size_t MailboxRequests() const { return server_.Requests("/getMessages").size(); }

  testing_support::TempDir components_{"dravelss"};
  TTradeServer server_;
  TTradeScenario scenario_;
};

TEST_F(StreamSession, TwoClientsFollowTheScriptedSessionWithOneMailboxRequestPerStep) {
  auto first = Client();
  auto second = Client();  // logged on through the shared registries: the same mailbox session
  ASSERT_EQ(server_.Trading().MailboxSessions().size(), 1u);
  TScenarioPlayer player(server_.Trading(), scenario_);
  std::size_t requests = 0;
  for (const TStep& step : kSteps) {
    ASSERT_TRUE(player.WaitReleased(step.released, 10s));
    ASSERT_TRUE(Poll(*first, step.output)) << "first client after " << step.released << ":\n"
                                           << first->output();
    EXPECT_EQ(MailboxRequests(), ++requests);
    ASSERT_TRUE(Poll(*second, step.output)) << "second client after " << step.released << ":\n"
                                            << second->output();
    EXPECT_EQ(MailboxRequests(), requests) << "the second client asked the server itself";
  }
  // The first client dies in the middle of the session: nothing stays locked for the second.
  first.reset();
  server_.Trading().PushMessage(
      "<announcement><from>Desk</from><source>Ops</source><content mime-type=\"text/plain\">"
      "<data>Still here</data></content></announcement>");
  ASSERT_TRUE(Poll(*second, "announce Desk|Ops|text/plain|Still here\n")) << second->output();
  second->closeInput();
  EXPECT_EQ(second->wait(), 0);
}

}  // namespace
}  // namespace dravel
