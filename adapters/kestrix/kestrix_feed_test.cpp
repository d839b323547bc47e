// The KX feed against a small in-test trading API object: ticks from instrument changes, rates
// that must not become ticks, log-on failures on the feed screen, reconnect with resubscription.
#include "adapters/kestrix/kestrix_feed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "adapters/kestrix/kestrix_members.h"
#include "testing/kestrix/kx_api_standin.h"
#include "platform/locale/date_time.h"
#include "testing/feedhost/test_feed_host.h"

namespace qavix {
namespace {

using namespace platform::com;
using namespace testing_kestrix;

// Runs the KX feed against an in-process trading API object whose behaviour and counters live in
// one shared state struct. The fixture writes the feed's ini files, registers the adapter and lets
// a feed item connect through it; the tests then fire the object's events through its connection
// point and look at quotes, stored bars, errors and statuses. The state and the api pointer are
// declared before the adapter because its creator holds their addresses. Events need a created
// object, so Connect comes before any Change.
struct KxFeed : ::testing::Test {
  testing_support::TTestFeedHost host{"kx", {"EURUSD", "USDJPY"}};
  TStandInState state;
  TStandInApi* api = nullptr;  // the object made last
  TFrmDF_KX adapter{host.Registry(), Creator(&state, &api)};
  TFeedItem* kx = nullptr;
  const double at = platform::EncodeDateTime(2026, 12, 14, 9, 30, 15);

  void SetUp() override {
    host.WriteFeed("KX",
                   "[DEFAULT]\nCT=5\nSYMB=A\n[LOGIN]\nU=trader\nP=pw 1\nS=1\n"
                   "[RECONNECT]\nPAUSE=1\n",
                   "[EURUSD]\nA=EUR/USD\nTABLE=EURUSD\nPRIORITY=1\nMAXIDLE=600\n"
                   "[USDJPY]\nA=USD/JPY\nTABLE=USDJPY\nPRIORITY=1\nMAXIDLE=600\n");
    host.Registry().RegisterAdapter(TFrmDF_KX::kConnectionType, &adapter);
    kx = &host.Registry().CreateFeedItem("KX", false);
    kx->SetupSymbols();
    // The host clock and the instrument times start on the same instant, 9:30:15, so the first
    // ticks fall in the current minute.
    host.now = at;
    state.instruments["EUR/USD"] = {"EUR/USD", 1.2345, 1.2347, at};
    state.instruments["USD/JPY"] = {"USD/JPY", 110.5, 110.52, at};
    // The API knows this instrument but the feed has no symbol for it; the tests use it to show
    // that it is neither subscribed nor looked up.
    state.instruments["GBP/USD"] = {"GBP/USD", 1.5, 1.6, at};
  }
  void Change(const std::string& id) {
    // A failed ASSERT leaves only this helper, not the calling test, so a missing object shows as
    // a failure here instead of a null dereference.
    ASSERT_NE(api, nullptr);
    const Variant arg[] = {Variant(id)};
    api->point->fire(kx::kOnInstrumentChange, arg);
  }
  const TBidAskQuote& Quote(int symbol) { return *kx->Symbols[symbol]->State; }
};

TEST_F(KxFeed, AnInstrumentChangeGivesAnAskAndABidTickOfItsRatesAndTime) {
  kx->Connect();
  ASSERT_TRUE(kx->Connected) << ::testing::PrintToString(host.errors);
  // The entry joins user, password and server: "trader", "pw 1" (the blank belongs to the
  // password) and server 1.
  EXPECT_EQ(state.logins, (std::vector<std::string>{"trader pw 1 1"}));
  kx->StartAdvise();
  ASSERT_TRUE(kx->Advising);
  EXPECT_TRUE(state.instruments["EUR/USD"].subscribed);
  EXPECT_TRUE(state.instruments["USD/JPY"].subscribed);
  EXPECT_FALSE(state.instruments["GBP/USD"].subscribed);
  // Both subscriptions go out in a single commit, not one commit per instrument.
  EXPECT_EQ(state.commits, 1);

  Change("EUR/USD");
  // Exact comparison is right here: the rate is passed on without arithmetic, so the same double
  // must come back.
  EXPECT_EQ(Quote(0).AskPrice, 1.2347);
  EXPECT_EQ(Quote(0).BidPrice, 1.2345);
  EXPECT_EQ(Quote(0).AskVolume, 0);
  EXPECT_EQ(Quote(0).AskMinutes, MinuteKeyOf(at));
  EXPECT_EQ(Quote(0).BidMinutes, MinuteKeyOf(at));
  EXPECT_EQ(Quote(1).AskPrice, 0);  // the other instrument is untouched

  // A later minute stores the bar of 9:30 in db.db59.
  state.instruments["EUR/USD"] = {"EUR/USD", 1.2355, 1.2357, at + 60.0 / 86400};
  // Dates count in days, so 60.0 / 86400 is one minute. The host clock moves along with the
  // instrument's time, to 9:31:15, so both agree that a new minute has begun.
  host.now = at + 60.0 / 86400;
  Change("EUR/USD");
  const std::string minute = std::to_string(MinuteKeyOf(at));
  // Only the finished 9:30 bar is stored; the tick of 9:31 has just opened the next one. The row
  // begins with its minute key, hence the prefix check.
  ASSERT_EQ(host.BarRows("EURUSD").size(), 1u);
  EXPECT_EQ(host.BarRows("EURUSD")[0].substr(0, minute.size()), minute);
}

TEST_F(KxFeed, ChangesThatMustNotTickLeaveTheQuotesAlone) {
  kx->Connect();
  ASSERT_TRUE(kx->Connected);
  Change("EUR/USD");  // not started yet: not even a lookup
  // The lookup counter shows that an event is filtered before the API is asked for the instrument;
  // unchanged quotes alone would not prove that.
  EXPECT_EQ(state.lookups, 0);
  kx->StartAdvise();
  Change("GBP/USD");  // not configured for the feed
  Change("eur/usd");  // identifiers compare exactly
  EXPECT_EQ(state.lookups, 0);
  EXPECT_EQ(Quote(0).AskPrice, 0);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double bid, ask;
    double expectBid, expectAsk;  // the quote afterwards (the previous values stay)
  };
  // The rows build on each other, since the quote carries over. After 1.1 / 1.2, a NaN bid with
  // ask 1.3 changes only the ask, giving 1.1 / 1.3; then bid 1.15 with an infinite ask gives 1.15
  // / 1.3. Zero, negative and infinite rates leave both sides alone, and the last row shows that
  // good rates still get through afterwards. Reordering rows changes the expected values.
  const Case cases[] = {
      {1.1, 1.2, 1.1, 1.2},  {nan, 1.3, 1.1, 1.3}, {1.15, inf, 1.15, 1.3},
      {0, 0, 1.15, 1.3},     {-1.0, -inf, 1.15, 1.3}, {1.16, 1.17, 1.16, 1.17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bid << " / " << c.ask);
    state.instruments["EUR/USD"].bid = c.bid;
    state.instruments["EUR/USD"].ask = c.ask;
    Change("EUR/USD");
    EXPECT_EQ(Quote(0).BidPrice, c.expectBid);
    EXPECT_EQ(Quote(0).AskPrice, c.expectAsk);
  }
  kx->StopAdvise();
  // The cases above did look instruments up, so the check after StopAdvise compares with this
  // count and not with zero.
  const int lookups = state.lookups;
  Change("EUR/USD");
  EXPECT_EQ(state.lookups, lookups);
}

TEST_F(KxFeed, LogOnFailuresShowOnTheFeedScreenAndLeaveTheFeedUnconnected) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
  };
  // The error texts are compared as prefixes: the first is given in full with the API's message
  // and code, the second only up to its number because the text after it is not fixed here.
  const Case cases[] = {
      {"wrong password", [&] { state.loginResult = 12; },
       "FrmDF_KX 102 Wrong password (WRONG_PASSWORD) (12)"},
      {"no event connection", [&] { state.noConnectionPoint = true; }, "FrmDF_KX 103 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning in place keeps the address the adapter's creator holds, while clearing what the
    // previous case arranged; otherwise result 12 would still be set in the second case.
    state = TStandInState{};
    host.errors.clear();
    c.arrange();
    kx->Connect();
    EXPECT_FALSE(kx->Connected);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0].substr(0, c.error.size()), c.error);
    kx->Disconnect();
    // Even after a failed log-on, no API object may stay alive once the feed is disconnected.
    EXPECT_EQ(state.alive, 0);
  }
  // This creator fails before any object exists and leaves the out pointer untouched, which must
  // give error 101 instead of the log-on errors above.
  TFrmDF_KX broken(host.Registry(), [](ComPtr<IDispatch>*) { return REGDB_E_CLASSNOTREG; });
  // Registering under the same connection type puts this adapter in the place of the fixture's for
  // the Connect below.
  host.Registry().RegisterAdapter(TFrmDF_KX::kConnectionType, &broken);
  host.errors.clear();
  kx->Connect();
  EXPECT_FALSE(kx->Connected);
  ASSERT_EQ(host.errors.size(), 1u);
  // rfind with position 0 can match only at the start, so this is a starts-with test.
  EXPECT_EQ(host.errors[0].rfind("FrmDF_KX 101 ", 0), 0u) << host.errors[0];
}

TEST_F(KxFeed, AServerNumberWithALetterLogsOnToTheFirstServer) {
  host.WriteFeed("KX", "[DEFAULT]\nCT=5\nSYMB=A\n[LOGIN]\nU=u\nP=p\nS=1x\n", "");
  kx->LoadSettings();
  kx->Connect();
  // "1x" is not read as 1 from its leading digit: the whole value is rejected and server 0 is
  // used.
  EXPECT_EQ(state.logins, (std::vector<std::string>{"u p 0"}));
}

TEST_F(KxFeed, DisconnectReleasesTheObjectAndTheNextConnectLogsOnAnew) {
  kx->Connect();
  ASSERT_TRUE(kx->Connected);
  kx->StartAdvise();
  kx->Disconnect();
  EXPECT_FALSE(kx->Connected);
  EXPECT_FALSE(kx->Advising);
  EXPECT_EQ(state.alive, 0);  // released: it logged out
  kx->Connect();
  EXPECT_TRUE(kx->Connected);
  // The state outlives the API objects, so it counts the log-ons of both: one before the
  // disconnect and one after.
  EXPECT_EQ(state.logins.size(), 2u);
  EXPECT_EQ(state.alive, 1);
}

TEST_F(KxFeed, ALostConnectionIsShownAndTheFeedLogsOnAndSubscribesAgain) {
  kx->Connect();
  kx->StartAdvise();
  ASSERT_EQ(state.commits, 1);
  // The state changes before the event fires, so a handler that asks the object already finds it
  // logged out.
  state.loggedIn = false;
  state.loginResult = 4;  // the first try fails
  api->point->fire(kx::kOnConnectionLost, {});
  EXPECT_FALSE(kx->Connected);
  EXPECT_TRUE(adapter.Reconnecting());
  ASSERT_EQ(host.statuses.size(), 1u);
  // The number after 105 is the pause before the next try in seconds: PAUSE=1 gives 1, and the
  // failed try below doubles it to 2.
  EXPECT_EQ(host.statuses[0], "FrmDF_KX 105 1");
  // The second log-on is the first retry. It still meets result 4, so the feed stays down and a
  // longer pause is scheduled.
  ASSERT_TRUE(host.PumpUntil([&] { return state.logins.size() == 2; }));
  EXPECT_EQ(host.statuses.back(), "FrmDF_KX 105 2");
  state.loginResult = 0;
  ASSERT_TRUE(host.PumpUntil([&] { return kx->Connected; }));
  EXPECT_EQ(host.statuses.back(), "FrmDF_KX 106 ");
  // One commit from StartAdvise and one from the reconnect; the test never calls StartAdvise a
  // second time.
  EXPECT_EQ(state.commits, 2);  // subscribed again
  EXPECT_TRUE(kx->Advising);
  EXPECT_TRUE(host.errors.empty());  // retries stay in the status bar
  Change("USD/JPY");
  EXPECT_EQ(Quote(1).BidPrice, 110.5);

  // Disconnected by the user, a loss is not retried.
  kx->Disconnect();
  kx->Connect();
  api->point->fire(kx::kOnConnectionLost, {});
  EXPECT_TRUE(adapter.Reconnecting());
  // A retry is already pending at this point, so Disconnect has to cancel it as well as close the
  // connection.
  kx->Disconnect();
  EXPECT_FALSE(adapter.Reconnecting());
}

std::string Candles(const std::vector<std::string>& lines) {
  std::string text = "<Candles instrument=\"0\" interval=\"1\">\r\n";
  for (const auto& l : lines) text += " <Candle " + l + "/>\r\n";
  return text + "</Candles>";
}

TEST_F(KxFeed, ATableGetsTheMinutesItMissesFromTheCandleHistory) {
  // Stored before: 9:26 and 9:28. The history covers 9:25 to 9:30 (the current minute).
  const std::int64_t m = MinuteKeyOf(at);  // 9:30
  // The stored price 7 appears in none of the candles, so a backfill that overwrote these rows
  // would show at once.
  for (std::int64_t k : {m - 4, m - 2}) {
    TQuote q;
    q.Minutes = static_cast<std::int32_t>(k);
    q.Open = q.High = q.Low = q.Close = 7;
    q.NewBar = true;
    ASSERT_TRUE(host.Database().StoreBar("EURUSD", q));
  }
  // The arguments run open, low, high, close like the attributes, whereas the stored rows checked
  // below read open, high, low, close.
  auto line = [](int minute, const char* o, const char* l, const char* h, const char* c) {
    char start[64];
    std::snprintf(start, sizeof start, "2026-12-14 09:%02d:00.0", minute);
    return std::string("starttime=\"") + start + "\" endtime=\"\" open=\"" + o + "\" min=\"" + l +
           "\" max=\"" + h + "\" last=\"" + c + "\" vol=\"5\"";
  };
  auto& eurusd = state.instruments["EUR/USD"];
  // 9:27 comes before 9:25 on purpose: candles have to be matched by their start time, not by
  // their position in the text.
  eurusd.bidHistory = Candles({line(27, "1.1", "1.0", "1.2", "1.1"), line(25, "1.1", "1.1", "1.1", "1.1"),
                               line(26, "1", "1", "1", "1"), line(28, "1", "1", "1", "1"),
                               line(29, "1.3", "1.3", "1.3", "1.3"), line(30, "2", "2", "2", "2")});
  eurusd.askHistory = Candles({line(25, "1.3", "1.3", "1.3", "1.3"), line(26, "1", "1", "1", "1"),
                               line(27, "1.3", "1.2", "1.4", "1.3"), line(28, "1", "1", "1", "1"),
                               line(30, "2", "2", "2", "2")});  // no ask of 9:29: not filled
  state.instruments["USD/JPY"].bidHistory = "<Candles";  // malformed: refused

  kx->Connect();
  ASSERT_TRUE(kx->Connected);
  // Each instrument is asked for its bid and then its ask side, 1440 candles each. The ask side of
  // USD/JPY is requested even though its bid text is malformed.
  EXPECT_EQ(state.historyAsked, (std::vector<std::string>{"EUR/USD 1 bid 1440", "EUR/USD 1 ask 1440",
                                                          "USD/JPY 1 bid 1440", "USD/JPY 1 ask 1440"}));
  const std::string key = std::to_string(m);
  // Of the six minutes only 9:25 and 9:27 are filled: 9:26 and 9:28 are stored already, 9:29 has
  // no ask and 9:30 is still running. For 9:27 the high is (1.2 + 1.4) / 2 = 1.3 and the low (1.0
  // + 1.2) / 2 = 1.1.
  EXPECT_EQ(host.BarRows("EURUSD"),
            (std::vector<std::string>{std::to_string(m - 5) + " 1.2 1.2 1.2 1.2",  // mid of bid and ask
                                      std::to_string(m - 4) + " 7 7 7 7",          // stored rows stay
                                      std::to_string(m - 3) + " 1.2 1.3 1.1 1.2",
                                      std::to_string(m - 2) + " 7 7 7 7"}));
  EXPECT_TRUE(host.BarRows("USDJPY").empty());
  // 107 names the table and the number of bars added, 108 the instrument and the reason. One
  // refused history neither stops the other table nor breaks the connection.
  EXPECT_EQ(host.statuses, (std::vector<std::string>{"FrmDF_KX 107 EURUSD 2",
                                                     "FrmDF_KX 108 USD/JPY: the history is not XML"}));

  // BACKFILL=0: no history asked.
  host.WriteFeed("KX", "[DEFAULT]\nCT=5\nSYMB=A\nBACKFILL=0\n[LOGIN]\nU=u\nP=p\nS=0\n",
                 "[EURUSD]\nA=EUR/USD\nTABLE=EURUSD\n");
  kx->Disconnect();
  // Cleared after the first connect's requests, so that whatever is listed at the end can only
  // come from the connect that follows.
  state.historyAsked.clear();
  kx->Connect();
  EXPECT_TRUE(state.historyAsked.empty());
}

}  // namespace
}  // namespace qavix
