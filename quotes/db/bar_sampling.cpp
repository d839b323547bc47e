// Bars folded into buckets for drawing (see bar_sampling.h).
#include "quotes/db/bar_sampling.h"

#include <algorithm>

#include "platform/locale/float_text.h"
#include "quotes/db/quote_database.h"

namespace qavix {
namespace {

// A later row folded into a bar: its extremes, its close, its volume added.
void Fold(TSampledBar& b, double high, double low, double close, std::int64_t volume) {
  // Minutes and Open are left alone, as they belong to the bar's first row.
  b.High = std::max(b.High, high);
  b.Low = std::min(b.Low, low);
  b.Close = close;
  b.Volume += volume;
}

}  // namespace

std::vector<TSampledBar> SampleBars(TQuoteDatabase& db, const std::string& table,
                                    std::int64_t fromKey, std::int64_t toKey, int maxBars) {
  std::vector<TSampledBar> out;
  const std::int64_t count = db.CountBars(table, fromKey, toKey);
  if (count <= 0 || maxBars <= 0) return out;
  // Rounded up, so the bucket count cannot exceed maxBars: 25 rows for 10 bars give 34 / 10 = 3
  // rows each and 27 / 3 = 9 buckets. The check above keeps per at 1 or more.
  const std::int64_t per = (count + maxBars - 1) / maxBars;  // rows per bucket
  out.reserve(static_cast<std::size_t>((count + per - 1) / per));
  const auto& locale = db.Locale();
  // A price text that cannot be read counts as 0.
  auto price = [&](const std::string& t) { return platform::TryStrToFloat(t, locale).value_or(0); };
  std::int64_t inBucket = 0;
  db.ForEachBar(table, fromKey, toKey, [&](const TBarRow& r) {
    const double o = price(r.Open), h = price(r.High), l = price(r.Low), c = price(r.Close);
    if (inBucket == 0) {
      out.push_back({r.Minutes, o, h, l, c, r.Volume});
    } else {
      Fold(out.back(), h, l, c, r.Volume);
    }
    if (++inBucket == per) inBucket = 0;
    return true;
  });
  return out;
}

std::vector<TSampledBar> PeriodBars(TQuoteDatabase& db, const std::string& table,
                                    std::int64_t fromKey, std::int64_t toKey, int minutes,
                                    int maxBars) {
  std::vector<TSampledBar> out;
  if (minutes <= 0 || maxBars <= 0) return out;
  const auto& locale = db.Locale();
  auto price = [&](std::string_view t) { return platform::TryStrToFloat(t, locale).value_or(0); };
  // Rounds down to the period's first minute. Division truncates towards zero, so negative keys
  // are shifted first: with 5 minutes, key 7 gives 5 and key -1 gives -5.
  auto periodOf = [minutes](std::int64_t key) {
    return (key >= 0 ? key : key - minutes + 1) / minutes * minutes;
  };
  db.ForEachBarView(table, fromKey, toKey, [&](const TBarView& r) {
    const double o = price(r.Open), h = price(r.High), l = price(r.Low), c = price(r.Close);
    const std::int64_t period = periodOf(r.Minutes);
    // Comparing with the last bar is enough because rows arrive in minute order. A period without
    // rows gets no bar.
    if (out.empty() || out.back().Minutes != period) {
      out.push_back({period, o, h, l, c, r.Volume});
    } else {
      Fold(out.back(), h, l, c, r.Volume);
    }
    return true;
  });
  // The limit is applied after the whole range was read, so it bounds the result and not the work.
  if (out.size() > static_cast<std::size_t>(maxBars))
    out.erase(out.begin(), out.end() - maxBars);  // the latest periods
  return out;
}

}  // namespace qavix
