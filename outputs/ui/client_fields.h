// Small pieces shared by the client screens: date-time fields read and set as minute keys, the
// round on/off lamps, and the rows of a target switch and of a history export.
#pragma once

#include <cstdint>

class QDateTimeEdit;
class QFormLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QString;
class QWidget;

namespace qavix {

// A QDateTime holds the local date-time as a wall-clock value; minute keys come from it as such.
std::int64_t MinuteKeyOfField(const QDateTimeEdit* edit);
void SetField(QDateTimeEdit* edit, std::int64_t minuteKey);
// A date-time field of a history export ("dd.MM.yyyy HH:mm", with a calendar).
QDateTimeEdit* NewDateField(QWidget* parent);
// Green when on, red when off.
void ShowLamp(QLabel* lamp, bool on);
// The top row of a client screen: the target's lamp, then its switch button (which takes the
// room left). Screens add further buttons to the row.
QHBoxLayout* NewSwitchRow(QWidget* parent, QLabel** lamp, QPushButton** button);
// Appends the history export row to the form: its button, then its lamp (off); returns the button.
QPushButton* AddExportRow(QFormLayout* form, QWidget* parent, const QString& caption, QLabel** lamp);

}  // namespace qavix
