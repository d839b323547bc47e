// Bar compression: one-minute bars folded into bars of an output's period (TCompressedQuote), the
// text line in which a compressed bar travels, and the history export that streams a table range
// as such lines.
//
// Bar line (template letters, in the template's order, then always period start and period end as
// minute keys; fields joined with ';' and every '"' removed):
//   N symbol   O H L C prices (locale general float)   V volume
//   D date of the period end (locale short date)   T its time (locale time)
//   Z both (short date, blank, time)   U Unix seconds of the period end
// e.g. template "OHLCVZ": 1.2345;1.235;1.234;1.2348;120;13.12.2026 13:05:00;29952780;29952785
// History stream: "START", one "OHLCVZ" line per bar, "END"; an empty range sends nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/locale/locale_settings.h"
#include "quotes/records/quote_records.h"

namespace qavix {

class TQuoteDatabase;

// Clears the flags, table index -1, prices to their created values, no last tick, then Update.
void Init(TCompressedQuote& c, const TQuote* source, TDateTime now);
// Starts the next period: prices and volume reset, new-period flag set, start = end + 1.
void StartPeriod(TCompressedQuote& c);
// One compression step: aligns the period to the reference time (the last merged source minute
// plus one second, or `now` while nothing was merged in real-time mode), starts a new period when
// the old one has ended, and merges the source bar (a finished bar in history mode, the current
// one-minute bar tick by tick otherwise). `now` is the time service's corrected local time.
void Update(TCompressedQuote& c, TDateTime now);

// Formats bar lines; keeps per-day and per-minute texts so a long export does not format the same
// date again and again.
class TBarLineFormatter {
 public:
  explicit TBarLineFormatter(const platform::TLocaleSettings& locale);
  // Replaces `line` with the bar's line for the template.
  void Format(const TCompressedQuote& c, std::string_view templ, std::string& line);
  // The "OHLCVZ" line of a row sent as its own bar: prices whose stored text is already in the
  // general float format are copied, the others converted.
  void FormatRow(const TCompressedQuote& c, const std::string* const prices[4], std::string& line);
  std::string Format(const TCompressedQuote& c, std::string_view templ) {
    std::string line;
    Format(c, templ, line);
    return line;
  }

 private:
  void AppendTail(const TCompressedQuote& c, std::string& line);
  void AppendDateTime(std::int64_t minuteKey, bool date, bool time, std::string& out);
  const platform::TLocaleSettings& locale_;
  std::int64_t cachedDay_ = INT64_MIN;
  std::string dayText_;
  std::string minuteTexts_[1440];
};

// The line of a bar in the given template.
std::string ExportQuoteLine(const TCompressedQuote& c, std::string_view templ,
                            const platform::TLocaleSettings& locale);

// Streams the rows fromKey..toKey (inclusive) of a table, compressed, as "START", bar lines and
// "END" through `line`, in that order; memory stays flat whatever the range. Compression below 2
// sends every row as its own bar (and the last one again before "END"); from 2 on, a bar labelled
// with period end E holds the rows after the previous bar's end up to E, and the first row of the
// range only aligns the first period. False when the table is not a symbol table or reading
// failed; nothing is sent for an empty range.
bool ExportHistory(TQuoteDatabase& db, const std::string& table, std::int64_t fromKey,
                   std::int64_t toKey, std::int32_t compression,
                   const std::function<void(std::string_view line)>& line);

}  // namespace qavix
