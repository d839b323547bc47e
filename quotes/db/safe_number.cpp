// Tolerant number conversion (see safe_number.h).
#include "quotes/db/safe_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>

#include "platform/locale/float_text.h"

namespace qavix {

namespace {
bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
}  // namespace

double SafeStrToFloat(std::string_view text, const platform::TLocaleSettings& locale) {
  // Stored prices are mostly plain decimals with either separator.
  if (auto plain = platform::ReadPlainDecimal(text, locale.decimalSeparator)) return plain->value;
  if (auto plain = platform::ReadPlainDecimal(text, locale.otherDecimalSeparator()))
    return plain->value;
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


void AppendFloat(std::string& out, double value, const platform::TLocaleSettings& locale) {
  const double a = std::fabs(value);
  if (value == 0) {
    out += '0';
    return;
  }
  if (a >= 1e-4 && a < 1e15 && platform::AppendShortDecimal(out, value, locale.decimalSeparator)) return;
  // Between 1E-4 and 1E15 the shortest form of 15 significant digits is the fixed one; outside
  // (and for NaN and infinities) the platform's formatter decides.
  if (a >= 1e-4 && a < 1e15) {
    // The short-decimal writer finds every text of at most 15 significant digits that reads back
    // as the value in this range, so the shortest form has more of them when it failed: the value
    // rounded to 15 digits is written, without trying the shortest form first.
    char buf[40];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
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
