// The IB feed end to end: the test TWS workstation -> our client -> the adapter -> the feed item
// -> db.db59; tick types, the demo shift, lost and silent connections, and the clear errors.
#include <gtest/gtest.h>

#include "adapters/tws/tws_adapter.h"
#include "platform/locale/date_time.h"
#include "testing/feedhost/test_feed_host.h"
#include "testing/tws/tws_test_server.h"

namespace qavix {
namespace {

using testing_tws::TScriptTick;

// SAP has no K line, so its contract falls back to EUR; the first test relies on that. The order
// of the sections gives the ticker ids: 1 for EURUSD, 2 for SAP.
constexpr char kSymbols[] =
    "[EURUSD]\nD=CASH\nB=EUR\nC=EUR.USD\nK=USD\nI=IDEALPRO\nTABLE=EURUSD\nPRIORITY=1\nMAXIDLE=60\n"
    "[SAP]\nD=STK\nB=SAP\nC=SAP\nI=SMART\nTABLE=SAP\nPRIORITY=1\nMAXIDLE=60\n";

// Member order matters here: the server takes the host's event loop and the adapter its registry,
// so the host must be built before both and outlive them.
struct TwsFeed : ::testing::Test {
  testing_support::TTestFeedHost host{"tws", {"EURUSD", "SAP"}};
  testing_tws::TTestTwsServer server{host.EpollLoop()};
  TTwsAdapter adapter{host.Registry()};
  TFeedItem* ib = nullptr;

  void SetUp() override {
    ASSERT_EQ(server.Listen(), 0);
    host.Registry().RegisterAdapter(2, &adapter);
    host.now = platform::EncodeDateTime(2026, 12, 14, 9, 0, 5);
  }
  // The text in extra follows directly on the [RECONNECT] lines, so keys without a section header
  // of their own land in that section. The port is a string so that a test can also write one that
  // is not a number.
  void Configure(const std::string& port, const std::string& extra = "",
                 const std::string& symbols = kSymbols) {
    host.WriteFeed("IB",
                   "[DEFAULT]\nCT=2\nSYMB=C\nSYMBDELIMITER=\n[LOGIN]\nH=127.0.0.1\nPT=" + port +
                       "\nI=7\n[RECONNECT]\nPAUSE=1\nSILENCE=1\n" + extra,
                   symbols);
    ib = &host.Registry().CreateFeedItem("IB", false);
    ib->LoadSettings();
    ib->SetupSymbols();
  }
  void ConnectAndStart(const std::string& extra = "") {
    Configure(std::to_string(server.Port()), extra);
    ib->Connect();
    ASSERT_TRUE(host.PumpUntil([&] { return ib->Connected; }));
    ib->StartAdvise();
    ASSERT_TRUE(ib->Advising);
    ASSERT_TRUE(Wait([&] { return server.OpenRequests() == 2; }));  // ticks have a way now
  }
  // The index is the ticker id minus one, so State(0) shows what arrives for ticker 1, EURUSD.
  TBidAskQuote& State(int i) { return *ib->Symbols[i]->State; }
  bool Wait(const std::function<bool()>& done) { return host.PumpUntil(done); }
};

TEST_F(TwsFeed, TicksFromTheWorkstationEndAsBarsInTheDatabase) {
  server.SetScript({{1, 1.2345, 100}, {2, 1.2347, 200}});
  ConnectAndStart();
  // Waiting for the asks is enough: the script sends each bid before its ask on the same
  // connection, so the bid is already in when the ask shows.
  ASSERT_TRUE(Wait([&] { return State(0).AskPrice == 1.2347 && State(1).AskPrice == 1.2347; }));

  ASSERT_EQ(server.Requests().size(), 2u);
  const auto& eur = server.Requests()[0];
  EXPECT_EQ(eur.clientId, 7);
  EXPECT_EQ(eur.tickerId, 1);
  // The values follow the member order of TTwsContract: symbol, type, expiry, right, multiplier,
  // exchange, primary exchange, currency, local symbol, strike. The "1" is the multiplier used
  // when H is missing.
  EXPECT_EQ(eur.contract, (tws::TTwsContract{"EUR", "CASH", "", "", "1", "IDEALPRO", "", "USD",
                                             "EUR.USD", 0}));
  const auto& sap = server.Requests()[1];
  EXPECT_EQ(sap.tickerId, 2);
  EXPECT_EQ(sap.contract, (tws::TTwsContract{"SAP", "STK", "", "", "1", "SMART", "", "EUR", "SAP", 0}));
  EXPECT_EQ(adapter.RequestCount(), 2);

  // The first tick of the next minute writes the finished bar of 09:00 (mids of bid and ask).
  host.now = platform::EncodeDateTime(2026, 12, 14, 9, 1, 10);
  // The row checked below follows from two mids. The first bid counts alone, 1.2345, because the
  // empty ask takes its value; the ask then gives (1.2345 + 1.2347) / 2 = 1.2346. So the bar opens
  // and has its low at 1.2345, and has its high and close at 1.2346. The row starts with the
  // minutes since 1970: 20801 days * 1440 + 540 = 29953980. The price 1.2351 belongs to 09:01 and
  // must not appear in it.
  server.SendTick({1, 1.2351, 100});
  ASSERT_TRUE(Wait([&] { return State(0).BidPrice == 1.2351; }));
  // BidTime holds only the time of day, which as a date-time value falls on day zero, 1899-12-30;
  // the date is kept apart in BidDate.
  EXPECT_DOUBLE_EQ(State(0).BidTime, platform::EncodeDateTime(1899, 12, 30, 9, 1, 10));
  // 2026-12-14 09:00
  EXPECT_EQ(host.BarRows("EURUSD"), std::vector<std::string>{"29953980 1.2345 1.2346 1.2345 1.2346"});

  ib->StopAdvise();
  EXPECT_FALSE(ib->Advising);
  // The cancels travel through the event loop, so they reach the server only while the test pumps.
  ASSERT_TRUE(Wait([&] { return server.Cancels().size() == 2u; }));
  EXPECT_EQ(server.Cancels(), (std::vector<long long>{1, 2}));
}

TEST_F(TwsFeed, TickTypesMapToSidesAndTheRestChangesNothing) {
  ConnectAndStart();
  struct Case {
    int type;
    double price;
    double bid, ask;  // expected state afterwards
  };
  // The rows build on each other: the ask of row two leaves the bid of row one at 1.1, and the
  // last price then overwrites both sides. Reordering them changes the expected states.
  const Case applied[] = {
      {1, 1.1, 1.1, 1.1},  // bid (the empty ask takes the bid for the mid)
      {2, 1.3, 1.1, 1.3},  // ask
      {4, 1.2, 1.2, 1.2},  // last: both sides
  };
  for (const Case& c : applied) {
    server.SendTick({c.type, c.price, 10});
    ASSERT_TRUE(Wait([&] { return State(0).BidPrice == c.bid && State(0).AskPrice == c.ask; }))
        << "type " << c.type;
  }
  // 9.99 lies far above the other prices, so a single tick wrongly applied would show up as the
  // high of the bar.
  for (int ignored : {0, 3, 5, 6, 7, 9, 14, 66}) server.SendTick({ignored, 9.99, 10});
  server.SendTick({2, 1.25, 10});  // a marker behind them
  // Ticks arrive in the order they were sent, so once 1.25 is visible the ignored ones have been
  // handled too. The bid must still be the 1.2 left by the last price.
  ASSERT_TRUE(Wait([&] { return State(0).AskPrice == 1.25; }));
  EXPECT_EQ(State(0).BidPrice, 1.2);
  // Mids 1.1, 1.2, 1.2, 1.225: none of the ignored prices reached the bar.
  EXPECT_DOUBLE_EQ(host.Registry().Table("EURUSD")->Bar.High, (1.2 + 1.25) / 2);
}

TEST_F(TwsFeed, DemoMessagesShiftTickTimesByFifteenMinutes) {
  ConnectAndStart();
  host.now = platform::EncodeDateTime(2026, 12, 14, 9, 0, 0);
  struct Case {
    std::string message;
    double price;
    int hour, minute;
  };
  // The clock stands at 09:00, so a shifted tick carries 08:45. The third row shows that the shift
  // can come back after another message ended it.
  const Case cases[] = {
      {"Market data farm connection is OK:ibdemo", 1.3, 8, 45},
      {"HMDS data farm connection is OK:ushmds", 1.31, 9, 0},  // any other message ends it
      {"OK:ibdemo again", 1.32, 8, 45},
  };
  for (const Case& c : cases) {
    // The message goes out before the tick on the same connection, so it is in force when the tick
    // gets its time stamp.
    server.SendError(-1, 2104, c.message);
    server.SendTick({1, c.price, 1});
    ASSERT_TRUE(Wait([&] { return State(0).BidPrice == c.price; })) << c.message;
    EXPECT_DOUBLE_EQ(State(0).BidTime, platform::EncodeDateTime(1899, 12, 30, c.hour, c.minute, 0))
        << c.message;
    EXPECT_DOUBLE_EQ(State(0).BidDate, platform::EncodeDate(2026, 12, 14));
  }
}

TEST_F(TwsFeed, DroppedAndStalledWorkstationsAreReconnectedAndResubscribed) {
  server.SetScript({{1, 1.1, 1}});
  ConnectAndStart();
  ASSERT_TRUE(Wait([&] { return State(0).BidPrice == 1.1; }));
  struct Case {
    std::string how;
    double price;
  };
  for (const Case& c : {Case{"drop", 1.2}, Case{"stall", 1.3}}) {
    // The count before the loss is also the index of the first request made after it; that request
    // must carry ticker id 1 again, as the numbering restarts.
    const std::size_t requests = server.Requests().size();
    if (c.how == "drop") {
      server.DropConnections();
    } else {
      server.SetStalled(true);  // the client asks for the time and hears nothing
    }
    ASSERT_TRUE(Wait([&] { return !ib->Connected; })) << c.how;
    EXPECT_TRUE(ib->Advising);  // the user's start holds
    EXPECT_TRUE(adapter.Reconnecting());
    server.SetStalled(false);
    // Each round uses a price not seen before, so the wait below can only end with data from the
    // new connection, not with a value left from the old one.
    server.SetScript({{1, c.price, 1}});
    ASSERT_TRUE(Wait([&] { return ib->Connected && State(0).BidPrice == c.price; })) << c.how;
    EXPECT_EQ(server.Requests().size(), requests + 2) << c.how;  // both symbols again
    EXPECT_EQ(server.Requests()[requests].tickerId, 1);
  }
  // A drop and a stall must leave the same pair of messages, and the first connect leaves none.
  EXPECT_EQ(host.statuses, (std::vector<std::string>{"FrmDF_IB 104 1", "FrmDF_IB 105 ",
                                                     "FrmDF_IB 104 1", "FrmDF_IB 105 "}));
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(TwsFeed, FramesBeyondTheProtocolsBoundsDropTheConnectionWhichIsReconnected) {
  server.SetScript({{1, 1.1, 1}});
  ConnectAndStart();
  ASSERT_TRUE(Wait([&] { return State(0).BidPrice == 1.1; }));
  // Builds the length prefix, high byte first: 2000 becomes the bytes 00 00 07 D0. Unlike
  // TMessage, it can announce a length that does not match what follows.
  auto header = [](std::uint32_t length) {
    const char bytes[4] = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                           static_cast<char>(length >> 8), static_cast<char>(length)};
    return std::string(bytes, 4);
  };
  struct Case {
    std::string how, frame;
    double price;
  };
  // A frame announcing more than 1 MiB (only its header is sent: it is refused on sight), and
  // a small frame of 2000 empty fields.
  for (const Case& c : {Case{"size", header((1u << 20) + 1) + "1", 1.2},
                        Case{"fields", header(2000) + std::string(2000, '\0'), 1.3}}) {
    // The two frames fail at different places: the oversized length is refused in Append, while
    // the 2000 fields, well below 1 MiB, are refused in Next when the 1025th turns up.
    server.SendRaw(c.frame);
    ASSERT_TRUE(Wait([&] { return !ib->Connected; })) << c.how;
    EXPECT_TRUE(adapter.Reconnecting()) << c.how;
    server.SetScript({{1, c.price, 1}});
    ASSERT_TRUE(Wait([&] { return ib->Connected && State(0).BidPrice == c.price; })) << c.how;
  }
  // A frame within both bounds is an unknown message and changes nothing.
  server.SendRaw(header(1000) + std::string(1000, '\0'));
  // This tick shows that the reader found the end of the unknown frame and went on with the next
  // one on the same connection.
  server.SendTick({1, 1.4, 1});
  ASSERT_TRUE(Wait([&] { return State(0).BidPrice == 1.4; }));
  EXPECT_TRUE(ib->Connected);
}

TEST_F(TwsFeed, AUserDisconnectOrTheOffSwitchMeansNoReconnect) {
  ConnectAndStart();
  ib->Disconnect();
  EXPECT_FALSE(ib->Connected);
  // Unlike a lost connection, after which Advising stays true, the user's disconnect ends the
  // start as well.
  EXPECT_FALSE(ib->Advising);
  ASSERT_TRUE(Wait([&] { return server.OpenConnections() == 0; }));
  EXPECT_FALSE(adapter.Reconnecting());

  // AUTO=0: a lost connection stays lost.
  host.WriteFeed("IB",
                 "[DEFAULT]\nCT=2\nSYMB=C\n[LOGIN]\nH=127.0.0.1\nPT=" +
                     std::to_string(server.Port()) + "\nI=7\n[RECONNECT]\nAUTO=0\n",
                 kSymbols);
  // LoadSettings is not called after the rewrite, so the checks below depend on AUTO=0 being read
  // when connecting.
  ib->Connect();
  ASSERT_TRUE(Wait([&] { return ib->Connected; }));
  ib->StartAdvise();
  server.DropConnections();
  ASSERT_TRUE(Wait([&] { return !ib->Connected; }));
  EXPECT_FALSE(ib->Advising);
  EXPECT_FALSE(adapter.Reconnecting());
  // Only the loss under AUTO=0 leaves a message; the user's own disconnect before it leaves none.
  EXPECT_EQ(host.statuses, (std::vector<std::string>{"FrmDF_IB 106 "}));
}

TEST_F(TwsFeed, BadSettingsAndARefusedConnectionGiveClearErrors) {
  platform::net::TcpListener closed(host.EpollLoop());
  sockaddr_in at{};
  platform::net::parseIpv4("127.0.0.1", 0, &at);
  // Listening on port 0 lets the system choose a free port. Once the listener is closed nobody
  // answers there, so connecting to it is refused.
  ASSERT_EQ(closed.listen(at, 1, [](int) {}), 0);
  const std::string refused = std::to_string(closed.port());
  closed.close();
  struct Case {
    std::string port, error;
  };
  // The first three ports are not numbers from 1 to 65535 and give 101 with the text as written;
  // the last is valid and fails only when connecting, which gives 103.
  const Case cases[] = {
      {"abc", "FrmDF_IB 101 abc"},
      {"70000", "FrmDF_IB 101 70000"},
      {"0", "FrmDF_IB 101 0"},
      {refused, "FrmDF_IB 103 Connection refused"},
  };
  for (const Case& c : cases) {
    host.errors.clear();
    Configure(c.port);
    ib->Connect();
    ASSERT_TRUE(Wait([&] { return !host.errors.empty(); })) << c.port;
    EXPECT_EQ(host.errors, std::vector<std::string>{c.error});
    EXPECT_FALSE(ib->Connected);
    // A connection that did not reach the workstation even once is not tried again.
    EXPECT_FALSE(adapter.Reconnecting());
  }
  EXPECT_EQ(server.Handshakes(), 0);

  // An unknown security type stops the start before any request goes out.
  host.errors.clear();
  // The bad symbol comes last, so the check also covers that EURUSD and SAP, valid and ahead of
  // it, are not requested either.
  Configure(std::to_string(server.Port()), "",
            std::string(kSymbols) + "[DAX]\nD=WARRANT\nB=DAX\nC=DAX\nTABLE=0\n");
  ib->Connect();
  ASSERT_TRUE(Wait([&] { return ib->Connected; }));
  ib->StartAdvise();
  EXPECT_FALSE(ib->Advising);
  EXPECT_EQ(host.errors, std::vector<std::string>{"FrmDF_IB 102 WARRANT (DAX)"});
  EXPECT_EQ(adapter.RequestCount(), 0);
  // The condition never holds, so this call only pumps the loop before the server's own list is
  // checked.
  host.PumpUntil([] { return false; }, 0);
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace qavix
