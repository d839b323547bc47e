// Tolerant number conversion (see safe_number.h).
#include "quotes/db/safe_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/locale/float_text.h"

namespace qavix {

namespace {
bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// Prices mostly have a few decimals. The fewest decimals d for which the value is a whole number
// m of at most 15 digits over 10^d give the shortest text that reads back as the value (m over
// 10^d is one exactly rounded division, as the reading is; a smaller d would have been found, the
// whole number nearest to the scaled value being within 0.2 of it), which is what the general
// formatter writes too, without its search.
bool AppendFewDecimals(std::string& out, double value, char separator) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  const double a = std::fabs(value);
  for (int d = 0; d < 10; ++d) {
    const double scaled = a * kPow10[d];
    if (scaled >= 1e15) return false;
    const double whole = std::nearbyint(scaled);
    if (whole / kPow10[d] != a) continue;
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(whole));
    const auto n = static_cast<std::size_t>(r.ptr - digits);
    if (value < 0) out += '-';
    const auto decimals = static_cast<std::size_t>(d);
    if (n <= decimals) {  // 0,0025
      out += '0';
      out += separator;
      out.append(decimals - n, '0');
      out.append(digits, n);
    } else {
      out.append(digits, n - decimals);
      if (decimals > 0) {
        out += separator;
        out.append(digits + (n - decimals), decimals);
      }
    }
    return true;
  }
  return false;
}

}  // namespace

double SafeStrToFloat(std::string_view text, const platform::TLocaleSettings& locale) {
  // Stored prices are mostly plain decimals with either separator.
  if (auto plain = platform::TryPlainDecimal(text, locale.decimalSeparator)) return *plain;
  if (auto plain = platform::TryPlainDecimal(text, locale.otherDecimalSeparator())) return *plain;
  // The kept characters, with the decimal separator (either one) as '.', for from_chars.
  char buf[64];
  std::size_t n = 0;
  std::string heap;
  const bool big = text.size() >= sizeof buf;
  const char other = locale.otherDecimalSeparator();
  const char own = locale.decimalSeparator;
  for (char c : text) {
    if (IsLetter(c)) return 0;
    char kept;
    if (c == own || c == other) {
      kept = '.';
    } else if ((c >= '0' && c <= '9') || c == '+' || c == '-') {
      kept = c;
    } else if (c == ',' || c == '.') {
      // a separator that is neither the locale's nor the other one cannot occur; keep as is
      kept = c;
    } else {
      continue;
    }
    if (big)
      heap.push_back(kept);
    else
      buf[n++] = kept;
  }
  const char* first = big ? heap.data() : buf;
  const char* last = big ? heap.data() + heap.size() : buf + n;
  if (first != last && *first == '+') ++first;
  if (first == last) return 0;
  double value = 0;
  auto [end, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
  if (ec != std::errc() || end != last) return 0;
  return value;
}

std::int64_t SafeStrToInt(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (IsLetter(c)) return 0;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-') kept.push_back(c);
  }
  const char* first = kept.data();
  const char* last = kept.data() + kept.size();
  if (first != last && *first == '+') ++first;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || end != last) return 0;
  return value;
}

bool ReadCanonicalFloat(std::string_view text, const platform::TLocaleSettings& locale,
                        double* value) {
  if (text == "0") {
    if (value) *value = 0;
    return true;
  }
  // The digits gathered as one whole number: at most 15 significant digits stay below 2^53, and
  // at most 18 fraction digits make a power of ten that a double holds exactly, so the one
  // division below rounds as correctly as a full conversion.
  std::uint64_t mantissa = 0;
  std::size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  const std::size_t intStart = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (++i - intStart > 15) return false;
  }
  const std::size_t intDigits = i - intStart;
  if (intDigits == 0) return false;
  const bool intZero = text[intStart] == '0';
  if (intZero && intDigits > 1) return false;  // a leading zero
  std::size_t significant = intZero ? 0 : intDigits;
  std::size_t fracDigits = 0;
  if (i == text.size()) {
    if (intZero) return false;  // "-0" is not how zero is written
  } else {
    if (text[i] != locale.decimalSeparator) return false;
    const std::size_t fracStart = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (i - fracStart == 18) return false;
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[i] - '0');
      ++i;
    }
    fracDigits = i - fracStart;
    if (i != text.size() || fracDigits == 0 || text.back() == '0') return false;
    std::size_t leadingZeros = 0;  // the last digit is not 0, so this stops within the fraction
    if (intZero) {
      while (text[fracStart + leadingZeros] == '0') ++leadingZeros;
    }
    if (leadingZeros > 3) return false;  // below 1E-4 the platform's form decides
    significant += fracDigits - leadingZeros;
    if (significant > 15) return false;
  }
  if (value) {
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                        1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                        1e14, 1e15, 1e16, 1e17, 1e18};
    const double v = static_cast<double>(mantissa) / kPow10[fracDigits];
    *value = negative ? -v : v;
  }
  return true;
}

bool IsCanonicalFloatText(std::string_view text, const platform::TLocaleSettings& locale) {
  return ReadCanonicalFloat(text, locale, nullptr);
}

void AppendFloat(std::string& out, double value, const platform::TLocaleSettings& locale) {
  const double a = std::fabs(value);
  if (value == 0) {
    out += '0';
    return;
  }
  // Between 1E-4 and 1E15 the shortest form of 15 significant digits is the fixed one; outside
  // (and for NaN and infinities) the platform's formatter decides.
  if (a >= 1e-4 && a < 1e15 && AppendFewDecimals(out, value, locale.decimalSeparator)) return;
  if (a >= 1e-4 && a < 1e15) {
    char buf[40];
    // The shortest text that reads back as the value is, when it has at most 15 significant
    // digits, the value rounded to 15 digits (the 15-digit grid is coarser than the doubles'),
    // and much quicker to find.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    int significant = 0;
    bool leading = true;
    for (const char* p = buf; ec == std::errc() && p != end; ++p) {
      if (*p < '0' || *p > '9') continue;
      if (*p != '0') leading = false;
      if (!leading) ++significant;
    }
    if (ec != std::errc() || significant > 15) {
      const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
      end = r.ptr;
      ec = r.ec;
    }
    if (ec == std::errc()) {
      std::string_view text(buf, static_cast<std::size_t>(end - buf));
      if (text.find('e') == std::string_view::npos) {
        const std::size_t at = out.size();
        out.append(text);
        if (locale.decimalSeparator != '.') {
          for (std::size_t i = at; i < out.size(); ++i) {
            if (out[i] == '.') out[i] = locale.decimalSeparator;
          }
        }
        return;
      }
    }
  }
  if (std::isfinite(value)) {
    // Very small and very large values in plain digits too: the reader takes no exponent.
    char buf[400];
    const int precision =
        a < 1e-4 ? 14 - static_cast<int>(std::floor(std::log10(a))) : 0;  // 15 significant digits
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed,
                                   std::min(precision, 340));
    if (ec == std::errc()) {
      std::string_view text(buf, static_cast<std::size_t>(end - buf));
      if (text.find('.') != std::string_view::npos) {
        while (text.back() == '0') text.remove_suffix(1);
        if (text.back() == '.') text.remove_suffix(1);
      }
      const std::size_t at = out.size();
      out.append(text);
      if (const std::size_t dot = out.find('.', at); dot != std::string::npos)
        out[dot] = locale.decimalSeparator;
      return;
    }
  }
  out += platform::FloatToStr(value, locale);
}

}  // namespace qavix
