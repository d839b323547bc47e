// The MT4 history export (stream layout in mt4_export.h).
#include "outputs/mt4/mt4_export.h"

#include <algorithm>

#include "platform/locale/date_time.h"
#include "platform/locale/float_text.h"
#include "quotes/db/compression.h"
#include "quotes/db/quote_database.h"
#include "quotes/db/safe_number.h"

namespace qavix {

// Stored bars are compressed, passed along as text lines and written one by one to an MT4 history
// file. ExportToMT4 checks the request, picks the start key and has ExportHistory call a lambda
// for each line; the lambda parses it with ReadBarLine and hands the bar to the writer. The lambda
// shares one bar object and one error text across the lines.
bool ReadBarLine(std::string_view line, const platform::TLocaleSettings& locale,
                 TCompressedQuote& bar) {
  std::string_view f[8];
  std::size_t n = 0, start = 0;
  for (;;) {
    const std::size_t end = line.find(';', start);
    // The check stands before the store, so a ninth field is refused without writing past the
    // array. A line that ends in ';' fails here too, because its last field is empty.
    if (n == 8) return false;
    f[n++] = line.substr(start, end == std::string_view::npos ? end : end - start);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (n != 8) return false;
  auto volume = platform::TryStrToInt64(f[4]);
  auto lastTick = platform::TryStrToDateTime(f[5], locale);
  std::string endText(f[7]);
  // The last field may carry blanks, as in "; 29952785", and they are removed before the
  // conversion.
  std::erase(endText, ' ');
  auto periodStart = platform::TryStrToInt64(f[6]);
  auto periodEnd = platform::TryStrToInt64(endText);
  // Nothing has been stored yet, so a line refused here leaves the caller's bar as it was.
  if (!volume || !lastTick || !periodStart || !periodEnd) return false;
  bar.Open = SafeStrToFloat(f[0], locale);
  bar.High = SafeStrToFloat(f[1], locale);
  bar.Low = SafeStrToFloat(f[2], locale);
  bar.Close = SafeStrToFloat(f[3], locale);
  // A volume beyond 32 bits is held at the limit instead of wrapping: 3000000000 becomes
  // 2147483647.
  bar.Volume = static_cast<std::int32_t>(std::clamp<long long>(*volume, INT32_MIN, INT32_MAX));
  bar.LastTick = *lastTick;
  bar.PeriodStart = static_cast<std::int32_t>(*periodStart);
  bar.PeriodEnd = static_cast<std::int32_t>(*periodEnd);
  return true;
}

TMT4ExportResult ExportToMT4(TQuoteDatabase& db, TMT4HistoryWriter& writer,
                             const TMT4ExportRequest& r,
                             const std::function<void(bool running)>& running) {
  TMT4ExportResult result;
  if (r.fromKey <= 0 || r.toKey <= 0) {
    result.errorNumber = 102;
    return result;
  }
  if (r.fromKey >= r.toKey) {
    result.errorNumber = 103;
    return result;
  }
  // Without a folder nothing can be written (fresh or not).
  if (r.historyFolder.empty()) {
    result.errorNumber = 101;
    return result;
  }
  if (r.barLength <= 0) {
    result.error = "the bar length must be a positive number of minutes";
    return result;
  }
  if (TMT4HistoryWriter::HistoryPath(r.historyFolder, r.symbol, r.barLength).empty()) {
    result.error = "table name " + r.symbol + " is not a valid file name";
    return result;
  }
  // This has to come before LastBarTime, or the export would continue from the old file.
  if (r.startFresh && !writer.StartFresh(r.historyFolder, r.symbol, r.barLength, &result.error))
    return result;
  result.fromKey = r.fromKey;
  // Continue with the period of the last bar the history holds: that bar may have been written
  // before its period was complete, and is written again whole (the writer replaces it).
  if (auto last = writer.LastBarTime(r.historyFolder, r.symbol, r.barLength)) {
    // Division rounds toward zero, so times before 1970 need one less to round down: -61 seconds
    // gives -1 - 1 = -2.
    const std::int64_t minute = *last / 60 - (*last % 60 < 0 ? 1 : 0);
    // With 5-minute bars and a last bar ending at minute 15, the start becomes 15 - 5 + 1 = 11,
    // the first minute of that period.
    result.fromKey = PeriodEndOf(minute, r.barLength) - r.barLength + 1;
  }
  TCompressedQuote bar;
  // These three fields are set once, because ReadBarLine leaves them alone.
  bar.Symbol = r.symbol;
  bar.Compression = r.barLength;
  bar.TargetFolder = r.historyFolder;
  const auto& locale = db.Locale();
  std::string writeError;
  const bool read = ExportHistory(
      db, r.symbol, result.fromKey, r.toKey, r.barLength, [&](std::string_view line) {
        if (line == "START" || line == "END") {
          if (running) running(line == "START");
          return;
        }
        // After the first failure the remaining bars are skipped, but "END" is still handled
        // above, so the lamp goes off.
        if (!writeError.empty()) return;
        if (!ReadBarLine(line, locale, bar)) {
          writeError = "bar line not readable: " + std::string(line);
          return;
        }
        if (writer.WriteBar(bar, &writeError)) ++result.bars;
      });
  if (!read && result.error.empty()) result.error = "table " + r.symbol + " could not be read";
  // A write or parse error replaces the message about an unreadable table.
  if (!writeError.empty()) result.error = writeError;
  return result;
}

}  // namespace qavix
