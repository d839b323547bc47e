// Delphi-style date-time encoding, formatting and parsing (layout described in date_time.h).
#include "platform/locale/date_time.h"
#include "platform/locale/append_text.h"

#include <sys/time.h>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <ctime>

namespace platform {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day falls at its very end. 1970-01-01 becomes year 1969, month offset 10.
  y -= m <= 2;
  // Rounds down for negative years as well, so yoe stays within 0 to 399; plain division would
  // round toward zero.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // The five months from March to July have 31+30+31+30+31 = 153 days, and the pattern repeats, so
  // this integer fraction gives the days before a month. January is offset 10: (153 * 10 + 2) / 5
  // = 306 days after March 1.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years or 146097 days. For 1970-01-01, era 4 and doe 135080 give 584388 + 135080
  // - 719468 = 0.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The inverse of daysFromCivil, through the same March-based years. Day 0 gives era 4, doe 135080,
// yoe 369, doy 306 and mp 10, hence January 1; the year moves on from 1969 to 1970 in the return
// line.
DateParts civilFromDays(long long z) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days already passed out of doe before dividing by 365. The last term is 1 only
  // on the final day of an era (doe 146096), where the quotient would otherwise reach 400 instead
  // of 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

constexpr long long kEpochOffsetDays = 25569;  // 1899-12-30 -> 1970-01-01

// Whole days and milliseconds of the day of a date-time, rounded to the millisecond.
void split(TDateTime dt, long long& days, long long& ms) {
  // Truncation goes toward zero and the fraction counts as a magnitude, so the time of day runs
  // forward on negative dates too: -1.25 is day -1 at 06:00, not 18:00.
  days = static_cast<long long>(std::trunc(dt));
  ms = std::llround(std::fabs(dt - static_cast<double>(days)) * kMsPerDay);
  // Rounding can reach a full day. 1.999999999 gives 86400000 ms, which becomes day 2 with 0 ms,
  // so ms stays below kMsPerDay and the hour below 24.
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    days += dt < 0 ? -1 : 1;
  }
}

char lowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Needs pos <= s.size(), since the subtraction is unsigned and would wrap around. Only ASCII
// letters are folded; other bytes must match exactly.
bool startsWithNoCase(std::string_view s, std::size_t pos, std::string_view what) {
  if (s.size() - pos < what.size()) return false;
  for (std::size_t i = 0; i < what.size(); ++i) {
    if (lowerAscii(s[pos + i]) != lowerAscii(what[i])) return false;
  }
  return true;
}

// The width is a minimum: longer numbers are not cut, and zeros go between sign and digits (-5 at
// width 2 gives "-05"). The value is widened before negation because the smallest int has no
// positive counterpart.
void appendNumber(std::string& out, int value, int width) {
  char digits[16];
  auto r = std::to_chars(digits, digits + sizeof digits, value < 0 ? -static_cast<long long>(value) : value);
  if (value < 0) out += '-';
  for (int i = static_cast<int>(r.ptr - digits); i < width; ++i) out += '0';
  out.append(digits, r.ptr);
}

class Formatter {
 public:
  // Date and time are both decoded through split(), so a value that rounds up to midnight shows
  // the new day together with 00:00, not the old day.
  Formatter(const TLocaleSettings& loc, TDateTime dt) : loc_(loc), dt_(dt) {
    date_ = DecodeDate(dt);
    time_ = DecodeTime(dt);
  }

  // Appends to `out` and calls itself for the locale's named formats. The 12-hour choice and the
  // previous letter are kept per call, so an am/pm marker in a nested format does not affect the
  // hours of the outer one.
  void format(std::string_view fmt, std::string& out, int depth) {
    if (depth > 2) return;  // formats that name each other cannot recurse forever
    // Looked up before the walk, because the marker usually follows the hour it changes, as in
    // "h:nn am/pm".
    bool use12 = hasAmPm(fmt);
    char last = 0;  // the previous date/time letter, to read m after h as minutes
    std::size_t i = 0;
    while (i < fmt.size()) {
      char c = fmt[i];
      char lc = lowerAscii(c);
      std::size_t count = 1;
      auto runOf = [&](char l) {
        while (i + count < fmt.size() && lowerAscii(fmt[i + count]) == l) ++count;
      };
      switch (lc) {
        case '"':
        case '\'': {
          std::size_t end = fmt.find(c, i + 1);
          // Without a closing quote the rest of the format is literal text; i then lands past the
          // end and stops the loop.
          if (end == std::string_view::npos) end = fmt.size();
          out.append(fmt.substr(i + 1, end - i - 1));
          i = end + 1;
          continue;
        }
        case '/':
          out += loc_.dateSeparator;
          break;
        case ':':
          out += loc_.timeSeparator;
          break;
        case 'y':
          runOf('y');
          if (count <= 2)
            appendNumber(out, date_.year % 100, 2);
          else
            appendNumber(out, date_.year, 4);
          last = 'y';
          break;
        case 'm':
          runOf('m');
          // Separators and quoted text leave `last` alone, so the m in "h:mm" still follows h.
          // Three or more letters are a month name even there, and a second m run after the
          // minutes is the month again.
          if (last == 'h' && count <= 2) {
            appendNumber(out, time_.minute, static_cast<int>(count));
          } else if (count <= 2) {
            appendNumber(out, date_.month, static_cast<int>(count));
          } else if (date_.month >= 1) {
            out += count == 3 ? loc_.shortMonthNames[date_.month - 1]
                              : loc_.longMonthNames[date_.month - 1];
          }
          last = 'm';
          break;
        case 'd':
          runOf('d');
          // One or two letters give the day number, three or four a day name, five the short date
          // format, more the long one. DayOfWeek is 1 for Sunday, so the name arrays start with
          // Sunday.
          if (count <= 2)
            appendNumber(out, date_.day, static_cast<int>(count));
          else if (count == 3)
            out += loc_.shortDayNames[DayOfWeek(dt_) - 1];
          else if (count == 4)
            out += loc_.longDayNames[DayOfWeek(dt_) - 1];
          else if (count == 5)
            format(loc_.shortDateFormat, out, depth + 1);
          else
            format(loc_.longDateFormat, out, depth + 1);
          last = 'd';
          break;
        case 'h': {
          runOf('h');
          int h = time_.hour;
          // Hours 0 and 12 both show as 12, and 13 shows as 1.
          if (use12) {
            h %= 12;
            if (h == 0) h = 12;
          }
          appendNumber(out, h, count >= 2 ? 2 : 1);
          last = 'h';
          break;
        }
        case 'n':
          runOf('n');
          appendNumber(out, time_.minute, count >= 2 ? 2 : 1);
          last = 'n';
          break;
        case 's':
          runOf('s');
          appendNumber(out, time_.second, count >= 2 ? 2 : 1);
          last = 's';
          break;
        case 'z':
          runOf('z');
          // "z" leaves the number unpadded: 5 ms gives "5" with one or two letters and "005" with
          // three.
          appendNumber(out, time_.ms, count >= 3 ? 3 : 1);
          last = 'z';
          break;
        case 't':
          runOf('t');
          format(count == 1 ? loc_.shortTimeFormat : loc_.timeFormat, out, depth + 1);
          last = 't';
          break;
        case 'c':
          format(loc_.shortDateFormat, out, depth + 1);
          // Midnight, after rounding to the millisecond, is written as a date alone.
          if (time_.hour || time_.minute || time_.second || time_.ms) {
            out += ' ';
            format(loc_.timeFormat, out, depth + 1);
          }
          break;
        case 'a':
          // The case of the marker's first letter selects the case of the output; "ampm" takes the
          // locale's own strings. An "a" that begins no marker is copied as it is.
          if (startsWithNoCase(fmt, i, "am/pm")) {
            out += time_.hour < 12 ? (c == 'A' ? "AM" : "am") : (c == 'A' ? "PM" : "pm");
            count = 5;
          } else if (startsWithNoCase(fmt, i, "a/p")) {
            out += time_.hour < 12 ? (c == 'A' ? 'A' : 'a') : (c == 'A' ? 'P' : 'p');
            count = 3;
          } else if (startsWithNoCase(fmt, i, "ampm")) {
            out += time_.hour < 12 ? loc_.timeAmString : loc_.timePmString;
            count = 4;
          } else {
            out += c;
          }
          break;
        default:
          out += c;
          break;
      }
      i += count;
    }
  }

 private:
  // Skips quoted text just as format() does, so a quoted "a/p" does not switch the hours to 12.
  // After an unclosed quote all is literal, hence false.
  static bool hasAmPm(std::string_view fmt) {
    for (std::size_t i = 0; i < fmt.size(); ++i) {
      if (fmt[i] == '"' || fmt[i] == '\'') {
        std::size_t end = fmt.find(fmt[i], i + 1);
        if (end == std::string_view::npos) return false;
        i = end;
        continue;
      }
      if (startsWithNoCase(fmt, i, "am/pm") || startsWithNoCase(fmt, i, "a/p") ||
          startsWithNoCase(fmt, i, "ampm")) {
        return true;
      }
    }
    return false;
  }

  // Held by reference, so the settings must outlive the formatter; AppendDateTime uses it only as
  // a temporary.
  const TLocaleSettings& loc_;
  TDateTime dt_;
  DateParts date_;
  TimeParts time_;
};

// Drops blanks and control characters at both ends. The casts keep bytes above 127, such as those
// of UTF-8 text, from counting as negative and being trimmed.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  return s;
}

// Reads 1 to `maxDigits` digits at `pos`; false when there is none.
bool readNumber(std::string_view s, std::size_t& pos, int& value, int& digits, int maxDigits) {
  // Digits beyond maxDigits stay unread at `pos`, where the caller's next check meets them. The
  // digit count lets a caller tell "26" from "0026". The callers ask for at most 4 digits, so the
  // value cannot overflow.
  value = 0;
  digits = 0;
  while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])) && digits < maxDigits) {
    value = value * 10 + (s[pos] - '0');
    ++pos;
    ++digits;
  }
  return digits > 0;
}

}  // namespace

int DaysInMonth(int year, int month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Zero days for an impossible month also keeps the array index in range; IncMonth relies on this
  // when its month is out of range.
  if (month < 1 || month > 12) return 0;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return days[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

std::optional<TDateTime> TryEncodeDate(int year, int month, int day) {
  if (!IsValidDate(year, month, day)) return std::nullopt;
  // Day 0 is 1899-12-30 and 1970-01-01 is 25569; earlier dates are negative.
  return static_cast<double>(daysFromCivil(year, month, day) + kEpochOffsetDays);
}

std::optional<TDateTime> TryEncodeTime(int hour, int minute, int second, int ms) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0 ||
      ms > 999) {
    return std::nullopt;
  }
  return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + ms) / kMsPerDay;
}

TDateTime EncodeDate(int year, int month, int day) {
  // An invalid date gives 0.0, which is also the value of 1899-12-30; TryEncodeDate tells the two
  // apart.
  return TryEncodeDate(year, month, day).value_or(0.0);
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms) {
  auto d = TryEncodeDate(year, month, day);
  auto t = TryEncodeTime(hour, minute, second, ms);
  if (!d || !t) return 0.0;
  // On negative days the time is subtracted, matching how split() reads it: day -1 at 06:00 is
  // -1.25.
  return *d >= 0 ? *d + *t : *d - *t;
}

DateParts DecodeDate(TDateTime dt) {
  long long days, ms;
  split(dt, days, ms);
  return civilFromDays(days - kEpochOffsetDays);
}

namespace {
TimeParts timeFromMs(long long ms) {
  TimeParts t;
  t.ms = static_cast<int>(ms % 1000);
  ms /= 1000;
  t.second = static_cast<int>(ms % 60);
  ms /= 60;
  t.minute = static_cast<int>(ms % 60);
  t.hour = static_cast<int>(ms / 60);
  return t;
}
}  // namespace

TimeParts DecodeTime(TDateTime dt) {
  long long days, ms;
  split(dt, days, ms);
  return timeFromMs(ms);
}

int DayOfWeek(TDateTime dt) {
  long long days, ms;
  split(dt, days, ms);
  // For 25569 (1970-01-01), 25568 % 7 = 4, so the result is 5, a Thursday. The remainder is
  // negative for days before 1, and the next line brings it back to 0 to 6.
  long long r = (days - 1) % 7;  // day 1 (1899-12-31) was a Sunday
  if (r < 0) r += 7;
  return static_cast<int>(r) + 1;
}

TDateTime DatePart(TDateTime dt) {
  // Cuts without rounding, unlike DecodeDate: a positive value less than half a millisecond before
  // midnight keeps its day here.
  return std::trunc(dt);
}
TDateTime TimePart(TDateTime dt) {
  return std::fabs(dt - std::trunc(dt));
}

TDateTime IncMonth(TDateTime dt, int months) {
  DateParts d = DecodeDate(dt);
  // Months are counted from year 0, so year changes need no special case. 2026-01-31 plus 1 gives
  // 24313, which is year 2026, month 2, and the day is capped at 28.
  long long total = static_cast<long long>(d.year) * 12 + (d.month - 1) + months;
  int year = static_cast<int>(total / 12);
  int month = static_cast<int>(total % 12) + 1;
  int day = std::min(d.day, DaysInMonth(year, month));
  auto date = TryEncodeDate(year, month, day);
  // A result outside the years 1 to 9999 leaves the date-time unchanged.
  if (!date) return dt;
  double t = TimePart(dt);
  return *date >= 0 ? *date + t : *date - t;
}

std::string FormatDateTime(std::string_view format, TDateTime dt, const TLocaleSettings& locale) {
  std::string out;
  AppendDateTime(format, dt, locale, out);
  return out;
}

void AppendDateTime(std::string_view format, TDateTime dt, const TLocaleSettings& locale,
                    std::string& out) {
  Formatter(locale, dt).format(format.empty() ? std::string_view("c") : format, out, 0);
}

std::optional<TDateTime> TryStrToDate(std::string_view text, const TLocaleSettings& locale) {
  text = trimBlanks(text);
  // Field order from the first d, m and y of the short date format.
  char order[3];
  int n = 0;
  for (char c : locale.shortDateFormat) {
    char l = lowerAscii(c);
    if ((l == 'd' || l == 'm' || l == 'y') && (n == 0 || order[n - 1] != l)) {
      bool seen = false;
      // A letter that comes back later in the format must not take a second place in the order.
      for (int k = 0; k < n; ++k) seen |= order[k] == l;
      if (!seen) order[n++] = l;
      if (n == 3) break;
    }
  }
  // When the format lacks one of the three letters, the partial order is dropped for month, day,
  // year.
  if (n != 3) {
    order[0] = 'm';
    order[1] = 'd';
    order[2] = 'y';
  }
  int values[3], digits[3];
  std::size_t pos = 0;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      if (pos >= text.size() || text[pos] != locale.dateSeparator) return std::nullopt;
      ++pos;
    }
    if (!readNumber(text, pos, values[k], digits[k], order[k] == 'y' ? 4 : 2)) return std::nullopt;
  }
  if (pos < text.size() && text[pos] == locale.dateSeparator) ++pos;  // "13.12.2026." is fine
  if (pos != text.size()) return std::nullopt;
  int year = 0, month = 0, day = 0;
  for (int k = 0; k < 3; ++k) {
    if (order[k] == 'y') {
      year = values[k];
      // One or two digits are a short year: 49 means 2049 and 50 means 1950. Longer input is taken
      // literally, so "0026" is the year 26.
      if (digits[k] <= 2) year += year < 50 ? 2000 : 1900;
    } else if (order[k] == 'm') {
      month = values[k];
    } else {
      day = values[k];
    }
  }
  return TryEncodeDate(year, month, day);
}

std::optional<TDateTime> TryStrToTime(std::string_view text, const TLocaleSettings& locale) {
  text = trimBlanks(text);
  std::size_t pos = 0;
  int parts[3] = {0, 0, 0}, digits = 0, ms = 0, count = 0;
  for (; count < 3; ++count) {
    if (count > 0) {
      if (pos >= text.size() || text[pos] != locale.timeSeparator) break;
      ++pos;
    }
    if (!readNumber(text, pos, parts[count], digits, 2)) return std::nullopt;
  }
  // Hours and minutes are required, seconds are optional; a lone number is not a time.
  if (count < 2) return std::nullopt;
  if (count == 3 && pos < text.size() &&
      (text[pos] == '.' || text[pos] == locale.decimalSeparator)) {
    ++pos;
    int msDigits = 0;
    if (!readNumber(text, pos, ms, msDigits, 3)) return std::nullopt;
    // Scales a short fraction to milliseconds, so ".5" is 500. A fourth digit stays in `rest`,
    // matches no marker and makes the text invalid.
    for (; msDigits < 3; ++msDigits) ms *= 10;
  }
  std::string_view rest = trimBlanks(text.substr(pos));
  int hour = parts[0];
  if (!rest.empty()) {
    auto is = [&](std::string_view marker) {
      // The marker must be all that is left. An empty locale string is ruled out, so it cannot
      // count as a match.
      return !marker.empty() && rest.size() == marker.size() && startsWithNoCase(rest, 0, marker);
    };
    bool am = is("am") || is("a") || is(locale.timeAmString);
    bool pm = is("pm") || is("p") || is(locale.timePmString);
    if (!am && !pm) return std::nullopt;
    if (hour < 1 || hour > 12) return std::nullopt;
    // 12 am is hour 0 and 12 pm stays 12; other pm hours gain 12, so 1 pm is 13.
    if (am && hour == 12) hour = 0;
    if (pm && hour != 12) hour += 12;
  }
  return TryEncodeTime(hour, parts[1], parts[2], ms);
}

std::optional<TDateTime> TryStrToDateTime(std::string_view text, const TLocaleSettings& locale) {
  text = trimBlanks(text);
  // Tries a date alone, then a date and a time split at the first blank, then a time alone. "9:30
  // PM" also has a blank, but its first half is normally no date, so it reaches the last step.
  if (auto d = TryStrToDate(text, locale)) return d;
  std::size_t blank = text.find(' ');
  if (blank != std::string_view::npos) {
    auto d = TryStrToDate(text.substr(0, blank), locale);
    auto t = TryStrToTime(text.substr(blank + 1), locale);
    if (d && t) return *d >= 0 ? *d + *t : *d - *t;
  }
  return TryStrToTime(text, locale);
}

namespace {
TDateTime utcFromTimeval(const timeval& tv) {
  std::tm tm{};
  time_t secs = tv.tv_sec;
  gmtime_r(&secs, &tm);
  // tm counts years from 1900 and months from 0. A leap second (60) is held at 59, because
  // TryEncodeTime refuses it and the whole result would become 0.
  return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                        tm.tm_sec > 59 ? 59 : tm.tm_sec, static_cast<int>(tv.tv_usec / 1000));
}

// The local fields of the last UTC second a thread asked for. The offset from UTC changes at a
// whole second only, so a call within the same second just adds its milliseconds; the tick path
// asks several times per quote, and localtime_r costs far more than the rest. A tzset() that
// changes the zone changes tzname or timezone, which the entry is checked against.
struct LocalSecond {
  // Needed because second 0 is a valid time, so `secs` alone cannot mark an empty entry.
  bool filled = false;
  time_t secs = 0;
  const char* names[2] = {};
  long zone = 0;
  std::optional<TDateTime> date;  // nullopt: a date EncodeDateTime does not take (it gives 0)
  double msOfDay = 0;             // the whole seconds of the day, in ms
};
// One entry per thread, so lookups need no lock.
thread_local LocalSecond tLocalSecond;
}  // namespace

TDateTime LocalDateTime(std::int64_t unixSeconds, int ms) {
  LocalSecond& c = tLocalSecond;
  const time_t secs = static_cast<time_t>(unixSeconds);
  if (!c.filled || c.secs != secs || c.names[0] != tzname[0] || c.names[1] != tzname[1] ||
      c.zone != timezone) {
    std::tm tm{};
    localtime_r(&secs, &tm);
    c.filled = true;
    c.secs = secs;
    // Read after localtime_r, which may set up the zone data itself; values taken before it could
    // fail to match on the next call.
    c.names[0] = tzname[0];
    c.names[1] = tzname[1];
    c.zone = timezone;
    c.date = TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    c.msOfDay =
        ((tm.tm_hour * 60.0 + tm.tm_min) * 60.0 + (tm.tm_sec > 59 ? 59 : tm.tm_sec)) * 1000.0;
  }
  // What EncodeDateTime gives for the fields and `ms`, in the same steps.
  if (!c.date || ms < 0 || ms > 999) return 0.0;
  const double t = (c.msOfDay + ms) / kMsPerDay;
  return *c.date >= 0 ? *c.date + t : *c.date - t;
}

TDateTime LocalNow() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  // Microseconds are cut, not rounded, which keeps ms within the 0 to 999 that LocalDateTime
  // accepts.
  return LocalDateTime(tv.tv_sec, static_cast<int>(tv.tv_usec / 1000));
}

TDateTime UtcNow() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return utcFromTimeval(tv);
}

}  // namespace platform
