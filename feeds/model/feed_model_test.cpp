// Tests of the feed model on a real quote database and a manual clock: tick conversion and
// rejection, the two-feed priority rule with idle hand-over, minute bars stored in db.db59,
// storing the current bars at disconnect, end-of-day bars, adapters and protected passwords.
#include <gtest/gtest.h>

#include "app/commons.h"
#include "platform/ini/ini_file.h"
#include "platform/loop/epoll_event_loop.h"
#include "platform/secret/secret_box.h"
#include "platform/sql/database.h"
#include "testing/program/test_feed_host.h"

using namespace std::chrono_literals;

namespace qavix {
namespace {

using testing_support::WriteFile;

// Connects and starts at once, as a live source would.
struct InstantAdapter final : IFeedAdapter {
  // The flag is set inside the call, so Start can run StartAdvise on the next line without pumping
  // the loop for a login.
  void Connect(TFeedItem& item) override { item.Connected = true; }
  // Ending the connection ends the delivery too, so both flags fall together; a later Connect
  // alone does not bring ticks back, StartAdvise has to follow.
  void Disconnect(TFeedItem& item) override { item.Connected = item.Advising = false; }
  void StartAdvise(TFeedItem& item) override { item.Advising = true; }
  void StopAdvise(TFeedItem& item) override { item.Advising = false; }
};

// Sets up feeds from ini files written per test and drives them through the registry. Time has two
// handles: `clock` is advanced by Seconds and runs the timers, while `now` is the date and time
// that tick stamps are measured against and is assigned by the tests directly.
struct FeedFixture : testing_program::TTestFeedHost {
  FeedFixture() : TTestFeedHost("feeds") {}
  InstantAdapter adapter;

  // The key lies below the test's own home, which lets a test block its creation by putting a
  // plain file where the folder belongs.
  std::string SecretKeyPath() const override { return home / "cfg/secret.key"; }

  // The tables named here are the ones symbols.ini can refer to. The adapter is registered under 2
  // because Feed writes CT=2; a feed with another CT finds no adapter.
  void SetUp() override {
    OpenDatabase({"DAX", "EURUSD", "DAXEOD"});
    registry.RegisterAdapter(2, &adapter);
  }
  // Has to run before the feed item is created, since creation already reads GUI.ini. `login` is
  // appended last and so lands in [LOGIN]; a further [DEFAULT] key cannot be passed this way. With
  // SYMB=A the key A alone makes up the feed-side symbol.
  void Feed(const std::string& code, const std::string& symbols, const std::string& login = "") {
    WriteFile(home / ("feeds/" + code + "/GUI.ini"),
              "[DEFAULT]\nCT=2\nSYMB=A\nSYMBDELIMITER=\n[LOGIN]\nU=me\n" + login);
    WriteFile(home / ("feeds/" + code + "/symbols.ini"), symbols);
  }
  // The order matters: the symbols must exist before ticks can find them, and a tick that comes
  // before StartAdvise is rejected.
  TFeedItem& Start(const std::string& code, bool endOfDay = false) {
    TFeedItem& item = registry.CreateFeedItem(code, endOfDay);
    item.SetupSymbols();
    item.Connect();
    item.StartAdvise();
    return item;
  }
  // The arguments are ordered for short calls, with volume and date last because they have
  // defaults; the list below puts them back into the order of a tick list. The default date is the
  // day the test clock stands on, in the month-first form of the test locale.
  TFeedItem::TickResult Tick(TFeedItem& f, std::string sym, std::string side, std::string price,
                             std::string time, std::string volume = "1",
                             std::string date = "12/14/2026") {
    std::vector<std::string> list{sym, side, price, volume, date, time};
    return f.ReceiveQuote(list);
  }
  // Goes forward in single seconds and pumps after each one, so that the idle count of every
  // symbol sees each second pass, as it would in a running program.
  void Seconds(int n) {
    for (int i = 0; i < n; ++i) {
      clock.advance(1000ms);
      loop.pump(0ms);
    }
  }
  // Counts over the whole key range, so a bar stored under a wrong minute would show up in the
  // number as well.
  std::int64_t Rows(const std::string& table) { return db->CountBars(table, 0, INT64_MAX); }
};

using R = TFeedItem::TickResult;

TEST_F(FeedFixture, TicksThatDoNotConvertOrAreUnknownAreRejectedAndChangeNothing) {
  Feed("F1", "[DAX]\nA=.GDAXI\nTABLE=DAX\nPRIORITY=1\nMAXIDLE=60\n");
  TFeedItem& f = registry.CreateFeedItem("F1", false);
  f.SetupSymbols();
  f.Connect();
  EXPECT_EQ(Tick(f, ".GDAXI", "A", "100.5", "09:00:01"), R::kRejected);  // not advising yet
  f.StartAdvise();
  // `reason` is a piece of text that LastError must contain; it shows that the intended check
  // rejected the tick and not some other one.
  struct Case {
    std::vector<std::string> list;
    std::string reason;
  };
  // Each list has a single fault. In this locale the comma is no decimal separator, so "100,5"
  // fails as a price. 99999999999 is a well-formed integer and is refused for its size alone.
  // Dates are accepted from 1970 to 2199.
  const std::vector<Case> cases = {
      {{".GDAXI", "A", "100,5", "1", "12/14/2026", "09:00:01"}, "price"},
      {{".GDAXI", "A", "abc", "1", "12/14/2026", "09:00:01"}, "price"},
      {{".GDAXI", "A", "100.5", "1.5", "12/14/2026", "09:00:01"}, "volume"},
      {{".GDAXI", "A", "100.5", "99999999999", "12/14/2026", "09:00:01"}, "volume"},
      {{".GDAXI", "A", "100.5", "1", "14.12.2026", "09:00:01"}, "date"},
      {{".GDAXI", "A", "100.5", "1", "12/14/2026", "9h"}, "time"},
      {{".GDAXI", "X", "100.5", "1", "12/14/2026", "09:00:01"}, "side"},
      {{"OTHER", "A", "100.5", "1", "12/14/2026", "09:00:01"}, "symbol"},
      {{".GDAXI", "A", "100.5"}, "six texts"},
      // Prices that are not finite or beyond 1E12, dates the minute key and clock cannot hold.
      {{".GDAXI", "A", "1e308", "1", "12/14/2026", "09:00:01"}, "price"},
      {{".GDAXI", "A", "1000000000000.5", "1", "12/14/2026", "09:00:01"}, "price"},
      {{".GDAXI", "A", "-1000000000001", "1", "12/14/2026", "09:00:01"}, "price"},
      {{".GDAXI", "A", "inf", "1", "12/14/2026", "09:00:01"}, "price"},
      {{".GDAXI", "A", "nan", "1", "12/14/2026", "09:00:01"}, "price"},
      {{".GDAXI", "A", "100.5", "1", "12/31/9999", "23:59:59"}, "date"},
      {{".GDAXI", "A", "100.5", "1", "1/1/2200", "00:00:00"}, "date"},
      {{".GDAXI", "A", "100.5", "1", "12/31/1969", "23:59:59"}, "date"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.ReceiveQuote(c.list), R::kRejected) << c.reason;
    EXPECT_NE(f.LastError().find(c.reason), std::string::npos) << f.LastError();
  }
  // The side is decided before the other texts matter: with "-" even a price and a time that
  // cannot be converted give kIgnored, not kRejected.
  EXPECT_EQ(Tick(f, ".GDAXI", "-", "junk", "junk"), R::kIgnored);
  // Still zero after all the rejected lists and the ignored tick: none of them left a partial
  // change in the symbol's state or in the table's bar.
  EXPECT_EQ(f.Symbols[0]->State->AskPrice, 0);
  EXPECT_EQ(registry.Table("DAX")->Bar.Open, 0);
  EXPECT_EQ(Tick(f, ".GDAXI", "M", "100.5", "09:00:01", "7"), R::kAccepted);
  // A mid tick shares its volume between the two sides in whole numbers: 7 / 2 gives 3 for the
  // bid.
  EXPECT_EQ(f.Symbols[0]->State->BidVolume, 3);
  EXPECT_EQ(registry.Table("DAX")->Bar.Close, 100.5);
  // The bounds themselves are accepted.
  EXPECT_EQ(Tick(f, ".GDAXI", "A", "1000000000000", "09:00:02"), R::kAccepted);
  // Without moving the clock the next tick would be refused as ahead of it. At 23:59:00 the stamp
  // 23:59:59 is 59 s ahead, within the default 300 s.
  now = platform::EncodeDateTime(2199, 12, 31, 23, 59, 0);  // the clock itself stands there
  EXPECT_EQ(Tick(f, ".GDAXI", "A", "1", "23:59:59", "1", "12/31/2199"), R::kAccepted);
}

// The values of a tick list as the tick path takes them: the usual price texts are read on a short
// way, the others by the full conversion, and both give the value and the decimals shown.
TEST(TickValues, PricesGiveTheirValueAndDecimalsWhateverWayTheyAreRead) {
  const auto de = platform::TLocaleSettings::germanLike();
  const auto en = platform::TLocaleSettings::englishLike();
  // `decimals` is expected even where `price` is empty, because the decimals are counted from the
  // text and do not depend on a successful conversion.
  struct Case {
    const platform::TLocaleSettings& locale;
    const char* text;
    std::optional<double> price;
    int decimals;
  } cases[] = {
      {de, "99,75", 99.75, 2},
      {de, "12", 12, 0},
      {de, "0,5", 0.5, 1},
      {de, "00,5", 0.5, 1},
      {en, "1.1030", 1.103, 4},
      {de, "0,000000001", 1e-9, 8},  // the grid shows 8 decimals at most
      {de, "999999999999999", 999999999999999.0, 0},  // 15 digits
      {de, "99999999999999,9", 99999999999999.9, 1},
      {de, "1234567890123456", 1234567890123456.0, 0},  // 16 digits: the full conversion
      {de, "1,", 1, 0},
      {de, "-5,5", -5.5, 1},
      {de, " 7,25", 7.25, 2},
      {de, "1,5e2", 150, 1},
      {de, "99.75", std::nullopt, 2},  // the other separator counts for the grid only
      {de, "", std::nullopt, 0},
      {de, ",5", 0.5, 1},
      {de, "1,2,3", std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The date is in the German form for every row, so it does not suit the English one; that row
    // must still give its price, as the texts are converted independently of each other.
    const std::string_view list[] = {"S1", "M", c.text, "1", "14.12.2026", "12:00:00"};
    // A new stamp and new values for each row, so that no result of the row before can pass for
    // this one's.
    TTickStamp stamp;
    TFeedItem::TTickValues values;
    values.Convert(list, stamp, c.locale);
    // Compared exactly, without a tolerance: the short way has to give the same double as the
    // literal, for instance 1.103 for "1.1030".
    EXPECT_EQ(values.price, c.price);
    EXPECT_EQ(values.priceDecimals, c.decimals);
  }
}

// Follows the ownership of one table through a full cycle: the higher priority takes it, loses it
// by silence, and takes it back with a single tick.
TEST_F(FeedFixture, HigherPriorityFeedOwnsTableUntilItIdles) {
  Feed("F1", "[DAX]\nA=.GDAXI\nTABLE=DAX\nPRIORITY=2\nMAXIDLE=3\n");
  Feed("F2", "[DAX]\nA=DAX30\nTABLE=DAX\nPRIORITY=1\nMAXIDLE=60\n");
  TFeedItem& f1 = Start("F1");
  TFeedItem& f2 = Start("F2");
  TTableItem& dax = *registry.Table("DAX");
  // Both feeds name TABLE=DAX, so their symbols become two sources of the same table object.
  ASSERT_EQ(dax.Sources.size(), 2u);
  Tick(f1, ".GDAXI", "M", "100", "09:00:01");
  EXPECT_EQ(dax.ActivePriority, 2);
  Tick(f2, "DAX30", "M", "200", "09:00:02");
  EXPECT_EQ(f2.Symbols[0]->State->AskPrice, 200);  // its own state changes ...
  EXPECT_EQ(dax.Bar.Close, 100);                   // ... the table's bar does not
  // F1 has now been silent for 2 of its 3 seconds, one short of the hand-over, so the tick of F2
  // that follows must still stay out of the bar.
  Seconds(2);
  Tick(f2, "DAX30", "M", "201", "09:00:04");
  EXPECT_EQ(dax.ActivePriority, 2);
  Seconds(1);  // F1 silent for its MAXIDLE: F2 takes over
  // The timer made the change; F2 did not have to tick for it. The limit counts as reached at
  // exactly 3 seconds, not after them.
  EXPECT_EQ(dax.ActivePriority, 1);
  Tick(f2, "DAX30", "M", "202", "09:00:05");
  EXPECT_EQ(dax.Bar.Close, 202);
  Tick(f1, ".GDAXI", "M", "101", "09:00:06");  // F1 back: priority 2 again
  EXPECT_EQ(dax.ActivePriority, 2);
  EXPECT_EQ(dax.Bar.Close, 101);
  Tick(f2, "DAX30", "M", "203", "09:00:07");
  EXPECT_EQ(dax.Bar.Close, 101);
}

// A limit of 0 does not switch the idle check off: the first timer second after a tick takes the
// ownership away, and the next tick wins it back.
TEST_F(FeedFixture, MaxIdleZeroCountsAsIdleAtEveryTimerTick) {
  Feed("F1", "[DAX]\nA=.GDAXI\nTABLE=DAX\nPRIORITY=3\nMAXIDLE=0\n");
  TFeedItem& f1 = Start("F1");
  Tick(f1, ".GDAXI", "M", "100", "09:00:01");
  EXPECT_EQ(registry.Table("DAX")->ActivePriority, 3);
  Seconds(1);
  EXPECT_EQ(registry.Table("DAX")->ActivePriority, TTableItem::kNoOwner);  // no other source
  Tick(f1, ".GDAXI", "M", "101", "09:00:02");
  EXPECT_EQ(registry.Table("DAX")->ActivePriority, 3);
  EXPECT_EQ(registry.Table("DAX")->Bar.Close, 101);
}

// A table without an owner must be open to any priority, 0 and -2 included. If kNoOwner ranked as
// an ordinary 0, such a source could lose the table by idling and never store again.
TEST_F(FeedFixture, SourcesOfPriorityZeroOrBelowKeepStoringAfterTheirIdleTime) {
  struct Case {
    std::string priority;  // as in symbols.ini; missing is 0
  } cases[] = {{"PRIORITY=0\n"}, {""}, {"PRIORITY=-2\n"}};
  int n = 0;
  for (const Case& c : cases) {
    // A new code per case, because CreateFeedItem returns the existing item for a code it already
    // knows.
    const std::string code = "Z" + std::to_string(n++);
    Feed(code, "[DAX]\nA=" + code + "\nTABLE=DAX\nMAXIDLE=2\n" + c.priority);
    TFeedItem& f = Start(code);
    TTableItem& dax = *registry.Table("DAX");
    EXPECT_EQ(Tick(f, code, "M", "100", "09:00:01"), R::kAccepted);
    Seconds(3);  // idle past MAXIDLE: the table has no owner now
    // `n` has already been raised, so the cases tick 151, 152 and 153; a close left over from an
    // earlier case cannot satisfy the check.
    EXPECT_EQ(Tick(f, code, "M", std::to_string(150 + n), "09:00:05"), R::kAccepted);
    EXPECT_EQ(dax.Bar.Close, 150 + n) << c.priority;
    f.Disconnect();  // the next case's feed finds the table free
  }
}

// Priority alone does not make a source eligible. If F2 were elected when F1 goes idle, it would
// hold the table with priority 1 without delivering, and the ticks of F3 at priority 0 would be
// shut out.
TEST_F(FeedFixture, WhenEverySourceIsIdleTheNextOneThatTicksOwnsTheTable) {
  Feed("F1", "[DAX]\nA=HI\nTABLE=DAX\nPRIORITY=2\nMAXIDLE=2\n");
  Feed("F2", "[DAX]\nA=MID\nTABLE=DAX\nPRIORITY=1\nMAXIDLE=1\n");
  Feed("F3", "[DAX]\nA=LOW\nTABLE=DAX\nPRIORITY=0\nMAXIDLE=1\n");
  TFeedItem& f1 = Start("F1");
  Start("F2");  // connected, but it never delivers
  TFeedItem& f3 = Start("F3");
  TTableItem& dax = *registry.Table("DAX");
  Tick(f1, "HI", "M", "100", "09:00:01");
  Tick(f3, "LOW", "M", "300", "09:00:01");
  Seconds(3);  // F1 idle, and no other source delivers: nobody owns the table, F2 neither
  EXPECT_EQ(dax.ActivePriority, TTableItem::kNoOwner);
  Tick(f3, "LOW", "M", "303", "09:00:04");  // F3 ticks slower than its MAXIDLE, but it ticks
  EXPECT_EQ(dax.ActivePriority, 0);
  EXPECT_EQ(dax.Bar.Close, 303);
}

TEST_F(FeedFixture, TicksAheadOfTheClockAreRejectedAndLeaveTheBarToLaterTicks) {
  Feed("F1", "[DAX]\nA=.GDAXI\nTABLE=DAX\nPRIORITY=1\nMAXIDLE=60\n");
  // Written by hand because MAXAHEAD belongs in [DEFAULT], which Feed does not let a test extend.
  WriteFile(home / "feeds/F2/GUI.ini", "[DEFAULT]\nCT=2\nSYMB=A\nMAXAHEAD=60\n");
  WriteFile(home / "feeds/F2/symbols.ini", "[EURUSD]\nA=EUR\nTABLE=EURUSD\n");
  TFeedItem& f1 = Start("F1");
  TFeedItem& f2 = Start("F2");
  TTableItem& dax = *registry.Table("DAX");
  // now is 09:00:00; the default tolerance is 300 s.
  EXPECT_EQ(Tick(f1, ".GDAXI", "M", "100", "09:05:00"), R::kAccepted);
  // The limit is inclusive: 300 s ahead was accepted just before, 301 s is not.
  EXPECT_EQ(Tick(f1, ".GDAXI", "M", "999", "09:05:01"), R::kRejected);
  EXPECT_NE(f1.LastError().find("ahead of the clock"), std::string::npos) << f1.LastError();
  // The time text equals the clock's; the date alone puts this tick 365 days ahead, so the check
  // has to use both together.
  EXPECT_EQ(Tick(f1, ".GDAXI", "M", "999", "09:00:00", "1", "12/14/2027"), R::kRejected);
  // The bar still stands at 09:05 with its old close. Had a rejected tick moved it on, ticks of
  // the true time would have fallen behind the bar.
  EXPECT_EQ(dax.Bar.Minutes, TCommons::MinuteKey(platform::EncodeDateTime(2026, 12, 14, 9, 5, 0)));
  EXPECT_EQ(dax.Bar.Close, 100);
  // The feed's own setting.
  EXPECT_EQ(Tick(f2, "EUR", "M", "1.1", "09:01:00"), R::kAccepted);
  EXPECT_EQ(Tick(f2, "EUR", "M", "1.2", "09:01:01"), R::kRejected);
}

TEST_F(FeedFixture, LoadingTheLastBarNeverTakesABarLaterThanNow) {
  // Writes a flat bar straight into the database, past the tick path and its clock check; NewBar
  // makes the store an insert.
  auto store1 = [&](std::int64_t key, double close) {
    TQuote q;
    q.Minutes = static_cast<std::int32_t>(key);
    q.Open = q.High = q.Low = q.Close = close;
    q.NewBar = true;
    ASSERT_TRUE(db->StoreBar("DAX", q));
  };
  const std::int64_t nowKey = TCommons::MinuteKey(now);
  store1(nowKey - 3, 10);
  store1(nowKey + 120, 99);  // written while the clock was two hours ahead
  TTableItem& dax = *registry.Table("DAX");
  // The row with the highest key is not the right one here: it takes the latest row that is not
  // after `now`, at 08:57, and skips the one at 11:00.
  store->LoadLastBar(dax);
  EXPECT_EQ(dax.Bar.Minutes, nowKey - 3);
  EXPECT_EQ(dax.Bar.Close, 10);
}

TEST_F(FeedFixture, FinishedMinuteIsStoredOnceAndCurrentBarAtDisconnect) {
  Feed("F1", "[DAX]\nA=.GDAXI\nTABLE=DAX\nPRIORITY=1\nMAXIDLE=60\n");
  TFeedItem& f1 = Start("F1");
  Tick(f1, ".GDAXI", "A", "100", "09:00:01");
  Tick(f1, ".GDAXI", "B", "99", "09:00:30");
  // Both ticks belong to 09:00, and a minute bar reaches the database only when a later minute
  // begins or the current bars are stored on purpose.
  EXPECT_EQ(Rows("DAX"), 0);
  Tick(f1, ".GDAXI", "M", "101", "09:01:00");  // a later minute: the finished bar is written
  EXPECT_EQ(Rows("DAX"), 1);
  TTableItem& dax = *registry.Table("DAX");
  // The new minute opens at its own first price, 101, not at the last price of the minute before.
  EXPECT_EQ(dax.Bar.Open, 101);
  // NewBar says that no row exists for this bar yet, so its first store inserts; once stored, the
  // same minute is updated.
  EXPECT_TRUE(dax.Bar.NewBar);
  std::vector<TBarRow> rows;
  db->ForEachBar("DAX", 0, INT64_MAX, [&](const TBarRow& r) {
    rows.push_back(r);
    return true;
  });
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Minutes, TCommons::MinuteKey(platform::EncodeDateTime(2026, 12, 14, 9, 0, 0)));
  f1.Disconnect();  // the current minute is kept
  EXPECT_EQ(Rows("DAX"), 2);
  f1.Connect();
  f1.StartAdvise();
  Tick(f1, ".GDAXI", "M", "105", "09:01:20");
  registry.StoreCurrentBars();  // program end: updates the row stored at disconnect
  // The 09:01 bar was inserted at disconnect and goes on after the reconnect, so storing it again
  // must change that row and not add a third.
  EXPECT_EQ(Rows("DAX"), 2);
  // `rows` still holds the row read earlier and now gets both rows behind it; only back() is
  // looked at, which is the latest minute either way.
  db->ForEachBar("DAX", 0, INT64_MAX, [&](const TBarRow& r) {
    rows.push_back(r);
    return true;
  });
  EXPECT_EQ(rows.back().Close, "105");
  // A restart continues today's last bar.
  now = platform::EncodeDateTime(2026, 12, 14, 9, 1, 30);
  TTableItem& fresh = *registry.Table("DAX");
  // Emptying the bar stands in for a new process: whatever it holds afterwards must have come from
  // the database.
  fresh.Bar.Reset();
  store->LoadLastBar(fresh);
  EXPECT_EQ(fresh.Bar.Close, 105);
  // A bar loaded from a row is not new; with NewBar set, its next store would try to insert a
  // minute that is already there.
  EXPECT_FALSE(fresh.Bar.NewBar);
}

TEST_F(FeedFixture, BarsWhoseStoreFailsAreKeptAndStoredAtTheNextOpportunity) {
  Feed("F1", "[DAX]\nA=.GDAXI\nTABLE=DAX\nPRIORITY=1\nMAXIDLE=60\n");
  TFeedItem& f1 = Start("F1");
  TTableItem& dax = *registry.Table("DAX");
  // Another program holds the write lock: the store fails at once and the bar stays in memory.
  std::string error;
  auto other = platform::sql::Database::open(homePath + "/db.db59",
                                             platform::sql::Database::Mode::ReadWrite, &error);
  ASSERT_TRUE(other) << error;
  // BEGIN IMMEDIATE takes SQLite's write lock at once, without any write of its own, and holds it
  // until the COMMIT.
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE"));
  Tick(f1, ".GDAXI", "M", "100", "09:00:01");
  Tick(f1, ".GDAXI", "M", "104", "09:00:40");
  // This tick finishes the 09:00 bar (100 to 104) while the lock is held, so that bar is the first
  // one to be kept.
  Tick(f1, ".GDAXI", "M", "101", "09:01:00");
  // The lock must be given up before the trigger is created, since creating it is a write to the
  // same database.
  ASSERT_TRUE(other->exec("COMMIT"));
  // A failing write (a full disk) keeps it just as well.
  ASSERT_TRUE(db->Sql().exec("CREATE TRIGGER full BEFORE INSERT ON DAX "
                             "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END"));
  Tick(f1, ".GDAXI", "M", "102", "09:02:00");
  // The 09:01 bar joined the 09:00 bar: a failed retry neither drops the older one nor keeps the
  // newer one from being queued.
  EXPECT_EQ(dax.Unstored.size(), 2u);
  EXPECT_EQ(Rows("DAX"), 0);
  ASSERT_TRUE(db->Sql().exec("DROP TRIGGER full"));
  Tick(f1, ".GDAXI", "M", "103", "09:03:00");  // the database is free: every kept bar is written
  EXPECT_TRUE(dax.Unstored.empty());
  std::vector<std::string> rows;
  db->ForEachBar("DAX", 0, INT64_MAX, [&](const TBarRow& r) {
    rows.push_back(r.Open + "/" + r.High + "/" + r.Low + "/" + r.Close);
    return true;
  });
  // The kept bars arrive complete and in time order. The price 103 is missing because its minute,
  // 09:03, is still the current one.
  EXPECT_EQ(rows, (std::vector<std::string>{"100/104/100/104", "101/101/101/101",
                                            "102/102/102/102"}));
}

// An end-of-day bar is stored with every tick, not when a later minute begins. OL remembers the
// key of the row written last and so decides between insert and update.
TEST_F(FeedFixture, EndOfDaySymbolUpdatesItsRowWhenOLMatches) {
  Feed("W1", "[DAXEOD]\nA=DAXE\nTABLE=DAXEOD\nPRIORITY=1\nMAXIDLE=60\nO=22:00:00\n");
  TFeedItem& w = Start("W1", true);
  // The stamp 22:00:00 is far ahead of the morning clock but is accepted, since an end-of-day feed
  // may date a tick up to the end of the current day plus the tolerance. The first tick inserts
  // the row and sets OL; the other three match it and update.
  for (const char* p : {"100", "110", "90", "105"}) Tick(w, "DAXE", "M", p, "22:00:00");
  EXPECT_EQ(Rows("DAXEOD"), 1);
  TTableItem& t = *registry.Table("DAXEOD");
  EXPECT_FALSE(t.Bar.NewBar);  // OL equals the bar's key: update
  EXPECT_EQ(t.Bar.High, 110);
  EXPECT_EQ(t.Bar.Low, 90);
  // Read through a new IniFile, so it proves that OL reached the file, where a later start of the
  // program finds it.
  EXPECT_EQ(platform::IniFile(w.SymbolsFile).readInteger("DAXEOD", "OL", 0), t.Bar.Minutes);
}

TEST_F(FeedFixture, UnstoredSymbolsMissingAdaptersAndRepeatedCodes) {
  // TABLE=0 gives a symbol that is quoted but not stored. The second section has no feed-side
  // symbol to compose, so it is reported by its name and does not stop the first from working.
  Feed("F1", "[NOTSTORED]\nA=XYZ\nTABLE=0\n[NOSYMBOL]\nA=\nTABLE=DAX\n");
  TFeedItem& f1 = Start("F1");
  EXPECT_EQ(&registry.CreateFeedItem("F1", false), &f1);
  EXPECT_EQ(registry.FeedItems().size(), 1u);
  EXPECT_EQ(errors, std::vector<std::string>{"FrmRTFeeds 101 NOSYMBOL"});
  // A missing table is no reason to reject: the tick updates the symbol's own state and the bar
  // step is left out.
  EXPECT_EQ(Tick(f1, "XYZ", "M", "5", "09:00:00"), R::kAccepted);
  EXPECT_EQ(f1.Symbols[0]->State->AskPrice, 5);
  EXPECT_EQ(f1.Symbols[0]->Table, nullptr);

  // No adapter is registered for 42. Connect reports the number and leaves the item unconnected.
  WriteFile(home / "feeds/Q9/GUI.ini", "[DEFAULT]\nCT=42\n");
  TFeedItem& q = registry.CreateFeedItem("Q9", false);
  q.Connect();
  EXPECT_FALSE(q.Connected);
  EXPECT_EQ(errors.back(), "TFeedItem 101 42");
}

TEST_F(FeedFixture, PlainPasswordIsAcceptedAndStoredProtected) {
  Feed("F1", "[DAX]\nA=.GDAXI\nTABLE=DAX\n", "P=hunter2\n");
  TFeedItem& f1 = registry.CreateFeedItem("F1", false);
  EXPECT_EQ(f1.Password, "hunter2");
  // Read from the file again, because the Password member keeps the usable plain text and says
  // nothing about what was stored.
  std::string stored = platform::IniFile(f1.GUIFile).readString("LOGIN", "P", "");
  EXPECT_TRUE(platform::SecretBox::IsProtected(stored));
  EXPECT_EQ(stored.find("hunter2"), std::string::npos);
  // The second load starts from the protected value and must lead back to the same password; the
  // first one saw only the plain text.
  f1.LoadSettings();
  EXPECT_EQ(f1.Password, "hunter2");
  for (const auto& f : failures) EXPECT_EQ(f.find("hunter2"), std::string::npos);
}

TEST_F(FeedFixture, APasswordThatCannotBeProtectedIsReported) {
  Feed("F1", "[DAX]\nA=.GDAXI\nTABLE=DAX\n", "P=hunter2\n");
  // The key cannot be made: its folder is a file.
  WriteFile(home / "cfg", "not a folder");
  // Creation loads the settings, so the blocking file had to be in place before. The login stays
  // usable although the write-back fails, and the failure is reported once.
  TFeedItem& f1 = registry.CreateFeedItem("F1", false);
  EXPECT_EQ(f1.Password, "hunter2");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("password of feed F1 stays unprotected"), std::string::npos)
      << failures[0];
  EXPECT_EQ(failures[0].find("hunter2"), std::string::npos);
}

TEST_F(FeedFixture, SpreadBarsOfZeroOrBelowAreStoredAtProgramEnd) {
  // The registry learns its tables from the list it is given, so the new ones must be created and
  // the database's list refreshed before SetTables; Table() is asked for them by name below.
  for (const char* t : {"DAX-VS-EURUSD", "EURUSD-VS-DAX"}) db->CreateSymbolTable(t);
  db->RefreshTables();
  registry.SetTables(db->TableNames());
  const auto minute = static_cast<std::int32_t>(TCommons::MinuteKey(now));
  // Fills the current bar directly, without a feed, since the prices under test are ones to be
  // judged when the bar is stored.
  auto open = [&](const char* name, double close) {
    TQuote& bar = registry.Table(name)->Bar;
    bar.Minutes = minute;
    bar.Open = bar.High = bar.Low = bar.Close = close;
    bar.NewBar = true;
  };
  open("DAX-VS-EURUSD", -12.5);
  open("EURUSD-VS-DAX", 0);
  open("DAX", 0);  // a price of zero is no price: nothing stored
  // The second and third bar are both zero and differ only in their table: for a spread zero is a
  // real value and gives a row, for a plain symbol it does not.
  registry.StoreCurrentBars();
  auto closes = [&](const char* name) {
    std::vector<std::string> c;
    db->ForEachBar(name, 0, INT64_MAX, [&](const TBarRow& r) {
      c.push_back(r.Close);
      return true;
    });
    return c;
  };
  EXPECT_EQ(closes("DAX-VS-EURUSD"), std::vector<std::string>{"-12.5"});
  EXPECT_EQ(closes("EURUSD-VS-DAX"), std::vector<std::string>{"0"});
  EXPECT_TRUE(closes("DAX").empty());
}

}  // namespace
}  // namespace qavix
