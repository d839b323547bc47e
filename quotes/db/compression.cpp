// Bar compression, bar lines and the history export (see compression.h).
#include "quotes/db/compression.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include "app/commons.h"
#include "platform/locale/date_time.h"
#include "platform/locale/float_text.h"
#include "quotes/db/quote_database.h"
#include "quotes/db/safe_number.h"

namespace qavix {

namespace {
// Copies a text and returns the end of the copy; the short texts of a line (prices, dates, keys)
// are copied inline, in two overlapping moves, not by a library call each.
inline char* CopyShort(char* to, std::string_view text) {
  const char* from = text.data();
  const std::size_t n = text.size();
  if (n >= 8 && n <= 16) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4 && n < 8) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n > 0 && n < 4) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  } else if (n > 16) {
    std::memcpy(to, from, n);
  }
  return to + n;
}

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

TBarLineFormatter::TDateTexts TBarLineFormatter::DateTexts(std::int64_t minuteKey) {
  if (minuteKey == dateKey_ + 1 && minuteOfDay_ < 1439) {
    ++minuteOfDay_;  // the next minute of the same day, as in most rows of an export
  } else {
    std::int64_t day = minuteKey / 1440, minute = minuteKey % 1440;
    if (minute < 0) {
      minute += 1440;
      --day;
    }
    if (day != cachedDay_) NewDay(day, minuteKey);
    minuteOfDay_ = minute;
  }
  dateKey_ = minuteKey;
  const std::string& time = minuteTexts_[static_cast<std::size_t>(minuteOfDay_)];
  if (time.empty()) NewMinute(minuteOfDay_, minuteKey);
  return {dayText_, time, dayQuoted_ || timeQuoted_};
}

void TBarLineFormatter::NewDay(std::int64_t day, std::int64_t minuteKey) {
  dayText_ = platform::FormatDateTime(locale_.shortDateFormat,
                                      TCommons::DateTimeFromMinuteKey(minuteKey), locale_);
  dayQuoted_ = dayText_.find('"') != std::string::npos;
  cachedDay_ = day;
}

void TBarLineFormatter::NewMinute(std::int64_t minute, std::int64_t minuteKey) {
  std::string& text = minuteTexts_[static_cast<std::size_t>(minute)];
  text = platform::FormatDateTime(locale_.timeFormat, TCommons::DateTimeFromMinuteKey(minuteKey),
                                  locale_);
  if (text.find('"') != std::string::npos) timeQuoted_ = true;  // the time format's, so for all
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
  const TDateTexts texts = DateTexts(minuteKey);
  if (date) out += texts.Day;
  if (date && time) out += ' ';
  if (time) out += texts.Time;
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
  const TDateTexts date = DateTexts(c.PeriodEnd);
  if (date.Quoted) {
    TCompressedQuote bar = c;
    bar.Open = SafeStrToFloat(prices[0], locale_);
    bar.High = SafeStrToFloat(prices[1], locale_);
    bar.Low = SafeStrToFloat(prices[2], locale_);
    bar.Close = SafeStrToFloat(prices[3], locale_);
    Format(bar, "OHLCVZ", row_);  // the general way removes them
    return row_;
  }
  return WriteLine(c, date, prices, true);
}

std::string_view TBarLineFormatter::FormatBar(const TCompressedQuote& c,
                                             const std::string_view kept[4]) {
  const TDateTexts date = DateTexts(c.PeriodEnd);
  if (date.Quoted) {
    Format(c, "OHLCVZ", row_);  // the general way removes them
    return row_;
  }
  const double values[4] = {c.Open, c.High, c.Low, c.Close};
  std::string_view texts[4];
  for (int i = 0; i < 4; ++i) {
    if (kept && !kept[i].empty()) {
      texts[i] = kept[i];
      continue;
    }
    converted_[i].clear();
    AppendFloat(converted_[i], values[i], locale_);
    texts[i] = converted_[i];
  }
  return WriteLine(c, date, texts, false);
}

std::string_view TBarLineFormatter::WriteLine(const TCompressedQuote& c, const TDateTexts& date,
                                              const std::string_view prices[4], bool stored) {
  // Written through a pointer into a buffer that only grows (so it is neither filled nor
  // reallocated per row): this runs for every row of an export. A price is copied first and then
  // checked where it landed, as the quick check reads 16 bytes.
  constexpr std::size_t kNumber = 24, kCheck = 16;
  std::size_t size = date.Day.size() + date.Time.size() + 3 * kNumber + 8 + kCheck;
  for (int i = 0; i < 4; ++i) size += prices[i].size();
  if (row_.size() < size) row_.resize(size);
  char* p = row_.data();
  for (int i = 0; i < 4; ++i) {
    std::string_view text = prices[i];
    CopyShort(p, text);
    if (stored &&
        !platform::IsShortCanonicalDecimal(p, text.size(), locale_.decimalSeparator)) {
      const auto plain = platform::ReadPlainDecimal(text, locale_.decimalSeparator);
      if (!plain || !plain->canonical) {
        std::string& converted = converted_[i];
        converted.clear();
        AppendFloat(converted, plain ? plain->value : SafeStrToFloat(text, locale_), locale_);
        text = converted;
        const std::size_t at = static_cast<std::size_t>(p - row_.data());
        size += text.size();
        if (row_.size() < size) row_.resize(size);
        p = row_.data() + at;
        CopyShort(p, text);
      }
    }
    p += text.size();
    *p++ = ';';
  }
  p = std::to_chars(p, p + kNumber, c.Volume).ptr;
  *p++ = ';';
  p = CopyShort(p, date.Day);
  *p++ = ' ';
  p = CopyShort(p, date.Time);
  *p++ = ';';
  const std::string_view start = KeyText(c.PeriodStart);
  p = CopyShort(p, start);
  *p++ = ';';
  p = CopyShort(p, c.PeriodEnd == c.PeriodStart ? start : KeyText(c.PeriodEnd));
  return {row_.data(), static_cast<std::size_t>(p - row_.data())};
}

std::string ExportQuoteLine(const TCompressedQuote& c, std::string_view templ,
                            const platform::TLocaleSettings& locale) {
  TBarLineFormatter formatter(locale);
  return formatter.Format(c, templ);
}

// ---- history export

namespace {
// A stored price read for a compressed bar: its value, and whether its text is already the general
// float form of that value (the text lives until the next step).
struct TStoredPrice {
  std::string_view Text;
  bool Canonical = false;
  double Value = 0;
};

TStoredPrice ReadStoredPrice(std::string_view text, const platform::TLocaleSettings& locale) {
  if (const auto plain = platform::ReadPlainDecimal(text, locale.decimalSeparator))
    return {text, plain->canonical, plain->value};
  return {text, false, SafeStrToFloat(text, locale)};
}

bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The text of a price a bar took, kept for its line when it is in the general float form.
class TKeptPrice {
 public:
  void Keep(const TStoredPrice& price) {
    size_ = price.Canonical && price.Text.size() <= sizeof text_ ? price.Text.size() : 0;
    if (size_) CopyShort(text_, price.Text);
    value_ = price.Value;
  }
  // The text for the bar's value, when it is that value to the bit; empty otherwise.
  std::string_view TextFor(double value) const {
    return size_ && SameBits(value_, value) ? std::string_view{text_, size_} : std::string_view{};
  }

 private:
  char text_[16];
  std::size_t size_ = 0;
  double value_ = 0;
};
}  // namespace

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
  // A compressed bar keeps the texts of the prices it took (open, high and low of the rows that
  // set them, the close of its last row), so its line copies them instead of writing the values.
  TKeptPrice keptOpen, keptHigh, keptLow;
  // The close of the bar's latest row, read when the bar is sent: short texts in a buffer.
  char lastClose[16];
  std::size_t lastCloseSize = 0;
  std::string longClose;
  auto send = [&] {
    const TStoredPrice close = ReadStoredPrice(
        lastCloseSize <= sizeof lastClose ? std::string_view{lastClose, lastCloseSize}
                                          : std::string_view{longClose},
        locale);
    c.Close = close.Value;
    const std::string_view kept[4] = {keptOpen.TextFor(c.Open), keptHigh.TextFor(c.High),
                                      keptLow.TextFor(c.Low),
                                      close.Canonical ? close.Text : std::string_view{}};
    line(formatter.FormatBar(c, kept));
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
    // The row of a later period finishes the bar before it.
    if (c.PeriodEnd != 0 && laterPeriod) send();
    // Only the prices the bar keeps are read: the open of the row that opens it (as Update takes
    // it), every high and low, and the close of its last row.
    const bool opens = laterPeriod || c.Open == 0;
    const TStoredPrice open = opens ? ReadStoredPrice(row.Open, locale) : TStoredPrice{};
    const TStoredPrice high = ReadStoredPrice(row.High, locale);
    const TStoredPrice low = ReadStoredPrice(row.Low, locale);
    q.Open = open.Value;
    q.High = high.Value;
    q.Low = low.Value;
    q.Close = 0;
    q.Volume = static_cast<std::int32_t>(row.Volume);
    Update(c, 0);
    if (opens && SameBits(c.Open, q.Open)) keptOpen.Keep(open);
    if (SameBits(c.High, q.High)) keptHigh.Keep(high);
    if (SameBits(c.Low, q.Low)) keptLow.Keep(low);
    lastCloseSize = row.Close.size();
    if (lastCloseSize <= sizeof lastClose)
      CopyShort(lastClose, row.Close);
    else
      longClose.assign(row.Close);
    return true;
  });
  if (started) {
    if (compression >= 2) send();
    line("END");
  }
  return ok;
}

}  // namespace qavix
