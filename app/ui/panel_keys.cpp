/*
 * Ties Escape to hiding a panel, through a shortcut that the panel owns.
 */
#include "app/ui/panel_keys.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace qavix {

void HideOnEscape(QWidget* panel) {
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), panel);
  // Without this context, Escape pressed elsewhere in the window would hide the panel too.
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(escape, &QShortcut::activated, panel, &QWidget::hide);
}

}  // namespace qavix
