// Shared pieces of the client screens (see client_fields.h).
#include "app/commons.h"
#include "outputs/ui/client_fields.h"

#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/ui/date_format.h"
#include "platform/locale/date_time.h"
#include "quotes/db/quote_database.h"

namespace qavix {

// Builds and reads the small controls that the client screens have in common. MinuteKeyOfField and
// SetField are opposites: one encodes a field's date and time as a minute key, the other decodes a
// key back into the field. The row helpers create widgets owned by the given parent and hand them
// back through results or pointers, for the screen to connect and fill.
std::int64_t MinuteKeyOfField(const QDateTimeEdit* edit) {
  const QDateTime dt = edit->dateTime();
  const QDate d = dt.date();
  const QTime t = dt.time();
  return TCommons::MinuteKey(
      platform::EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()));
}

void SetField(QDateTimeEdit* edit, std::int64_t minuteKey) {
  const auto p = platform::DecodeDate(TCommons::DateTimeFromMinuteKey(minuteKey));
  const auto t = platform::DecodeTime(TCommons::DateTimeFromMinuteKey(minuteKey));
  edit->setDateTime(QDateTime(QDate(p.year, p.month, p.day), QTime(t.hour, t.minute, t.second)));
}

QDateTimeEdit* NewDateField(QWidget* parent, const platform::TLocaleSettings& locale) {
  auto* edit = new QDateTimeEdit(parent);
  edit->setCalendarPopup(true);
  edit->setDisplayFormat(LocaleDisplayFormat(locale, true, true, false));
  return edit;
}

bool ShowTableRange(TQuoteDatabase& db, const std::string& table, QDateTimeEdit* from,
                    QDateTimeEdit* to) {
  std::int64_t first = 0, last = 0;
  if (!db.FirstAndLastKey(table, first, last)) return false;
  SetField(from, first);
  SetField(to, last);
  return true;
}

// A radius of 7, half of the 14 pixels, makes the square label a circle.
void ShowLamp(QLabel* lamp, bool on) {
  lamp->setFixedSize(14, 14);
  lamp->setStyleSheet(on ? "background:#00c000;border-radius:7px"
                         : "background:#c00000;border-radius:7px");
}

// Both pointers are written, so neither may be null. The lamp has no colour and the button no text
// until the screen sets them.
QHBoxLayout* NewSwitchRow(QWidget* parent, QLabel** lamp, QPushButton** button) {
  auto* row = new QHBoxLayout;
  *lamp = new QLabel(parent);
  *button = new QPushButton(parent);
  row->addWidget(*lamp);
  row->addWidget(*button, 1);
  return row;
}

void AddFolderRow(QFormLayout* form, QWidget* parent, const QString& caption, const char* pickName,
                  QLineEdit** edit, QPushButton** pick) {
  auto* row = new QHBoxLayout;
  *edit = new QLineEdit(parent);
  (*edit)->setReadOnly(true);
  *pick = new QPushButton(parent);
  (*pick)->setObjectName(pickName);
  row->addWidget(*edit);
  row->addWidget(*pick);
  form->addRow(caption, row);
}

QPushButton* AddExportRow(QFormLayout* form, QWidget* parent, const QString& caption, QLabel** lamp) {
  auto* row = new QHBoxLayout;
  auto* button = new QPushButton(caption, parent);
  *lamp = new QLabel(parent);
  row->addWidget(button);
  row->addWidget(*lamp);
  form->addRow(row);
  ShowLamp(*lamp, false);
  return button;
}

}  // namespace qavix
