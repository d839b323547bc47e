// TCommons: date-time, Unix seconds and minute-key conversions; dates and times found in text.
#include <cmath>

#include "app/commons.h"
#include "platform/locale/date_time.h"

namespace qavix {

using platform::kSecondsPerDay;
using platform::kUnixEpochDate;

std::int64_t TLocalClockTime::CurrentMinuteKey() const {
  return TCommons::MinuteKey(CorrectedNow());
}

double TCommons::DateTimeFromUnix(std::int64_t seconds) {
  return kUnixEpochDate + static_cast<double>(seconds) / kSecondsPerDay;
}

double TCommons::DateTimeFromMinuteKey(std::int64_t minuteKey) {
  return DateTimeFromUnix(minuteKey * 60);
}

double TCommons::ShiftDateTime(std::string_view unit, int amount, double dateTime) {
  if (unit == "H") return dateTime + amount / 24.0;
  if (unit == "M") return dateTime + amount / 1440.0;
  if (unit == "S") return dateTime + amount / kSecondsPerDay;
  if (unit == "Y") return platform::IncMonth(dateTime, 12 * amount);
  return 0;
}

double TCommons::DateOf(double dateTime) {
  return platform::DatePart(dateTime);
}
double TCommons::TimeOf(double dateTime) {
  return platform::TimePart(dateTime);
}

double TCommons::DateOf(std::string_view text) const {
  auto dt = platform::TryStrToDateTime(text, locale_);
  return dt ? platform::DatePart(*dt) : 0.0;
}

double TCommons::TimeOf(std::string_view text) const {
  auto dt = platform::TryStrToDateTime(text, locale_);
  return dt ? platform::TimePart(*dt) : 0.0;
}

double TCommons::NowUtc() const {
  return time_ ? time_->UtcNow() : platform::UtcNow();
}

namespace {
// Slides a window of the sample's length over the text from the left; the first window that
// `parse` accepts is formatted with `format`; none gives `fallback` formatted the same way.
// Windows that begin with a blank are passed over: " 17:35:1" of "17:35:10" would read as
// 17:35:01, one window before the whole time.
template <class Parse>
std::string findInText(std::string_view text, std::string_view sample, Parse parse,
                       const std::string& format, double fallback,
                       const platform::TLocaleSettings& locale) {
  if (text.size() < sample.size()) return "";
  for (std::size_t i = 0; i + sample.size() <= text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) <= 32) continue;
    if (auto value = parse(text.substr(i, sample.size()), locale)) {
      return platform::FormatDateTime(format, *value, locale);
    }
  }
  return platform::FormatDateTime(format, fallback, locale);
}
}  // namespace

std::string TCommons::TimeFromText(std::string_view text, std::string_view sample) const {
  return findInText(text, sample, platform::TryStrToTime, locale_.timeFormat,
                    platform::TimePart(NowUtc()), locale_);
}

std::string TCommons::DateFromText(std::string_view text, std::string_view sample) const {
  return findInText(text, sample, platform::TryStrToDate, locale_.shortDateFormat,
                    platform::DatePart(NowUtc()), locale_);
}

int TCommons::DaysBetween(double a, double b) {
  // Whole days of the span, counted in milliseconds so that 1.0 - 1e-12 does not lose a day.
  long long ms = std::llround(std::fabs(a - b) * static_cast<double>(platform::kMsPerDay));
  return static_cast<int>(ms / platform::kMsPerDay);
}

int TCommons::YearOf(double dateTime) {
  return platform::DecodeDate(dateTime).year;
}

std::string TCommons::LocaleDateTimeText(double dateTime) const {
  return platform::FormatDateTime(locale_.shortDateFormat + " " + locale_.timeFormat, dateTime,
                                  locale_);
}

}  // namespace qavix
