// Date-times as Qavix keeps them: a double of days since 1899-12-30 00:00, the time of day as the
// fraction (1.5 is 1899-12-31 12:00). Encoding, decoding, Delphi-style formatting and parsing in
// the formats of a TLocaleSettings.
//
// Format letters (case-insensitive):
//   d dd ddd dddd    day, two-digit day, short and long day name; ddddd short date, dddddd long
//   date m mm mmm mmmm    month, two-digit month, short and long month name (m right after h or hh
//                    means minutes)
//   yy               two-digit year; y runs of any other length (yyy, yyyy) give the four-digit
//   year h hh n nn s ss   hour, minute, second (plain and two-digit); z zzz milliseconds t tt short
//   and long time format; c short date, blank, long time (time left out
//                    when it is midnight)
//   am/pm a/p ampm   12-hour clock with that marker (ampm: the locale's strings)
//   /  :             the locale's date and time separators
//   "x" 'x'          literal text; every other character stands for itself
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/locale/locale_settings.h"

namespace platform {

using TDateTime = double;

constexpr double kUnixEpochDate = 25569.0;  // 1970-01-01 as a date-time
constexpr double kSecondsPerDay = 86400.0;
constexpr long long kMsPerDay = 86400000;

struct DateParts {
  int year = 0, month = 0, day = 0;
};
struct TimeParts {
  int hour = 0, minute = 0, second = 0, ms = 0;
};

bool IsValidDate(int year, int month, int day);
int DaysInMonth(int year, int month);
// nullopt when the date is not a real calendar date (years 1 to 9999).
std::optional<TDateTime> TryEncodeDate(int year, int month, int day);
std::optional<TDateTime> TryEncodeTime(int hour, int minute, int second, int ms);
TDateTime EncodeDate(int year, int month, int day);  // 0 for an invalid date
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int ms = 0);
// Decoding rounds to the nearest millisecond; the time of a negative date-time is its absolute
// fraction (-1.25 is 1899-12-29 06:00).
DateParts DecodeDate(TDateTime dt);
TimeParts DecodeTime(TDateTime dt);
int DayOfWeek(TDateTime dt);  // 1 Sunday ... 7 Saturday
TDateTime DatePart(TDateTime dt);
TDateTime TimePart(TDateTime dt);
TDateTime IncMonth(TDateTime dt, int months);  // the day is clipped to the target month's end

std::string FormatDateTime(std::string_view format, TDateTime dt, const TLocaleSettings& locale);

// Parsing in the locale's formats. A date is three numbers separated by the date separator in the
// order of the short date format (a year of one or two digits is 2000+yy below 50, else 1900+yy);
// a time is hour and minute, optionally seconds and milliseconds, separated by the time separator,
// optionally followed by an am/pm marker. Blanks around the text are ignored; anything else
// makes the parse fail.
std::optional<TDateTime> TryStrToDate(std::string_view text, const TLocaleSettings& locale);
std::optional<TDateTime> TryStrToTime(std::string_view text, const TLocaleSettings& locale);
// A date, a date and a time separated by blanks, or a time alone (on day 0).
std::optional<TDateTime> TryStrToDateTime(std::string_view text, const TLocaleSettings& locale);

// The computer's clock now, as a local and as a UTC date-time.
TDateTime LocalNow();
TDateTime UtcNow();
// The local date-time of the UTC instant `unixSeconds` + `ms` (0-999) in the process's time zone.
TDateTime LocalDateTime(std::int64_t unixSeconds, int ms);

}  // namespace platform
