/*
 * Checks a text's length, then either treats it as a number or runs three independent tests, so
 * that one text can trigger several calls on the target.
 */
#include "app/frame/string_commands.h"

#include <climits>

namespace qavix {

CommandOutcome DispatchStringCommand(const std::string& text, IStringCommandTarget& target) {
  constexpr std::size_t kMaxLength = 255;
  if (text.size() > kMaxLength) return CommandOutcome::kRejected;
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
    long long value = 0;
    for (char c : text) {
      value = value * 10 + (c - '0');
      // Checked after each digit, so value stays far below the long long limit even with 255
      // digits.
      if (value > INT_MAX) return CommandOutcome::kRejected;
    }
    target.ReceiveNumber(static_cast<int>(value));
    return CommandOutcome::kNumber;
  }
  bool handled = false;
  if (text == "GetSymbId") {
    target.SendSymbolList();
    handled = true;
  }
  if (text.find("GetHistByPeriod:") != std::string::npos) {
    target.RequestHistory(text);
    handled = true;
  }
  if (text.find("GetYearInfo:") != std::string::npos) {
    target.RequestYearInfo(text);
    handled = true;
  }
  return handled ? CommandOutcome::kHandled : CommandOutcome::kUnknown;
}

}  // namespace qavix
