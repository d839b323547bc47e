// The pattern language and the page readers of the web feeds (see web_extract.h).
#include "adapters/web/web_extract.h"

#include <cmath>

#include "app/commons.h"
#include "platform/locale/date_time.h"
#include "platform/locale/float_text.h"

namespace qavix {
namespace {

// Turns a page and a map of patterns into quotes: ReadWebSide gives one side of a real-time quote,
// the other readers a daily bar. Pages must arrive with blanks collapsed wherever patterns are
// used. ReadWebSide and ReadDailyBar collapse their patterns as well, while ParseGG and ParseMS
// use theirs as given; ParseYH needs no patterns and splits a comma-separated line. A key missing
// from the map counts as "0", meaning none, and the bar readers end by filling missing prices from
// the close.
const std::string& Rule(const TWebRules& rules, const std::string& key) {
  static const std::string kMissing = "0";
  auto it = rules.find(key);
  return it == rules.end() ? kMissing : it->second;
}

bool IsNone(std::string_view setting) { return setting.empty() || setting == "0"; }

void EraseAll(std::string& text, std::string_view part) {
  // An empty part is found at every position and erasing it changes nothing, so the loop would
  // never end.
  if (part.empty()) return;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at))
    text.erase(at, part.size());
}

// Four decimals, halves away from zero: 152.54321 becomes 152.5432.
double Round4(double v) { return std::round(v * 10000.0) / 10000.0; }

// "<prefix>" + the five values separated by `separator`.
std::string TraceLine(std::string_view prefix, std::string_view separator,
                      const std::vector<std::string>& values) {
  std::string line(prefix);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) line += separator;
    line += values[i];
  }
  return line;
}

// Volume of the portal pages: a text with `unit` is a float of millions, else an integer.
std::int64_t PortalVolume(std::string text, std::string_view unit, const TCommons& commons) {
  // With unit "M", "12M" becomes 12 times 1000000, or 12000000, while "12000" is read as it
  // stands. The unit must not be empty, since an empty text is found in every string.
  if (text.find(unit) == std::string::npos) return commons.SafeStrToInt(text);
  EraseAll(text, unit);
  return std::llround(commons.SafeStrToFloat(text) * 1000000.0);
}

}  // namespace

std::string ExtractRule(std::string_view collapsedPage, std::string_view pattern,
                        bool collapsePattern) {
  if (!collapsePattern) return std::string(TCommons::ExtractFromCollapsed(collapsedPage, pattern));
  const std::string collapsed = TCommons::CollapseBlanks(pattern);
  return std::string(TCommons::ExtractFromCollapsed(collapsedPage, collapsed));
}

// Picks one piece of a value, counting from 0 and skipping empty pieces. Rule "L:-:1" on "10--20"
// passes "10" as piece 0, skips the gap between the two separators and returns "20". A rule of
// another shape, such as the "0" of a missing key, returns the value unchanged; a bad index or one
// past the last piece returns an empty text.
std::string ApplySubRule(const std::string& value, std::string_view rule) {
  // "L" ":" separator ":" index
  if (rule.size() < 5 || rule[0] != 'L' || rule[1] != ':' || rule[3] != ':') return value;
  const char separator = rule[2];
  auto index = platform::TryStrToInt64(rule.substr(4));
  if (!index || *index < 0) return "";
  std::int64_t n = 0;
  std::size_t from = 0;
  while (from <= value.size()) {
    std::size_t at = value.find(separator, from);
    if (at == std::string::npos) at = value.size();
    if (at > from) {
      if (n == *index) return value.substr(from, at - from);
      ++n;
    }
    from = at + 1;
  }
  return "";
}

std::int64_t VolumeWithUnit(std::string_view text, std::string_view unit, std::string_view factor,
                            const TCommons& commons) {
  // A missing ("0") or empty unit means none: "0" would otherwise strip the digit 0 of volumes.
  if (IsNone(unit)) return commons.SafeStrToInt(text);
  const std::size_t at = text.find(unit);
  if (at == std::string_view::npos) return commons.SafeStrToInt(text);
  std::string rest(text);
  rest.erase(at, unit.size());
  // The cast makes the product 64 bits wide: 3000000 with factor 1000 is 3000000000, more than 32
  // bits hold. "12K" with unit "K" and factor 1000 gives 12000.
  return static_cast<std::int64_t>(commons.SafeStrToInt(rest)) * commons.SafeStrToInt(factor);
}

// The side letter begins each key, so 'A' reads A_D, A_T, A_P and so on. Price and volume are
// filled even when the date or time cannot be read; the caller has to look at Error before using
// DateTime.
TWebSide ReadWebSide(std::string_view page, const TWebRules& rules, char side,
                     const TCommons& commons, TDateTime now) {
  const std::string p(1, side);
  const auto& locale = commons.Locale();
  TWebSide s;
  const std::string& datePattern = Rule(rules, p + "_D");
  s.Date = datePattern == "SYSTEM" ? platform::FormatDateTime(locale.shortDateFormat, now, locale)
                                   : ExtractRule(page, datePattern, true);
  // The sample also applies to a "SYSTEM" date, which is in the locale's short format at this
  // point. Without a sample the page's text must already be a date in the locale.
  if (const std::string& sample = Rule(rules, p + "_DF"); !IsNone(sample))
    s.Date = commons.DateFromText(s.Date, sample);
  s.Time = ExtractRule(page, Rule(rules, p + "_T"), true);
  if (const std::string& sample = Rule(rules, p + "_TF"); !IsNone(sample))
    s.Time = commons.TimeFromText(s.Time, sample);
  s.Price = commons.SafeStrToFloat(ExtractRule(page, Rule(rules, p + "_P"), true));
  s.Volume = VolumeWithUnit(ExtractRule(page, Rule(rules, p + "_V"), true), Rule(rules, p + "_VU"),
                            Rule(rules, p + "_VF"), commons);
  auto date = platform::TryStrToDate(s.Date, locale);
  auto time = platform::TryStrToTime(s.Time, locale);
  // The date is checked first, so when both are unreadable only the date is named.
  if (!date) {
    s.Error = "date '" + s.Date + "' is not a date";
  } else if (!time) {
    s.Error = "time '" + s.Time + "' is not a time";
  } else {
    // Whole days plus the fraction of the day: 14.12.2026 is 46370 and 09:30:20 is 34220 of 86400
    // seconds, together about 46370.3961.
    s.DateTime = platform::DatePart(*date) + platform::TimePart(*time);
  }
  return s;
}

// The negated test catches zero, negative values and NaN alike. With open 0, high 153.35, low 0
// and close 152.5432, open and low become 152.5432 and the high stays. Close must be set before
// the call; a close of 0 leaves the gaps at 0.
void TDailyBar::FillFromClose() {
  for (double* v : {&Open, &High, &Low})
    if (!(*v > 0)) *v = Close;
}

TDailyBar ReadDailyBar(std::string_view page, const TWebRules& rules, const TCommons& commons) {
  TDailyBar bar;
  bar.Open = Round4(commons.SafeStrToFloat(ExtractRule(page, Rule(rules, "O"), true)));
  bar.High = Round4(commons.SafeStrToFloat(ExtractRule(page, Rule(rules, "H"), true)));
  bar.Low = Round4(commons.SafeStrToFloat(ExtractRule(page, Rule(rules, "L"), true)));
  bar.Close = Round4(commons.SafeStrToFloat(ExtractRule(page, Rule(rules, "C"), true)));
  std::string volume = ExtractRule(page, Rule(rules, "V"), true);
  const std::string& unit = Rule(rules, "VU");
  // With a unit the number is read as a float, so a fraction of the unit counts too, and the
  // product is rounded to a whole volume. Without one the text is read as an integer.
  if (!IsNone(unit) && volume.find(unit) != std::string::npos) {
    EraseAll(volume, unit);
    bar.Volume = std::llround(commons.SafeStrToFloat(volume) *
                              static_cast<double>(commons.SafeStrToInt(Rule(rules, "VF"))));
  } else {
    bar.Volume = commons.SafeStrToInt(volume);
  }
  bar.FillFromClose();
  return bar;
}

TDailyBar ParseGG(std::string_view page, const TWebRules& patterns, const TCommons& commons) {
  const std::string ci = ExtractRule(page, Rule(patterns, "CI"), false);
  const std::string open = ExtractRule(page, Rule(patterns, "O"), false);
  const std::string high =
      ApplySubRule(ExtractRule(page, Rule(patterns, "H"), false), Rule(patterns, "HSub"));
  const std::string low =
      ApplySubRule(ExtractRule(page, Rule(patterns, "L"), false), Rule(patterns, "LSub"));
  // A copy, because the value read by the CI rule is put in place of the first "CI" in the
  // pattern. With the value "77", a pattern part "x_CI_y" becomes "x_77_y"; that is why CI is
  // extracted before the close.
  std::string closePattern = Rule(patterns, "C");
  if (auto at = closePattern.find("CI"); at != std::string::npos) closePattern.replace(at, 2, ci);
  const std::string close = ExtractRule(page, closePattern, false);
  const std::string volume =
      ApplySubRule(ExtractRule(page, Rule(patterns, "V"), false), Rule(patterns, "VSub"));
  TDailyBar bar;
  bar.Open = commons.SafeStrToFloat(open);
  bar.High = commons.SafeStrToFloat(high);
  bar.Low = commons.SafeStrToFloat(low);
  bar.Close = commons.SafeStrToFloat(close);
  bar.Volume = PortalVolume(volume, "M", commons);
  // Built before FillFromClose, so the trace shows the prices as the page gave them, gaps
  // included.
  bar.Trace = TraceLine("OHLC: ", " ", {open, high, low, close, std::to_string(bar.Volume)});
  bar.FillFromClose();
  return bar;
}

TDailyBar ParseMS(std::string_view page, const TWebRules& patterns, const TCommons& commons) {
  std::vector<std::string> v;
  // The order of the keys fixes the positions 0 to 4 used below.
  for (const char* key : {"O", "H", "L", "C", "V"})
    v.push_back(ExtractRule(page, Rule(patterns, key), false));
  TDailyBar bar;
  bar.Open = commons.SafeStrToFloat(v[0]);
  bar.High = commons.SafeStrToFloat(v[1]);
  bar.Low = commons.SafeStrToFloat(v[2]);
  bar.Close = commons.SafeStrToFloat(v[3]);
  bar.Volume = PortalVolume(v[4], "Mil", commons);
  // Replaces the page's wording by the converted number, so the trace shows the volume that is
  // sent.
  v[4] = std::to_string(bar.Volume);
  bar.Trace = TraceLine("", "  ", v);
  bar.FillFromClose();
  return bar;
}

std::optional<TDailyBar> ParseYH(std::string_view response, const TCommons& commons) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  while (from <= response.size()) {
    std::size_t at = response.find(',', from);
    if (at == std::string_view::npos) at = response.size();
    // Empty fields are dropped and later ones move up: "a,,b" gives two pieces, with "b" at
    // position 1.
    if (at > from) pieces.emplace_back(response.substr(from, at - from));
    from = at + 1;
  }
  // Piece 8, the volume, is the last one read, so nine pieces are needed.
  if (pieces.size() < 9) return std::nullopt;
  TDailyBar bar;
  bar.Close = commons.SafeStrToFloat(pieces[1]);
  const std::string closeText = commons.FloatToText(bar.Close);
  // "N/A" in open, low or high is replaced by the close, which is why piece 1 is converted first.
  // With a close of 101, an open of "N/A" is read as 101.
  for (int i : {5, 6, 7})
    for (auto at = pieces[i].find("N/A"); at != std::string::npos; at = pieces[i].find("N/A", at))
      pieces[i].replace(at, 3, closeText);
  // The line's piece 7 is sent as the high and piece 6 as the low, in that order; the bar takes
  // the extremes of its ticks anyway, so the trace names the larger one the high.
  bar.Open = commons.SafeStrToFloat(pieces[5]);
  bar.High = commons.SafeStrToFloat(pieces[7]);
  bar.Low = commons.SafeStrToFloat(pieces[6]);
  bar.Volume = commons.SafeStrToInt(pieces[8]);
  bar.Trace = TraceLine("OHLC: ", " ",
                        {commons.FloatToText(bar.Open),
                         commons.FloatToText(std::max(bar.High, bar.Low)),
                         commons.FloatToText(std::min(bar.High, bar.Low)), closeText,
                         std::to_string(bar.Volume)});
  bar.FillFromClose();
  return bar;
}

}  // namespace qavix
