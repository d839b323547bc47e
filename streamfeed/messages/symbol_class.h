// Classification of quote symbols: futures (root, month code, year), future options (root, month,
// strike, call or put, year), indices, money market funds, mutual funds and equities.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pavondo {

// `SymbolTypeConstants`
enum SymbolTypeConstants : int32_t {
  pvdInvalidSymbol = 0,
  pvdFuture = 1,
  pvdFutureOption = 2,
  pvdEquity = 3,
  pvdIndex = 4,
  pvdMutualFund = 5,
  pvdMoneyMarketFund = 6,
};

struct SymbolClass {
  SymbolTypeConstants type = pvdInvalidSymbol;
  std::string root;
  char month = 0;       // futures and options
  int64_t year = 0;     // futures: as written (7 for 2007 or 2017); options: current year + offset
  int64_t strike = 0;   // options
  bool isCall = false;
  bool isPut = false;

  bool operator==(const SymbolClass&) const = default;
};

constexpr size_t kMaxSymbolLength = 16;

// Classifies a symbol of 1 to 16 characters; currentYear is the local calendar year, from which
// an option's year offset counts.
SymbolClass ClassifySymbol(std::string_view symbol, int currentYear);

// The class alone, without its parts.
SymbolTypeConstants SymbolType(std::string_view symbol);

}  // namespace pavondo
