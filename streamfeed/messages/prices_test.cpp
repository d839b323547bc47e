// Tests of price decoding and display by unit code, day codes, the futures unit-code rule and
// symbol classification.
#include "streamfeed/messages/prices.h"

#include <gtest/gtest.h>

#include "streamfeed/messages/symbol_class.h"

namespace pavondo {
namespace {

// Checks price decoding, price display, day codes, the unit-code rule for futures and symbol
// classification against literal expected values. The larger tests loop over a table of cases and
// stream the input into the assertion, so a failure names its row. The tests share no state and
// can run in any order.
TEST(ParsePrice, DecodesEveryUnitCode) {
  struct Case {
    uint32_t n;
    char unit;
    float value;
  } cases[] = {
      {1235, '2', 123.625f},  {9808, '3', 98.5f},      {9816, '4', 98.5f},
      {9832, '5', 98.5f},     {98064, '6', 98.5f},     {98128, '7', 98.5f},
      {12345, '8', 12345.0f}, {12345, '9', 1234.5f},   {12345, 'A', 123.45f},
      {12345, 'B', 12.345f},  {12345, 'E', 0.012345f}, {12345, 'F', 0.0f},
      {12345, 'Z', 0.0f},     {12345, '*', 0.0f},      {12345, '1', 0.0f},
      {12345, ':', 0.0f},     {4294967295u, '8', 4294967295.0f},
  };
  // Exact float equality works here: 1235 with '2' splits into 123 and 5, and 123 + 5 * 0.125 is
  // exactly 123.625, while the decimal codes do one division that rounds as the literal does.
  // 4294967295 rounds to the same float on both sides.
  for (const auto& c : cases) EXPECT_EQ(ParsePrice(c.n, c.unit), c.value) << c.n << " " << c.unit;
}

// The same value changes shape with the format: 98.5 in 32nds is 16/32, so dash gives 98-16,
// integer 9816 and decimal five places. Code '5' counts tenths of a 32nd, so 98.015625 has
// 0.015625 * 320 = 5 units, padded to 005.
TEST(SingleToString, FormatsByUnitCodeAndFormat) {
  struct Case {
    float v;
    int32_t format;
    char unit;
    const char* text;
  } cases[] = {
      {98.5f, pvdDash, '4', "98-16"},      {98.5f, pvdDecimal, '4', "98.50000"},
      {98.5f, pvdInteger, '4', "9816"},    {1.25f, pvdDecimal, 'A', "1.25"},
      {1.25f, pvdDash, 'A', "1.25"},       {1.25f, pvdInteger, 'A', "125"},
      {123.625f, pvdDash, '2', "123-5"},   {98.5f, pvdDash, '3', "98-08"},
      {98.015625f, pvdDash, '5', "98-005"}, {98.5f, pvdDash, '7', "98-128"},
      {-1.25f, pvdDecimal, 'A', "-1.25"},  {-98.5f, pvdDash, '4', "-98-16"},
      {12345.0f, pvdDecimal, '8', "12345"}, {12345.0f, pvdDash, '8', "12345"},
      {1234.5f, pvdDecimal, '9', "1234.5"}, {0.012345f, pvdDecimal, 'E', "0.012345"},
      {1.998f, pvdDecimal, 'A', "2.00"},   {98.8f, pvdDecimal, '8', "98"},
      {1.25f, 3, 'A', ""},                 {1e30f, pvdDecimal, 'A', ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SingleToString(c.v, c.format, c.unit), c.text) << c.v << " " << c.unit;
}

TEST(DayCodes, MapToDaysOfMonth) {
  EXPECT_EQ(DayFromCode('1'), 1);
  EXPECT_EQ(DayFromCode('9'), 9);
  EXPECT_EQ(DayFromCode('0'), 10);
  EXPECT_EQ(DayFromCode('A'), 11);
  EXPECT_EQ(DayFromCode('U'), 31);
  EXPECT_EQ(DayFromCode('V'), 0);
  EXPECT_EQ(DayFromCode(0), 0);
  EXPECT_EQ(DayDifference('A', 'B'), 1);
  // The difference is plain subtraction with no month wrap: 1 - 31 = -30.
  EXPECT_EQ(DayDifference('U', '1'), -30);
  // A code without a day counts as 0, so the result is 31 - 0.
  EXPECT_EQ(DayDifference(0, 'U'), 31);
}

TEST(AdjustUnitCode, CorrectsSilverCopperAndYenFutures) {
  EXPECT_EQ(AdjustUnitCode("SIH7", '2'), '9');
  // The rule needs a trailing digit, so the bare root keeps its code.
  EXPECT_EQ(AdjustUnitCode("SI", '2'), '2');
  EXPECT_EQ(AdjustUnitCode("HGZ7", '2'), 'A');
  EXPECT_EQ(AdjustUnitCode("JYM8", '4'), 'C');
  EXPECT_EQ(AdjustUnitCode("J6M8", '4'), 'C');
  EXPECT_EQ(AdjustUnitCode("JXM8", '4'), '4');
  EXPECT_EQ(AdjustUnitCode("ESH7", '4'), '4');
}

// Near misses mark the borders between classes: ABCDX is a fund but the shorter ABCX an equity,
// and 16 characters pass where 17 do not.
TEST(ClassifySymbol, RecognisesEveryClass) {
  struct Case {
    const char* symbol;
    SymbolClass expected;
  } cases[] = {
      {"ESH7", {pvdFuture, "ES", 'H', 7, 0, false, false}},
      {"CZ17", {pvdFuture, "C", 'Z', 17, 0, false, false}},
      {"ESZ71300C", {pvdFutureOption, "ES", 'Z', 2026, 71300, true, false}},
      {"ESZ1300R", {pvdFutureOption, "ES", 'Z', 2028, 1300, false, true}},
      {"ESZ1300P", {pvdFutureOption, "ES", 'Z', 2026, 1300, false, true}},
      {"ESZ1300D", {pvdFutureOption, "ES", 'Z', 2027, 1300, true, false}},
      {"$SPX", {pvdIndex, "$SPX", 0, 0, 0, false, false}},
      {"ABCXX", {pvdMoneyMarketFund, "ABCXX", 0, 0, 0, false, false}},
      {"ABCDX", {pvdMutualFund, "ABCDX", 0, 0, 0, false, false}},
      {"MSFT", {pvdEquity, "MSFT", 0, 0, 0, false, false}},
      {"ABCX", {pvdEquity, "ABCX", 0, 0, 0, false, false}},
      {"ABCH7", {pvdInvalidSymbol, "", 0, 0, 0, false, false}},  // root of three characters
      {"H7", {pvdInvalidSymbol, "", 0, 0, 0, false, false}},     // no root
      {"1234", {pvdInvalidSymbol, "", 0, 0, 0, false, false}},
      {"", {pvdInvalidSymbol, "", 0, 0, 0, false, false}},
      {"ABCDEFGHIJKLMNOPQ", {pvdInvalidSymbol, "", 0, 0, 0, false, false}},
      {"ABCDEFGHIJKLMNOP", {pvdEquity, "ABCDEFGHIJKLMNOP", 0, 0, 0, false, false}},
  };
  // The year is passed in as 2026, which keeps the expected option years 2026 to 2028 independent
  // of the clock.
  for (const auto& c : cases) EXPECT_EQ(ClassifySymbol(c.symbol, 2026), c.expected) << c.symbol;
}

}  // namespace
}  // namespace pavondo
