// Bars folded into buckets for drawing (see bar_sampling.h).
#include "quotes/db/bar_sampling.h"

#include <algorithm>

#include "platform/locale/float_text.h"
#include "quotes/db/quote_database.h"

namespace qavix {

// Thins out a range of bars in two passes: it counts the rows to fix the bucket size, then walks
// them once and folds each run of rows into one bar. The rows must arrive in minute order, as a
// bucket's first row sets its time and open and its last the close.
std::vector<TSampledBar> SampleBars(TQuoteDatabase& db, const std::string& table,
                                    std::int64_t fromKey, std::int64_t toKey, int maxBars) {
  std::vector<TSampledBar> out;
  const std::int64_t count = db.CountBars(table, fromKey, toKey);
  if (count <= 0 || maxBars <= 0) return out;
  // Rounded up so that the buckets cannot outnumber maxBars: 25 rows for 10 bars give 3 per bucket
  // and 9 buckets, the last with one row.
  const std::int64_t per = (count + maxBars - 1) / maxBars;  // rows per bucket
  out.reserve(static_cast<std::size_t>((count + per - 1) / per));
  const auto& locale = db.Locale();
  auto price = [&](const std::string& t) { return platform::TryStrToFloat(t, locale).value_or(0); };
  std::int64_t inBucket = 0;
  db.ForEachBar(table, fromKey, toKey, [&](const TBarRow& r) {
    const double o = price(r.Open), h = price(r.High), l = price(r.Low), c = price(r.Close);
    if (inBucket == 0) {
      out.push_back({r.Minutes, o, h, l, c, r.Volume});
    } else {
      TSampledBar& b = out.back();
      b.High = std::max(b.High, h);
      b.Low = std::min(b.Low, l);
      b.Close = c;
      b.Volume += r.Volume;
    }
    if (++inBucket == per) inBucket = 0;
    return true;
  });
  return out;
}

}  // namespace qavix
