// Calendar arithmetic for quote record date-times (proleptic Gregorian, no time zone).
#include "streamfeed/messages/date_time.h"

namespace pavondo {
namespace {

// Days since 1970-01-01 of a civil date (month 1-12); valid for any int year range used here.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day is the last day of a year.
  y -= m <= 2;
  // Makes the division round down for negative years: -1 becomes -400 / 400 = -1, not 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // The months from March on repeat a pattern of 153 days in five months: 1 March gives 0 and 1
  // April (153 + 2) / 5 = 31.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days; 719468 is the distance from 0000-03-01 to 1970-01-01, which
  // therefore yields 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The leap days are taken out before dividing by 365, otherwise the last days of a long era
  // would land in a year too late.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  y = yoe + era * 400 + (m <= 2);
}

// C++ division truncates towards zero. One second before 1970 has to be day -1 with second 86399,
// while -1 / 86400 alone gives day 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

DateTime FromSerial(int64_t days, int64_t secondsOfDay, int32_t daylight) {
  int64_t y, m, d;
  CivilFromDays(days, y, m, d);
  DateTime t;
  t.second = static_cast<int32_t>(secondsOfDay % 60);
  t.minute = static_cast<int32_t>(secondsOfDay / 60 % 60);
  t.hour = static_cast<int32_t>(secondsOfDay / 3600);
  t.dayOfMonth = static_cast<int32_t>(d);
  t.month0 = static_cast<int32_t>(m - 1);
  t.yearSince1900 = static_cast<int32_t>(y - 1900);
  // The remainder lies between -6 and 6, so adding 11 keeps it positive, and 11 % 7 = 4 is
  // Thursday. Day -1 gives 10 % 7 = 3, a Wednesday.
  t.dayOfWeek = static_cast<int32_t>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  t.dayOfYear = static_cast<int32_t>(days - DaysFromCivil(y, 1, 1));
  t.daylight = daylight;
  return t;
}

int64_t SerialSeconds(const DateTime& t) {
  // Month may be outside 0-11 in hand-made values: carry it into the year first.
  const int64_t months = static_cast<int64_t>(t.yearSince1900) * 12 + t.month0;
  // Year 124 with month0 12 makes 1500 months, which is January 2025.
  const int64_t year = 1900 + FloorDiv(months, 12);
  const int64_t month = months - FloorDiv(months, 12) * 12 + 1;
  const int64_t days = DaysFromCivil(year, month, 1) + t.dayOfMonth - 1;
  return days * 86400 + static_cast<int64_t>(t.hour) * 3600 + static_cast<int64_t>(t.minute) * 60 +
         t.second;
}

}  // namespace

DateTime MakeDateTime(int year, int month, int day, int hour, int minute, int second) {
  DateTime t;
  t.yearSince1900 = year - 1900;
  t.month0 = month - 1;
  t.dayOfMonth = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return AddSeconds(t, 0);
}

DateTime AddSeconds(const DateTime& t, int64_t seconds) {
  const int64_t s = SerialSeconds(t) + seconds;
  // The daylight mark is copied, not worked out again for the new date.
  return FromSerial(FloorDiv(s, 86400), s - FloorDiv(s, 86400) * 86400, t.daylight);
}

void RecomputeWeekAndYearDay(DateTime& t) {
  const DateTime n = AddSeconds(t, 0);
  // Only these two fields are copied back; other fields keep their values even when they are out
  // of range.
  t.dayOfWeek = n.dayOfWeek;
  t.dayOfYear = n.dayOfYear;
}

double ToOleDate(const DateTime& t) {
  // 1899-12-30 is 25569 days before 1970-01-01.
  const int64_t s = SerialSeconds(t);
  const int64_t days = FloorDiv(s, 86400);
  const double fraction = static_cast<double>(s - days * 86400) / 86400.0;
  const double ole = static_cast<double>(days + 25569);
  // Before 1899-12-30 the automation date keeps the time of day as a positive fraction.
  return ole >= 0 ? ole + fraction : ole - fraction;
}

DateTime LocalDateTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  DateTime d;
  d.second = tm.tm_sec;
  d.minute = tm.tm_min;
  d.hour = tm.tm_hour;
  d.dayOfMonth = tm.tm_mday;
  d.month0 = tm.tm_mon;
  d.yearSince1900 = tm.tm_year;
  d.dayOfWeek = tm.tm_wday;
  d.dayOfYear = tm.tm_yday;
  // A negative tm_isdst means the information is not available and is stored as 0, like standard
  // time.
  d.daylight = tm.tm_isdst > 0 ? 1 : 0;
  return d;
}

}  // namespace pavondo
