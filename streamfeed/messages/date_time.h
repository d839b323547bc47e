// Calendar date-times of the quote records: broken-down fields as the binary forms carry them
// (nine 32-bit words), built and normalised by calendar arithmetic, never by the process time zone.
#pragma once

#include <cstdint>
#include <ctime>

namespace pavondo {

struct DateTime {
  int32_t second = 0;
  int32_t minute = 0;
  int32_t hour = 0;
  int32_t dayOfMonth = 0;
  int32_t month0 = 0;         // 0 = January
  int32_t yearSince1900 = 0;
  int32_t dayOfWeek = 0;      // 0 = Sunday
  int32_t dayOfYear = 0;      // 0 = 1 January
  int32_t daylight = 0;

  bool operator==(const DateTime&) const = default;
  bool isZero() const { return *this == DateTime{}; }
};

// A date-time from its calendar parts (month 1-12); out-of-range parts are carried over the
// calendar (31 February becomes 3 March). Day of week and day of year are computed.
DateTime MakeDateTime(int year, int month, int day, int hour, int minute, int second);

// The same date-time moved by a number of seconds, normalised through the calendar.
DateTime AddSeconds(const DateTime& t, int64_t seconds);

// Recomputes day of week and day of year from year, month and day without moving the day.
void RecomputeWeekAndYearDay(DateTime& t);

// Days since 1899-12-30 with the time of day as fraction (the automation date of the controls).
double ToOleDate(const DateTime& t);

// Local broken-down time of a Unix time, as the host's calendar shows it.
DateTime LocalDateTime(std::time_t t);

}  // namespace pavondo
