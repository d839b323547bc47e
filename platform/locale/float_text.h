// Numbers as texts in the locale's form: the general float format (the shortest text of up to 15
// significant digits, scientific only for very large or very small values) and strict parsing.
#pragma once

#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <optional>
#include <string>
#include <string_view>

#include "platform/locale/locale_settings.h"

namespace platform {

// 1.5 -> "1,5" (decimal comma) or "1.5"; 0.1 + 0.2 -> "0.3"; 1e20 -> "1E20"; 1e-7 -> "1E-7".
// Fixed form while the integer part has at most 15 digits and |value| >= 0.00001.
std::string FloatToStr(double value, const TLocaleSettings& locale);
// The value's digits in fixed form with `separator` ("-1234,5", "0,05", "100") when it has a few
// decimals: value times 10^d is a whole number below 1E15 for some d. These are the shortest
// digits that read back as the value, so the general format gives them too. False otherwise.
bool AppendShortDecimal(std::string& out, double value, char separator);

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
// Inline, as it runs for every price of an export.
inline bool IsShortCanonicalDecimal(const char* text, std::size_t size, char separator);
// The value of ReadPlainDecimal alone.
std::optional<double> TryPlainDecimal(std::string_view text, char separator);

// Decimal integer with optional sign (blanks around it ignored); also $hex and 0xhex. nullopt when
// the text is anything else or does not fit 64 bits.
std::optional<long long> TryStrToInt64(std::string_view text);

inline bool IsShortCanonicalDecimal(const char* text, std::size_t size, char separator) {
  if (size == 0 || size > 16) return false;
#if defined(__SSE2__)
  // One bit per byte: digits, zeros and separators among the 16 bytes, then the rules of the
  // general form on the bits of the text (`body`, after an optional '-').
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const unsigned digits = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
      _mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1)))));
  const unsigned zeros =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('0'))));
  const unsigned start = text[0] == '-';
  if (start == size) return false;
  const unsigned body = ((1u << size) - 1) & ~((1u << start) - 1);
  const unsigned separators =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(separator)))) &
      body;
  const unsigned first = 1u << start;
  const unsigned last = 1u << (size - 1);
  if (((digits | separators) & body) != body) return false;
  if (separators & (separators - 1)) return false;  // two separators
  if (separators) {
    // Neither ",5" nor "1," nor a trailing zero.
    if (separators == first || separators == last || (zeros & last)) return false;
  } else if (size - start > 15) {
    return false;  // 16 significant digits
  }
  if (zeros & first) {
    // "0" alone, or "0," followed by at most three zeros.
    if (!separators) {
      if (size != 1) return false;
    } else {
      if (separators != first << 1) return false;
      const unsigned nonZero = digits & ~zeros & body;  // not empty: the last digit is not 0
      if (static_cast<unsigned>(__builtin_ctz(nonZero)) > start + 5) return false;
    }
  }
  return true;
#else
  const auto r = ReadPlainDecimal({text, size}, separator);
  return r && r->canonical;
#endif
}

}  // namespace platform
