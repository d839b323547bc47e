// Bar compression, bar lines and the history export (see compression.h).
#include "quotes/db/compression.h"

#include <algorithm>
#include <charconv>
#include <cstring>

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

const std::string& TBarLineFormatter::DayText(std::int64_t minuteKey) {
  std::int64_t day = minuteKey / 1440;
  if (minuteKey % 1440 < 0) --day;
  if (day != cachedDay_) {
    dayText_ = platform::FormatDateTime(locale_.shortDateFormat,
                                        TCommons::DateTimeFromMinuteKey(minuteKey), locale_);
    cachedDay_ = day;
  }
  return dayText_;
}

const std::string& TBarLineFormatter::MinuteText(std::int64_t minuteKey) {
  std::int64_t minute = minuteKey % 1440;
  if (minute < 0) minute += 1440;
  std::string& text = minuteTexts_[static_cast<std::size_t>(minute)];
  if (text.empty())
    text = platform::FormatDateTime(locale_.timeFormat, TCommons::DateTimeFromMinuteKey(minuteKey),
                                    locale_);
  return text;
}

// An export's keys mostly follow each other: the next one counts up the latest text.
std::string_view TBarLineFormatter::KeyText(std::int32_t minuteKey) {
  if (minuteKey == key_ + 1 && key_ > 0) {
    std::size_t i = keyLength_;
    while (i > 0 && keyText_[i - 1] == '9') keyText_[--i] = '0';
    if (i > 0) {
      ++keyText_[i - 1];
      key_ = minuteKey;
      return {keyText_, keyLength_};
    }
  }
  keyLength_ = static_cast<std::size_t>(
      std::to_chars(keyText_, keyText_ + sizeof keyText_, minuteKey).ptr - keyText_);
  key_ = minuteKey;
  return {keyText_, keyLength_};
}

void TBarLineFormatter::AppendDateTime(std::int64_t minuteKey, bool date, bool time,
                                       std::string& out) {
  if (date) out += DayText(minuteKey);
  if (date && time) out += ' ';
  if (time) out += MinuteText(minuteKey);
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
  if (line.find('"') != std::string::npos)
    line.erase(std::remove(line.begin(), line.end(), '"'), line.end());
}

void TBarLineFormatter::AppendTail(const TCompressedQuote& c, std::string& line) {
  char buf[24];
  line.append(buf, std::to_chars(buf, buf + sizeof buf, c.PeriodStart).ptr);
  line += ';';
  line.append(buf, std::to_chars(buf, buf + sizeof buf, c.PeriodEnd).ptr);
}

std::string_view TBarLineFormatter::FormatRow(const TCompressedQuote& c,
                                             const std::string_view prices[4]) {
  return WriteLine(c, prices, true);
}

std::string_view TBarLineFormatter::FormatBar(const TCompressedQuote& c) {
  const std::string& day = DayText(c.PeriodEnd);
  const std::string& minute = MinuteText(c.PeriodEnd);
  if (day.find('"') != std::string::npos || minute.find('"') != std::string::npos) {
    Format(c, "OHLCVZ", row_);  // the general way removes them
    return row_;
  }
  const double values[4] = {c.Open, c.High, c.Low, c.Close};
  std::string_view texts[4];
  for (int i = 0; i < 4; ++i) {
    converted_[i].clear();
    AppendFloat(converted_[i], values[i], locale_);
    texts[i] = converted_[i];
  }
  return WriteLine(c, texts, false);
}

std::string_view TBarLineFormatter::WriteLine(const TCompressedQuote& c,
                                              const std::string_view prices[4], bool stored) {
  const std::string& day = DayText(c.PeriodEnd);
  const std::string& minute = MinuteText(c.PeriodEnd);
  // Written through a pointer into a buffer that only grows (so it is neither filled nor
  // reallocated per row): this runs for every row of an export. A price is copied first and then
  // checked where it landed, as the quick check reads 16 bytes.
  constexpr std::size_t kNumber = 24, kCheck = 16;
  std::size_t size = day.size() + minute.size() + 3 * kNumber + 8 + kCheck;
  for (int i = 0; i < 4; ++i) size += prices[i].size();
  if (row_.size() < size) row_.resize(size);
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    std::string_view text = prices[i];
    std::memcpy(row_.data() + at, text.data(), text.size());
    if (stored && !platform::IsShortCanonicalDecimal(row_.data() + at, text.size(),
                                           locale_.decimalSeparator)) {
      const auto plain = platform::ReadPlainDecimal(text, locale_.decimalSeparator);
      if (!plain || !plain->canonical) {
        std::string& converted = converted_[i];
        converted.clear();
        AppendFloat(converted, plain ? plain->value : SafeStrToFloat(text, locale_), locale_);
        text = converted;
        size += text.size();
        if (row_.size() < size) row_.resize(size);
        std::memcpy(row_.data() + at, text.data(), text.size());
      }
    }
    at += text.size();
    row_[at++] = ';';
  }
  char* p = row_.data() + at;
  auto put = [&p](std::string_view t) {
    std::memcpy(p, t.data(), t.size());
    p += t.size();
  };
  p = std::to_chars(p, p + kNumber, c.Volume).ptr;
  *p++ = ';';
  put(day);
  *p++ = ' ';
  put(minute);
  *p++ = ';';
  const std::string_view start = KeyText(c.PeriodStart);
  put(start);
  *p++ = ';';
  put(c.PeriodEnd == c.PeriodStart ? start : KeyText(c.PeriodEnd));
  return {row_.data(), static_cast<std::size_t>(p - row_.data())};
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
  std::string lastClose;  // the close of the bar's latest row, read when the bar is sent
  // Prices in the general form are read quickly from a copy the check may read 16 bytes of.
  char padded[32] = {};
  auto price = [&](std::string_view text) {
    if (text.size() <= 16) {
      std::memcpy(padded, text.data(), text.size());
      if (platform::IsShortCanonicalDecimal(padded, text.size(), locale.decimalSeparator))
        return platform::ShortDecimalValue(padded, text.size(), locale.decimalSeparator);
    }
    return SafeStrToFloat(text, locale);
  };
  auto send = [&] {
    c.Close = price(lastClose);
    line(formatter.FormatBar(c));
  };

  bool ok = db.ForEachBarView(table, fromKey, toKey, [&](const TBarView& row) {
    if (!started) {
      Init(c, nullptr, 0);
      c.HistoryMode = true;
      c.Compression = compression;
      c.Source = &q;
      line("START");
      started = true;
    }
    if (compression < 2) {
      // A row is its own bar: its texts are copied where they are already in the output's form,
      // so most rows are never converted.
      c.Volume = static_cast<std::int32_t>(row.Volume);
      c.PeriodStart = c.PeriodEnd = static_cast<std::int32_t>(row.Minutes);
      const std::string_view prices[4] = {row.Open, row.High, row.Low, row.Close};
      line(formatter.FormatRow(c, prices));
      return true;
    }
    q.StartBar();
    q.Minutes = static_cast<std::int32_t>(row.Minutes);
    const bool laterPeriod = PeriodEndOf(q.Minutes, compression) > c.PeriodEnd;
    // Only the prices the bar keeps are read: the open of the row that opens it (as Update takes
    // it), every high and low, and the close of its last row.
    q.Open = laterPeriod || c.Open == 0 ? price(row.Open) : 0;
    q.High = price(row.High);
    q.Low = price(row.Low);
    q.Close = 0;
    q.Volume = static_cast<std::int32_t>(row.Volume);
    // The row of a later period finishes the bar before it.
    if (c.PeriodEnd != 0 && laterPeriod) send();
    Update(c, 0);
    lastClose.assign(row.Close);
    return true;
  });
  if (started) {
    if (compression >= 2) send();
    line("END");
  }
  return ok;
}

}  // namespace qavix
