// The feed processor with recording sinks on this thread's loop: registration and cookies,
// recipients of quotes and books (symbols, patterns, exchanges, filters, cache clearing), other
// deliveries, snapshots, and the marshal data of a client that never received anything.
#include "streamfeed/processor/feed_processor.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/com/marshal.h"
#include "platform/loop/epoll_event_loop.h"
#include "streamfeed/messages/wire_text_test_util.h"
#include "streamfeed/processor/client_sink_proxy.h"
#include "streamfeed/testing/quoteserver/quote_server.h"

namespace pavondo {
namespace {

using namespace platform::com;
using pavondo::testing::Wire;

// A refresh of `symbol` on exchange "A": bid 98.3125, ask 98.625.
std::string Refresh(const std::string& symbol, char exchange = 'A') {
  // The seventh and eighth comma-separated prices, 9810 and 9820, are what the Snapshots test
  // reads back as bid 98.3125 and ask 98.625: the last two digits count thirty-seconds, so 9810 is
  // 98 + 10/32 and 9820 is 98 + 20/32. Change them together with that test.
  return Wire("^2" + symbol + ",1|4" + exchange +
              "00,9800,9900,9700,9816,9810,9820,-,9808,-,-,-,1000,2000,3000,A1$");
}
const std::string kBook = "%BESH7;2,1,9820,1,9821,4,9810,2,4";

// Turns each delivery into one string, a letter for the call (T, Q, B, M) followed by the symbol
// or message text, so a test compares kinds, contents and order in one go. It needs no lock,
// because the channels run their calls on the fixture's loop, which the test thread itself pumps.
class RecordingSink final : public Object<IClientSink> {
 public:
  HRESULT Timestamp(double date) override { return note("T"); }
  HRESULT NewQuote(IStream* s) override {
    // The extra reference keeps the stream in use after the call returns, which is what stops the
    // processor from reusing it.
    if (keepStreams) kept.emplace_back(s);
    return note("Q" + symbolOf(s, false));
  }
  HRESULT NewBookQuote(IStream* s) override { return note("B" + symbolOf(s, true)); }
  HRESULT NewMessage(const ComString& text) override { return note("M" + text.str()); }
  HRESULT Error(ErrorConstants code) override { return S_OK; }  // connect attempts are not ours
  std::vector<std::string> seen;
  bool keepStreams = false;
  std::vector<ComPtr<IStream>> kept;

 private:
  HRESULT note(std::string e) {
    seen.push_back(std::move(e));
    return S_OK;
  }

 public:
  // A form that does not decode yields "?", so a broken delivery appears as "Q?" or "B?" and fails
  // the comparison instead of vanishing. Public and static so that a test can decode kept streams
  // again later.
  static std::string symbolOf(IStream* s, bool book) {
    std::string form;
    readAll(s, &form);
    if (book) {
      BookRecord b;
      return ReadBook(form, b) ? std::string(SymbolText(b.symbol)) : "?";
    }
    QuoteRecord q;
    return ReadQuote(form, q) ? std::string(SymbolText(q.symbol)) : "?";
  }
};

class FeedProcessorTest : public ::testing::Test {
 protected:
  FeedProcessorTest() {
    processor = make<FeedProcessor>();
    processor->SetServer("127.0.0.1");
    processor->SetPort(1);  // nothing listens: the link's attempts fail quietly for these tests
    processor->SetConnectionMode(pvdTCPClient);
  }
  // Ends the link's threads while the loop and the sinks still exist; the members are destroyed
  // only after this body.
  ~FeedProcessorTest() override { processor->Shutdown(); }

  // A new client with its own recording sink; returns its cookie.
  std::uint32_t addClient(const char* symbols = nullptr, std::int32_t filter = pvdFiltered) {
    // In a test that registers clients through here alone, the client with cookie n has its sink
    // at sinks[n - 1], which is how the results of feed() are matched to clients.
    auto sink = make<RecordingSink>();
    sinks.push_back(sink);
    // The channel ties the sink to this loop: the processor's calls are queued there and run only
    // when the test pumps. The stream carries the marshal data from which the processor takes the
    // sink at the first delivery.
    auto stream = MarshalClientSink(ClientSinkChannel::create(loop, ComPtr<IClientSink>(sink.get())));
    std::uint32_t cookie = 0;
    EXPECT_EQ(processor->Register(&cookie, stream.get()), S_OK);
    if (symbols) {
      EXPECT_EQ(processor->SetSymbols(cookie, symbols), S_OK);
    }
    EXPECT_EQ(processor->SetFilter(cookie, filter), S_OK);
    return cookie;
  }
  // Feeds messages and returns what each client saw, in cookie order.
  std::vector<std::vector<std::string>> feed(std::initializer_list<std::string> messages) {
    // Forgets what earlier calls delivered, so the result covers these messages alone.
    for (auto& s : sinks) s->seen.clear();
    for (const auto& m : messages) processor->Feed(m);
    // A zero wait makes pump return at once with the number of tasks it ran; repeating until it
    // returns 0 also runs tasks queued by earlier ones.
    while (loop.pump(platform::Duration(0)) > 0) {
    }
    std::vector<std::vector<std::string>> out;
    // Sinks stay in the list after their client has unregistered, so such a client still has a
    // place in the result, an empty one.
    for (auto& s : sinks) out.push_back(s->seen);
    return out;
  }
  using Seen = std::vector<std::vector<std::string>>;

  // Declared first and so destroyed last, after the processor and the sinks whose channels refer
  // to it.
  platform::EpollEventLoop loop;
  ComPtr<FeedProcessor> processor;
  std::vector<ComPtr<RecordingSink>> sinks;
};

TEST_F(FeedProcessorTest, CookiesCountUpAndReleaseNeedsNoClients) {
  // Declarators in one declaration are initialized left to right, so a is registered before b.
  std::uint32_t a = addClient(), b = addClient();
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  // A registration refused for its null stream uses up no cookie: the next client below still gets
  // 3.
  EXPECT_EQ(processor->Register(&a, nullptr), E_INVALIDARG);
  EXPECT_EQ(processor->CanRelease(), E_ACCESSDENIED);
  EXPECT_EQ(processor->Unregister(1), S_OK);
  EXPECT_EQ(processor->Unregister(1), E_INVALIDARG);
  EXPECT_EQ(processor->CanRelease(), E_ACCESSDENIED);
  EXPECT_EQ(processor->Unregister(2), S_OK);
  EXPECT_EQ(processor->CanRelease(), S_OK);
  EXPECT_EQ(addClient(), 3u) << "cookies are never reused";
}

// With no client registered, 9 is unknown. Calls on lists answer E_FAIL for it, calls on the
// filter E_INVALIDARG; the later checks use a real client or none, so there the value itself is
// refused.
TEST_F(FeedProcessorTest, NoSuchClientResults) {
  ComString text;
  std::int32_t filter = 0;
  EXPECT_EQ(processor->GetSymbols(9, &text), E_FAIL);
  EXPECT_EQ(processor->SetSymbols(9, "ES"), E_FAIL);
  EXPECT_EQ(processor->GetExchanges(9, &text), E_FAIL);
  EXPECT_EQ(processor->SetExchanges(9, "A"), E_FAIL);
  EXPECT_EQ(processor->GetFilter(9, &filter), E_INVALIDARG);
  EXPECT_EQ(processor->SetFilter(9, 0), E_INVALIDARG);
  std::uint32_t c = addClient();
  EXPECT_EQ(processor->SetFilter(c, 3), E_INVALIDARG);
  EXPECT_EQ(processor->SetPort(65536), E_INVALIDARG);
  EXPECT_EQ(processor->SetPort(-1), E_INVALIDARG);
}

TEST_F(FeedProcessorTest, SymbolListsAndTheSubscriptionList) {
  std::uint32_t c = addClient();
  ComString text;
  // Spaces are trimmed and letters raised to upper case, while the order and the '!' are kept.
  EXPECT_EQ(processor->SetSymbols(c, " es , !nq"), S_OK);
  processor->GetSymbols(c, &text);
  EXPECT_EQ(text.str(), "ES,!NQ");
  EXPECT_EQ(processor->SubscriptionText(), "ES,!NQ");
  // The empty item between the commas refuses the whole list, and the refusal also clears the list
  // set before, so the client ends with no symbols rather than its old ones.
  EXPECT_EQ(processor->SetSymbols(c, "ES,,NQ"), E_INVALIDARG);
  processor->GetSymbols(c, &text);
  EXPECT_EQ(text.str(), "");
  EXPECT_EQ(feed({Refresh("ES")}), (Seen{{}})) << "no quote through a refused list";

  // The pattern ES^OA already covers ESZ7, so the combined list leaves that symbol out; NQZ7 has
  // another root and stays. The first client adds nothing, as its list was cleared above.
  std::uint32_t d = addClient("ES^OA,ESZ7,!NQZ7");
  EXPECT_EQ(processor->SubscriptionText(), "ES^OA,!NQZ7");
  // Exchange letters are sorted, duplicates are dropped and each gets a ';', so "BA;A" becomes
  // "A;B;". Setting "A;B;" further down is therefore no change.
  EXPECT_EQ(processor->SetExchanges(d, "BA;A"), S_OK);
  processor->GetExchanges(d, &text);
  EXPECT_EQ(text.str(), "A;B;");
  processor->GetSymbols(d, &text);
  EXPECT_EQ(text.str(), "") << "exchanges end the symbols";
  EXPECT_EQ(processor->SubscriptionText(), "A;B;");
  std::uint64_t sent = processor->Link().stats().requestsSent;
  EXPECT_EQ(processor->SetExchanges(d, "A;B;"), S_OK);
  EXPECT_EQ(processor->Link().stats().requestsSent, sent) << "the same list sends nothing";
}

TEST_F(FeedProcessorTest, RecipientsOfQuotesAndBooks) {
  addClient("ESH7");                    // 1: the symbol
  addClient("ES^F");                    // 2: every ES future
  addClient("NQH7");                    // 3: another symbol
  addClient(nullptr, pvdUnfiltered);    // 4: everything
  addClient("ESH7", pvdRaw);            // 5: raw messages only
  addClient("!ESH7");                   // 6: with the book
  std::uint32_t x = addClient();        // 7: exchange A
  ASSERT_EQ(processor->SetExchanges(x, "A"), S_OK);
  std::string quote = Refresh("ESH7");
  // The raw client gets the message text in place of the decoded quote, and the NQH7 client gets
  // nothing. The others each get one quote, whether they match by symbol, pattern, exchange or
  // lack of a filter.
  EXPECT_EQ(feed({quote}), (Seen{{"QESH7"}, {"QESH7"}, {}, {"QESH7"}, {"M" + quote}, {"QESH7"},
                                 {"QESH7"}}));
  EXPECT_EQ(feed({kBook}),
            (Seen{{}, {}, {}, {"BESH7"}, {"M" + kBook}, {"BESH7"}, {}}))
      << "books reach the '!' subscribers and the unfiltered";
  // A timestamp belongs to no symbol, so it reaches even the NQH7 client; the raw client again
  // sees the text instead.
  EXPECT_EQ(feed({Wire("^#20070309143005$")}), (Seen{{"T"}, {"T"}, {"T"}, {"T"},
                                                    {"M" + Wire("^#20070309143005$")}, {"T"},
                                                    {"T"}}));
}

TEST_F(FeedProcessorTest, OptionPatternsAndCacheClearing) {
  std::uint32_t a = addClient("ES^OA");
  std::uint32_t b = addClient("ES^O");
  addClient("ES^F");
  // Besides checking the patterns, this first feed fills the recipient cache for ESZ1300P; without
  // it the next step would not show that the cache is cleared.
  EXPECT_EQ(feed({Refresh("ESZ1300P")}), (Seen{{"QESZ1300P"}, {"QESZ1300P"}, {}}));
  // A change of any client's list clears the cached recipients.
  ASSERT_EQ(processor->SetSymbols(b, ""), S_OK);
  EXPECT_EQ(feed({Refresh("ESZ1300P")}), (Seen{{"QESZ1300P"}, {}, {}}));
  ASSERT_EQ(processor->SetFilter(a, pvdUnfiltered), S_OK);
  ASSERT_EQ(processor->SetFilter(a, pvdFiltered), S_OK);
  EXPECT_EQ(feed({Refresh("ESZ1300P")}), (Seen{{"QESZ1300P"}, {}, {}}))
      << "subscriptions survive a filter change";
  ASSERT_EQ(processor->Unregister(a), S_OK);
  EXPECT_EQ(feed({Refresh("ESZ1300P")}), (Seen{{}, {}, {}})) << "a gone client is skipped";
}

TEST_F(FeedProcessorTest, Snapshots) {
  addClient("ESH7");
  auto stream = createMemoryStream();
  EXPECT_EQ(processor->GetQuote("ESH7", nullptr), E_POINTER);
  EXPECT_EQ(processor->GetQuote("ESH7", stream.get()), E_INVALIDARG) << "subscribed, no quote yet";
  feed({Refresh("ESH7"), kBook});
  // SetSymbols raises letters to upper case, but a snapshot looks the symbol up as given, so
  // "esh7" does not find ESH7.
  EXPECT_EQ(processor->GetQuote("esh7", stream.get()), E_INVALIDARG) << "exactly as stored";
  ASSERT_EQ(processor->GetQuote("ESH7", stream.get()), S_OK);
  std::string form;
  readAll(stream.get(), &form);
  QuoteRecord q;
  ASSERT_TRUE(ReadQuote(form, q));
  // Exact comparison is sound here: 98.3125 and 98.625 are sums of powers of two that a float
  // holds without rounding.
  EXPECT_EQ(q.bid, 98.3125f);
  EXPECT_EQ(q.ask, 98.625f);
  EXPECT_EQ(processor->GetBookQuote("ESH7", stream.get()), S_OK);
  // A stored quote and book are not enough; no cumulative volume was fed for the symbol.
  EXPECT_EQ(processor->GetCumulativeVolume("ESH7", stream.get()), E_INVALIDARG);
}

TEST_F(FeedProcessorTest, AFullStoreDropsNewSymbolsAndCountsThem) {
  // The limit is given at construction, so the fixture's processor must be replaced, and its
  // threads are ended first. The new one needs server, port and mode set again.
  processor->Shutdown();
  ProcessorSettings settings;
  settings.maxSymbols = 2;
  processor = make<FeedProcessor>(StreamLink::Options{}, settings);
  processor->SetServer("127.0.0.1");
  processor->SetPort(1);
  processor->SetConnectionMode(pvdTCPClient);
  addClient(nullptr, pvdUnfiltered);
  // AAH7 and BBH7 take the two places, CCH7 is refused and counted once, and the second AAH7 finds
  // its entry. The client is unfiltered, so a missing quote is due to the store and not to a
  // subscription.
  EXPECT_EQ(feed({Refresh("AAH7"), Refresh("BBH7"), Refresh("CCH7"), Refresh("AAH7")}),
            (Seen{{"QAAH7", "QBBH7", "QAAH7"}}))
      << "the third symbol finds the store full; known symbols go on";
  EXPECT_EQ(processor->DroppedNewSymbols(), 1u);
}

TEST_F(FeedProcessorTest, MarshalDataNeverTakenOutIsReleasedWithTheClient) {
  auto sink = make<RecordingSink>();
  auto channel = ClientSinkChannel::create(loop, ComPtr<IClientSink>(sink.get()));
  // The channel is moved into the marshal data, so this weak pointer shows when that data lets go
  // of it. Nothing is fed, hence the processor never takes the sink out.
  std::weak_ptr<ClientSinkChannel> watch = channel;
  auto stream = MarshalClientSink(std::move(channel));
  std::uint32_t cookie = 0;
  ASSERT_EQ(processor->Register(&cookie, stream.get()), S_OK);
  EXPECT_FALSE(watch.expired());
  ASSERT_EQ(processor->Unregister(cookie), S_OK);
  EXPECT_TRUE(watch.expired()) << "the marshal data held the sink";
  // S_FALSE shows that Unregister had already released the data and nothing was left to release.
  EXPECT_EQ(releaseMarshalData(stream.get()), S_FALSE);
}

// Delivery streams are reused, but never one a receiver still holds.
TEST_F(FeedProcessorTest, DeliveryStreamsHeldByAReceiverAreNotReused) {
  addClient("ESH7,ESM7,ESU7");
  std::uint32_t other = addClient("ESH7,ESM7,ESU7");
  sinks[0]->keepStreams = true;
  for (int round = 0; round < 3; ++round)
    feed({Refresh("ESH7"), Refresh("ESM7"), Refresh("ESU7")});
  ASSERT_EQ(sinks[0]->kept.size(), 9u);
  const char* symbols[] = {"ESH7", "ESM7", "ESU7"};
  // Streams were kept in delivery order over three rounds of three symbols, so kept[4] is the
  // second of round two, ESM7.
  for (std::size_t i = 0; i < 9; ++i)
    EXPECT_EQ(RecordingSink::symbolOf(sinks[0]->kept[i].get(), false), symbols[i % 3]) << i;
  EXPECT_EQ(feed({Refresh("ESM7")})[1], std::vector<std::string>{"QESM7"}) << other;
}

// Calls queued while wakes are held reach the control's thread together, in one task, once they
// are released; a cancelled channel is not woken at all.
TEST_F(FeedProcessorTest, HeldWakesRunABatchOfCallsInOneTurnOfTheLoop) {
  auto sink = make<RecordingSink>();
  auto channel = ClientSinkChannel::create(loop, ComPtr<IClientSink>(sink.get()));
  ClientSinkChannel::HoldWakes();
  EXPECT_TRUE(channel->timestamp(1));
  EXPECT_TRUE(channel->newMessage("a"));
  EXPECT_TRUE(channel->error(pvdErrorConnect));
  EXPECT_EQ(loop.pump(platform::Duration(0)), 0) << "woken before the batch ended";
  // Each queued call takes one place of the bound, held wake or not; the places come back once the
  // loop has run the calls.
  EXPECT_EQ(channel->room(), kMaxQueuedCalls - 3);
  ClientSinkChannel::WakeHeld();
  EXPECT_EQ(loop.pump(platform::Duration(0)), 1);
  EXPECT_EQ(sink->seen, (std::vector<std::string>{"T", "Ma"}));  // errors are not recorded
  EXPECT_EQ(channel->room(), kMaxQueuedCalls);

  ClientSinkChannel::HoldWakes();
  EXPECT_TRUE(channel->newMessage("b"));
  // Cancelling before the release drops "b" although it was accepted, and later calls are refused,
  // so the sink stays at two entries.
  channel->cancel();
  ClientSinkChannel::WakeHeld();
  EXPECT_EQ(loop.pump(platform::Duration(0)), 0);
  EXPECT_FALSE(channel->newMessage("c"));
  EXPECT_EQ(sink->seen.size(), 2u);
}

// A batch whose room was checked never waits, even when another thread used that room up
// meanwhile: the thread that reads the socket must not wait for a control's thread.
TEST_F(FeedProcessorTest, CallsOfABatchWhoseRoomWasCheckedNeverWait) {
  auto sink = make<RecordingSink>();
  auto channel = ClientSinkChannel::create(loop, ComPtr<IClientSink>(sink.get()));
  // The calls run on a second thread because one that waited for room would otherwise block the
  // very thread that pumps the loop, and the test would hang instead of failing.
  auto producer = std::async(std::launch::async, [&] {
    for (std::size_t i = 0; i < kMaxQueuedCalls; ++i) channel->timestamp(1);  // the bound, full
    ClientSinkChannel::HoldWakes(true);
    // The queue is full and nobody pumps, so this call can return only by going over the bound,
    // giving kMaxQueuedCalls + 1 calls in all.
    const bool queued = channel->newMessage("over");
    ClientSinkChannel::WakeHeld();
    return queued;
  });
  const bool done = producer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  EXPECT_TRUE(done) << "the call waited for room";
  while (producer.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    loop.pump(platform::Duration(10));  // let a waiting call go, so the test can end
  EXPECT_TRUE(producer.get());
  loop.pumpUntil([&] { return sink->seen.size() > kMaxQueuedCalls; }, platform::Duration(30000));
  ASSERT_EQ(sink->seen.size(), kMaxQueuedCalls + 1);
  EXPECT_EQ(sink->seen.back(), "Mover");
}

// Quotes from a real link to a client whose thread does not run its loop for a while: its
// channel fills up, yet the link goes on reading every message (no thread that reads the socket
// waits for a client), and once the loop runs the client gets every quote, in order.
TEST_F(FeedProcessorTest, AClientThatFallsBehindGetsEveryQuoteInOrderWhileTheLinkKeepsReading) {
  testing::QuoteServer server(testing::QuoteServer::Options{});
  processor->SetPort(server.port());
  processor->SetUsername("user");
  processor->SetPassword("secret");
  addClient("ESH7,ESM7,ESU7");
  const platform::Duration wait(30000);
  // Quotes are sent only after the server has seen the link's request to listen.
  ASSERT_TRUE(server.waitFor(
      [&] { return server.received().find("stream listen") != std::string::npos; }, wait));
  const char* symbols[] = {"ESH7", "ESM7", "ESU7"};
  // Three times what one channel holds, so with the loop standing still at least two thirds must
  // wait somewhere other than in the channel.
  const std::size_t count = 3 * kMaxQueuedCalls;
  std::string bytes;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < count; ++i) {
    bytes += Refresh(symbols[i % 3]) + "\n";
    expected.push_back(std::string("Q") + symbols[i % 3]);
  }
  ASSERT_TRUE(server.send(bytes));
  // The loop is not pumped before this point, so reaching the count proves that reading went on
  // while the client was stuck. The test is >= because the link may queue other messages too.
  EXPECT_TRUE(server.waitFor(
      [&] { return processor->Link().stats().messagesQueued >= count; }, wait))
      << processor->Link().stats().messagesQueued << " of " << count << " messages read";
  EXPECT_TRUE(loop.pumpUntil([&] { return sinks[0]->seen.size() >= count; }, wait));
  // Comparing the whole sequence also rules out lost, doubled or swapped quotes, which a count
  // alone would not.
  EXPECT_EQ(sinks[0]->seen, expected);
  EXPECT_EQ(processor->Link().stats().messagesDropped, 0u);
}

}  // namespace
}  // namespace pavondo
