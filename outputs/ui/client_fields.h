// Small pieces shared by the client screens: date-time fields read and set as minute keys, and
// the round on/off lamps.
#pragma once

#include <cstdint>

class QDateTimeEdit;
class QLabel;
class QWidget;

namespace qavix {

// A QDateTime holds the local date-time as a wall-clock value; minute keys come from it as such.
std::int64_t MinuteKeyOfField(const QDateTimeEdit* edit);
void SetField(QDateTimeEdit* edit, std::int64_t minuteKey);
// A date-time field of a history export ("dd.MM.yyyy HH:mm", with a calendar).
QDateTimeEdit* NewDateField(QWidget* parent);
// Green when on, red when off.
void ShowLamp(QLabel* lamp, bool on);

}  // namespace qavix
