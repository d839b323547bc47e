// The locale's formats for Qt's date fields (see date_format.h).
#include "app/ui/date_format.h"

#include <cctype>

namespace qavix {

// Walks the format one run of equal letters at a time and writes each run in Qt's letters at the
// same length, so "d.m.yy" keeps its single digits and gives "d.M.yy".
QString QtDateTimeFormat(std::string_view f) {
  QString out;
  bool afterHour = false;  // Delphi reads "m" right after an hour as minutes
  for (std::size_t i = 0; i < f.size();) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(f[i])));
    std::size_t run = 1;
    // Only letters are gathered into runs, whatever their case; a separator is copied by itself.
    while (i + run < f.size() &&
           std::tolower(static_cast<unsigned char>(f[i + run])) == c && std::isalpha(c))
      ++run;
    const QString n = QString::number(run);
    auto repeat = [run](QChar ch) { return QString(static_cast<qsizetype>(run), ch); };
    if (c == '"' || c == '\'') {
      // A quoted part ends at the same kind of quote that opened it, or at the end of the format
      // when that is missing. Qt knows only single quotes, so both kinds come out as those.
      const std::size_t end = f.find(f[i], i + 1);
      const std::string_view text =
          f.substr(i + 1, (end == std::string_view::npos ? f.size() : end) - i - 1);
      out += '\'' + QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())) + '\'';
      i = end == std::string_view::npos ? f.size() : end + 1;
      continue;
    }
    switch (c) {
      case 'd': out += repeat('d'); break;
      case 'y': out += repeat('y'); break;
      case 'h': out += repeat('H'); break;
      case 'n': out += repeat('m'); break;
      case 's': out += repeat('s'); break;
      case 'z': out += repeat('z'); break;
      case 'm': out += repeat(afterHour ? 'm' : 'M'); break;
      default: out += QString(static_cast<qsizetype>(run), QChar(f[i]));
    }
    // Separators leave the flag as it is: in "hh:mm" the colon keeps it set and "mm" means
    // minutes, while in "dd/mm" it is unset and "mm" becomes "MM".
    if (std::isalpha(static_cast<unsigned char>(c))) afterHour = c == 'h';
    i += run;
  }
  return out;
}

QString LocaleDisplayFormat(const platform::TLocaleSettings& locale, bool date, bool time,
                            bool seconds) {
  QString t = QtDateTimeFormat(locale.timeFormat);
  if (!seconds) {
    // In "HH:mm:ss" the seconds start at 6, so the first 5 characters remain: "HH:mm". Anything
    // after the seconds is cut with them.
    const qsizetype s = t.lastIndexOf(QString("ss"));
    if (s > 0) t = t.left(s - 1);  // drops ":ss" with its separator
  }
  if (date && time) return QtDateTimeFormat(locale.shortDateFormat) + ' ' + t;
  return date ? QtDateTimeFormat(locale.shortDateFormat) : t;
}

}  // namespace qavix
