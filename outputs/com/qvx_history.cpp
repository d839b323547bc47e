// History entries of the automation server (see qvx_history.h).
#include "outputs/com/qvx_history.h"

#include <algorithm>
#include <limits>

#include "quotes/db/compression.h"
#include "quotes/db/quote_database.h"
#include "quotes/db/safe_number.h"

namespace qavix {

THistoryRange PeriodRange(std::int64_t unixStart, std::int64_t unixEnd) {
  return {unixStart / 60, unixEnd / 60, -1};
}

THistoryRange LastRange(std::int32_t count, std::int32_t compression) {
  const std::int64_t product = static_cast<std::int64_t>(count) * compression;  // cannot overflow
  std::int64_t rows = product < 0 ? 0 : product + 1 + (compression == 1 ? 1 : 0);
  return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), rows};
}

std::vector<THiRec> BuildHistoryItems(TQuoteDatabase& db, const std::string& table,
                                      std::int32_t symbID, const THistoryRange& range,
                                      std::int32_t compression) {
  std::vector<THiRec> items(1);
  if (compression < 1 || range.LastRows == 0) return items;
  std::int64_t skip = 0;
  if (range.LastRows > 0) {
    const std::int64_t total = db.CountBars(table, range.FromKey, range.ToKey);
    if (total <= 0) return items;
    skip = std::max<std::int64_t>(0, total - range.LastRows);
  }
  const auto& locale = db.Locale();
  TQuote work;
  TCompressedQuote bar;
  bar.Compression = compression;
  bar.HistoryMode = true;
  bar.Source = &work;
  bool first = true;
  db.ForEachBar(table, range.FromKey, range.ToKey, [&](const TBarRow& row) {
    if (skip > 0) return --skip, true;
    if (first) {
      // The first row aligns the first period; the work quote carries its minute through Update.
      first = false;
      work.Minutes = static_cast<std::int32_t>(row.Minutes);
      bar.LastSourceMinutes = work.Minutes;
      Update(bar, 0);
    }
    work.Minutes = static_cast<std::int32_t>(row.Minutes);
    work.Open = SafeStrToFloat(row.Open, locale);
    work.High = SafeStrToFloat(row.High, locale);
    work.Low = SafeStrToFloat(row.Low, locale);
    work.Close = SafeStrToFloat(row.Close, locale);
    work.Volume = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(row.Volume, INT32_MIN, INT32_MAX));
    if (row.Minutes > bar.PeriodEnd) {
      items.back() = THiRec{symbID,
                            static_cast<std::int64_t>(bar.PeriodStart) * 60,
                            static_cast<std::int64_t>(bar.PeriodEnd) * 60,
                            bar.Open, bar.High, bar.Low, bar.Close, bar.Volume};
      items.emplace_back();
    }
    // The row is the reference of its own period: a row beyond the period end starts the period
    // that holds it (a bar labelled with end E holds the rows after E - compression up to E).
    bar.LastSourceMinutes = work.Minutes - 1;
    Update(bar, 0);
    return true;
  });
  return items;
}

}  // namespace qavix
