// Candle and tick history: period boundaries, folding prices, capacity, the XML text, server
// replies (sorted, or refused when malformed) and the open candles.
#include "tradeapi/history/history.h"

#include <gtest/gtest.h>

#include "platform/locale/date_time.h"

namespace kestrix {
namespace {

using platform::EncodeDateTime;

TDateTime At(int day, int h, int m, int s = 0) { return EncodeDateTime(2026, 12, day, h, m, s); }

std::string Time(TDateTime t) {
  std::string s;
  AppendHistoryTime(s, t);
  return s;
}

TEST(HistoryPeriods, EndOfThePeriodHoldingATime) {
  struct Case {
    int interval;
    TDateTime t, end;
  };
  const Case cases[] = {
      {1, At(14, 10, 7, 30), At(14, 10, 8)},
      {5, At(14, 10, 7, 30), At(14, 10, 10)},
      {10, At(14, 10, 59, 59), At(14, 11, 0)},
      {15, At(14, 10, 15), At(14, 10, 30)},  // a boundary starts the next period
      {30, At(14, 23, 45), At(15, 0, 0)},
      {60, At(14, 10, 7), At(14, 11, 0)},
      {120, At(14, 11, 7), At(14, 12, 0)},
      {240, At(14, 13, 30), At(14, 16, 0)},
      {24, At(14, 13, 30), At(15, 0, 0)},
      {7, At(16, 13, 30), At(21, 0, 0)},  // a Wednesday: the week of Monday the 14th
      {31, At(16, 13, 30), EncodeDateTime(2027, 1, 1, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    EXPECT_EQ(Time(PeriodEnd(c.interval, c.t)), Time(c.end));
  }
  EXPECT_EQ(Time(PeriodEnd(7, At(16, 1, 0)) - PeriodLength(7)), Time(At(14, 0, 0)));
  // A monthly candle starts 30 days before the first of the next month.
  EXPECT_EQ(Time(PeriodEnd(31, At(16, 1, 0)) - PeriodLength(31)), Time(At(2, 0, 0)));
  EXPECT_EQ(IntervalSlot(3), -1);
  EXPECT_EQ(IntervalSlot(31), 11);
}

TEST(HistoryText, TimesAndPrices) {
  EXPECT_EQ(Time(EncodeDateTime(2026, 12, 14, 9, 5, 7, 50)), "2026-12-14 09:05:07.50");
  EXPECT_EQ(Time(At(14, 9, 5)), "2026-12-14 09:05:00.0");
  struct Case {
    double price;
    char sep;
    const char* text;
  };
  const Case cases[] = {{1.2345, '.', "1.2345"}, {1.23456, ',', "1,2346"}, {110.5, '.', "110.5"},
                        {2.0, '.', "2"},         {0.9123, '.', ".9123"},  {0.0, '.', ""}};
  for (const Case& c : cases) {
    std::string s;
    AppendHistoryPrice(s, c.price, c.sep);
    EXPECT_EQ(s, c.text) << c.price;
  }
}

struct Candles5 : ::testing::Test {
  THistory history{1, 0};
  std::vector<std::string> events;
  platform::TLocaleSettings locale = platform::TLocaleSettings::englishLike();

  void SetUp() override {
    history.SetCandleEvent([this](int i, int interval, bool isNew) {
      events.push_back(std::to_string(i) + "/" + std::to_string(interval) + (isNew ? " new" : " update"));
    });
    std::string error;
    // The open candles of the logon: 5 minutes ended 10:05.
    ASSERT_TRUE(history.LoadOpenCandles(
        "<Candles><Candle instr=\"0\" inter=\"5\" openbid=\"1.2\" highbid=\"1.21\" lowbid=\"1.19\" "
        "closebid=\"1.2\" openask=\"1.3\" highask=\"1.31\" lowask=\"1.29\" closeask=\"1.3\" "
        "starttime=\"2026-12-14 10:00:00\" endtime=\"2026-12-14 10:05:00\" vol=\"7\"/></Candles>",
        nullptr, &error)) << error;
  }
};

TEST_F(Candles5, PricesStartAndUpdateCandles) {
  history.SetSubscription(0, 5, true);
  history.Update(0, At(14, 10, 7, 30), 1.25f, 1.2502f);
  history.Update(0, At(14, 10, 7, 45), 1.24f, 1.2404f);
  history.Update(0, At(14, 10, 7, 50), 1.26f, 1.2606f);
  const auto candles = history.Candles(0, 5)->Candles();
  ASSERT_EQ(candles.size(), 2u);
  const TCandle& c = candles[1];
  EXPECT_EQ(Time(c.Start), "2026-12-14 10:05:00.0");
  EXPECT_EQ(Time(c.End), "2026-12-14 10:10:00.0");
  EXPECT_EQ(c.Volume, 3);
  EXPECT_EQ(c.BidOpen, 1.25f);
  EXPECT_EQ(c.BidLow, 1.24f);
  EXPECT_EQ(c.BidHigh, 1.26f);
  EXPECT_EQ(c.BidClose, 1.26f);
  EXPECT_EQ(c.AskClose, 1.2606f);
  // Only the subscribed interval reports; the empty lists take no price.
  EXPECT_EQ(events, (std::vector<std::string>{"0/5 new", "0/5 update", "0/5 update"}));
  EXPECT_EQ(history.Candles(0, 1)->Size(), 0u);
  EXPECT_EQ(history.Candles(0, 0)->Size(), 3u);  // ticks take every price
  EXPECT_FALSE(history.Subscription(0, 3));
  history.SetSubscription(0, 3, true);  // no such interval: nothing changes
  EXPECT_FALSE(history.Subscription(0, 3));

  EXPECT_EQ(history.GetHistory(0, 5, true, 0, locale, nullptr, 0),
            "<Candles instrument=\"0\" interval=\"5\">\r\n"
            " <Candle starttime=\"2026-12-14 10:00:00.0\" endtime=\"2026-12-14 10:05:00.0\" "
            "open=\"1.3\" min=\"1.29\" max=\"1.31\" last=\"1.3\" vol=\"7\"/>\r\n"
            " <Candle starttime=\"2026-12-14 10:05:00.0\" endtime=\"2026-12-14 10:10:00.0\" "
            "open=\"1.2502\" min=\"1.2404\" max=\"1.2606\" last=\"1.2606\" vol=\"3\"/>\r\n"
            "</Candles>");
  EXPECT_EQ(history.GetHistory(0, 0, false, 1, platform::TLocaleSettings::germanLike(), nullptr, 0),
            "<TicksList instrument=\"0\">\r\n"
            " <Tick timestamp=\"2026-12-14 10:07:50.0\" rate=\"1,26\"/>\r\n</TicksList>");
}

TEST_F(Candles5, RequestsOutsideTheTableAreRefusedWithTheirCodes) {
  struct Case {
    int instrument, interval, count;
    std::string text;
  };
  const Case cases[] = {
      {0, 5, 5001, "<error code=\"16\" message=\"Invalid history depth\" />"},
      {0, 5, -1, "<error code=\"16\" message=\"Invalid history depth\" />"},
      {0, 3, 10, "<error code=\"23\" message=\"Invalid interval\" />"},
      {1, 5, 10, "<error code=\"17\" message=\"Invalid instrument\" />"},
      {0, 60, 0, "<Candles instrument=\"0\" interval=\"60\">\r\n</Candles>"},  // empty history
  };
  for (const Case& c : cases) EXPECT_EQ(history.GetHistory(c.instrument, c.interval, false, c.count, locale, nullptr, 0), c.text);
}

std::string Reply(const std::vector<std::pair<const char*, const char*>>& candles) {
  std::string xml = "<Candles>";
  for (const auto& [start, end] : candles)
    xml += std::string("<c openbid=\"1.1\" highbid=\"1.2\" lowbid=\"1.0\" closebid=\"1,15\" openask=\"1.1\" "
                       "highask=\"1.2\" lowask=\"1.0\" closeask=\"1.15\" vol=\"4\" starttime=\"") +
           start + "\" endtime=\"" + end + "\"/>";
  return xml + "</Candles>";
}

TEST_F(Candles5, AShortListIsFilledFromTheServerSortedWithTheLiveCandleKept) {
  history.Update(0, At(14, 10, 7, 30), 1.25f, 1.2502f);  // the live candle 10:05-10:10
  std::vector<std::string> asked;
  const THistory::TFetch fetch = [&](int i, int interval, int count) -> std::optional<std::string> {
    asked.push_back(std::to_string(i) + " " + std::to_string(interval) + " " + std::to_string(count));
    return Reply({{"2026-12-14 09:55:00", "2026-12-14 10:00:00"},
                  {"2026-12-14 09:45:00", "2026-12-14 09:50:00"},
                  {"2026-12-14 09:50:00", "2026-12-14 09:55:00"}});
  };
  const std::string text = history.GetHistory(0, 5, false, 4, locale, fetch, 0.0002);
  EXPECT_EQ(asked, (std::vector<std::string>{"0 5 4"}));
  const auto candles = history.Candles(0, 5)->Candles();
  ASSERT_EQ(candles.size(), 4u) << text;
  EXPECT_EQ(Time(candles[0].Start), "2026-12-14 09:45:00.0");
  EXPECT_EQ(Time(candles[1].Start), "2026-12-14 09:50:00.0");
  EXPECT_EQ(Time(candles[2].Start), "2026-12-14 09:55:00.0");
  EXPECT_EQ(Time(candles[3].Start), "2026-12-14 10:05:00.0");  // the live one, newer than the reply
  EXPECT_EQ(candles[0].BidClose, 1.15f);  // a "," read as the separator
  EXPECT_EQ(history.Candles(0, 5)->Capacity(), 4);
}

TEST_F(Candles5, AMalformedReplyIsRefusedAndTheListStaysAsItWas) {
  const std::string refused = "<error code=\"1\" message=\"Internal: Just got items not found.\" />";
  const std::string replies[] = {
      "not xml <",
      Reply({{"2026-12-14 09:55:00", "2026-12-14 10:00:00"}, {"2026-12-14 9:50:00", "2026-12-14 09:55:00"}}),
      Reply({{"2026-12-14 09:55:00", "2026-12-14 09:50:00"}}),  // ends before it starts
      Reply({{"2026-02-30 09:55:00", "2026-02-30 10:00:00"}}),  // no such day
  };
  for (const std::string& reply : replies) {
    SCOPED_TRACE(reply);
    EXPECT_EQ(history.GetHistory(0, 5, false, 3, locale, [&](int, int, int) { return std::optional(reply); }, 0), refused);
    ASSERT_EQ(history.Candles(0, 5)->Size(), 1u);
  }
  EXPECT_EQ(history.GetHistory(0, 5, false, 3, locale, [](int, int, int) { return std::nullopt; }, 0), refused);
  // An empty history is no failure: the live candle stays.
  EXPECT_EQ(history.GetHistory(0, 5, false, 3, locale, [](int, int, int) { return std::optional<std::string>("<Candles />"); }, 0)
                .substr(0, 57),
            "<Candles instrument=\"0\" interval=\"5\">\r\n <Candle starttime");
  EXPECT_EQ(history.Candles(0, 5)->Size(), 1u);
}

TEST_F(Candles5, TicksFromTheServerTakeTheirBidFromTheSpread) {
  const std::string reply =
      "<TicksList><t timestamp=\"2026-12-14 10:00:02\" rate=\"1.3\"/><t timestamp=\"2026-12-14 10:00:01\" rate=\"1.2\"/></TicksList>";
  EXPECT_EQ(history.GetHistory(0, 0, false, 2, locale, [&](int, int, int) { return std::optional(reply); }, 0.0003),
            "<TicksList instrument=\"0\">\r\n"
            " <Tick timestamp=\"2026-12-14 10:00:01.0\" rate=\"1.1997\"/>\r\n"
            " <Tick timestamp=\"2026-12-14 10:00:02.0\" rate=\"1.2997\"/>\r\n</TicksList>");
}

TEST(HistoryCapacity, ALimitedListNeverHoldsMoreThanItsLimit) {
  THistory history(1, 100);
  std::string error;
  ASSERT_TRUE(history.LoadOpenCandles(
      "<Candles><Candle instr=\"0\" inter=\"1\" open=\"1.2\" max=\"1.2\" min=\"1.2\" last=\"1.2\" "
      "starttime=\"2026-12-14 00:00:00\" endtime=\"2026-12-14 00:01:00\"/></Candles>",
      [](int) { return 0.5; }, &error)) << error;
  const auto first = history.Candles(0, 1)->Candles();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].AskHigh, 1.7f);  // the old form: ask = bid + spread
  EXPECT_EQ(first[0].Volume, 1);
  for (int m = 1; m < 300; ++m) {
    history.Update(0, At(14, m / 60, m % 60, 30), 1.2f, 1.3f);
    ASSERT_LE(history.Candles(0, 1)->Size(), 100u);
  }
  EXPECT_EQ(history.Candles(0, 1)->Size(), 100u);
  EXPECT_EQ(history.Candles(0, 0)->Size(), 100u);
  EXPECT_EQ(Time(history.Candles(0, 1)->Candles().back().Start), "2026-12-14 04:59:00.0");  // the price of 4:59:30
  history.Stop();
  EXPECT_EQ(history.Candles(0, 1)->Size(), 0u);
}

TEST(HistoryOpenCandles, RepliesThatDoNotFit) {
  THistory history(1, 0);
  std::string error;
  EXPECT_FALSE(history.LoadOpenCandles("<error code=\"3\"/>", nullptr, &error));
  EXPECT_EQ(error, "No data: root=error");
  EXPECT_FALSE(history.LoadOpenCandles("<Candles><c instr=\"4\" inter=\"5\"/></Candles>", nullptr, &error));
  EXPECT_EQ(error, "Wrong data: instr=4, inter=5");
  EXPECT_FALSE(history.Loaded());
  EXPECT_TRUE(history.LoadOpenCandles("<Candles><c instr=\"0\"/></Candles>", nullptr, &error));  // skipped
  EXPECT_TRUE(history.Loaded());
}

}  // namespace
}  // namespace kestrix
