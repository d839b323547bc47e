// Numbers as texts in the locale's form: the general float format (the shortest text of up to 15
// significant digits, scientific only for very large or very small values) and strict parsing.
#pragma once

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

// Decimal integer with optional sign (blanks around it ignored); also $hex and 0xhex. nullopt when
// the text is anything else or does not fit 64 bits.
std::optional<long long> TryStrToInt64(std::string_view text);

}  // namespace platform
