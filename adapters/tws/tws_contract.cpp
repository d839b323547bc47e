// Contracts from symbols.ini (see tws_contract.h).
#include "adapters/tws/tws_contract.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "quotes/db/safe_number.h"

namespace qavix::tws {
namespace {

// Turns one symbol's section of symbols.ini into a TWS contract. Value looks keys up without
// regard to case and gives "0" for a missing one, and Optional turns that "0" into empty so that
// defaults can apply. ContractFromSymbol settles the security type first, as a name or as a
// position in a list, and gives up there if the type is unknown; the remaining fields are then
// filled from their keys.
std::string Value(const TSectionValues& values, std::string_view key) {
  for (const auto& [k, v] : values)
    if (k.size() == key.size() && strncasecmp(k.data(), key.data(), key.size()) == 0) return v;
  return "0";
}

// The value, with the "0" of a missing key read as empty.
std::string Optional(const TSectionValues& values, std::string_view key) {
  // A "0" written in the file reads as empty too, the same as a missing key.
  std::string v = Value(values, key);
  return v == "0" ? std::string() : v;
}

// Entry `index` of a ';'-separated list, blanks trimmed; empty when there is none.
std::string ListEntry(std::string_view list, std::size_t index) {
  // Each round drops one entry: in "STK;OPT;FUT" index 2 leaves "FUT", and index 3 runs out of
  // separators and gives empty.
  for (; index > 0; --index) {
    const std::size_t semi = list.find(';');
    if (semi == std::string_view::npos) return {};
    list.remove_prefix(semi + 1);
  }
  std::string_view entry = list.substr(0, list.find(';'));
  while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
  while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
  return std::string(entry);
}

}  // namespace

std::optional<TTwsContract> ContractFromSymbol(const TSectionValues& values,
                                               const platform::TLocaleSettings& locale,
                                               std::string* badType, std::string_view typeList) {
  static constexpr std::array<std::string_view, 9> kTypes = {"STK", "OPT", "FUT",  "IND", "FOP",
                                                             "CASH", "BAG", "BOND", "ALL"};
  const std::string type = Value(values, "D");
  std::string upper = type;
  // At most three digits, so the conversion below cannot overflow.
  const bool index = !type.empty() && type.size() <= 3 &&
                     std::all_of(type.begin(), type.end(), [](unsigned char ch) { return std::isdigit(ch); });
  if (index && type != "0") {
    const std::size_t n = std::stoul(type);
    // Positions count from 0. Without a list of its own, "5" means "CASH"; a number past the end
    // gives an empty type, which the check below rejects.
    upper = typeList.empty() ? (n < kTypes.size() ? std::string(kTypes[n]) : std::string())
                             : ListEntry(typeList, n);
  }
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  if (upper == "0") upper = "STK";
  if (std::find(kTypes.begin(), kTypes.end(), upper) == kTypes.end()) {
    // Reports the text from the file, not the type looked up from it.
    if (badType) *badType = type;
    return std::nullopt;
  }
  TTwsContract c;
  c.SecType = upper;
  c.Symbol = Value(values, "B");
  const std::string local = Optional(values, "C");
  // Other types fall back to the symbol, but a CASH contract without a local symbol keeps it
  // empty.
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
  // Anything other than these spellings leaves the right empty.
  if (strcasecmp(right.c_str(), "Call") == 0 || right == "1") {
    c.Right = "C";
  } else if (strcasecmp(right.c_str(), "Put") == 0 || right == "2") {
    c.Right = "P";
  }
  return c;
}

}  // namespace qavix::tws
