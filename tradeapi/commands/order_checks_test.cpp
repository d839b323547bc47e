// Client-side checks of amounts, entry and market rates, stops and limits; expected outcomes
// worked out by hand from the rules (EUR/USD bid 1.2000, ask 1.2003, point 0.0001, stop distance
// 10 points, limit distance 5 points).
#include "tradeapi/commands/order_checks.h"

#include <cmath>

#include <gtest/gtest.h>

namespace kestrix {
namespace {

const TMarketState kMarket{.bid = 1.2000, .ask = 1.2003, .pointSize = 0.0001, .stopPoints = 10,
                           .limitPoints = 5};

TEST(OrderChecksTest, Amounts) {
  const std::pair<double, ERRORS> cases[] = {
      {1, NO_ERROR},          {0.5, NO_ERROR},       {2.3, NO_ERROR},        {100, NO_ERROR},
      {0.25, INVALID_AMOUNT}, {0, INVALID_AMOUNT},   {-1, INVALID_AMOUNT},   {1.05, INVALID_AMOUNT},
      {NAN, INVALID_AMOUNT},  {INFINITY, INVALID_AMOUNT},
  };
  for (auto [amount, result] : cases) EXPECT_EQ(CheckAmount(amount), result) << amount;
}

TEST(OrderChecksTest, EntryRatesKeepTheDistanceFromTheMarket) {
  struct Case {
    bool sell;
    double rate;
    ERRORS result;
  } cases[] = {
      // buy: at least ask + 10 points (1.2013) or at most ask - 5 points (1.1998)
      {false, 1.2013, NO_ERROR},
      {false, 1.2012, INVALID_ORDER_RATE},
      {false, 1.1998, NO_ERROR},
      {false, 1.1999, INVALID_ORDER_RATE},
      // sell: at least bid + 5 points (1.2005) or at most bid - 10 points (1.1990)
      {true, 1.2005, NO_ERROR},
      {true, 1.2004, INVALID_ORDER_RATE},
      {true, 1.1990, NO_ERROR},
      {true, 1.1991, INVALID_ORDER_RATE},
      {false, 0, INVALID_ORDER_RATE},
      {true, -1.3, INVALID_ORDER_RATE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckEntryRate(c.sell, c.rate, kMarket), c.result) << c.sell << " " << c.rate;
}

TEST(OrderChecksTest, MarketOrdersTakeTheCurrentPrice) {
  double rate = 0;
  EXPECT_EQ(CheckMarketRate(false, &rate, kMarket), NO_ERROR);
  EXPECT_EQ(rate, 1.2003);
  rate = 0;
  EXPECT_EQ(CheckMarketRate(true, &rate, kMarket), NO_ERROR);
  EXPECT_EQ(rate, 1.2000);
  rate = 1.2003;
  EXPECT_EQ(CheckMarketRate(false, &rate, kMarket), NO_ERROR);
  rate = 1.2004;
  EXPECT_EQ(CheckMarketRate(false, &rate, kMarket), INVALID_ORDER_RATE);
}

TEST(OrderChecksTest, StopsAndLimitsAgainstTheReferencePrice) {
  struct Case {
    const char* name;
    bool sell;
    double rate, stop, limit;
    std::int32_t range;
    ERRORS result;
  } cases[] = {
      // buy at market: reference = bid 1.2000; limit >= 1.2005, stop <= 1.1990
      {"buy limit on the distance", false, 0, 0, 1.2005, 0, NO_ERROR},
      {"buy limit a point short", false, 0, 0, 1.2004, 0, INVALID_LIMITORDER_RATE},
      {"buy stop on the distance", false, 0, 1.1990, 0, 0, NO_ERROR},
      {"buy stop a point short", false, 0, 1.1991, 0, 0, INVALID_STOPORDER_RATE},
      // sell entry at 1.2100: reference = 1.2100 + spread 0.0003 = 1.2103;
      // limit <= 1.2098, stop >= 1.2113
      {"sell limit", true, 1.2100, 0, 1.2098, 0, NO_ERROR},
      {"sell limit too near", true, 1.2100, 0, 1.2099, 0, INVALID_LIMITORDER_RATE},
      {"sell stop", true, 1.2100, 1.2113, 0, 0, NO_ERROR},
      {"sell stop too near", true, 1.2100, 1.2112, 0, 0, INVALID_STOPORDER_RATE},
      {"negative stop", false, 0, -1, 0, 0, INVALID_STOPORDER_RATE},
      {"negative limit", false, 0, 0, -1, 0, INVALID_LIMITORDER_RATE},
      {"negative range", false, 0, 1.1990, 0, -1, INVALID_STOPORDER_RANGE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckStopLimit(c.sell, c.rate, c.stop, c.limit, c.range, kMarket), c.result)
        << c.name;
}

}  // namespace
}  // namespace kestrix
