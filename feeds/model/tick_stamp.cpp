// Date and time texts of ticks converted once per pair (see tick_stamp.h).
#include "feeds/model/tick_stamp.h"

#include "app/commons.h"
#include "platform/locale/date_time.h"

namespace qavix {

// Converts only the half of a date and time pair that changed, then derives the combined values
// again. Texts over 32 bytes are marked with a size no text can have, so they never match.
void TTickStamp::TKeptText::Keep(std::string_view text) {
  if (text.size() > kMaxSize) {
    size_ = kNothing;
    return;
  }
  std::memcpy(bytes_, text.data(), text.size());
  size_ = text.size();
}

const TTickStamp::Parts& TTickStamp::ConvertAnew(std::string_view date, std::string_view time,
                                                 const platform::TLocaleSettings& locale) {
  if (!date_.Is(date)) {
    parts_.date = platform::TryStrToDate(date, locale);
    date_.Keep(date);
  }
  // Failed conversions are kept too: a repeated bad text yields the same empty part.
  if (!time_.Is(time)) {
    parts_.time = platform::TryStrToTime(time, locale);
    time_.Keep(time);
  }
  parts_.stamp = parts_.date && parts_.time ? TCommons::CombineDateTime(*parts_.time, *parts_.date) : 0;
  parts_.minuteKey = parts_.date && parts_.time ? TCommons::MinuteKey(parts_.stamp) : 0;
  return parts_;
}

}  // namespace qavix
