// Price decoding and display by unit code; day codes.
#include "streamfeed/messages/prices.h"

#include <cmath>
#include <cstdio>

namespace pavondo {

float ParsePrice(uint32_t n, char unitCode) {
  switch (unitCode) {
    case '2': return static_cast<float>(n / 10) + static_cast<float>(n % 10) * 0.125f;
    case '3': return static_cast<float>(n / 100) + static_cast<float>(n % 100) * 0.0625f;
    case '4': return static_cast<float>(n / 100) + static_cast<float>(n % 100) * 0.03125f;
    case '5': return static_cast<float>(n / 100) + static_cast<float>(n % 100) * 0.015625f;
    case '6': return static_cast<float>(n / 1000) + static_cast<float>(n % 1000) * 0.0078125f;
    case '7': return static_cast<float>(n / 1000) + static_cast<float>(n % 1000) * 0.00390625f;
    case '8': return static_cast<float>(n);
    case '9': return static_cast<float>(n) / 10.0f;
    default: break;
  }
  if (unitCode >= 'A' && unitCode <= 'E') {
    static constexpr float kPowers[] = {100.0f, 1e3f, 1e4f, 1e5f, 1e6f};
    return static_cast<float>(n) / kPowers[unitCode - 'A'];
  }
  // "F" and above divide by 10^99, which leaves nothing of a 32-bit value; "*", codes below "2"
  // and the codes between "9" and "A" carry no price.
  return 0.0f;
}

std::string SingleToString(float value, int32_t format, char unitCode) {
  const int c = static_cast<unsigned char>(unitCode);
  int k;
  if (c < '8') {
    k = '1' - c;
  } else if (c <= '@') {
    k = c - '8';
  } else {
    k = c - '?';
  }
  if (k > 6) k = 0;
  if (!std::isfinite(value) || std::fabs(value) >= 9.0e18f) return {};
  const double v = value;
  const double w = std::trunc(v);
  const double f = v - w;
  const double adj = v < 0 ? -0.25 : 0.25;
  int width;
  double units;  // fraction units in one whole unit
  if (k >= 0) {
    width = k;
    units = std::pow(10.0, k);
  } else if (format == pvdDecimal) {
    width = -k + 2;
    units = std::pow(10.0, width);
  } else {
    // Eighths, sixteenths, 32nds, 64ths and 128ths (as 32nds with a tenth digit), 256ths.
    static constexpr struct {
      double units;
      int width;
    } kFractions[] = {{8, 1}, {16, 2}, {32, 2}, {320, 3}, {320, 3}, {256, 3}};
    width = kFractions[-k - 1].width;
    units = kFractions[-k - 1].units;
  }
  double fraction = std::fabs(std::trunc(f * units + adj));
  double wholePart = std::fabs(w);
  // A fraction rounded up to a whole unit carries into the whole part (1.998 in two decimals is
  // 2.00, not 1.100); with no fraction digits the whole part stands alone.
  if (width == 0) {
    fraction = 0;
  } else if (fraction >= units) {
    fraction -= units;
    wholePart += 1;
  }
  char whole[32];
  std::snprintf(whole, sizeof whole, v < 0 ? "-%lld" : "%lld", static_cast<long long>(wholePart));
  char frac[32];
  std::snprintf(frac, sizeof frac, "%.*lld", width, static_cast<long long>(fraction));
  std::string out = whole;
  switch (format) {
    case pvdDecimal:
      if (k != 0) out += '.';
      out += frac;
      return out;
    case pvdDash:
      if (k > 0) {
        out += '.';
        out += frac;
      } else if (k < 0) {
        out += '-';
        out += frac;
      }
      return out;
    case pvdInteger:
      if (k != 0) out += frac;
      return out;
    default: return {};
  }
}

int DayFromCode(char code) {
  if (code >= '1' && code <= '9') return code - '0';
  if (code == '0') return 10;
  if (code >= 'A' && code <= 'U') return code - 'A' + 11;
  return 0;
}

int8_t DayDifference(char a, char b) {
  return static_cast<int8_t>(DayFromCode(b) - DayFromCode(a));
}

char AdjustUnitCode(std::string_view symbol, char unitCode) {
  if (symbol.size() < 2 || symbol.back() < '0' || symbol.back() > '9') return unitCode;
  if (symbol.starts_with("SI")) return '9';
  if (symbol.starts_with("HG")) return 'A';
  if (symbol[0] == 'J' && (symbol[1] == 'Y' || symbol[1] == '6')) return 'C';
  return unitCode;
}

}  // namespace pavondo
