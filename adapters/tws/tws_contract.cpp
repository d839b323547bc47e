// Contracts from symbols.ini (see tws_contract.h).
#include "adapters/tws/tws_contract.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "quotes/db/safe_number.h"

namespace qavix::tws {
namespace {

std::string Value(const TSectionValues& values, std::string_view key) {
  for (const auto& [k, v] : values)
    if (k.size() == key.size() && strncasecmp(k.data(), key.data(), key.size()) == 0) return v;
  return "0";
}

// The value, with the "0" of a missing key read as empty.
std::string Optional(const TSectionValues& values, std::string_view key) {
  std::string v = Value(values, key);
  return v == "0" ? std::string() : v;
}

}  // namespace

std::optional<TTwsContract> ContractFromSymbol(const TSectionValues& values,
                                               const platform::TLocaleSettings& locale,
                                               std::string* badType) {
  static constexpr std::array<std::string_view, 9> kTypes = {"STK", "OPT", "FUT",  "IND", "FOP",
                                                             "CASH", "BAG", "BOND", "ALL"};
  std::string type = Value(values, "D");
  std::string upper = type;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  if (upper == "0") upper = "STK";
  if (std::find(kTypes.begin(), kTypes.end(), upper) == kTypes.end()) {
    if (badType) *badType = type;
    return std::nullopt;
  }
  TTwsContract c;
  c.SecType = upper;
  c.Symbol = Value(values, "B");
  const std::string local = Optional(values, "C");
  c.LocalSymbol = upper == "CASH" || !local.empty() ? local : c.Symbol;
  c.Exchange = Optional(values, "I");
  c.PrimaryExchange = Optional(values, "J");
  c.Expiry = Optional(values, "E").substr(0, 8);
  const std::string currency = Optional(values, "K");
  c.Currency = currency.empty() ? "EUR" : currency;
  const std::string multiplier = Optional(values, "H");
  c.Multiplier = multiplier.empty() ? "1" : multiplier;
  const std::string strike = Optional(values, "F");
  c.Strike = strike.empty() ? 0 : SafeStrToFloat(strike, locale);
  const std::string right = Optional(values, "G");
  if (strcasecmp(right.c_str(), "Call") == 0 || right == "1") {
    c.Right = "C";
  } else if (strcasecmp(right.c_str(), "Put") == 0 || right == "2") {
    c.Right = "P";
  }
  return c;
}

}  // namespace qavix::tws
