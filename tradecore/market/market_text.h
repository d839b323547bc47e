// Numbers and texts as Dravel's models read and write them: server numbers with either decimal
// separator, server times (milliseconds since 1970), the rate and amount texts, pip sizes, and the
// settings the models consult. The locale is captured once per process (tests may pin one).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/locale/locale_settings.h"

namespace dravel {

const platform::TLocaleSettings& DravelLocale();
void SetDravelLocale(const platform::TLocaleSettings& locale);

// "1.25" or "1,25" -> 1.25; nothing for an empty text, any other text, NaN or an infinity.
std::optional<double> ReadNumber(std::string_view text);
// A 32-bit integer text (as the settings read it), or nothing.
std::optional<std::int32_t> ReadInt(std::string_view text);
// A finite number, else nothing: the guard of every value that enters a recalculation.
inline std::optional<double> Finite(double v) {
  return v - v == 0 ? std::optional<double>(v) : std::nullopt;
}

// Texts compared ignoring case; a text trimmed and upper-cased.
bool SameNoCase(std::string_view a, std::string_view b);
std::string TrimmedUpper(std::string_view s);

// Server time "1767607200000" -> date-time (days since 1899-12-30), or nothing.
std::optional<double> ServerTime(std::string_view millis);

// Fixed notation with `decimals` decimals, at most `digits` significant digits, the locale's
// separator. Into `out` (its memory reused), so a recalculation allocates nothing.
void FixedText(double value, int decimals, int digits, std::string* out);
std::string FixedText(double value, int decimals, int digits = 12);
// The number for the wire: general notation, up to 15 significant digits, "." separator.
std::string WireNumber(double value);

// 1 -> 0.1 ... 6 -> 0.000001; anything else 0.
double PipSizeByAfterPoint(std::uint32_t afterPoint);
// `value` in whole pips (halves to even, at least one pip); 0 when the pip size is 0.
double RoundValueToPips(double value, std::int32_t afterPoint);

// The value text of the last setting of that name ("" when there is none).
std::string SettingValue(const std::string& name);
// The setting's number or `fallback` (GetDefFloat).
double SettingNumber(const std::string& name, double fallback);
// The trader's buy or sell shift in points ("TRADER_BUY_RATE_SHIFT" / "TRADER_SELL_RATE_SHIFT").
double BuyShiftPoints();
double SellShiftPoints();

}  // namespace dravel
