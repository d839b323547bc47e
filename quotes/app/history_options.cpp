// The options of the history commands (see history_options.h).
#include "quotes/app/history_options.h"

#include <algorithm>
#include <cstdio>

#include "app/commons.h"
#include "platform/locale/date_time.h"
#include "platform/locale/float_text.h"

namespace qavix {

// Turns the words of a history command into a checked time range and bar length, and hands the
// remaining words back in their order. ParseHistoryOptions walks the words once and passes the
// values of --from and --to to ParseTimeOption, which yields a minute key or nothing. The first
// bad word ends the walk with a text in error, so a caller has to look at error before it uses the
// other fields.
std::optional<std::int64_t> ParseTimeOption(std::string_view text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  char sep = 0;
  int used = 0;
  const std::string t(text);
  // %n does not count in the result of sscanf, so 3 means the three numbers were read. The check
  // for 10 characters refuses short forms such as 2026-2-3, which sscanf alone accepts.
  if (std::sscanf(t.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3 || used != 10) return {};
  if (t.size() > 10) {
    // Here used counts from the tenth character: " 09:01" gives 6, and 10 + 6 must be the whole
    // length, so trailing text is refused.
    if (std::sscanf(t.c_str() + 10, "%c%2d:%2d%n", &sep, &h, &mi, &used) != 3 ||
        (sep != ' ' && sep != 'T') || 10u + used != t.size())
      return {};
  }
  if (y < 1970 || y > 2199 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 ||
      h < 0 || mi < 0)
    return {};
  const double dt = platform::EncodeDateTime(y, mo, d, h, mi, 0);
  // A day that the month does not have comes back as another date.
  const platform::DateParts back = platform::DecodeDate(dt);
  if (back.year != y || back.month != mo || back.day != d) return {};
  return TCommons::MinuteKey(dt);
}

THistoryOptions ParseHistoryOptions(const std::vector<std::string>& words,
                                    const std::vector<std::string>& flags,
                                    const std::vector<std::string>& valued) {
  THistoryOptions o;
  auto in = [](const std::vector<std::string>& list, const std::string& w) {
    return std::find(list.begin(), list.end(), w) != list.end();
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--from" || w == "--to" || w == "--minutes" || in(valued, w)) {
      if (i + 1 >= words.size()) {
        o.error = w + " needs a value";
        return o;
      }
      // The value is consumed unseen, so in "--from --to" the second word is a bad time, not an
      // option.
      const std::string& v = words[++i];
      if (in(valued, w)) {
        o.rest.push_back(w);
        o.rest.push_back(v);
      } else if (w == "--minutes") {
        const auto n = platform::TryStrToInt64(v);
        if (!n || *n < 1 || *n > 525600) {
          o.error = "--minutes needs a whole number of minutes from 1 to 525600, not \"" + v + "\"";
          return o;
        }
        o.minutes = static_cast<std::int32_t>(*n);
      } else {
        const auto key = ParseTimeOption(v);
        if (!key) {
          o.error = w + " needs a local time as YYYY-MM-DD or YYYY-MM-DD HH:MM, not \"" + v + "\"";
          return o;
        }
        (w == "--from" ? o.fromKey : o.toKey) = *key;
      }
    } else if (w.rfind("--", 0) == 0 && !in(flags, w)) {
      o.error = "unknown option " + w;
      return o;
    } else {
      o.rest.push_back(w);
    }
  }
  // Equal keys pass and select a single minute.
  if (o.fromKey && o.toKey && *o.fromKey > *o.toKey) o.error = "--from lies after --to";
  return o;
}

}  // namespace qavix
