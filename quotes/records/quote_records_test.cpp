// Tests of the quote classes: ticks into bid/ask states, bars from states, minute keys, dumps.
#include "quotes/records/quote_records.h"

#include <gtest/gtest.h>

#include "app/commons.h"

using namespace qavix;
using platform::EncodeDateTime;

namespace {
// Puts a wrong time into Date (six hours too many) and a wrong day into Time (three days too
// many). Code that used either value whole, instead of only its proper part, would miss the
// expected minute keys.
TQuoteRecord Tick(std::uint8_t kind, double price, int volume, TDateTime at) {
  TQuoteRecord r;
  r.Kind = kind;
  r.Price = price;
  r.Volume = volume;
  r.Date = platform::DatePart(at) + 0.25;  // only the date part may count
  r.Time = platform::TimePart(at) + 3.0;   // only the time part may count
  return r;
}
// Twenty seconds into the minute 10:15, so 10 seconds later is still the same minute and 60
// seconds later is the next one.
const TDateTime kAt = EncodeDateTime(2026, 3, 2, 10, 15, 20);
}  // namespace

TEST(TBidAskQuote, TicksSetTheirSideAndBothDates) {
  TBidAskQuote q;
  ASSERT_TRUE(q.Apply(Tick(kAskTick, 1.5, 10, kAt)));
  EXPECT_EQ(q.AskPrice, 1.5);
  EXPECT_EQ(q.AskVolume, 10);
  EXPECT_EQ(q.AskColour, kColourLime);
  EXPECT_EQ(q.BidPrice, 0);
  // An ask tick also moves the bid's date and time.
  EXPECT_EQ(q.BidMinutes, TCommons::MinuteKey(kAt));
  EXPECT_EQ(q.AskMinutes, TCommons::MinuteKey(kAt));

  // An odd volume shows which side gets the remainder; the negative one after it tells rounding
  // toward zero from rounding down, which would give -4 for the bid.
  ASSERT_TRUE(q.Apply(Tick(kMidTick, 3.0, 7, kAt)));
  EXPECT_EQ(q.BidVolume, 3);
  EXPECT_EQ(q.AskVolume, 4);
  EXPECT_EQ(q.BidPrice, 3.0);
  EXPECT_EQ(q.AskColour, kColourLime);  // 3 against the old ask 1.5 (rounded 2)
  ASSERT_TRUE(q.Apply(Tick(kMidTick, 3.0, -7, kAt)));
  EXPECT_EQ(q.BidVolume, -3);  // rounded toward zero
  EXPECT_EQ(q.AskVolume, -4);

  TBidAskQuote before = q;
  // The tick is dated a day later, so a date taken over in spite of the unknown kind would show up
  // in AskMinutes.
  EXPECT_FALSE(q.Apply(Tick(99, 5.0, 1, kAt + 1)));
  EXPECT_EQ(q.AskPrice, before.AskPrice);
  EXPECT_EQ(q.AskMinutes, before.AskMinutes);

  // The boundary counts as due: the ask's own minute is enough, one minute earlier is not.
  EXPECT_TRUE(q.IsDue(q.AskMinutes));
  EXPECT_FALSE(q.IsDue(q.AskMinutes - 1));
}

// The fresh bar has minute key 0, which is below the tick's, so StartBar runs and sets NewBar. The
// missing ask is then filled from the bid, which makes the mid 1.25.
TEST(UpdateFromBidAsk, BidOnAFreshSymbolFillsTheAsk) {
  auto state = std::make_shared<TBidAskQuote>();
  state->Apply(Tick(kBidTick, 1.25, 5, kAt));
  TQuote bar;
  ASSERT_TRUE(UpdateFromBidAsk(bar, state));
  EXPECT_EQ(state->AskPrice, 1.25);
  EXPECT_EQ(bar.Open, 1.25);
  EXPECT_EQ(bar.Close, 1.25);
  EXPECT_EQ(bar.Minutes, TCommons::MinuteKey(kAt));
  EXPECT_TRUE(bar.NewBar);
  EXPECT_EQ(bar.Source, state);
  // CombineDateTime takes the time from its first argument and the date from its second, so kAt
  // serves as both. The offsets added in Tick can leave rounding traces, hence the tolerant
  // comparison.
  EXPECT_DOUBLE_EQ(bar.LastTick, TCommons::CombineDateTime(kAt, kAt));
}

// Follows one bar through three situations: two ticks in the same minute, a tick in the next
// minute, and a tick that arrives late.
TEST(UpdateFromBidAsk, TicksOfOneMinuteFoldIntoTheBarAndANewMinuteRestartsIt) {
  auto state = std::make_shared<TBidAskQuote>();
  TQuote bar;
  state->Apply(Tick(kAskTick, 10, 2, kAt));
  ASSERT_TRUE(UpdateFromBidAsk(bar, state));  // bid copied from the ask: mid 10
  state->Apply(Tick(kAskTick, 12, 3, kAt + 10.0 / 86400));
  // The bid is still the 10 copied before, and its volume is 0, so the bar's volume is 2 + 3 = 5.
  ASSERT_TRUE(UpdateFromBidAsk(bar, state));  // mid (10 + 12) / 2
  EXPECT_EQ(bar.Open, 10);
  EXPECT_EQ(bar.High, 11);
  EXPECT_EQ(bar.Low, 10);
  EXPECT_EQ(bar.Close, 11);
  EXPECT_EQ(bar.Volume, 5);
  EXPECT_EQ(bar.LastVolume, 3);

  // Cleared by hand, so that the true expected below can only come from a new StartBar.
  bar.NewBar = false;  // as after storing the bar
  state->Apply(Tick(kAskTick, 14, 4, kAt + 60.0 / 86400));
  // The mid is (10 + 14) / 2 = 12, and the volume restarts at this tick's 4 instead of growing to
  // 9.
  ASSERT_TRUE(UpdateFromBidAsk(bar, state));
  EXPECT_TRUE(bar.NewBar);
  EXPECT_EQ(bar.Open, 12);  // the new mid, not the old open
  EXPECT_EQ(bar.High, 12);
  EXPECT_EQ(bar.Low, 12);
  EXPECT_EQ(bar.Volume, 4);
  EXPECT_EQ(bar.Minutes, TCommons::MinuteKey(kAt) + 1);

  // A late tick of the previous minute is folded into the current bar; the key never goes back.
  bar.NewBar = false;
  state->Apply(Tick(kAskTick, 16, 1, kAt));
  // The mid is now (10 + 16) / 2 = 13, yet the open stays 12, because the bar was not restarted.
  ASSERT_TRUE(UpdateFromBidAsk(bar, state));
  EXPECT_FALSE(bar.NewBar);
  EXPECT_EQ(bar.Open, 12);
  EXPECT_EQ(bar.Minutes, TCommons::MinuteKey(kAt) + 1);
}

// Without a tick both prices are 0. With a bid of -1 the ask borrows -1, and the pair is turned
// away for not being positive.
TEST(UpdateFromBidAsk, NoUsablePriceLeavesTheBar) {
  auto state = std::make_shared<TBidAskQuote>();
  TQuote bar;
  EXPECT_FALSE(UpdateFromBidAsk(bar, state));
  state->Apply(Tick(kBidTick, -1.0, 1, kAt));
  EXPECT_FALSE(UpdateFromBidAsk(bar, state));
  EXPECT_EQ(bar.Open, 0);
  EXPECT_EQ(bar.Close, 0);
  // The bar takes over the state only when a price was folded in.
  EXPECT_NE(bar.Source, state);
}

// The tick splits into 1073741823 and 1073741824, so the first fold reaches INT32_MAX exactly and
// the second, of the same state, has to be held there.
TEST(UpdateFromBidAsk, VolumeSaturatesInsteadOfOverflowing) {
  auto state = std::make_shared<TBidAskQuote>();
  TQuote bar;
  state->Apply(Tick(kMidTick, 5, INT32_MAX, kAt));
  ASSERT_TRUE(UpdateFromBidAsk(bar, state));
  ASSERT_TRUE(UpdateFromBidAsk(bar, state));
  EXPECT_EQ(bar.Volume, INT32_MAX);
}

TEST(TQuote, ResetAndStartBarUseTheirOwnInitialValues) {
  TQuote bar;
  // Values other than the defaults, to show that StartBar keeps the minute key and last tick while
  // Reset clears the key.
  bar.Minutes = 42;
  bar.LastTick = 3.5;
  bar.StartBar();
  EXPECT_EQ(bar.High, 0);
  EXPECT_EQ(bar.Low, 9999999.0);
  EXPECT_EQ(bar.Minutes, 42);
  EXPECT_EQ(bar.LastTick, 3.5);
  EXPECT_TRUE(bar.NewBar);
  bar.Reset();
  EXPECT_EQ(bar.High, -9999999.0);
  EXPECT_EQ(bar.Minutes, 0);
  EXPECT_FALSE(bar.NewBar);
  ASSERT_NE(bar.Source, nullptr);
  // Reset must leave a usable, empty state behind, not a null pointer.
  EXPECT_EQ(bar.Source->AskPrice, 0);
}

TEST(Dumps, FollowTheLocale) {
  TQuote bar;
  bar.Open = 1.5;
  bar.High = 2;
  bar.Low = 1.25;
  bar.Close = 1.75;
  bar.Minutes =
      static_cast<std::int32_t>(TCommons::MinuteKey(EncodeDateTime(2026, 3, 2, 10, 15, 0)));
  const std::vector<std::string> german = {
      "-------------- Quote --------------", "Open\t1,5", "High\t2", "Low\t1,25", "Close\t1,75",
      "DateTime\t02.03.2026 10:15:00"};
  EXPECT_EQ(bar.DumpLines(platform::TLocaleSettings::germanLike()), german);
  EXPECT_EQ(bar.DumpLines(platform::TLocaleSettings::englishLike())[5],
            "DateTime\t03/02/2026 10:15:00");

  TWebQuote web;
  web.Name = "DAX";
  web.AskPrice = 100.5;
  web.AskVolume = 7;
  // Only the ask side is filled; the bid's volume line then shows the default 0.
  web.AskDateTime = EncodeDateTime(2026, 3, 2, 9, 0, 0);
  const auto lines = web.DumpLines(platform::TLocaleSettings::germanLike());
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "-------------- WebQuote DAX --------------");
  EXPECT_EQ(lines[1], "AskPrice\t100,5");
  EXPECT_EQ(lines[2], "AskVol\t\t7");
  EXPECT_EQ(lines[3], "AskDateTime\t02.03.2026 09:00:00");
  EXPECT_EQ(lines[5], "BidVol\t\t0");
}

TEST(TQuoteStatistics, StartsFromNow) {
  const TDateTime now = EncodeDateTime(2026, 3, 2, 10, 0, 0);
  TQuoteStatistics stats("DAX", now);
  EXPECT_EQ(stats.ActYear, 2026);
  // The same day and time of day one calendar year earlier.
  EXPECT_EQ(stats.Limit52Weeks, TCommons::UnixSeconds(EncodeDateTime(2025, 3, 2, 10, 0, 0)));
  EXPECT_EQ(stats.High52Weeks.Price, 0);
  EXPECT_EQ(stats.Low52Weeks.Price, 1000000.0);
  EXPECT_EQ(stats.YearLow.Date, TCommons::UnixSeconds(now));
  TCompressedQuote bar;  // creation and period resets use different lows
  EXPECT_EQ(bar.Low, 999999.0);
  EXPECT_EQ(TCompressedQuote::kPeriodLow, 9999999.0);
}
