// The user's locale as Qavix uses it: decimal and thousands separators, the short date format, the
// date and time separators, the time format and the month and day names. Captured once at start
// from the process locale (LANG/LC_*) and passed to whoever formats or parses numbers and dates,
// so tests can pin a German-like or an English-like locale.
//
// Formats use the Delphi-style letters of date_time.h (for example "dd.mm.yyyy", "hh:nn:ss");
// letters are case-insensitive, so "dd.MM.yyyy" is the same format.
#pragma once

#include <array>
#include <string>

namespace platform {

struct TLocaleSettings {
  char decimalSeparator = '.';
  char thousandSeparator = ',';  // the monetary thousands separator
  char dateSeparator = '/';
  char timeSeparator = ':';
  std::string shortDateFormat = "mm/dd/yyyy";
  std::string longDateFormat = "dddd, mmmm d, yyyy";
  std::string timeFormat = "hh:nn:ss";  // the long time format
  std::string shortTimeFormat = "hh:nn";
  std::string timeAmString = "AM";
  std::string timePmString = "PM";
  std::array<std::string, 12> shortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> longMonthNames{"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};
  std::array<std::string, 7> shortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> longDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};

  // The other decimal separator: ',' when the locale uses '.', else '.'.
  char otherDecimalSeparator() const { return decimalSeparator == ',' ? '.' : ','; }

  // Reads the process locale (setlocale(LC_ALL, "") rules: LC_ALL, LC_*, LANG); falls back to the
  // defaults above for whatever the locale does not define.
  static TLocaleSettings capture();
  // Reads a named locale such as "de_DE.UTF-8"; the defaults above when it is not installed.
  static TLocaleSettings fromLocaleName(const std::string& name);
  // Converts a strftime-style format ("%d.%m.%Y", "%H:%M:%S") to the Delphi-style letters.
  static std::string fromStrftime(const std::string& fmt);

  // Fixed settings for tests and tools: decimal comma, dd.MM.yyyy, 24-hour time, German names ...
  static TLocaleSettings germanLike();
  // ... and decimal point, MM/dd/yyyy, 24-hour time, English names.
  static TLocaleSettings englishLike();
};

}  // namespace platform
