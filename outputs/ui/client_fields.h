// Small pieces shared by the client screens: date-time fields read and set as minute keys, the
// round on/off lamps, and the rows of a target switch and of a history export.
#pragma once

#include <cstdint>
#include <string>

#include "platform/locale/locale_settings.h"

class QDateTimeEdit;
class QFormLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QString;
class QWidget;

namespace qavix {

class TQuoteDatabase;

// A QDateTime holds the local date-time as a wall-clock value; minute keys come from it as such.
std::int64_t MinuteKeyOfField(const QDateTimeEdit* edit);
void SetField(QDateTimeEdit* edit, std::int64_t minuteKey);
// A date-time field of a history export, in the locale's date and time format (without
// seconds), with a calendar.
QDateTimeEdit* NewDateField(QWidget* parent, const platform::TLocaleSettings& locale);
// Sets from and to to the table's first and last bar; false (fields unchanged) when it has none.
bool ShowTableRange(TQuoteDatabase& db, const std::string& table, QDateTimeEdit* from,
                    QDateTimeEdit* to);
// Green when on, red when off.
void ShowLamp(QLabel* lamp, bool on);
// The top row of a client screen: the target's lamp, then its switch button (which takes the
// room left). Screens add further buttons to the row.
QHBoxLayout* NewSwitchRow(QWidget* parent, QLabel** lamp, QPushButton** button);
// A form row of a folder: the folder shown read-only (*edit) and its pick button (*pick, named
// `pickName`, its texts set by the screen), added to `form` under `caption`.
void AddFolderRow(QFormLayout* form, QWidget* parent, const QString& caption, const char* pickName,
                  QLineEdit** edit, QPushButton** pick);
// Appends the history export row to the form: its button, then its lamp (off); returns the button.
QPushButton* AddExportRow(QFormLayout* form, QWidget* parent, const QString& caption, QLabel** lamp);

}  // namespace qavix
