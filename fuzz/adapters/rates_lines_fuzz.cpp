// Fuzzes what a rates server may send: the stream cut into two reads at a cut the input chooses,
// joined into lines and parsed, and the same bytes read as a login reply; never a crash, and a
// token found never holds a control character.
#include <cstdint>
#include <string>
#include <string_view>

#include "adapters/rates/rates_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto* bytes = reinterpret_cast<const char*>(data + 1);
  const std::size_t n = size - 1, cut = n ? data[0] % (n + 1) : 0;
  static qavix::rates::TCodeMap map = [] {
    qavix::rates::TCodeMap m;
    m.Load({{"A", "EUR/USD"}, {"GBP/USD", "B"}, {"C", "USD/CHF.SPOT"}});
    return m;
  }();
  qavix::rates::TLineReader reader;
  std::size_t found = 0;
  auto onLine = [&](std::string_view line) {
    if (line.empty() || line.size() > qavix::rates::TLineReader::kMaxLine) __builtin_trap();
    qavix::rates::TRate rate;
    if (qavix::rates::ParseRateLine(line, &rate)) found += map.Symbol(rate.code).size();
  };
  reader.Feed(bytes, cut, onLine);
  reader.Feed(bytes + cut, n - cut, onLine);
  std::string token;
  if (qavix::rates::ExtractToken(std::string_view(bytes, n), &token) ==
      qavix::rates::TTokenResult::kToken)
    for (unsigned char c : token)
      if (c < 0x20 || c == 0x7f) __builtin_trap();
  return 0;
}
