// Tolerant number conversion of texts that come from the quote database and from feeds: either
// decimal separator is accepted, a text with a letter is 0, stray characters are dropped.
#pragma once

#include <cstdint>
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

}  // namespace qavix
