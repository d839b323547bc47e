// Number texts of the quote database: tolerant conversion of texts that come from the database and
// from feeds (either decimal separator is accepted, a text with a letter is 0, stray characters are
// dropped), and the locale's general float format written quickly for the many prices of imports
// and exports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/locale/locale_settings.h"

namespace qavix {

// The other decimal separator becomes the locale's; any letter (an exponent too) gives 0; every
// character that is not a sign, a separator or a digit is dropped; what is left is converted, and a
// text that still does not convert gives 0. ("1.2345" is 1.2345 with a comma locale,
// "12 345.5" is 12345.5, "1.5E3" is 0.)
double SafeStrToFloat(std::string_view text, const platform::TLocaleSettings& locale);
// 0 when the text holds a letter; otherwise only '+', '-' and the digits take part.
std::int64_t SafeStrToInt(std::string_view text);

// Appends a price as the locale's general float format writes it (up to 15 significant digits,
// the locale's decimal separator) to `out`, but always in plain digits: a value below 1E-4 or
// from 1E15 on is written without an exponent too (0.0000015, not 1.5E-6), so SafeStrToFloat
// reads back the same number. NaN and infinities keep the platform's texts.
void AppendFloat(std::string& out, double value, const platform::TLocaleSettings& locale);
inline std::string FloatText(double value, const platform::TLocaleSettings& locale) {
  std::string s;
  AppendFloat(s, value, locale);
  return s;
}

}  // namespace qavix
