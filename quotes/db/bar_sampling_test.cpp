// Tests of folding bars into buckets for drawing.
#include "quotes/db/bar_sampling.h"

#include <gtest/gtest.h>

#include "quotes/db/quote_database.h"
#include "quotes/records/quote_records.h"

namespace qavix {
namespace {

TEST(BarSampling, BucketsKeepOpenExtremesCloseAndVolume) {
  std::string error;
  auto db = TQuoteDatabase::OpenFile(":memory:", platform::TLocaleSettings::englishLike(), &error);
  ASSERT_TRUE(db) << error;
  ASSERT_TRUE(db->CreateSymbolTable("T"));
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

}  // namespace
}  // namespace qavix
