// The history side of spreads: the definitions in init/spreads.ini, the first common minute of two
// legs (the start check) and the rows of a rebuild, read with one join of the two leg tables.
//
// init/spreads.ini, one section per spread, named like the spread table (<A>-VS-<B>):
//   START=<minute key of the first bar>  FT=<leg A table>  ST=<leg B table>
//   RATIO=<float in the locale's format>
// All four are written as text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "quotes/records/quote_records.h"

namespace qavix {

class TQuoteDatabase;

// x rounded to 8 (10) decimals, half away from zero.
double RoundSpread8(double x);
double RoundSpread10(double x);

// The spread table of two legs.
std::string SpreadName(const std::string& legA, const std::string& legB);

// Reads a spread's section (START, FT, ST, RATIO; a missing ratio is 1). False when the file has no
// such section.
bool LoadSpread(const std::string& spreadsIni, const std::string& name,
                const platform::TLocaleSettings& locale, TSpread& spread);
// Writes the four keys as text; false with *error when the file cannot be written.
bool SaveSpread(const std::string& spreadsIni, const TSpread& spread,
                const platform::TLocaleSettings& locale, std::string* error);

// The first minute at or after `from` that both legs have, with the two closes.
struct TCommonMinute {
  std::int64_t Minute = 0;
  double CloseA = 0;
  double CloseB = 0;
};
std::optional<TCommonMinute> FirstCommonMinute(TQuoteDatabase& db, const std::string& legA,
                                               const std::string& legB, std::int64_t from);

// Calls `bar` with one spread bar per common minute at or after spread.START, in minute order:
// open, high, low and close are r8(A - B * ratio) of the legs' values, volume 0, a new bar.
// Returns the number of bars handed over, -1 when the query failed.
std::int64_t ForEachSpreadBar(TQuoteDatabase& db, const TSpread& spread,
                              const std::function<bool(const TQuote&)>& bar);

}  // namespace qavix
