// The web feeds end to end: nginx serves the fixture pages, the feeds fetch them off the main
// thread and deliver ticks through the tick path of a started program core, bars land in db.db59.
// The program's loop runs on a manual clock (the feeds' timers fire when the test moves it); the
// corrected "now" is the test's own.
#include <gtest/gtest.h>

#include "adapters/web/web_feeds.h"
#include "app/global.h"
#include "feeds/wiring/tick_path.h"
#include "platform/locale/date_time.h"
#include "quotes/db/safe_number.h"
#include "platform/loop/epoll_event_loop.h"
#include "testing/program/headless_program.h"
#include "platform/testing/support/temp_dir.h"
#include "platform/testing/web/nginx_server.h"

namespace qavix {
namespace {

using namespace std::chrono_literals;
using testing_support::WriteFile;
// Runs the feeds from ini files to stored bars. A test writes the settings into a temporary home,
// starts a feed item, then steps the manual clock so that the poll timer fires and a request goes
// out. It waits on the loop for the reply and checks the feed's counters, the quote state and the
// bar table. Two times are in play and move separately: `clock` drives the timers, `now` gives the
// date and time that the program sees.
const std::string G = "\xC2\xA7\xC2\xA7\xC2\xA7\xC2\xA7";

// Bars hold their prices as text with a decimal comma, so they are parsed with the same locale the
// program was started with.
double Num(const std::string& stored) {
  return SafeStrToFloat(stored, platform::TLocaleSettings::germanLike());
}

// Members are destroyed in reverse order of declaration, so the clock, the loop and the timers
// outlive the objects declared after them that use them. Keep that order when adding members.
class WebFeeds : public ::testing::Test {
 protected:
  // Each step needs the one before: the database is opened for the running program, the tick path
  // takes both, and the feeds register with the registry the path owns.
  void SetUp() override {
    ASSERT_TRUE(nginx.running()) << nginx.error();
    global = testing_program::StartHeadless(home.path(), ui, &loop, platform::TLocaleSettings::germanLike());
    // Both functions read the member `now`, so a test changes the program's time by assigning to
    // it. The second runs 1/24 of a day behind: 09:00 when the first says 10:00.
    global->SetTimeSource(std::make_unique<TLocalClockTime>([this] { return now; },
                                                            [this] { return now - 1.0 / 24; }));
    db = testing_program::OpenHomeDatabase(home.path(), *global, {"EURUSD", "DAX"});
    ASSERT_TRUE(db);
    path = std::make_unique<TTickPath>(*global, *db, timers, nullptr);
    platform::net::HttpFetcher::Options options;
    // Keeps the request to the silent peer short: it has to fail well within the 20 s that Tick
    // waits.
    options.http.timeout = 1500ms;
    feeds = std::make_unique<TWebFeeds>(path->Registry(), global->Commons(), options);
  }
  // The feeds hold a reference to the path's registry and stay registered while they live, so they
  // must go before the path.
  void TearDown() override {
    feeds.reset();
    path.reset();
  }

  // A feed folder of `code` with one symbol `name` (feed-side symbol = name) feeding table `table`.
  void Feed(const std::string& code, int type, const std::string& name, const std::string& table,
            const std::string& gui = "", const std::string& symbolExtra = "") {
    // `gui` is appended after the [DEFAULT] keys, so text meant for another section has to bring
    // its own header, as the portal test does.
    WriteFile(home / ("feeds/" + code + "/GUI.ini"),
              "[DEFAULT]\nCT=" + std::to_string(type) + "\nSYMB=A\n" + gui);
    // `symbolExtra` lands inside the symbol's own section; the tests use it for the daily bar
    // time, for example "O=18:00:00".
    WriteFile(home / ("feeds/" + code + "/symbols.ini"),
              "[" + name + "]\nA=" + name + "\nTABLE=" + table + "\nPRIORITY=1\nMAXIDLE=600\n" +
                  symbolExtra);
  }
  // The ini files must be in place before this call. Symbols are set up before connecting, and
  // advising comes last because it starts the polling.
  TFeedItem& Start(const std::string& code, bool endOfDay) {
    TFeedItem& item = path->Registry().CreateFeedItem(code, endOfDay);
    item.SetupSymbols();
    item.Connect();
    EXPECT_TRUE(item.Connected);
    item.StartAdvise();
    EXPECT_TRUE(item.Advising);
    return item;
  }
  // Moves the clock by `step` and waits until the feed has had `replies` replies in all.
  bool Tick(const TWebFeedBase& feed, std::uint64_t replies, platform::Duration step = 1000ms) {
    // Moving the clock only makes the timer due; the fetch runs on another thread, so the loop
    // must be pumped until the reply is in. `replies` is compared with a running total, so callers
    // pass the total and not the increase. False means the wait ran out.
    clock.advance(step);
    return loop.pumpUntil([&] { return feed.Stats().Replies >= replies; }, 20s);
  }
  std::vector<TBarRow> Bars(const std::string& table) {
    std::vector<TBarRow> rows;
    // The bounds 0 to INT64_MAX cover the whole table, and returning true keeps the walk going to
    // the next row.
    db->ForEachBar(table, 0, INT64_MAX, [&](const TBarRow& r) {
      rows.push_back(r);
      return true;
    });
    return rows;
  }

  testing_web::NginxServer nginx;
  testing_support::TempDir home{"webfeeds"};
  platform::ManualClock clock;
  platform::EpollEventLoop loop{clock};
  THeadlessUiServices ui;
  std::unique_ptr<TGlobal> global;
  double now = platform::EncodeDateTime(2026, 12, 14, 10, 0, 0, 0);
  std::unique_ptr<TQuoteDatabase> db;
  TTimerPool timers{loop};
  std::unique_ptr<TTickPath> path;
  std::unique_ptr<TWebFeeds> feeds;
};

TEST_F(WebFeeds, RealTimePagesGiveAskAndBidAndOnlyChangedPagesAreRead) {
  Feed("WE", 7, "EURUSD", "EURUSD");
  WriteFile(home / "web/settings/EURUSD.ini",
            testing_web::FixtureRealTimeSettings(nginx.url("/rt/eurusd.html")));
  TFeedItem& item = Start("WE", false);
  TWebQuoteFeed& we = feeds->RealTime();
  ASSERT_TRUE(Tick(we, 1, 5000ms));  // the first entry of the default list: 5 s
  const TBidAskQuote& q = *item.Symbols[0]->State;
  EXPECT_DOUBLE_EQ(q.AskPrice, 1.0852);
  EXPECT_DOUBLE_EQ(q.BidPrice, 1.085);
  // One page gives two ticks, one for the ask and one for the bid.
  EXPECT_EQ(we.Stats().Ticks, 2u);
  EXPECT_EQ(we.Stats().PagesRead, 1u);

  // Only blanks and line breaks differ: fetched, not read again.
  std::string page = testing_support::ReadFile(nginx.root() + "/rt/eurusd.html");
  std::string spaced = page;
  // The inserted text has 5 characters, which moves the found "<td" to at + 5. Searching on from
  // at + 8 skips its 3 characters too; a smaller step would find the same tag again and loop
  // without end.
  for (std::size_t at = spaced.find("<td"); at != std::string::npos; at = spaced.find("<td", at + 8))
    spaced.insert(at, "\n \t  ");
  nginx.writePage("rt/eurusd.html", spaced);
  ASSERT_TRUE(Tick(we, 2, 5000ms));
  EXPECT_EQ(we.Stats().PagesRead, 1u);
  EXPECT_EQ(we.Stats().Ticks, 2u);

  // A later minute: read, and the bar of 09:30 is written.
  std::string later = page;
  // The new price has 6 characters like the old one. Moving the times to 09:31 matters as well: a
  // tick of a later minute completes the 09:30 bar, while the 09:31 bar is still open, so exactly
  // one row is expected.
  later.replace(later.find("1,0852"), 6, "1,0860");
  while (later.find("09:30:") != std::string::npos) later.replace(later.find("09:30:"), 6, "09:31:");
  nginx.writePage("rt/eurusd.html", later);
  ASSERT_TRUE(Tick(we, 3, 5000ms));
  EXPECT_EQ(we.Stats().PagesRead, 2u);
  EXPECT_DOUBLE_EQ(q.AskPrice, 1.086);
  auto bars = Bars("EURUSD");
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].Minutes, TCommons::MinuteKey(platform::EncodeDateTime(2026, 12, 14, 9, 30, 0, 0)));
  item.StopAdvise();
  // Stopping also drops the quotes the feed kept for its symbols.
  EXPECT_TRUE(we.Quotes().empty());
}

TEST_F(WebFeeds, PagesInIsoLatin1AreDecodedForUtf8Patterns) {
  Feed("WE", 7, "EURUSD", "EURUSD");
  // In Latin-1 "ö" is one byte, in the UTF-8 settings file two, so "Börsenkurs" matches only after
  // the page is decoded. The time pattern includes the date in its start marker, which leaves the
  // bare time as value; the day comes from `now`.
  WriteFile(home / "web/settings/EURUSD.ini",
            "[SETT]\nURL=" + nginx.url("/latin1/quote.html") +
                "\n[APATTERN]\nD=SYSTEM\nT=Zeit: 14.12.2026 " + G + "</p>\nP=Börsenkurs Brief: <b>" + G +
                "</b>\nV=0\n[BPATTERN]\nD=SYSTEM\nT=Zeit: 14.12.2026 " + G +
                "</p>\nP=Börsenkurs Geld: <b>" + G + "</b>\n");
  TFeedItem& item = Start("WE", false);
  ASSERT_TRUE(Tick(feeds->RealTime(), 1, 5000ms));
  EXPECT_DOUBLE_EQ(item.Symbols[0]->State->AskPrice, 1.2345);
  EXPECT_DOUBLE_EQ(item.Symbols[0]->State->BidPrice, 1.234);
}

TEST_F(WebFeeds, FailedRequestsSendNothingAndTheEndOfDayFeedAsksAgain) {
  // `now` is 10:00, yet this feed asks at once and stamps the bar 18:00. The bar time only dates
  // the bar here, unlike in the portal feeds, which wait for it.
  Feed("IN", 11, "DAX", "DAX", "", "O=18:00:00\n");
  testing_web::SilentPeer silent;
  const std::string good = nginx.url("/eod/dax.html");
  const std::string rules = "[PATTERN]\nO=<span>Eröffnung</span> <b>" + G +
                            "</b>\nH=<span>Hoch</span> <b>" + G + "</b>\nL=<span>Tief</span> <b>" +
                            G + "</b>\nC=<span>Schluss</span> <b>" + G +
                            "</b>\nV=<span>Umsatz</span> <b>" + G + "</b>\n";
  // Three kinds of failure: a page the server does not have, a peer that stays silent until the
  // timeout, and a refused connection.
  const std::string failing[] = {nginx.url("/eod/missing.html"), silent.url("/dax.html"),
                                 "http://127.0.0.1:" + std::to_string(testing_web::RefusedPort()) + "/"};
  WriteFile(home / "web/settingsEoD/DAX.ini", "[SETT]\nURL=" + failing[0] + "\nVU=Mio\nVF=1000000\n" + rules);
  TFeedItem& item = Start("IN", true);
  TWebQuoteFeed& in = feeds->EndOfDay();
  std::uint64_t replies = 0;
  for (const std::string& url : failing) {
    // The address is read at start; restart with each failing one.
    WriteFile(home / "web/settingsEoD/DAX.ini", "[SETT]\nURL=" + url + "\nVU=Mio\nVF=1000000\n" + rules);
    item.StopAdvise();
    item.StartAdvise();
    // A failed request counts as a reply too, so the total grows by one per address and must equal
    // the failures.
    ASSERT_TRUE(Tick(in, ++replies)) << url;
    EXPECT_EQ(in.Stats().Failures, replies) << url;
    EXPECT_EQ(in.Stats().Ticks, 0u);
  }
  // The day is not done: the next poll asks again, and now the page is there.
  WriteFile(home / "web/settingsEoD/DAX.ini", "[SETT]\nURL=" + good + "\nVU=Mio\nVF=1000000\n" + rules);
  item.StopAdvise();
  item.StartAdvise();
  ASSERT_TRUE(Tick(in, ++replies));
  // A daily bar is sent as four ticks: open, high, low, close.
  EXPECT_EQ(in.Stats().Ticks, 4u);
  auto bars = Bars("DAX");
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].Minutes, TCommons::MinuteKey(platform::EncodeDateTime(2026, 12, 14, 18, 0, 0, 0)));
  EXPECT_DOUBLE_EQ(Num(bars[0].Open), 152.5432);  // 0,00 on the page: the close
  EXPECT_DOUBLE_EQ(Num(bars[0].High), 153.35);
  EXPECT_DOUBLE_EQ(Num(bars[0].Low), 150.2);
  EXPECT_EQ(bars[0].Volume, 1200000);

  // Once per calendar day: later polls of the same day ask nothing.
  const std::uint64_t requests = in.Stats().Requests;
  clock.advance(3000ms);
  // With a condition that stays false and no waiting time, this runs what is already due and
  // returns.
  loop.pumpUntil([] { return false; }, 0ms);
  EXPECT_EQ(in.Stats().Requests, requests);
  // Adding 1 moves `now` by one day. The page has not changed, yet the new day brings four more
  // ticks and a second bar.
  now += 1;  // the next day
  ASSERT_TRUE(Tick(in, replies + 1));
  EXPECT_EQ(in.Stats().Ticks, 8u);
  EXPECT_EQ(Bars("DAX").size(), 2u);
}

TEST_F(WebFeeds, PortalFeedsFetchOnceAfterTheDailyBarTime) {
  struct Case {
    const char* code;
    int type;
    std::string server, patterns;
  } cases[] = {
      {"GG", 8, "/gg/",
       "[PATTERN]\nCI=<div id=\"cid\">" + G + "</div>\nO=<td>Open</td><td>" + G +
           "</td>\nH=<td>Range</td><td>" + G + "</td>\nHSub=L:-:1\nL=<td>Range</td><td>" + G +
           "</td>\nLSub=L:-:0\nC=<span id=\"ref_CI_l\">" + G + "</span>\nV=<td>Vol</td><td>" + G +
           "</td>\n"},
      {"YH", 9, "/yh/SYMBOL.csv", ""},
      {"MS", 10, "/ms/SYMBOL.html",
       "[PATTERN]\nO=Open <span>" + G + "</span>\nH=Day High <span>" + G +
           "</span>\nL=Day Low <span>" + G + "</span>\nC=Last <span>" + G +
           "</span>\nV=Volume <span>" + G + "</span>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // The three feeds write the same table at the same minute, so a bar left by the previous case
    // would hide a missing one.
    db->EmptyTableIfExists("DAX");
    // The previous case left `now` at 17:31; it has to be before the bar time again.
    now = platform::EncodeDateTime(2026, 12, 14, 17, 0, 0, 0);
    Feed(c.code, c.type, "DAX", "DAX",
         "[LOGIN]\nS=1\n[SERVER]\n1=" + nginx.url(c.server) + "\n" + c.patterns, "O=17:30:00\n");
    TFeedItem& item = Start(c.code, true);
    // The cast to a reference throws when the registered adapter is not a web feed, so a wrong
    // type cannot pass unnoticed.
    const TWebFeedBase& feed =
        dynamic_cast<const TWebFeedBase&>(*path->Registry().Adapter(c.type));
    clock.advance(1000ms);  // before 17:30: nothing is asked
    loop.pumpUntil([] { return false; }, 0ms);
    EXPECT_EQ(feed.Stats().Requests, 0u);
    now = platform::EncodeDateTime(2026, 12, 14, 17, 31, 0, 0);
    ASSERT_TRUE(Tick(feed, 1));
    // Waits for a total of 1 again, not 2, because this poll must not start a request.
    ASSERT_TRUE(Tick(feed, 1));  // a second poll asks nothing more
    EXPECT_EQ(feed.Stats().Requests, 1u);
    EXPECT_EQ(feed.Stats().Ticks, 4u);
    auto bars = Bars("DAX");
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].Minutes,
              TCommons::MinuteKey(platform::EncodeDateTime(2026, 12, 14, 17, 30, 0, 0)));
    EXPECT_DOUBLE_EQ(Num(bars[0].Close), 152.5);
    EXPECT_DOUBLE_EQ(Num(bars[0].High), 153.35);
    EXPECT_DOUBLE_EQ(Num(bars[0].Low), 150.2);
    // Ends this item's polling before the next case moves the shared clock.
    item.StopAdvise();
    item.Disconnect();
  }
}

}  // namespace
}  // namespace qavix
