// The candle history text of the trading API library, read for back-filling a table:
//   <Candles instrument="0" interval="1">
//    <Candle starttime="2026-12-14 10:05:00.0" endtime="..." open="1.2345" min="1.234"
//            max="1.235" last="1.2347" vol="12"/>
//   </Candles>
// or <error code="16" message="..." /> for a refused request. Prices carry "." or "," and may
// start with the separator (".9123"). Candles out of order are sorted, a later candle of the same
// minute replaces an earlier one; a text with a candle that does not read is refused as a whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qavix::kx {

struct TCandleRow {
  std::int64_t Minutes = 0;  // minute key of the start
  double Open = 0, High = 0, Low = 0, Close = 0;
  std::int32_t Volume = 0;
};

// False with *error (the library's message for an error text) when refused.
bool ParseCandleHistory(std::string_view xml, std::vector<TCandleRow>* out, std::string* error);

}  // namespace qavix::kx
