// Keys of the inline entry panels (a new table's name, a time server, the Wave59 aliases): Escape
// closes such a panel as it closes a dialog, while the focus is inside it.
#pragma once

class QWidget;

namespace qavix {

void HideOnEscape(QWidget* panel);

}  // namespace qavix
