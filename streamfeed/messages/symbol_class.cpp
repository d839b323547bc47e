// Symbol classification by the shape of the symbol text.
#include "streamfeed/messages/symbol_class.h"

namespace pavondo {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Reads the digits ending at `end` (exclusive) backwards; returns the index of the first digit.
size_t DigitsBefore(std::string_view s, size_t end, int64_t& value) {
  size_t begin = end;
  while (begin > 0 && IsDigit(s[begin - 1])) --begin;
  value = 0;
  for (size_t i = begin; i < end; ++i) value = value * 10 + (s[i] - '0');
  return begin;
}

// Month code before `pos` and a root of one or two characters before that.
bool RootAndMonth(std::string_view s, size_t pos, SymbolClass& out) {
  if (pos < 2 || pos > 3) return false;
  out.month = s[pos - 1];
  out.root.assign(s.substr(0, pos - 1));
  return true;
}

}  // namespace

SymbolClass ClassifySymbol(std::string_view s, int currentYear) {
  SymbolClass out;
  if (s.empty() || s.size() > kMaxSymbolLength) return out;
  const size_t n = s.size();
  if (IsDigit(s[n - 1])) {
    const size_t first = DigitsBefore(s, n, out.year);
    if (!RootAndMonth(s, first, out)) return SymbolClass{};
    out.type = pvdFuture;
    return out;
  }
  if (n >= 2 && IsLetter(s[n - 1]) && IsDigit(s[n - 2])) {
    const char last = s[n - 1];
    out.isPut = last >= 'P';
    out.isCall = !out.isPut;
    const int offset = out.isPut ? last - 'P' : last - 'C';
    const size_t first = DigitsBefore(s, n - 1, out.strike);
    if (!RootAndMonth(s, first, out)) return SymbolClass{};
    out.year = currentYear + offset;
    out.type = pvdFutureOption;
    return out;
  }
  out.root.assign(s);
  if (s[0] == '$') {
    out.type = pvdIndex;
  } else if (n == 5 && s.ends_with("XX")) {
    out.type = pvdMoneyMarketFund;
  } else if (n == 5 && s.back() == 'X') {
    out.type = pvdMutualFund;
  } else {
    out.type = pvdEquity;
  }
  return out;
}

SymbolTypeConstants SymbolType(std::string_view s) { return ClassifySymbol(s, 0).type; }

}  // namespace pavondo
