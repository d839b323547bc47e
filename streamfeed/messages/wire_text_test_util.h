// Test helper: quote stream messages written readably, "^" for SOH, "|" for STX, "$" for ETX.
#pragma once

#include <string>
#include <string_view>

namespace pavondo::testing {

inline std::string Wire(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '^') c = 1;
    if (c == '|') c = 2;
    if (c == '$') c = 3;
  }
  return out;
}

}  // namespace pavondo::testing
