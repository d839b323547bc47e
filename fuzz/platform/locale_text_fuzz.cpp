// Fuzzes the parsers of date, time and number texts under both test locales; a parsed date-time
// must format without trouble.
#include <cstdint>
#include <string_view>

#include "platform/locale/date_time.h"
#include "platform/locale/float_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const platform::TLocaleSettings locales[] = {platform::TLocaleSettings::germanLike(),
                                                      platform::TLocaleSettings::englishLike()};
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& loc : locales) {
    if (auto dt = platform::TryStrToDateTime(text, loc))
      (void)platform::FormatDateTime("c zzz", *dt, loc);
    if (auto f = platform::TryStrToFloat(text, loc)) (void)platform::FloatToStr(*f, loc);
    (void)platform::TryStrToInt64(text);
    (void)platform::FormatDateTime(text, 45000.5, loc);  // the text as a format
  }
  return 0;
}
