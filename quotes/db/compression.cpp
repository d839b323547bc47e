// Bar compression, bar lines and the history export (see compression.h).
#include "quotes/db/compression.h"

#include <algorithm>
#include <charconv>

#include "app/commons.h"
#include "platform/locale/date_time.h"
#include "platform/locale/float_text.h"
#include "quotes/db/quote_database.h"
#include "quotes/db/safe_number.h"

namespace qavix {

namespace {
void ResetBar(TCompressedQuote& c, double high, double low) {
  c.Open = c.Close = 0;
  c.High = high;
  c.Low = low;
  c.Volume = 0;
  c.LastTick = 0;
}
}  // namespace

void Init(TCompressedQuote& c, const TQuote* source, TDateTime now) {
  c.NewPeriod = c.HistoryMode = false;
  c.TableIndex = -1;
  c.Source = source;
  ResetBar(c, TCompressedQuote::kCreatedHigh, TCompressedQuote::kCreatedLow);
  Update(c, now);
}

void StartPeriod(TCompressedQuote& c) {
  ResetBar(c, TCompressedQuote::kPeriodHigh, TCompressedQuote::kPeriodLow);
  c.NewPeriod = true;
  c.PeriodStart = c.PeriodEnd + 1;
}

std::int32_t PeriodEndOf(std::int64_t minuteKey, std::int32_t compression) {
  std::int64_t periods = minuteKey / compression;
  if (periods * compression < minuteKey) ++periods;  // rounds up, also for negative keys
  return static_cast<std::int32_t>(periods * compression);
}

void Update(TCompressedQuote& c, TDateTime now) {
  if (c.Compression == 0 || !c.Source) return;
  // The period is the one of the minute being merged; only a source without a minute yet falls
  // back on the clock.
  const std::int64_t minute =
      c.Source->Minutes != 0 ? c.Source->Minutes : TCommons::UnixSeconds(now) / 60;
  const std::int32_t end = PeriodEndOf(minute, c.Compression);
  if (end > c.PeriodEnd) {
    StartPeriod(c);
    c.PeriodEnd = end;
    c.PeriodStart = end - c.Compression;
  }

  const TQuote& q = *c.Source;
  if (c.HistoryMode) {
    if (c.Open == 0) c.Open = q.Open;
    c.High = std::max(c.High, q.High);
    c.Low = std::min(c.Low, q.Low);
    c.Close = q.Close;
    c.Volume = SaturatingAdd(c.Volume, q.Volume);
  } else {
    if (c.Open == 0) c.Open = q.Close;
    c.High = std::max(c.High, q.Close);
    c.Low = std::min(c.Low, q.Close);
    c.Close = q.Close;
    c.Volume = SaturatingAdd(c.Volume, q.LastVolume);
  }
  c.LastSourceMinutes = q.Minutes;
  c.LastTick = q.LastTick;
}

// ---- bar lines

TBarLineFormatter::TBarLineFormatter(const platform::TLocaleSettings& locale) : locale_(locale) {}

void TBarLineFormatter::AppendDateTime(std::int64_t minuteKey, bool date, bool time,
                                       std::string& out) {
  std::int64_t day = minuteKey / 1440;
  if (minuteKey % 1440 < 0) --day;
  const auto minute = static_cast<std::size_t>(minuteKey - day * 1440);
  const TDateTime dt = TCommons::DateTimeFromMinuteKey(minuteKey);
  if (date) {
    if (day != cachedDay_) {
      dayText_ = platform::FormatDateTime(locale_.shortDateFormat, dt, locale_);
      cachedDay_ = day;
    }
    out += dayText_;
  }
  if (date && time) out += ' ';
  if (time) {
    std::string& text = minuteTexts_[minute];
    if (text.empty()) text = platform::FormatDateTime(locale_.timeFormat, dt, locale_);
    out += text;
  }
}

void TBarLineFormatter::Format(const TCompressedQuote& c, std::string_view templ,
                               std::string& line) {
  line.clear();
  auto number = [&line](std::int64_t v) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    line.append(buf, end);
  };
  bool first = true;
  for (char letter : templ) {
    if (!first) line += ';';
    first = false;
    switch (letter) {
      case 'N':
        line += c.Symbol;
        break;
      case 'O':
        AppendFloat(line, c.Open, locale_);
        break;
      case 'H':
        AppendFloat(line, c.High, locale_);
        break;
      case 'L':
        AppendFloat(line, c.Low, locale_);
        break;
      case 'C':
        AppendFloat(line, c.Close, locale_);
        break;
      case 'V':
        number(c.Volume);
        break;
      case 'D':
        AppendDateTime(c.PeriodEnd, true, false, line);
        break;
      case 'T':
        AppendDateTime(c.PeriodEnd, false, true, line);
        break;
      case 'Z':
        AppendDateTime(c.PeriodEnd, true, true, line);
        break;
      case 'U':
        number(static_cast<std::int64_t>(c.PeriodEnd) * 60);
        break;
      default:
        break;  // an unknown letter leaves an empty field
    }
  }
  if (!first) line += ';';
  AppendTail(c, line);
  line.erase(std::remove(line.begin(), line.end(), '"'), line.end());
}

void TBarLineFormatter::AppendTail(const TCompressedQuote& c, std::string& line) {
  char buf[24];
  line.append(buf, std::to_chars(buf, buf + sizeof buf, c.PeriodStart).ptr);
  line += ';';
  line.append(buf, std::to_chars(buf, buf + sizeof buf, c.PeriodEnd).ptr);
}

void TBarLineFormatter::FormatRow(const TCompressedQuote& c, const std::string* const prices[4],
                                  std::string& line) {
  line.clear();
  const double values[4] = {c.Open, c.High, c.Low, c.Close};
  for (int i = 0; i < 4; ++i) {
    if (IsCanonicalFloatText(*prices[i], locale_)) {
      line += *prices[i];
    } else {
      AppendFloat(line, values[i], locale_);
    }
    line += ';';
  }
  char buf[24];
  line.append(buf, std::to_chars(buf, buf + sizeof buf, c.Volume).ptr);
  line += ';';
  AppendDateTime(c.PeriodEnd, true, true, line);
  line += ';';
  AppendTail(c, line);
}

std::string ExportQuoteLine(const TCompressedQuote& c, std::string_view templ,
                            const platform::TLocaleSettings& locale) {
  TBarLineFormatter formatter(locale);
  return formatter.Format(c, templ);
}

// ---- history export

bool ExportHistory(TQuoteDatabase& db, const std::string& table, std::int64_t fromKey,
                   std::int64_t toKey, std::int32_t compression,
                   const std::function<void(std::string_view line)>& line) {
  if (!db.IsTable(table)) return false;
  const auto& locale = db.Locale();
  TQuote q;
  q.Open = q.High = q.Low = q.Close = 0;
  q.Volume = q.LastVolume = q.Minutes = 0;
  TCompressedQuote c;
  bool started = false;
  TBarLineFormatter formatter(locale);
  std::string text;
  auto send = [&] {
    formatter.Format(c, "OHLCVZ", text);
    line(text);
  };

  bool ok = db.ForEachBar(table, fromKey, toKey, [&](const TBarRow& row) {
    if (!started) {
      Init(c, nullptr, 0);
      c.HistoryMode = true;
      c.Compression = compression;
      c.Source = &q;
      line("START");
      started = true;
    }
    q.StartBar();
    q.Minutes = static_cast<std::int32_t>(row.Minutes);
    q.Open = SafeStrToFloat(row.Open, locale);
    q.High = SafeStrToFloat(row.High, locale);
    q.Low = SafeStrToFloat(row.Low, locale);
    q.Close = SafeStrToFloat(row.Close, locale);
    q.Volume = static_cast<std::int32_t>(row.Volume);
    if (compression < 2) {
      c.Open = q.Open;
      c.High = q.High;
      c.Low = q.Low;
      c.Close = q.Close;
      c.Volume = q.Volume;
      c.PeriodStart = c.PeriodEnd = q.Minutes;
      const std::string* const prices[4] = {&row.Open, &row.High, &row.Low, &row.Close};
      formatter.FormatRow(c, prices, text);
      line(text);
      return true;
    }
    // The row of a later period finishes the bar before it.
    if (c.PeriodEnd != 0 && PeriodEndOf(q.Minutes, compression) > c.PeriodEnd) send();
    Update(c, 0);
    return true;
  });
  if (started) {
    if (compression >= 2) send();
    line("END");
  }
  return ok;
}

}  // namespace qavix
