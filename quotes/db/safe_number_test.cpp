// The general float format of stored prices: 15 significant digits, no trailing zeros, the
// locale's decimal separator; checked against printf's %.15g on chosen and random values.
#include "quotes/db/safe_number.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <random>

namespace qavix {
namespace {

std::string Reference(double value, char separator) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", value);
  std::string s(buf);
  for (char& c : s)
    if (c == '.') c = separator;
  return s;
}

TEST(FloatText, FifteenSignificantDigitsAsPrintfGivesThem) {
  const auto german = platform::TLocaleSettings::germanLike();
  const auto english = platform::TLocaleSettings::englishLike();
  for (double v : {1.2345, 0.1, 0.3, 100.0, 1e14 + 0.5, 123456789012345.0, 0.00012345678901234567,
                   2.0 / 3.0, -1.1, 99999.99999999999, 1.0000000000000002, 0.0001})
    EXPECT_EQ(FloatText(v, german), Reference(v, ',')) << v;
  std::mt19937_64 rng(21);
  std::uniform_real_distribution<double> exponent(-4, 15);
  for (int i = 0; i < 200000; ++i) {
    const double v = std::pow(10.0, exponent(rng));
    ASSERT_EQ(FloatText(v, english), Reference(v, '.')) << v;
    const double price = std::round(v * 100) / 100;  // two decimals, as prices mostly are
    if (price >= 1e-4) ASSERT_EQ(FloatText(price, german), Reference(price, ',')) << price;
  }
}

}  // namespace
}  // namespace qavix
