// Tolerant number conversion (see safe_number.h).
#include "quotes/db/safe_number.h"

#include <charconv>
#include <string>

namespace qavix {

namespace {
bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
}  // namespace

double SafeStrToFloat(std::string_view text, const platform::TLocaleSettings& locale) {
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

}  // namespace qavix
