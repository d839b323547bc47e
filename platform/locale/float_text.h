// Numbers as texts in the locale's form: the general float format (the shortest text of up to 15
// significant digits, scientific only for very large or very small values) and strict parsing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/locale/locale_settings.h"

namespace platform {

// 1.5 -> "1,5" (decimal comma) or "1.5"; 0.1 + 0.2 -> "0.3"; 1e20 -> "1E20"; 1e-7 -> "1E-7".
// Fixed form while the integer part has at most 15 digits and |value| >= 0.00001.
std::string FloatToStr(double value, const TLocaleSettings& locale);

// Blanks around the text are ignored; then an optional sign, digits with at most one locale
// decimal separator, and an optional exponent (E or e, optional sign, digits). Nothing else.
std::optional<double> TryStrToFloat(std::string_view text, const TLocaleSettings& locale);
// The quick case of the readers: an optional sign, digits, and at most one `separator` with digits
// on both sides (e.g. "-123,45"), at most 15 significant digits and 22 decimals.
struct PlainDecimal {
  double value = 0;  // the nearest double, as a full conversion gives it
  // The text is exactly how the general float format writes `value`: "0", or an optional '-', no
  // leading or trailing zeros, a magnitude from 1E-4 below 1E15. Such a text can be copied where
  // the value would otherwise be written anew.
  bool canonical = false;
};
// nullopt for any other text, which the full readers then handle.
std::optional<PlainDecimal> ReadPlainDecimal(std::string_view text, char separator);
// ReadPlainDecimal's `canonical` for texts of at most 16 bytes, checked all at once (for the many
// prices copied as they are); false for longer texts, which that reader then decides. Reads 16
// bytes from `text` whatever `size` is: the caller keeps them readable.
bool IsShortCanonicalDecimal(const char* text, std::size_t size, char separator);
// The value of ReadPlainDecimal alone.
std::optional<double> TryPlainDecimal(std::string_view text, char separator);

// Decimal integer with optional sign (blanks around it ignored); also $hex and 0xhex. nullopt when
// the text is anything else or does not fit 64 bits.
std::optional<long long> TryStrToInt64(std::string_view text);

}  // namespace platform
