// Client-side checks of trading commands (see order_checks.h).
#include "tradeapi/commands/order_checks.h"

#include <cmath>

#include "tradeapi/commands/command.h"

namespace kestrix {
namespace {
// Compares a command's amount or rates with the market state handed in and returns NO_ERROR or the
// code of the first rule broken. Nothing is kept between calls. The rate checks share Slack, which
// widens their market comparisons by a thousandth of a point, or by 1e-9 without a point size.
double Slack(const TMarketState& m) { return m.pointSize > 0 ? m.pointSize / 1000 : 1e-9; }
}  // namespace

ERRORS CheckAmount(double amount) {
  // The negated comparison also refuses NaN, for which amount > 0 is false.
  if (!(amount > 0) || !std::isfinite(amount)) return INVALID_AMOUNT;
  // 0.25 becomes 2.5, whose text has a point, and is refused; 0.5 becomes 5 and passes.
  return NumberText(amount * 10).find('.') == std::string::npos ? NO_ERROR : INVALID_AMOUNT;
}

ERRORS CheckEntryRate(bool sell, double rate, const TMarketState& m) {
  if (!(rate > 0)) return INVALID_ORDER_RATE;
  const double e = Slack(m);
  bool ok = sell ? rate >= m.bid + m.LimitDistance() - e || rate <= m.bid - m.StopDistance() + e
                 : rate >= m.ask + m.StopDistance() - e || rate <= m.ask - m.LimitDistance() + e;
  return ok ? NO_ERROR : INVALID_ORDER_RATE;
}

ERRORS CheckMarketRate(bool sell, double* rate, const TMarketState& m) {
  const double price = sell ? m.bid : m.ask;
  if (*rate == 0) {
    *rate = price;
    return NO_ERROR;
  }
  return std::fabs(*rate - price) <= Slack(m) ? NO_ERROR : INVALID_ORDER_RATE;
}

ERRORS CheckStopLimit(bool sell, double rate, double stop, double limit, std::int32_t stopRange,
                      const TMarketState& m) {
  if (stopRange < 0) return INVALID_STOPORDER_RANGE;
  if (limit < 0) return INVALID_LIMITORDER_RATE;
  if (stop < 0) return INVALID_STOPORDER_RATE;
  const double spread = m.ask - m.bid;
  // The price the position would close at: a buy at 1.2100 with a spread of 0.0003 closes at
  // 1.2097, so a stop distance of 10 points allows stops up to 1.2087.
  const double reference = rate > 0 ? (sell ? rate + spread : rate - spread) : (sell ? m.ask : m.bid);
  const double e = Slack(m);
  if (limit > 0) {
    bool ok = sell ? limit <= reference - m.LimitDistance() + e
                   : limit >= reference + m.LimitDistance() - e;
    if (!ok) return INVALID_LIMITORDER_RATE;
  }
  if (stop > 0) {
    bool ok = sell ? stop >= reference + m.StopDistance() - e
                   : stop <= reference - m.StopDistance() + e;
    if (!ok) return INVALID_STOPORDER_RATE;
  }
  return NO_ERROR;
}

}  // namespace kestrix
