// The general float format of stored prices: 15 significant digits, no trailing zeros, the
// locale's decimal separator; checked against printf's %.15g on chosen and random values.
#include "quotes/db/safe_number.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <random>

#include "platform/locale/float_text.h"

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
    if (price >= 1e-4) {
      ASSERT_EQ(FloatText(price, german), Reference(price, ',')) << price;
    }
  }
}

// Prices of few decimals take a quick way; its texts must be the general format's, with every
// count of decimals, leading zeros after the separator, signs and the edges of its range.
TEST(FloatText, PricesOfFewDecimalsAreWrittenAsTheGeneralFormatWritesThem) {
  const auto german = platform::TLocaleSettings::germanLike();
  const std::pair<double, const char*> cases[] = {
      {100.25, "100,25"},   {-100.25, "-100,25"}, {0.0025, "0,0025"},  {0.0001, "0,0001"},
      {1.5, "1,5"},         {7, "7"},             {-0.5, "-0,5"},      {0.1, "0,1"},
      {0.3, "0,3"},         {1.23456789, "1,23456789"},                {0.000123456789, "0,000123456789"},
      {999999999999999, "999999999999999"},     {99999.99999, "99999,99999"},
      {0.1 + 0.2, "0,3"},   {1e15 - 0.5, "1000000000000000"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(FloatText(value, german), text) << value;
  std::mt19937_64 rng(5);
  std::uniform_int_distribution<long long> digits(1, 999999999999999LL);
  for (int i = 0; i < 200000; ++i) {
    const int decimals = i % 12;
    double v = static_cast<double>(digits(rng) >> (i % 40)) / std::pow(10.0, decimals);
    if (i % 3 == 0) v = -v;
    if (std::fabs(v) < 1e-4) continue;
    ASSERT_EQ(FloatText(v, german), Reference(v, ',')) << v;
  }
}

// A canonical text's value is read without the general conversion; it must be the very double
// that conversion gives (the nearest one), down to the last bit.
TEST(FloatText, ACanonicalTextReadsAsTheNearestDouble) {
  const auto german = platform::TLocaleSettings::germanLike();
  auto nearest = [](std::string text) {
    for (char& c : text)
      if (c == ',') c = '.';
    return std::strtod(text.c_str(), nullptr);
  };
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> exponent(-4, 15);
  std::uniform_int_distribution<int> decimals(0, 18);
  for (int i = 0; i < 200000; ++i) {
    const double v = std::pow(10.0, exponent(rng)) * (i % 2 ? -1 : 1);
    // Every digit count from a whole number to 18 decimals, cut by printf, then made canonical.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals(rng), v);
    const std::string text = FloatText(std::strtod(buf, nullptr), german);
    const auto read = platform::ReadPlainDecimal(text, ',');
    if (!read || !read->canonical) continue;  // beyond 15 significant digits
    ASSERT_EQ(read->value, nearest(text)) << text;
  }
  for (const char* text : {"0,0001", "999999999999999", "0,000123456789012345", "-1,1", "0"}) {
    const auto read = platform::ReadPlainDecimal(text, ',');
    ASSERT_TRUE(read && read->canonical) << text;
    EXPECT_EQ(read->value, nearest(text)) << text;
    EXPECT_EQ(read->value, SafeStrToFloat(text, german)) << text;
    EXPECT_EQ(FloatText(read->value, german), text);
  }
}

// Prices of a few decimals take a short path through the formatter; values of every decimal count
// and magnitude, and the neighbours of each, must come out as the general conversion writes them.
TEST(FloatText, ShortDecimalsAreWrittenAsTheGeneralConversionWritesThem) {
  const auto german = platform::TLocaleSettings::germanLike();
  std::mt19937_64 rng(5);
  for (int i = 0; i < 300000; ++i) {
    const int decimals = static_cast<int>(rng() % 19);
    const auto digits = rng() % 1000000000000000ULL >> (rng() % 50);
    double v = static_cast<double>(digits) / std::pow(10.0, decimals);
    if (i % 3 == 1) v = std::nextafter(v, 1e300);
    if (i % 3 == 2) v = -std::nextafter(v, 0.0);
    const std::string reference = Reference(v, ',');
    if (std::fabs(v) < 1e-4 || reference.find('e') != std::string::npos) continue;  // plain only
    ASSERT_EQ(FloatText(v, german), reference) << v;
  }
  for (double v : {1e-4, 0.00010000000000000002, 99999999999999.98, 1e14,
                   0.1, 0.7, 1.0 / 3, 5e-4, 1234.5678, 1e15 - 1})
    EXPECT_EQ(FloatText(v, german), Reference(v, ',')) << v;
}

}  // namespace
}  // namespace qavix
