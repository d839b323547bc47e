// Date and time texts of ticks converted once per pair (see tick_stamp.h).
#include "feeds/model/tick_stamp.h"

#include "app/commons.h"
#include "platform/locale/date_time.h"

namespace qavix {

const TTickStamp::Parts& TTickStamp::Convert(std::string_view date, std::string_view time,
                                             const platform::TLocaleSettings& locale) {
  if (valid_ && time == timeText_ && date == dateText_) return parts_;
  if (!valid_ || date != dateText_) {
    parts_.date = platform::TryStrToDate(date, locale);
    dateText_.assign(date);
  }
  if (!valid_ || time != timeText_) {
    parts_.time = platform::TryStrToTime(time, locale);
    timeText_.assign(time);
  }
  valid_ = true;
  parts_.stamp = parts_.date && parts_.time ? TCommons::CombineDateTime(*parts_.time, *parts_.date) : 0;
  return parts_;
}

}  // namespace qavix
