#include "app/ui/captions.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>

namespace qavix {

void ApplyCaptions(QWidget* screen, const TFrameContext& context) {
  const std::string section = screen->objectName().toStdString();
  screen->setWindowTitle(QString::fromStdString(context.caption(section, "1000")));
  for (QWidget* w : screen->findChildren<QWidget*>()) {
    const int tag = w->property("tag").toInt();
    if (tag <= 0) continue;
    const QString text = QString::fromStdString(context.caption(section, std::to_string(tag)));
    if (auto* label = qobject_cast<QLabel*>(w)) {
      const int bar = text.indexOf('|');
      QString shown = bar < 0 ? text : text.left(bar);
      shown.replace(QString::fromUtf8("§"), "\n");
      label->setText(" " + shown);
      label->setToolTip(bar < 0 ? QString() : text.mid(bar + 1));
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
      group->setTitle(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      button->setText(text);
    }
    if (tag == 100) {
      QFont f = w->font();
      f.setPointSize(14);
      w->setFont(f);
    }
  }
}

}  // namespace qavix
