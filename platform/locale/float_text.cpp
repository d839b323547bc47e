// General float format and strict number parsing with the locale's decimal separator.
#include "platform/locale/float_text.h"
#include "platform/locale/append_text.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace platform {

namespace {
// The powers of ten a double holds exactly.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
}  // namespace

// Prices mostly have a few decimals: their value times 10^d is a whole number m below 1E15 for a
// small d, and the digits of the first such m are the shortest text that reads back as the value,
// the one the general conversion finds (below 1E15 no other m of d decimals reads back as it).
// m is rounded from the product, which is off by at most 0.2 there. False when no d fits.
bool AppendShortDecimal(std::string& out, double value, char separator) {
  const double a = std::fabs(value);
  for (int d = 0; d < static_cast<int>(std::size(kPow10)); ++d) {
    const double scaled = a * kPow10[d];
    if (scaled >= 1e15) return false;
    // Through a signed integer (scaled is below 2^63): one conversion instruction each way.
    const auto whole = static_cast<std::int64_t>(scaled + 0.5);
    if (static_cast<double>(whole) / kPow10[d] != a) continue;
    auto m = static_cast<std::uint64_t>(whole);
    // The digits are written from the right: d decimals, the separator, the whole part.
    char buf[48];
    char* p = buf + sizeof buf;
    for (int i = 0; i < d; ++i, m /= 10) *--p = static_cast<char>('0' + m % 10);
    if (d > 0) *--p = separator;
    do {
      *--p = static_cast<char>('0' + m % 10);
      m /= 10;
    } while (m != 0);
    if (value < 0) *--p = '-';
    out.append(p, static_cast<std::size_t>(buf + sizeof buf - p));
    return true;
  }
  return false;
}

void AppendFloat(double value, const TLocaleSettings& locale, std::string& out) {
  if (std::isnan(value)) return void(out += "NAN");
  if (std::isinf(value)) return void(out += value > 0 ? "INF" : "-INF");
  if (value == 0) return void(out += '0');
  // A price of a few decimals: its digits as they are (the fixed form's range below). When that
  // fails there, the value has no text of at most 15 significant digits that reads back as it
  // (such a text would be found), so the shortest form is not tried.
  const double a = std::fabs(value);
  const bool fixedRange = a >= 0.00001 && a < 1e15;
  if (fixedRange && AppendShortDecimal(out, value, locale.decimalSeparator)) return;
  // 15 significant digits: d.dddddddddddddde±x, read in place (no allocation). to_chars writes
  // what printf does in the C locale, whatever locale the process has (a GUI toolkit sets the
  // user's, whose decimal comma printf would use), and it is faster.
  // First the shortest form that reads back as `value` (much faster): when it has at most 15
  // significant digits, they are also what rounding to 15 digits gives, because a double lies
  // closer to it than half a step of the 15-digit grid (not so for subnormal ones, whose steps are
  // coarser). Only longer and subnormal ones are converted again.
  char buf[64];
  char* end;
  if (fixedRange) {
    end = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::scientific, 14).ptr;
  } else {
    end = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::scientific).ptr;
    const std::ptrdiff_t mantissa = std::find(buf, end, 'e') - buf - (buf[0] == '-');  // d[.ddd]
    if (mantissa - (mantissa > 1) > 15 || !std::isnormal(value))
      end = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::scientific, 14).ptr;
  }
  *end = '\0';
  const char* s = buf;
  if (*s == '-') {
    out += '-';
    ++s;
  }
  const char* e = std::strchr(s, 'e');
  const int exponent = std::atoi(e + 1);
  char digits[16];
  std::size_t n = 0;
  for (const char* p = s; p < e; ++p)
    if (*p != '.') digits[n++] = *p;
  while (n > 1 && digits[n - 1] == '0') --n;
  const std::string_view d(digits, n);

  if (exponent >= 15 || std::fabs(value) < 0.00001) {
    out += d[0];
    if (n > 1) {
      out += locale.decimalSeparator;
      out.append(d.substr(1));
    }
    out += 'E';
    char exp[8];
    auto r = std::to_chars(exp, exp + sizeof exp, exponent);
    out.append(exp, r.ptr);
    return;
  }
  if (exponent < 0) {
    out += '0';
    out += locale.decimalSeparator;
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(d);
    return;
  }
  std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
  if (n <= intDigits) {
    out.append(d);
    out.append(intDigits - n, '0');
  } else {
    out.append(d.substr(0, intDigits));
    out += locale.decimalSeparator;
    out.append(d.substr(intDigits));
  }
}

void FloatTexts::Append(double value, const TLocaleSettings& locale, std::string& out) {
  const auto bits = std::bit_cast<std::uint64_t>(value);  // -0 and NaNs keep texts of their own
  const char separator = locale.decimalSeparator;
  for (const Entry& e : entries_) {
    if (e.bits == bits && e.separator == separator && e.size != 0)
      return void(out.append(e.text, e.size));
  }
  const std::size_t start = out.size();
  format_(value, locale, out);
  const std::size_t size = out.size() - start;
  if (size > sizeof Entry::text) return;
  Entry& e = entries_[next_];
  next_ = (next_ + 1) % std::size(entries_);
  e.bits = bits;
  e.separator = separator;
  e.size = static_cast<std::uint8_t>(size);
  std::memcpy(e.text, out.data() + start, size);
}

std::string FloatToStr(double value, const TLocaleSettings& locale) {
  std::string out;
  AppendFloat(value, locale, out);
  return out;
}

namespace {
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  return s;
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
}  // namespace

// The digits as one whole number divided by a power of ten: with at most 15 significant digits and
// 22 decimals both are exact doubles and the division rounds once, so the value is the correctly
// rounded one, without building a C text. This runs for every price of imports and exports.
std::optional<PlainDecimal> ReadPlainDecimal(std::string_view text, char separator) {
  if (text.empty()) return std::nullopt;
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool sign = *p == '-' || *p == '+';
  const bool negative = *p == '-';
  p += sign;
  const char* const whole = p;
  const char* point = nullptr;
  std::uint64_t digits = 0;  // wraps for long texts, which the count below rejects
  unsigned digit;
  for (; p != end && (digit = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10; ++p)
    digits = digits * 10 + digit;
  if (p != end) {
    if (*p != separator) return std::nullopt;
    point = p++;
    for (; p != end && (digit = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10; ++p)
      digits = digits * 10 + digit;
    if (p != end) return std::nullopt;  // a second separator or another character
  }
  // "1," and ",5" keep the full parser's verdict.
  if (point == whole || point == end - 1 || whole == end) return std::nullopt;
  const std::size_t decimals = point ? static_cast<std::size_t>(end - point - 1) : 0;
  if (decimals >= std::size(kPow10)) return std::nullopt;
  // Leading zeros (and the separator among them) are not significant.
  const bool wholeZero = *whole == '0';
  std::size_t zeros = 0;
  if (wholeZero) {
    for (const char* z = whole; z != end && (*z == '0' || *z == separator); ++z) zeros += *z == '0';
  }
  const std::size_t count = static_cast<std::size_t>(end - whole) - (point != nullptr);
  if (count - zeros > 15) return std::nullopt;

  PlainDecimal r;
  const double value = static_cast<double>(digits) / kPow10[decimals];
  r.value = negative ? -value : value;
  if (digits == 0) {
    r.canonical = !sign && end - whole == 1;  // "0" only
  } else if (!(sign && !negative) && (!wholeZero || point == whole + 1)) {
    // A fraction ends in a digit other than 0 and, below 1, starts with at most three zeros.
    r.canonical = !point || (end[-1] != '0' && (!wholeZero || zeros <= 4));
  }
  return r;
}

std::optional<double> TryPlainDecimal(std::string_view text, char separator) {
  if (auto r = ReadPlainDecimal(text, separator)) return r->value;
  return std::nullopt;
}

std::optional<double> TryStrToFloat(std::string_view text, const TLocaleSettings& locale) {
  text = trimBlanks(text);
  if (auto plain = TryPlainDecimal(text, locale.decimalSeparator)) return plain;
  std::string normal;  // the text in C form for from_chars
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') normal += '-';
    ++i;
  }
  int mantissaDigits = 0;
  while (i < text.size() && isDigit(text[i])) normal += text[i++], ++mantissaDigits;
  if (i < text.size() && text[i] == locale.decimalSeparator) {
    normal += '.';
    ++i;
    while (i < text.size() && isDigit(text[i])) normal += text[i++], ++mantissaDigits;
  }
  if (mantissaDigits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    normal += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) normal += text[i++];
    int expDigits = 0;
    while (i < text.size() && isDigit(text[i])) normal += text[i++], ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  double value = 0;
  auto [ptr, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  if (ec != std::errc() || ptr != normal.data() + normal.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<long long> TryStrToInt64(std::string_view text) {
  // Plain digits, the usual case: no overflow is possible below 19 of them.
  if (!text.empty() && text.size() <= 18) {
    std::uint64_t value = 0;
    std::size_t i = 0;
    for (unsigned d; i < text.size() && (d = static_cast<unsigned char>(text[i]) - unsigned{'0'}) < 10; ++i)
      value = value * 10 + d;
    if (i == text.size()) return static_cast<long long>(value);
  }
  text = trimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text[0] == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  unsigned long long magnitude = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  if (negative) {
    if (magnitude > 9223372036854775808ULL) return std::nullopt;
    return magnitude == 9223372036854775808ULL ? INT64_MIN : -static_cast<long long>(magnitude);
  }
  if (magnitude > 9223372036854775807ULL) return std::nullopt;
  return static_cast<long long>(magnitude);
}

}  // namespace platform
