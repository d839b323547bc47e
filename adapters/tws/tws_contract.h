// The contract of one symbol of the IB feed, from its section of feeds/IB/symbols.ini:
//
//   D security type: 0 or STK, OPT, FUT, IND, FOP, CASH, BAG, BOND, ALL (any case), or the
//     index of an entry of `typeList` (the setup dialog stores the index of the chosen entry of
//     the feed's [PRESETTINGS] D list, entries separated by ';')
//   B symbol          C local symbol (B when empty; CASH always C)
//   I exchange        J primary exchange      E expiry (first 8 characters)
//   K currency (EUR when empty)   H multiplier (1 when empty)   F strike (0 when empty)
//   G right: Call or 1 call, Put or 2 put (the setup dialog stores a list index), else none
//
// A missing key reads as "0"; for every key but B that "0" counts as empty, since no local
// symbol, exchange, expiry, currency or multiplier is "0".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "adapters/tws/tws_messages.h"
#include "platform/locale/locale_settings.h"

namespace qavix::tws {

using TSectionValues = std::vector<std::pair<std::string, std::string>>;

// The contract, or nullopt with *badType set when the security type is not one of the list.
std::optional<TTwsContract> ContractFromSymbol(const TSectionValues& values,
                                               const platform::TLocaleSettings& locale,
                                               std::string* badType,
                                               std::string_view typeList = {});

}  // namespace qavix::tws
