// End-to-end tests of the feed link against the test quote server, in every mode, on loopback.
// Idle timers run on a manual clock; network events are waited for with bounded waits.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "streamfeed/link/stream_link.h"
#include "streamfeed/messages/market_store.h"
#include "streamfeed/testing/quoteserver/quote_server.h"

namespace pavondo {
namespace {

using namespace std::chrono_literals;
using testing::freeLoopbackPort;
using testing::QuoteServer;

// Upper bound of the waits on network events. A wait ends as soon as its condition holds, so the
// full span is spent only when the expected event does not come.
constexpr platform::Duration kWait{5000};
// Kept as separate strings because a hex escape takes every hex digit after it: "\x012ES" in one
// literal would read as the escape \x012E followed by S, not as SOH and the text "2ES".
const std::string kSoh = "\x01", kEtx = "\x03";
// A quote snapshot the decoder turns into a quote for MSFT.
const std::string kSnapshot =
    "%RMSFT,2950,Microsoft,2900,3000,2890,2940,9,35,2949,100,2951,200,0,5000,4000,0,A";

// The link's owner in these tests: records messages, errors and log lines, and decodes each
// message into a market store as the feed processor does.
class TestOwner : public LinkOwner {
 public:
  // The message becomes visible to the test before the hold takes effect: record() stores, decodes
  // and notifies, and only then does the worker park. A test can therefore set hold, wait for one
  // message and know that the worker is stuck here while the queue fills behind it. The sleep
  // comes before mu is taken, so a slow owner does not block the test's own reads.
  void processMessage(std::string_view message) override {
    if (delay.count()) std::this_thread::sleep_for(delay);
    record([&] {
      messages.emplace_back(message);
      // Decoding runs under mu because hasQuote() reads the store from the test thread. The fixed
      // date and time keep the call independent of the day the test runs.
      decoder.decodeAndApply(message, store, MakeDateTime(2026, 12, 14, 10, 0, 0));
    });
    std::unique_lock lock(mu);
    // The wait gives up mu while it blocks, so the test can still read the records and clear hold.
    // Clearing it must go through record(), whose notify wakes this thread.
    cv.wait(lock, [&] { return !hold; });
  }
  // True only when the decoder has both made an entry for the symbol and put a quote in it; an
  // unknown symbol gives a null entry and so false.
  bool hasQuote(const std::string& symbol) {
    std::lock_guard lock(mu);
    const SymbolEntry* e = store.find(symbol);
    return e && e->quote;
  }
  void linkError(ErrorConstants code) override {
    record([&] { errors.push_back(code); });
  }
  void linkLog(std::string_view line) override {
    record([&] { logs.emplace_back(line); });
  }

  // Runs the change under mu and notifies after releasing it, so that a woken waiter does not run
  // straight into a held lock. Changes that waitFor() or the hold depend on have to come through
  // here, or the waiter sleeps on. Do not call it with mu held: the mutex is not recursive.
  template <typename F>
  void record(F change) {
    {
      std::lock_guard lock(mu);
      change();
    }
    cv.notify_all();
  }
  // The condition runs with mu held, so it must read the fields directly; calling messagesNow() or
  // hasQuote() from it would lock mu a second time. On a timeout the result is the condition's
  // last value.
  bool waitFor(const std::function<bool()>& done) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, kWait, done);
  }
  // Returns a copy, so the test can compare it without the lock while the worker goes on
  // appending.
  std::vector<std::string> messagesNow() {
    std::lock_guard lock(mu);
    return messages;
  }
  std::vector<ErrorConstants> errorsNow() {
    std::lock_guard lock(mu);
    return errors;
  }

  // Guards the records, hold, the decoder and the store, which the link's threads change while the
  // test thread reads them.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> messages;
  std::vector<ErrorConstants> errors;
  std::vector<std::string> logs;
  // Read without mu, so it has to be set before the link starts, as the teardown test does.
  std::chrono::microseconds delay{0};
  bool hold = false;  // under mu: processMessage waits while it is set
  StreamDecoder decoder;
  MarketStore store;
};

// Gives each test a link on a manual clock with a recording owner. The link is declared last and
// so destroyed first, while the clock and the owner it refers to still exist. A test's local
// QuoteServer is gone before TearDown() runs, so stop() must also cope with a peer that has
// already left.
class StreamLinkTest : public ::testing::Test {
 protected:
  // Only prepares the link; it connects at the first applySubscription(), so a test can still
  // replace the user name, password or other settings after this call. The returned reference is
  // valid as long as the fixture's link is.
  StreamLink& makeLink(std::int32_t mode, const std::string& server, std::uint16_t port,
                       std::size_t maxQueued = 65536, std::size_t maxBytes = 64u << 20,
                       std::size_t maxPending = MessageFramer::kDefaultMaxPending) {
    StreamLink::Options options;
    // With this clock the idle and reconnect timers move only through advance(), which lets tests
    // check both sides of a limit to the millisecond.
    options.engine.clock = &clock;
    options.maxQueuedMessages = maxQueued;
    options.maxQueuedBytes = maxBytes;
    options.maxPendingBytes = maxPending;
    link = std::make_unique<StreamLink>(owner, options);
    link->setConnectionMode(mode);
    link->setServer(server);
    link->setPort(port);
    link->setUsername("user");
    link->setPassword("secret");
    return *link;
  }
  // Moves the idle clock and lets the engine act on it.
  void advance(platform::Duration d) {
    clock.advance(d);
    // Must follow the clock change: an engine woken before it would find no timer due.
    link->wake();
  }
  // Counts all messages since the start of the test, as the list is not cleared between steps; a
  // later step therefore waits for the running total.
  bool waitMessages(std::size_t n) {
    return owner.waitFor([&] { return owner.messages.size() >= n; });
  }
  // Polls, because the link's own state has no condition variable a test could wait on. No lock is
  // held while the condition runs, so unlike in owner.waitFor() it may call accessors that lock.
  // The deadline uses real time, not the manual clock.
  bool waitUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  void TearDown() override {
    // Must come before stop(), which ends the worker: a worker still parked in processMessage()
    // would keep it waiting for ever. This matters when a failed ASSERT left a test early with
    // hold set.
    owner.record([&] { owner.hold = false; });
    // The teardown test has already stopped its link, so a second stop() has to be harmless.
    // owner.mu is taken only afterwards, since a log line written during the stop needs it.
    if (link) link->stop();
    // Credentials never reach the log.
    std::lock_guard lock(owner.mu);
    for (const auto& line : owner.logs) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  }

  platform::ManualClock clock;
  TestOwner owner;
  std::unique_ptr<StreamLink> link;
};

QuoteServer::Options serverOptions(QuoteServer::Mode mode) {
  QuoteServer::Options o;
  o.mode = mode;
  return o;
}

TEST_F(StreamLinkTest, TcpClientLogsInSubscribesAndFramesAcrossChunks) {
  auto options = serverOptions(QuoteServer::Mode::kTcp);
  options.greeting = "%RES,early quote\n+++ quote server ready";  // a quote before the login
  QuoteServer server(options);
  auto& l = makeLink(pvdTCPClient, "127.0.0.1", server.port());
  l.applySubscription("ES,!NQ");
  ASSERT_TRUE(server.waitFor(
      [&] { return server.received() == "login user:secret version=2\nstream listen ES,!NQ\n"; },
      kWait))
      << server.received();
  EXPECT_TRUE(l.loggedIn());

  // One SOH to ETX message, cut after its fifth byte ("2ES," with the SOH before it). The sends
  // below also split a CR from its LF and a line after "%INQ,", so the framer has to carry
  // unfinished input from one read to the next.
  const std::string trade = kSoh + "2ES,7" + "\x02" + "A0" + "00" + "1234,5," + "AA" + kEtx;
  ASSERT_TRUE(server.send(trade.substr(0, 5)));
  ASSERT_TRUE(server.send(trade.substr(5) + "\r"));
  ASSERT_TRUE(server.send("\n%IES,first\r\n%INQ,"));
  ASSERT_TRUE(server.send("second\n" + kSnapshot + "\n"));
  ASSERT_TRUE(waitMessages(4));
  // The early quote sent ahead of the greeting is not in the list, nor are the greeting and the
  // login reply. The CR LF after the ETX yields no empty message either.
  EXPECT_EQ(owner.messagesNow(),
            (std::vector<std::string>{trade, "%IES,first", "%INQ,second", kSnapshot}));
  EXPECT_TRUE(owner.hasQuote("MSFT"));
}

TEST_F(StreamLinkTest, TcpClientResendsOnIdleWithinRandomIntervalAndReconnectsAfterClose) {
  QuoteServer server(serverOptions(QuoteServer::Mode::kTcp));
  auto& l = makeLink(pvdTCPClient, "127.0.0.1", server.port());
  l.applySubscription("ES");
  ASSERT_TRUE(server.waitFor(
      [&] { return server.received().find("stream listen ES\n") != std::string::npos; }, kWait));
  ASSERT_EQ(l.stats().requestsSent, 1u);

  // The manual clock has stood still since the request, so 9999 ms is just below the shortest
  // interval. The next step brings the total to 20000 ms, the longest one, so the resend is due
  // whatever interval was drawn.
  advance(9999ms);  // the resend interval is 10 to 20 s
  EXPECT_EQ(l.stats().requestsSent, 1u);
  advance(10001ms);
  EXPECT_EQ(l.stats().requestsSent, 2u);
  ASSERT_TRUE(server.waitFor(
      [&] {
        return server.received() ==
               "login user:secret version=2\nstream listen ES\nstream listen ES\n";
      },
      kWait));

  server.closeClient();
  ASSERT_TRUE(waitUntil([&] { return !l.connected(); }));
  // Checks the 20 s reconnect delay from both sides: nothing at 19999 ms, a second connection one
  // millisecond later.
  advance(19999ms);
  EXPECT_EQ(server.connections(), 1);
  advance(1ms);
  ASSERT_TRUE(
      server.waitFor([&] { return server.connections() == 2 && server.loggedIn(); }, kWait));
  ASSERT_TRUE(server.waitFor(
      [&] {
        // The text before the close is 62 bytes (a login of 28 and two requests of 17) and already
        // ends in this request. The size check rules that old text out, so the match needs the
        // request sent after the second login, at 107 bytes. It also keeps the subtraction from
        // wrapping on short text.
        return server.received().size() > 80 &&
               server.received().substr(server.received().size() - 17) == "stream listen ES\n";
      },
      kWait));
  // A connection closed by the server leads to a reconnect but is not reported to the owner as an
  // error.
  EXPECT_TRUE(owner.errorsNow().empty());
}

TEST_F(StreamLinkTest, TcpResetLogsOffAndSendsTheNewListOnlyAfterReconnecting) {
  QuoteServer server(serverOptions(QuoteServer::Mode::kTcp));
  auto& l = makeLink(pvdTCPClient, "127.0.0.1", server.port());
  l.applySubscription("ES");
  ASSERT_TRUE(server.waitFor(
      [&] { return server.received().find("stream listen ES\n") != std::string::npos; }, kWait));
  l.resetLink();
  l.applySubscription("NQ");  // must not go out on the link that is logging off
  // Accepts two outcomes, as the close runs on another thread: the link is seen down, or it has
  // already connected again before this poll looked.
  ASSERT_TRUE(waitUntil([&] { return !l.connected() || server.connections() == 2; }));
  advance(1000ms);
  // received() runs on across connections and "logoff" has no line end, so the second login
  // follows it directly. An NQ request sent too early would show up before the logoff or between
  // it and the login.
  const std::string expected =
      "login user:secret version=2\nstream listen ES\nlogoff"
      "login user:secret version=2\nstream listen NQ\n";
  ASSERT_TRUE(server.waitFor([&] { return server.received() == expected; }, kWait))
      << server.received();
  EXPECT_EQ(server.connections(), 2);
}

TEST_F(StreamLinkTest, LockoutIsReportedAndFinal) {
  auto options = serverOptions(QuoteServer::Mode::kTcp);
  options.lockout = true;
  QuoteServer server(options);
  auto& l = makeLink(pvdTCPClient, "127.0.0.1", server.port());
  l.applySubscription("ES");
  ASSERT_TRUE(
      server.waitFor([&] { return server.received() == "login user:secret version=2\n"; }, kWait));
  ASSERT_TRUE(owner.waitFor([&] { return !owner.errors.empty(); }));
  EXPECT_EQ(owner.errorsNow(), std::vector<ErrorConstants>{pvdErrorServerLockout});
  EXPECT_TRUE(l.lockedOut());
  ASSERT_TRUE(waitUntil([&] { return !l.connected(); }));
  // Well past the 20 s reconnect delay. The second round, after a new subscription, shows that a
  // changed list does not lift the lockout either.
  advance(60s);
  l.applySubscription("NQ");
  advance(60s);
  EXPECT_EQ(server.connections(), 1);
  EXPECT_TRUE(owner.messagesNow().empty());
}

TEST_F(StreamLinkTest, LineBreakInCredentialsIsRefusedInLineModes) {
  QuoteServer server(serverOptions(QuoteServer::Mode::kTcp));
  auto& l = makeLink(pvdTCPClient, "127.0.0.1", server.port());
  // In a line protocol the newline would end the login line early and make the rest of the
  // password a command of its own. The link therefore sends no login at all and reports a connect
  // error.
  l.setPassword("secret\nstream listen *");
  l.applySubscription("ES");
  ASSERT_TRUE(owner.waitFor([&] { return !owner.errors.empty(); }));
  EXPECT_EQ(owner.errorsNow(), std::vector<ErrorConstants>{pvdErrorConnect});
  EXPECT_EQ(server.received(), "");
  EXPECT_FALSE(l.loggedIn());
}

TEST_F(StreamLinkTest, UdpClientSendsExactRequestsAndTakesDatagramsAsMessages) {
  QuoteServer server(serverOptions(QuoteServer::Mode::kUdp));
  auto& l = makeLink(pvdUDPClient, "127.0.0.1", server.port());
  l.applySubscription("ES,@NQ");
  ASSERT_TRUE(server.waitFor([&] { return server.datagrams().size() == 1; }, kWait));

  // The empty line yields no message, and the end of the datagram completes the snapshot, which
  // has no newline.
  ASSERT_TRUE(server.send("%IES,one\n\n" + kSnapshot));  // a datagram needs no line end
  ASSERT_TRUE(waitMessages(2));
  EXPECT_EQ(owner.messagesNow(), (std::vector<std::string>{"%IES,one", kSnapshot}));
  EXPECT_TRUE(owner.hasQuote("MSFT"));

  // A reset unsubscribes and closes; the list applied meanwhile goes out after the reconnect.
  // (Should the close be done before the new list arrives, the link connects at once instead.)
  l.resetLink();
  l.applySubscription("YM");
  l.wake();  // returns after the engine carried out the close
  advance(1000ms);
  ASSERT_TRUE(server.waitFor([&] { return server.datagrams().size() >= 3; }, kWait));
  EXPECT_EQ(server.datagrams(), (std::vector<std::string>{"user:secret:2:GES,@NQ\n",
                                                          "user:secret:G", "user:secret:2:GYM\n"}));
}

TEST_F(StreamLinkTest, UdpListenerReceivesPushedDatagrams) {
  // The port is chosen up front because both sides need it: here the link listens and the server
  // connects to it.
  std::uint16_t port = freeLoopbackPort();
  auto options = serverOptions(QuoteServer::Mode::kUdpPush);
  options.pushPort = port;
  QuoteServer server(options);
  auto& l = makeLink(pvdUDPListener, "127.0.0.1", port);
  l.applySubscription("ES");
  // A datagram sent before the link has bound its port would be lost, so the push waits for this.
  ASSERT_TRUE(waitUntil([&] { return l.connected(); }));
  ASSERT_TRUE(server.connectPush());
  ASSERT_TRUE(server.send("%IES,a\n" + kSnapshot));
  ASSERT_TRUE(waitMessages(2));
  EXPECT_EQ(owner.messagesNow(), (std::vector<std::string>{"%IES,a", kSnapshot}));
  EXPECT_TRUE(owner.hasQuote("MSFT"));
  EXPECT_EQ(l.stats().requestsSent, 0u);  // a listener sends nothing
}

TEST_F(StreamLinkTest, TcpListenerAcceptsOnePeerAndFramesLinesThenSohEtx) {
  std::uint16_t port = freeLoopbackPort();
  auto options = serverOptions(QuoteServer::Mode::kTcpPush);
  options.pushPort = port;
  QuoteServer server(options);
  auto& l = makeLink(pvdTCPListener, "127.0.0.1", port);
  l.applySubscription("ES");
  // For a listener connected() is already true while it waits for a peer; the server connects only
  // after this.
  ASSERT_TRUE(waitUntil([&] { return l.connected(); }));
  ASSERT_TRUE(server.connectPush());
  ASSERT_TRUE(server.waitFor([&] { return server.connections() == 1; }, kWait));
  const std::string first = kSoh + "2ES,7" + kEtx, second = kSoh + "2NQ,8" + kEtx;
  // Covers the change of framing: a line first, then SOH to ETX messages. "noise" lies between the
  // two and belongs to no message. The second message stops after three bytes, so it can be
  // completed only by the next send.
  ASSERT_TRUE(server.send(kSnapshot + "\nnoise" + first + second.substr(0, 3)));
  ASSERT_TRUE(waitMessages(2));
  ASSERT_TRUE(server.send(second.substr(3)));
  ASSERT_TRUE(waitMessages(3));
  EXPECT_EQ(owner.messagesNow(), (std::vector<std::string>{kSnapshot, first, second}));
  EXPECT_TRUE(owner.hasQuote("MSFT"));

  // An idle peer is dropped after 30 s; the link listens again 20 s later.
  advance(30s);
  ASSERT_TRUE(waitUntil([&] { return !l.connected(); }));
  advance(20s);
  ASSERT_TRUE(waitUntil([&] { return l.connected(); }));
}

TEST_F(StreamLinkTest, HttpRefreshPollsAndStopsOnNoSymbols) {
  auto options = serverOptions(QuoteServer::Mode::kHttpRefresh);
  options.refreshBody = "%IES,one\r\n" + kSnapshot.substr(1) + "\n";  // one without its "%"
  QuoteServer server(options);
  // The port is part of the server text here, and the port setting stays 0.
  auto& l = makeLink(pvdHTTPRefresh, "127.0.0.1:" + std::to_string(server.port()), 0);
  l.applySubscription("ES,NQ");
  ASSERT_TRUE(waitMessages(2));
  EXPECT_EQ(owner.messagesNow(), (std::vector<std::string>{"%IES,one", kSnapshot}));
  EXPECT_TRUE(owner.hasQuote("MSFT"));
  EXPECT_EQ(server.requests(),
            std::vector<std::string>{
                "/stream/apquote.jsx?username=user&password=secret&symbols=ES,NQ&version=2"});

  server.setRefreshBody("No symbols.\n");
  advance(4000ms);  // 4 s after the last data the page is read again
  ASSERT_TRUE(server.waitFor([&] { return server.requests().size() == 2; }, kWait));
  // The third message is "No symbols.", which the worker handles without passing it on. Waiting
  // for it makes sure polling has been switched off before the clock jumps; otherwise the 60 s
  // could still trigger a read.
  ASSERT_TRUE(waitUntil([&] { return l.stats().messagesHandled == 3; }));
  advance(60s);
  EXPECT_EQ(server.requests().size(), 2u);  // polling stopped
  EXPECT_EQ(owner.messagesNow().size(), 2u);
}

TEST_F(StreamLinkTest, HttpStreamEncodesQueryAndKeepsOneRequestAtATime) {
  QuoteServer server(serverOptions(QuoteServer::Mode::kHttpStream));
  auto& l = makeLink(pvdHTTPStream, "127.0.0.1:" + std::to_string(server.port()), 0);
  l.setUsername("a&b");
  l.setPassword("p=w d%");
  l.applySubscription("ES,!NQ");
  ASSERT_TRUE(server.waitFor([&] { return server.openStreams() == 1; }, kWait));
  EXPECT_EQ(server.requests()[0],
            "/stream/apstream.jsx?username=a%26b&password=p%3Dw%20d%25&symbols=ES,!NQ&version=2");
  ASSERT_TRUE(server.send("%IES,o"));
  ASSERT_TRUE(server.send("ne\n" + kSnapshot + "\n"));
  ASSERT_TRUE(waitMessages(2));
  EXPECT_EQ(owner.messagesNow(), (std::vector<std::string>{"%IES,one", kSnapshot}));
  EXPECT_TRUE(owner.hasQuote("MSFT"));

  advance(20s);  // idle: the request is made again, and the old stream ends
  // The request count has to be checked first, because one open stream was also the state before
  // the clock moved. Only after the second request does a count of one show that the old stream
  // has ended.
  ASSERT_TRUE(server.waitFor([&] { return server.requests().size() == 2; }, kWait));
  ASSERT_TRUE(server.waitFor([&] { return server.openStreams() == 1; }, kWait));
  ASSERT_TRUE(server.send("%IES,three\n"));
  ASSERT_TRUE(waitMessages(3));
  EXPECT_EQ(owner.messagesNow().back(), "%IES,three");
}

TEST_F(StreamLinkTest, HttpRedirectIsNotFollowedAndTheLinkReconnects) {
  auto options = serverOptions(QuoteServer::Mode::kHttpRefresh);
  options.redirect = true;
  QuoteServer server(options);
  auto& l = makeLink(pvdHTTPRefresh, "127.0.0.1:" + std::to_string(server.port()), 0);
  l.applySubscription("ES");
  ASSERT_TRUE(server.waitFor([&] { return server.requests().size() == 1; }, kWait));
  ASSERT_TRUE(waitUntil([&] { return !l.connected(); }));
  EXPECT_EQ(server.requests().size(), 1u);
  advance(20s);
  ASSERT_TRUE(server.waitFor([&] { return server.requests().size() == 2; }, kWait));
  // rfind with position 0 is a prefix test: the reconnect asks for the original page again.
  EXPECT_EQ(server.requests()[1].rfind("/stream/apquote.jsx?", 0), 0u);
}

TEST_F(StreamLinkTest, ConnectFailureIsReportedOnceAndRetried) {
  std::uint16_t closedPort = freeLoopbackPort();
  auto& l = makeLink(pvdTCPClient, "127.0.0.1", closedPort);
  l.applySubscription("ES");
  ASSERT_TRUE(owner.waitFor([&] { return !owner.errors.empty(); }));
  ASSERT_TRUE(waitUntil([&] { return !l.connected(); }));
  advance(20s);  // a retry that fails again raises no second error
  advance(20s);
  EXPECT_EQ(owner.errorsNow(), std::vector<ErrorConstants>{pvdErrorConnect});

  // The server appears: the next retry connects.
  QuoteServer::Options options = serverOptions(QuoteServer::Mode::kTcp);
  // Takes the very port the link has been trying, so its settings need no change.
  options.port = closedPort;
  QuoteServer server(options);
  // A failing attempt may still be under way when the clock moves; the one after it connects.
  bool in = false;
  for (int attempt = 0; attempt < 5 && !in; ++attempt) {
    advance(20s);
    in = server.waitFor([&] { return server.loggedIn(); }, 1000ms);
  }
  EXPECT_TRUE(in);
}

TEST_F(StreamLinkTest, InvalidModeReportsAnErrorInsteadOfConnectingForEver) {
  // Mode 9 lies outside the transport modes 1 to 6, so the attempt must end in one error and no
  // connection.
  auto& l = makeLink(9, "127.0.0.1", 7500);
  l.applySubscription("ES");
  ASSERT_TRUE(owner.waitFor([&] { return !owner.errors.empty(); }));
  EXPECT_EQ(owner.errorsNow(), std::vector<ErrorConstants>{pvdErrorConnect});
  EXPECT_FALSE(l.connected());
}

TEST_F(StreamLinkTest, ModeChangeWhileConnectedReconnectsInTheNewModeAfterOneSecond) {
  QuoteServer tcp(serverOptions(QuoteServer::Mode::kTcp));
  QuoteServer udp(serverOptions(QuoteServer::Mode::kUdp));
  auto& l = makeLink(pvdTCPClient, "127.0.0.1", tcp.port());
  l.applySubscription("ES");
  ASSERT_TRUE(tcp.waitFor([&] { return tcp.loggedIn(); }, kWait));
  // Set before the mode, because the mode change closes the link and the reconnect must find both
  // new values.
  l.setPort(udp.port());
  l.setConnectionMode(pvdUDPClient);
  ASSERT_TRUE(waitUntil([&] { return !l.connected(); }));
  advance(1000ms);
  ASSERT_TRUE(udp.waitFor([&] { return udp.datagrams().size() == 1; }, kWait));
  EXPECT_EQ(udp.datagrams()[0], "user:secret:2:GES\n");
}

TEST_F(StreamLinkTest, FullQueueDropsMessagesAndLogsIt) {
  QuoteServer server(serverOptions(QuoteServer::Mode::kTcp));
  auto& l = makeLink(pvdTCPClient, "127.0.0.1", server.port(), 4);
  l.applySubscription("ES");
  ASSERT_TRUE(server.waitFor([&] { return server.loggedIn(); }, kWait));
  // Both replies count as handled although the owner does not see them. Waiting for them keeps
  // them from taking up places in the small queue during the count below.
  ASSERT_TRUE(waitUntil([&] { return l.stats().messagesHandled == 2; }));  // greeting, login reply
  owner.record([&] { owner.hold = true; });
  ASSERT_TRUE(server.send("%IES,0\n"));
  ASSERT_TRUE(waitMessages(1));  // the worker now waits inside the owner
  std::string lines;
  for (int i = 1; i <= 20; ++i) lines += "%IES," + std::to_string(i) + "\n";
  ASSERT_TRUE(server.send(lines));
  // Four wait in the queue; the rest is dropped.
  ASSERT_TRUE(
      waitUntil([&] { return l.stats().messagesQueued + l.stats().messagesDropped == 23; }));
  owner.record([&] { owner.hold = false; });
  // Two login messages, "%IES,0" and the four queued lines make 7 handled. Of the 20 lines sent
  // while the worker was parked, 20 - 4 = 16 were dropped, the newest ones, as the list below
  // shows.
  ASSERT_TRUE(waitUntil([&] { return l.stats().messagesHandled == 7; }));
  EXPECT_EQ(l.stats().messagesDropped, 16u);
  EXPECT_EQ(owner.messagesNow(),
            (std::vector<std::string>{"%IES,0", "%IES,1", "%IES,2", "%IES,3", "%IES,4"}));
  std::lock_guard lock(owner.mu);
  ASSERT_FALSE(owner.logs.empty());
  EXPECT_NE(owner.logs.back().find("queue is full"), std::string::npos);
}

TEST_F(StreamLinkTest, TheQueueIsBoundedInBytesToo) {
  QuoteServer server(serverOptions(QuoteServer::Mode::kTcp));
  auto& l = makeLink(pvdTCPClient, "127.0.0.1", server.port(), 65536, 35);
  l.applySubscription("ES");
  ASSERT_TRUE(server.waitFor([&] { return server.loggedIn(); }, kWait));
  ASSERT_TRUE(waitUntil([&] { return l.stats().messagesHandled == 2; }));  // greeting, login reply
  owner.record([&] { owner.hold = true; });
  ASSERT_TRUE(server.send("%IES,0\n"));
  ASSERT_TRUE(waitMessages(1));  // the worker now waits inside the owner
  std::string lines;
  // Five-digit numbers give all lines the same length of 10 bytes, so the bound falls at a known
  // place: three take 30 bytes and a fourth would need 40.
  for (int i = 10001; i <= 10020; ++i) lines += "%IES," + std::to_string(i) + "\n";
  ASSERT_TRUE(server.send(lines));
  // Messages of 10 bytes: three fit in 35 bytes, the other 17 are dropped.
  ASSERT_TRUE(
      waitUntil([&] { return l.stats().messagesQueued + l.stats().messagesDropped == 23; }));
  owner.record([&] { owner.hold = false; });
  // Two login messages, the one that parked the worker and the three that fitted: 6.
  ASSERT_TRUE(waitUntil([&] { return l.stats().messagesHandled == 6; }));
  EXPECT_EQ(l.stats().messagesDropped, 17u);
  EXPECT_EQ(owner.messagesNow(),
            (std::vector<std::string>{"%IES,0", "%IES,10001", "%IES,10002", "%IES,10003"}));
}

TEST_F(StreamLinkTest, OverLongLinesAreLoggedAtGrowingIntervals) {
  QuoteServer server(serverOptions(QuoteServer::Mode::kTcp));
  auto& l = makeLink(pvdTCPClient, "127.0.0.1", server.port(), 65536, 64u << 20, 64);
  l.applySubscription("ES");
  ASSERT_TRUE(server.waitFor([&] { return server.loggedIn(); }, kWait));
  // A line that does not end within the limit is cut; each send ends the one before and starts
  // the next.
  const std::string line = "%IES," + std::string(200, 'x');
  for (std::uint64_t i = 1; i <= 20; ++i) {
    ASSERT_TRUE(server.send(i == 1 ? line : "\n" + line));
    // Waiting for the cut before the next send keeps the lines apart, so each pass adds at least
    // one. A line is 205 bytes against a limit of 64.
    ASSERT_TRUE(waitUntil([&] { return l.stats().linesCut >= i; }));
  }
  const std::uint64_t cuts = l.stats().linesCut;  // 20, or more when a line came in two reads
  std::lock_guard lock(owner.mu);
  int logged = 0;
  for (const auto& text : owner.logs) logged += text.find("over-long line") != std::string::npos;
  // bit_width(n) is the number of powers of two from 1 up to n. For 20 cuts that is 5: the 1st,
  // 2nd, 4th, 8th and 16th. Any count from 16 to 31 gives the same, so a few extra cuts do no
  // harm.
  EXPECT_EQ(logged, std::bit_width(cuts));  // the 1st, 2nd, 4th, 8th, 16th ... time
}

TEST_F(StreamLinkTest, TeardownWhileMessagesFlow) {
  QuoteServer server(serverOptions(QuoteServer::Mode::kTcp));
  owner.delay = 50us;  // a slow owner keeps the queue filled
  auto& l = makeLink(pvdTCPClient, "127.0.0.1", server.port());
  l.applySubscription("ES");
  ASSERT_TRUE(server.waitFor([&] { return server.loggedIn(); }, kWait));
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    std::string burst;
    for (int i = 0; i < 50; ++i) burst += "%IES,quote " + std::to_string(i) + "\n";
    while (!stop) server.send(burst);
  });
  // Makes sure messages are really flowing, with more behind them, before the link is stopped.
  ASSERT_TRUE(waitMessages(200));
  // The feeder is still sending at this point, on purpose; it is ended only after stop() has
  // returned, so the shutdown happens under load.
  l.stop();  // the worker may be inside processMessage and the engine inside onData
  stop = true;
  feeder.join();
  std::size_t after = owner.messagesNow().size();
  std::this_thread::sleep_for(20ms);  // nothing arrives once stop() has returned
  EXPECT_EQ(owner.messagesNow().size(), after);
  EXPECT_FALSE(l.started());
}

}  // namespace
}  // namespace pavondo
