// The string commands other local programs send to the main window (texts up to 255 characters):
// a number for the AmiBroker link, "GetSymbId", "GetHistByPeriod:..." and "GetYearInfo:...".
#pragma once

#include <string>

namespace qavix {

// What the commands reach; the AmiBroker link implements it.
class IStringCommandTarget {
 public:
  virtual ~IStringCommandTarget() = default;
  virtual void ReceiveNumber(int value) = 0;
  virtual void SendSymbolList() = 0;
  virtual void RequestHistory(const std::string& text) = 0;
  virtual void RequestYearInfo(const std::string& text) = 0;
};

enum class CommandOutcome { kNumber, kHandled, kUnknown, kRejected };

// Checks, in this order: digits only (the number; one too large for an int is rejected), exactly
// "GetSymbId", containing "GetHistByPeriod:", containing "GetYearInfo:" (the last three are all
// checked for every text that is not a number). Texts over 255 characters are rejected.
CommandOutcome DispatchStringCommand(const std::string& text, IStringCommandTarget& target);

}  // namespace qavix
