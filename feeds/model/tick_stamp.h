// The date and time texts of a tick list, converted once per distinct pair: the ticks of one
// second repeat both texts, so a tick usually costs two comparisons instead of two conversions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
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
    std::int64_t minuteKey = 0;     // of the stamp (TCommons::MinuteKey); 0 unless both converted
  };
  // The parts of the texts in the locale's forms; the result stays valid until the next call.
  const Parts& Convert(std::string_view date, std::string_view time,
                       const platform::TLocaleSettings& locale) {
    if (time_.Is(time) && date_.Is(date)) return parts_;
    return ConvertAnew(date, time, locale);
  }

 private:
  const Parts& ConvertAnew(std::string_view date, std::string_view time,
                           const platform::TLocaleSettings& locale);

  // A text kept for the comparison with the next one, in place; a longer one is never kept (it
  // is converted every time).
  class TKeptText {
   public:
    bool Is(std::string_view text) const {
      const std::size_t n = text.size();
      if (n != size_) return false;
      if (n < 8) return std::memcmp(bytes_, text.data(), n) == 0;
      // Eight bytes at a time; the last word (where the seconds of a time differ) first.
      if (Word(bytes_ + n - 8) != Word(text.data() + n - 8)) return false;
      for (std::size_t i = 0; i + 8 < n; i += 8)
        if (Word(bytes_ + i) != Word(text.data() + i)) return false;
      return true;
    }
    void Keep(std::string_view text);

   private:
    static std::uint64_t Word(const char* p) {
      std::uint64_t w;
      std::memcpy(&w, p, sizeof w);
      return w;
    }
    static constexpr std::size_t kMaxSize = 32;
    char bytes_[kMaxSize] = {};
    static constexpr std::size_t kNothing = ~std::size_t{0};
    std::size_t size_ = kNothing;
  };
  TKeptText date_, time_;
  Parts parts_;
};

}  // namespace qavix
