// Tests of the SNTP client against our test peer: offsets, faulty answers, time-out, settings.
#include "app/time/sntp_client.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/loop/epoll_event_loop.h"
#include "platform/testing/sntp_peer/sntp_peer.h"

using namespace std::chrono_literals;
using qavix::SntpClient;
using qavix::SntpResult;
using testing_peers::SntpTestPeer;

// Checks ParseTimeServer with a table of texts, then SntpClient through SntpFixture, where the
// client and a test peer share one event loop. Ask starts a query whose callback stores the
// outcome in result, and AnswerOrTimeOut pumps the loop until it is there or moves the manual
// clock on by the time-out. A silent server therefore costs no real three-second wait.
TEST(ParseTimeServer, AcceptsHostAndPortFormsAndRejectsUnset) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
  } cases[] = {
      {"pool.example.org", true, "pool.example.org", 123},
      {" 127.0.0.1:1123 \r", true, "127.0.0.1", 1123},
      {"[::1]:999", true, "::1", 999},
      {"::1", true, "::1", 123},
      {"[::1]", true, "::1", 123},
      {"0", false, "", 0},
      {"", false, "", 0},
      {"host:", false, "", 0},
      {"host:70000", false, "", 0},
      {"host:12a", false, "", 0},
      {"[::1", false, "", 0},
  };
  for (const auto& c : cases) {
    std::string host;
    std::uint16_t port = 0;
    EXPECT_EQ(qavix::ParseTimeServer(c.text, 123, host, port), c.ok) << c.text;
    // After a refusal host and port are not compared, so the table says nothing about what they
    // then hold.
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

namespace {
// The order of members matters: the loop refers to the clock, and peer and client refer to the
// loop, so they are built after it and destroyed before it.
struct SntpFixture : ::testing::Test {
  platform::ManualClock clock;  // drives the time-out only; the wall clock is the real one
  platform::EpollEventLoop loop{clock};
  SntpTestPeer peer{loop};
  SntpClient client{loop};
  std::optional<SntpResult> result;

  // A failed assertion in SetUp keeps the test body from running without a peer.
  void SetUp() override { ASSERT_TRUE(peer.start()); }
  void Ask(const std::string& server) {
    client.query(server, SntpClient::kDefaultTimeout, [this](const SntpResult& r) { result = r; });
  }
  // Waits for the peer to have seen the request and handled it, then lets the time-out pass.
  void AnswerOrTimeOut() {
    loop.pumpUntil([&] { return result.has_value() || peer.requests > 0; }, 5s);
    loop.pumpUntil([&] { return result.has_value(); }, 200ms);
    // Still no result means the peer stayed silent or its answer was ignored, so the client's
    // timer has to end the query.
    if (!result) {
      clock.advance(SntpClient::kDefaultTimeout);
      loop.pump(0ms);
    }
  }
};
}  // namespace

TEST_F(SntpFixture, ServerAheadGivesPositiveOffset) {
  peer.offsetSeconds = 90;
  Ask(peer.address());
  AnswerOrTimeOut();
  ASSERT_TRUE(result && result->answered) << (result ? result->error : "");
  // Real time passes between request and answer, so 89.5 to 90.5 is accepted.
  EXPECT_NEAR(result->offsetSeconds, 90.0, 0.5);
  EXPECT_GE(result->delaySeconds, 0.0);
  EXPECT_EQ(result->stratum, 2);
  EXPECT_FALSE(client.busy());
}

TEST_F(SntpFixture, FaultyAnswersAreRejected) {
  struct Case {
    SntpTestPeer::Behaviour behaviour;
    const char* error;
  } cases[] = {
      {SntpTestPeer::Behaviour::kSilent, "no answer from "},
      {SntpTestPeer::Behaviour::kKissOfDeath, "server refused: RATE"},
      {SntpTestPeer::Behaviour::kUnsynchronised, "server clock not synchronised"},
      {SntpTestPeer::Behaviour::kForeignOriginate, "no answer from "},  // ignored, then time-out
  };
  for (const auto& c : cases) {
    result.reset();
    // AnswerOrTimeOut first waits for requests to exceed 0; a count left from the previous case
    // would end that wait at once.
    peer.requests = 0;
    peer.behaviour = c.behaviour;
    Ask(peer.address());
    AnswerOrTimeOut();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->answered);
    // rfind with position 0 matches only at the start, so the server address after "no answer from
    // " may vary.
    EXPECT_EQ(result->error.rfind(c.error, 0), 0u) << result->error;
  }
}

TEST_F(SntpFixture, UnsetOrUnknownServerFailsAtOnce) {
  // The .invalid domain is reserved and never resolves.
  for (const char* server : {"0", "", "no-such-host.invalid"}) {
    result.reset();
    Ask(server);
    ASSERT_TRUE(result.has_value()) << server;  // reported before query returned
    EXPECT_FALSE(result->answered);
    EXPECT_FALSE(result->error.empty());
  }
  EXPECT_EQ(peer.requests, 0);
}
