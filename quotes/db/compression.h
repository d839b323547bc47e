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
// The end of the period that holds a minute: a bar labelled with period end E holds the minutes
// after E - compression up to and including E (compression 5: minutes 101 to 105 end at 105).
std::int32_t PeriodEndOf(std::int64_t minuteKey, std::int32_t compression);
// One compression step: the source bar's minute chooses its period (a source without a minute yet
// takes the one of `now`, the time service's corrected local time); a later period than the
// current one starts anew, and the source bar is merged (a finished bar in history mode, the
// current one-minute bar tick by tick otherwise).
void Update(TCompressedQuote& c, TDateTime now);

// Formats bar lines; keeps per-day and per-minute texts so a long export does not format the same
// date again and again.
class TBarLineFormatter {
 public:
  explicit TBarLineFormatter(const platform::TLocaleSettings& locale);
  // Replaces `line` with the bar's line for the template.
  void Format(const TCompressedQuote& c, std::string_view templ, std::string& line);
  // The "OHLCVZ" line of a row sent as its own bar (volume and period from `c`, the prices from
  // their stored texts): texts already in the general float format are copied, the others read
  // as SafeStrToFloat reads them and written anew. The line lasts until the next call.
  std::string_view FormatRow(const TCompressedQuote& c, const std::string_view prices[4]);
  // The "OHLCVZ" line of a compressed bar, as Format writes it, without Format's general steps;
  // a non-empty kept[i] is the general float text of price i (open, high, low, close), copied
  // as it is. The line lasts until the next call.
  std::string_view FormatBar(const TCompressedQuote& c, const std::string_view kept[4] = nullptr);
  std::string Format(const TCompressedQuote& c, std::string_view templ) {
    std::string line;
    Format(c, templ, line);
    return line;
  }

 private:
  void AppendTail(const TCompressedQuote& c, std::string& line);
  // The "OHLCVZ" line from the price texts; `stored` texts are checked and converted where they
  // are not in the general float format.
  struct TDateTexts;
  std::string_view WriteLine(const TCompressedQuote& c, const TDateTexts& date,
                             const std::string_view prices[4], bool stored);
  void AppendDateTime(std::int64_t minuteKey, bool date, bool time, std::string& out);
  struct TDateTexts {
    std::string_view Day, Time;  // the short date and the time of a minute key
    bool Quoted;                 // either holds a '"', which only the general way removes
  };
  TDateTexts DateTexts(std::int64_t minuteKey);
  void NewDay(std::int64_t day, std::int64_t minuteKey);
  void NewMinute(std::int64_t minute, std::int64_t minuteKey);
  std::string_view KeyText(std::int32_t minuteKey);
  const platform::TLocaleSettings& locale_;
  std::int64_t cachedDay_ = INT64_MIN;
  std::int64_t dateKey_ = INT64_MIN;  // DateTexts: the latest key and its minute of the day
  std::int64_t minuteOfDay_ = 1439;
  std::string dayText_;
  bool dayQuoted_ = false, timeQuoted_ = false;
  std::string minuteTexts_[1440];
  std::string converted_[4];  // price texts written anew
  std::string row_;           // the line of FormatRow and FormatBar
  std::int64_t key_ = INT64_MIN;  // KeyText: the latest key and its text
  char keyText_[16];
  std::size_t keyLength_ = 0;
};

// The line of a bar in the given template.
std::string ExportQuoteLine(const TCompressedQuote& c, std::string_view templ,
                            const platform::TLocaleSettings& locale);

// Streams the rows fromKey..toKey (inclusive) of a table, compressed, as "START", bar lines and
// "END" through `line`, in that order; memory stays flat whatever the range. Every row is in
// exactly one bar and every bar is sent once: compression below 2 sends each row as its own bar,
// from 2 on a bar labelled with period end E holds the rows of the range after E - compression up
// to E (gaps between rows leave no bar behind). False when the table is not a symbol table or
// reading failed; nothing is sent for an empty range.
bool ExportHistory(TQuoteDatabase& db, const std::string& table, std::int64_t fromKey,
                   std::int64_t toKey, std::int32_t compression,
                   const std::function<void(std::string_view line)>& line);

}  // namespace qavix
