// Reading quotes out of page text with the pattern language of the web feeds. A page is read in
// its blank-collapsed form (trimmed, each run of characters up to code 32 one blank); a pattern
// is start marker + "§§§§" + end marker, and its value is the text between the first start marker
// and the first end marker after it. The real-time and end-of-day scraping feeds collapse their
// patterns the same way; the portal feeds use theirs as written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/web/web_settings.h"
#include "quotes/records/quote_records.h"

namespace qavix {

class TCommons;

// The value of `pattern` in a collapsed page; "" when the pattern has no "§§§§" or no match.
std::string ExtractRule(std::string_view collapsedPage, std::string_view pattern,
                        bool collapsePattern);
// "L:<separator>:<index>": the value split at the separator (empty pieces dropped), the piece at
// the 0-based index ("" when there is none). Any other rule leaves the value as it is.
std::string ApplySubRule(const std::string& value, std::string_view rule);
// A volume text with a unit: when the unit text (neither "" nor "0") occurs, the text without its
// first occurrence times the factor, else the text itself, both read as integers.
std::int64_t VolumeWithUnit(std::string_view text, std::string_view unit, std::string_view factor,
                            const TCommons& commons);

// One side of a real-time page ('A' ask or 'B' bid).
struct TWebSide {
  std::string Date;  // locale short date text, as sent
  std::string Time;  // locale time text, as sent
  double Price = 0;
  std::int64_t Volume = 0;
  TDateTime DateTime = 0;
  std::string Error;  // a date or time that cannot be read; the side is not sent then
  bool Send() const { return Price > 0 && Error.empty(); }
};
// `now`: the corrected local date-time, for the date "SYSTEM".
TWebSide ReadWebSide(std::string_view collapsedPage, const TWebRules& rules, char side,
                     const TCommons& commons, TDateTime now);

// A daily bar, sent as four "M" ticks in the order open, high, low, close.
struct TDailyBar {
  double Open = 0, High = 0, Low = 0, Close = 0;
  std::int64_t Volume = 0;
  std::string Trace;  // the console trace line of the parse
  // An open, high or low that is not above 0 takes the close.
  void FillFromClose();
};
// The end-of-day scraping feed: O, H, L, C, V, VU, VF of `rules`; prices rounded to 4 places.
TDailyBar ReadDailyBar(std::string_view collapsedPage, const TWebRules& rules,
                       const TCommons& commons);
// Portal pages; `patterns` holds O, H, L, C, V (and for GG CI, HSub, LSub, VSub).
TDailyBar ParseGG(std::string_view collapsedPage, const TWebRules& patterns,
                  const TCommons& commons);
TDailyBar ParseMS(std::string_view collapsedPage, const TWebRules& patterns,
                  const TCommons& commons);
// A comma-separated quote line: close piece 1, open piece 5, high piece 7, low piece 6, volume
// piece 8 ("N/A" in pieces 5 to 7 reads as the close). nullopt when the line has too few pieces.
std::optional<TDailyBar> ParseYH(std::string_view response, const TCommons& commons);

}  // namespace qavix
