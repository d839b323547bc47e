// The locale's date and time formats (Delphi-style, as TLocaleSettings holds them: d m y, h n s,
// "quoted" text) as Qt display formats, so every date field of the window shows dates as the
// status bar, the grids and the exports do: one format per locale on every screen.
#pragma once

#include <QString>
#include <string_view>

#include "platform/locale/locale_settings.h"

namespace qavix {

// "dd.mm.yyyy" -> "dd.MM.yyyy", "mm/dd/yy" -> "MM/dd/yy", "hh:nn:ss" -> "HH:mm:ss".
QString QtDateTimeFormat(std::string_view format);
// The short date, and with `time` the time format after a blank (without seconds when `seconds`
// is false).
QString LocaleDisplayFormat(const platform::TLocaleSettings& locale, bool date, bool time,
                            bool seconds = true);

}  // namespace qavix
