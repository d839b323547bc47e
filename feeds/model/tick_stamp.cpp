// Date and time texts of ticks converted once per pair (see tick_stamp.h).
#include "feeds/model/tick_stamp.h"

#include <cstdint>
#include <cstring>

#include "app/commons.h"
#include "platform/locale/date_time.h"

namespace qavix {

namespace {
std::uint64_t Word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
}  // namespace

bool TTickStamp::TKeptText::Is(std::string_view text) const {
  const std::size_t n = text.size();
  if (n != size_) return false;
  if (n < 8) return std::memcmp(bytes_, text.data(), n) == 0;
  // Eight bytes at a time; the last word (where the seconds of a time differ) first.
  if (Word(bytes_ + n - 8) != Word(text.data() + n - 8)) return false;
  for (std::size_t i = 0; i + 8 < n; i += 8)
    if (Word(bytes_ + i) != Word(text.data() + i)) return false;
  return true;
}

void TTickStamp::TKeptText::Keep(std::string_view text) {
  if (text.size() > kMaxSize) {
    size_ = kNothing;
    return;
  }
  std::memcpy(bytes_, text.data(), text.size());
  size_ = text.size();
}

const TTickStamp::Parts& TTickStamp::Convert(std::string_view date, std::string_view time,
                                             const platform::TLocaleSettings& locale) {
  const bool sameTime = time_.Is(time);
  if (sameTime && date_.Is(date)) return parts_;
  if (!date_.Is(date)) {
    parts_.date = platform::TryStrToDate(date, locale);
    date_.Keep(date);
  }
  if (!sameTime) {
    parts_.time = platform::TryStrToTime(time, locale);
    time_.Keep(time);
  }
  parts_.stamp = parts_.date && parts_.time ? TCommons::CombineDateTime(*parts_.time, *parts_.date) : 0;
  return parts_;
}

}  // namespace qavix
