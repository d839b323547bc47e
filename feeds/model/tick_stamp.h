// The date and time texts of a tick list, converted once per distinct pair: the ticks of one
// second repeat both texts, so a tick usually costs two comparisons instead of two conversions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/locale/locale_settings.h"
#include "quotes/records/quote_records.h"

namespace qavix {

class TTickStamp {
 public:
  struct Parts {
    std::optional<TDateTime> date;  // empty: the date text is not a date
    std::optional<TDateTime> time;  // empty: the time text is not a time
    TDateTime stamp = 0;            // date and time combined; 0 unless both converted
  };
  // The parts of the texts in the locale's forms; the result stays valid until the next call.
  const Parts& Convert(std::string_view date, std::string_view time,
                       const platform::TLocaleSettings& locale);

 private:
  bool valid_ = false;
  std::string dateText_, timeText_;
  Parts parts_;
};

}  // namespace qavix
