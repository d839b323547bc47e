// Price and day codes of the quote stream: unit-code price decoding, the display of a price in
// its unit (decimal, dash and integer forms), day codes and the unit-code rule for futures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pavondo {

// `NumericFormatConstants`
enum NumericFormatConstants : int32_t { pvdDecimal = 0, pvdDash = 1, pvdInteger = 2 };

// Decodes the wire integer N with a unit code: "2"-"7" fractions (eighths to 256ths), "8" whole
// units, "9" tenths, "A"-"E" two to six decimals; other codes give 0.
float ParsePrice(uint32_t n, char unitCode);

// The text of a price in one of the numeric formats for a unit code (`SingleToString`); empty for
// an unknown format or a value outside the 64-bit integer range.
std::string SingleToString(float value, int32_t format, char unitCode);

// Day of month of a day code: "1"-"9" 1-9, "0" 10, "A"-"U" 11-31, anything else 0 (no day).
int DayFromCode(char code);

// day(b) - day(a), as a signed byte.
int8_t DayDifference(char a, char b);

// The unit code to use for a symbol: futures of silver ("SI"), copper ("HG") and the yen ("JY",
// "J6") are sent with the wrong code and get "9", "A" and "C".
char AdjustUnitCode(std::string_view symbol, char unitCode);

}  // namespace pavondo
