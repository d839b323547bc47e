// Captures TLocaleSettings from a POSIX locale through nl_langinfo_l.
#include "platform/locale/locale_settings.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>

namespace platform {

namespace {

// A single-byte separator from a locale text; multi-byte ones (for example a narrow no-break
// space) and empty ones keep `fallback`.
char singleChar(const char* text, char fallback) {
  // The tests run left to right, so text[1] is read only after text[0] is known to be non-zero.
  // "," yields ',', while the three bytes of a UTF-8 narrow no-break space yield the fallback.
  if (!text || !text[0] || text[1] || static_cast<unsigned char>(text[0]) >= 0x80) return fallback;
  return text[0];
}

std::string langinfo(nl_item item, locale_t loc) {
  const char* s = nl_langinfo_l(item, loc);
  return s ? std::string(s) : std::string();
}

// The first character of a converted date or time format that is not a format letter.
char firstSeparator(const std::string& fmt, const std::string& letters, char fallback) {
  for (char c : fmt) {
    // Setting bit 0x20 lowers an ASCII letter ('M' 0x4D becomes 'm' 0x6D) and leaves '.', '/', '-'
    // and ':' as they are, because they already have it. The result is only used for the lookup;
    // the original character is returned.
    char lower = static_cast<char>(c | 0x20);
    if (letters.find(lower) == std::string::npos && c != ' ') return c;
  }
  return fallback;
}

TLocaleSettings fromLocale(locale_t loc) {
  TLocaleSettings s;
  // A null locale yields the struct's defaults, which is how fromLocaleName() answers for a name
  // that newlocale() refuses.
  if (!loc) return s;
  // Each field is passed as its own fallback, so a text that singleChar() turns down leaves the
  // default in place.
  s.decimalSeparator = singleChar(nl_langinfo_l(RADIXCHAR, loc), s.decimalSeparator);
  s.thousandSeparator = singleChar(nl_langinfo_l(__MON_THOUSANDS_SEP, loc), s.thousandSeparator);
  std::string dateFmt = TLocaleSettings::fromStrftime(langinfo(D_FMT, loc));
  if (!dateFmt.empty()) s.shortDateFormat = dateFmt;
  std::string timeFmt = TLocaleSettings::fromStrftime(langinfo(T_FMT, loc));
  if (!timeFmt.empty()) s.timeFormat = timeFmt;
  // The separators are searched in the formats stored just above, so this must come after them.
  // "dd.mm.yyyy" skips both d's and gives '.'.
  s.dateSeparator = firstSeparator(s.shortDateFormat, "dmy", s.dateSeparator);
  // The letters of "ampm" belong to the set, so a leading marker is passed over: "ampm hh:nn"
  // still gives ':'.
  s.timeSeparator = firstSeparator(s.timeFormat, "hnsapm/", s.timeSeparator);
  // Built from the separator just found, with the marker added only when the long format has one,
  // so both time formats agree on 12 or 24 hours.
  s.shortTimeFormat = std::string("hh") + s.timeSeparator + "nn";
  if (s.timeFormat.find("ampm") != std::string::npos) s.shortTimeFormat += " ampm";
  std::string am = langinfo(AM_STR, loc), pm = langinfo(PM_STR, loc);
  if (!am.empty()) s.timeAmString = am;
  if (!pm.empty()) s.timePmString = pm;
  static const nl_item abMon[12] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4,  ABMON_5,  ABMON_6,
                                    ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
  static const nl_item mon[12] = {MON_1, MON_2, MON_3, MON_4,  MON_5,  MON_6,
                                  MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
  // Item 1 is Sunday, which matches the Sunday-first order of the default day name arrays.
  static const nl_item abDay[7] = {ABDAY_1, ABDAY_2, ABDAY_3, ABDAY_4, ABDAY_5, ABDAY_6, ABDAY_7};
  static const nl_item day[7] = {DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7};
  for (int i = 0; i < 12; ++i) {
    if (auto t = langinfo(abMon[i], loc); !t.empty()) s.shortMonthNames[i] = t;
    if (auto t = langinfo(mon[i], loc); !t.empty()) s.longMonthNames[i] = t;
  }
  for (int i = 0; i < 7; ++i) {
    if (auto t = langinfo(abDay[i], loc); !t.empty()) s.shortDayNames[i] = t;
    if (auto t = langinfo(day[i], loc); !t.empty()) s.longDayNames[i] = t;
  }
  return s;
}

}  // namespace

std::string TLocaleSettings::fromStrftime(const std::string& fmt) {
  std::string out;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    // A lone '%' at the very end has no letter to convert and is copied as a literal.
    if (c != '%' || i + 1 >= fmt.size()) {
      // Delphi formats treat letters as format letters: quote literal ones.
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        // Each letter is quoted by itself. Bytes of multi-byte characters are outside both ranges
        // and pass unquoted.
        out += '"';
        out += c;
        out += '"';
      } else {
        out += c;
      }
      continue;
    }
    char f = fmt[++i];
    // The bound check stops at the end of the text: "%-d" reaches 'd' and gives "dd", while a
    // trailing "%-" keeps '-' and adds nothing.
    while ((f == '-' || f == '_' || f == '0' || f == 'E' || f == 'O') && i + 1 < fmt.size()) {
      f = fmt[++i];  // flags and modifiers change padding only
    }
    switch (f) {
      case 'd':
        out += "dd";
        break;
      case 'e':
        out += "d";
        break;
      case 'm':
        out += "mm";
        break;
      case 'b':
      case 'h':
        out += "mmm";
        break;
      case 'B':
        out += "mmmm";
        break;
      case 'Y':
        out += "yyyy";
        break;
      case 'y':
        out += "yy";
        break;
      case 'a':
        out += "ddd";
        break;
      case 'A':
        out += "dddd";
        break;
      case 'H':
      case 'k':
        out += "hh";
        break;
      case 'I':
      case 'l':
        // The same letters as for the 24-hour clock; only an "ampm" elsewhere in the format marks
        // 12-hour time.
        out += "hh";
        break;
      case 'M':
        // Minutes are "nn" because 'm' already stands for the month.
        out += "nn";
        break;
      case 'S':
        out += "ss";
        break;
      case 'p':
      case 'P':
        out += "ampm";
        break;
      case 'D':
        out += "mm/dd/yy";
        break;
      case 'F':
        out += "yyyy-mm-dd";
        break;
      case 'T':
        out += "hh:nn:ss";
        break;
      case 'R':
        out += "hh:nn";
        break;
      case 'r':
        out += "hh:nn:ss ampm";
        break;
      case '%':
        out += '%';
        break;
      default:
        break;  // time zones and the like have no Delphi letter
    }
  }
  return out;
}

TLocaleSettings TLocaleSettings::capture() {
  locale_t loc = newlocale(LC_ALL_MASK, "", nullptr);
  // When the environment names a locale that cannot be loaded, the "C" locale is read instead, so
  // the result then has its "mm/dd/yy" date.
  if (!loc) loc = newlocale(LC_ALL_MASK, "C", nullptr);
  TLocaleSettings s = fromLocale(loc);
  // The settings hold their own string copies, so they outlive the locale object. The check
  // matters because freelocale() must not be given a null handle.
  if (loc) freelocale(loc);
  return s;
}

TLocaleSettings TLocaleSettings::fromLocaleName(const std::string& name) {
  locale_t loc = newlocale(LC_ALL_MASK, name.c_str(), nullptr);
  TLocaleSettings s = fromLocale(loc);
  if (loc) freelocale(loc);
  return s;
}

TLocaleSettings TLocaleSettings::germanLike() {
  // Every field is assigned below, so a change of the struct's defaults does not alter these
  // settings.
  TLocaleSettings s;
  s.decimalSeparator = ',';
  s.thousandSeparator = '.';
  s.dateSeparator = '.';
  s.timeSeparator = ':';
  s.shortDateFormat = "dd.MM.yyyy";
  s.longDateFormat = "dddd, d. mmmm yyyy";
  s.timeFormat = "hh:nn:ss";
  s.shortTimeFormat = "hh:nn";
  s.timeAmString = "";
  s.timePmString = "";
  s.shortMonthNames = {"Jan", "Feb", "Mrz", "Apr", "Mai", "Jun",
                       "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
  s.longMonthNames = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                      "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
  s.shortDayNames = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  s.longDayNames = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                    "Donnerstag", "Freitag", "Samstag"};
  return s;
}

TLocaleSettings TLocaleSettings::englishLike() {
  TLocaleSettings s;  // the defaults are the English-like settings
  s.shortDateFormat = "MM/dd/yyyy";
  return s;
}

}  // namespace platform
