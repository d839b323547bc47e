// The checks the API object makes before it creates a trading command: amounts, entry and market
// rates, and stops and limits against the market and the server's distance settings. A failed
// check returns its code and nothing is sent. Rates within a thousandth of a point of a limit
// count as on it, so a rate exactly at the distance is accepted whatever the binary rounding.
#pragma once

#include <cstdint>

#include "tradeapi/commands/kx_types.h"

namespace kestrix {

struct TMarketState {
  double bid = 0, ask = 0;
  double pointSize = 0;
  std::int32_t stopPoints = 0;   // the setting STOP_RATE_FROM_MARKET
  std::int32_t limitPoints = 0;  // the setting LIMIT_RATE_FROM_MARKET
  double StopDistance() const { return stopPoints * pointSize; }
  double LimitDistance() const { return limitPoints * pointSize; }
};

// Above 0 with at most one decimal digit.
ERRORS CheckAmount(double amount);
// An entry order's rate: above 0, and far enough from the market on either side.
ERRORS CheckEntryRate(bool sell, double rate, const TMarketState& market);
// A market order's rate: 0 becomes the current price (ask to buy, bid to sell); any other rate
// must be that price.
ERRORS CheckMarketRate(bool sell, double* rate, const TMarketState& market);
// A stop and a limit (0: none) of an order or position on side `sell`, opened (or to open) at
// `rate` (0: unknown, the closing price counts), with a stop range that must not be negative.
ERRORS CheckStopLimit(bool sell, double rate, double stop, double limit, std::int32_t stopRange,
                      const TMarketState& market);

}  // namespace kestrix
