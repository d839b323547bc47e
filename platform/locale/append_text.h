// The texts of FormatDateTime and FloatToStr appended to a caller's string: on a hot path the
// string's room is reused, so no allocation happens once it is large enough.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/locale/date_time.h"

namespace platform {

void AppendDateTime(std::string_view format, TDateTime dt, const TLocaleSettings& locale,
                    std::string& out);
void AppendFloat(double value, const TLocaleSettings& locale, std::string& out);

// AppendFloat (or another float formatter) with the texts of the last few values kept: a caller
// that writes the same values over and over (a bar's open, high and low, the other side of a
// quote, on every tick) copies them.
class FloatTexts {
 public:
  using Formatter = void (*)(double value, const TLocaleSettings& locale, std::string& out);
  explicit FloatTexts(Formatter format = AppendFloat) : format_(format) {}
  void Append(double value, const TLocaleSettings& locale, std::string& out);

 private:
  Formatter format_;
  struct Entry {
    std::uint64_t bits = 0;
    char separator = 0;
    std::uint8_t size = 0;  // 0: empty (a value's text has at least one character)
    char text[30];
  };
  Entry entries_[8];
  std::size_t next_ = 0;  // the entry the next new text replaces
};

}  // namespace platform
