// The texts of FormatDateTime and FloatToStr appended to a caller's string: on a hot path the
// string's room is reused, so no allocation happens once it is large enough.
#pragma once

#include <string>
#include <string_view>

#include "platform/locale/date_time.h"

namespace platform {

void AppendDateTime(std::string_view format, TDateTime dt, const TLocaleSettings& locale,
                    std::string& out);
void AppendFloat(double value, const TLocaleSettings& locale, std::string& out);

}  // namespace platform
