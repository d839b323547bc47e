// Tests of folding bars into buckets for drawing.
#include "quotes/db/bar_sampling.h"

#include <gtest/gtest.h>

#include "quotes/db/quote_database.h"
#include "quotes/records/quote_records.h"

namespace qavix {
namespace {

// A database in memory with an empty symbol table T.
std::unique_ptr<TQuoteDatabase> MemoryTable() {
  std::string error;
  auto db = TQuoteDatabase::OpenFile(":memory:", platform::TLocaleSettings::englishLike(), &error);
  EXPECT_TRUE(db) << error;
  if (db && !db->CreateSymbolTable("T")) db.reset();
  return db;
}

TEST(BarSampling, BucketsKeepOpenExtremesCloseAndVolume) {
  auto db = MemoryTable();
  ASSERT_TRUE(db);
  // Bar i (1..25): open i, high i + 10, low i - 10 (bar 7: low -50), close i + 1, volume 2.
  for (int i = 1; i <= 25; ++i) {
    TQuote q;
    q.Minutes = 1000 + i;
    q.Open = i;
    q.High = i + 10;
    q.Low = i == 7 ? -50 : i - 10;
    q.Close = i + 1;
    q.Volume = 2;
    q.NewBar = true;
    ASSERT_TRUE(db->StoreBar("T", q));
  }
  struct Case {
    int maxBars;
    std::size_t buckets;
    TSampledBar first, last;
  };
  // 25 rows in at most 10 buckets: 3 rows each, the last bucket holds bar 25 alone.
  const std::vector<Case> cases = {
      {10, 9, {1001, 1, 13, -9, 4, 6}, {1025, 25, 35, 15, 26, 2}},
      {100, 25, {1001, 1, 11, -9, 2, 2}, {1025, 25, 35, 15, 26, 2}},
      {1, 1, {1001, 1, 35, -50, 26, 50}, {1001, 1, 35, -50, 26, 50}},
  };
  for (const Case& c : cases) {
    const auto bars = SampleBars(*db, "T", 0, INT64_MAX, c.maxBars);
    ASSERT_EQ(bars.size(), c.buckets) << c.maxBars;
    for (auto [got, want] : {std::pair{bars.front(), c.first}, std::pair{bars.back(), c.last}}) {
      EXPECT_EQ(got.Minutes, want.Minutes) << c.maxBars;
      EXPECT_DOUBLE_EQ(got.Open, want.Open) << c.maxBars;
      EXPECT_DOUBLE_EQ(got.High, want.High) << c.maxBars;
      EXPECT_DOUBLE_EQ(got.Low, want.Low) << c.maxBars;
      EXPECT_DOUBLE_EQ(got.Close, want.Close) << c.maxBars;
      EXPECT_EQ(got.Volume, want.Volume) << c.maxBars;
    }
  }
  EXPECT_EQ(SampleBars(*db, "T", 1003, 1005, 10).size(), 3u);
  EXPECT_TRUE(SampleBars(*db, "missing", 0, INT64_MAX, 10).empty());
}

TEST(BarSampling, PeriodBarsOfFiveMinutesDailyAndTheLatestOnly) {
  auto db = MemoryTable();
  ASSERT_TRUE(db);
  // 09:58, 09:59, 10:00, 10:04 and 10:05 of one day (day 20436, 09:58 = minute 598), and 00:10 of
  // the next day; bar n: open n, high n + 1, low n - 1, close n + 0.5, volume n.
  const std::int64_t day = 20436LL * 1440;
  const std::int64_t keys[] = {day + 598, day + 599, day + 600, day + 604, day + 605,
                               day + 1440 + 10};
  for (int n = 1; n <= 6; ++n) {
    TQuote q;
    q.Minutes = static_cast<std::int32_t>(keys[n - 1]);
    q.Open = n, q.High = n + 1, q.Low = n - 1, q.Close = n + 0.5, q.Volume = n;
    q.NewBar = true;
    ASSERT_TRUE(db->StoreBar("T", q));
  }
  auto same = [](const TSampledBar& a, const TSampledBar& b) {
    return a.Minutes == b.Minutes && a.Open == b.Open && a.High == b.High && a.Low == b.Low &&
           a.Close == b.Close && a.Volume == b.Volume;
  };
  // Five minutes: 09:55-09:59 holds bars 1 and 2, 10:00-10:04 bars 3 and 4, 10:05 bar 5, then 00:10.
  const std::vector<TSampledBar> five = PeriodBars(*db, "T", INT64_MIN, INT64_MAX, 5, 100);
  const std::vector<TSampledBar> fiveExpected = {{day + 595, 1, 3, 0, 2.5, 3},
                                                 {day + 600, 3, 5, 2, 4.5, 7},
                                                 {day + 605, 5, 6, 4, 5.5, 5},
                                                 {day + 1440 + 10, 6, 7, 5, 6.5, 6}};
  ASSERT_EQ(five.size(), fiveExpected.size());
  for (std::size_t i = 0; i < five.size(); ++i) EXPECT_TRUE(same(five[i], fiveExpected[i])) << i;
  // Daily: midnight to midnight of local time.
  const std::vector<TSampledBar> daily = PeriodBars(*db, "T", INT64_MIN, INT64_MAX, 1440, 100);
  ASSERT_EQ(daily.size(), 2u);
  EXPECT_TRUE(same(daily[0], {day, 1, 6, 0, 5.5, 15}));
  EXPECT_TRUE(same(daily[1], {day + 1440, 6, 7, 5, 6.5, 6}));
  // At most two: the latest two periods; a range keeps to its rows.
  const std::vector<TSampledBar> latest = PeriodBars(*db, "T", INT64_MIN, INT64_MAX, 5, 2);
  ASSERT_EQ(latest.size(), 2u);
  EXPECT_EQ(latest[0].Minutes, day + 605);
  EXPECT_EQ(PeriodBars(*db, "T", day + 599, day + 600, 60, 100).size(), 2u);  // 09:00 and 10:00
  EXPECT_TRUE(PeriodBars(*db, "T", INT64_MIN, INT64_MAX, 0, 100).empty());
}

}  // namespace
}  // namespace qavix
