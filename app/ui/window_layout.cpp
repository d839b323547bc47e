// The window's layout across runs (see window_layout.h).
#include "app/ui/window_layout.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSplitter>
#include <QStringList>
#include <QTableView>

#include "platform/ini/ini_file.h"

namespace qavix {
namespace {

QString Join(const QList<int>& values) {
  QStringList parts;
  for (int v : values) parts << QString::number(v);
  return parts.join(',');
}

// One bad or negative number discards the whole list, so 120,x,80 gives nothing instead of widths
// shifted to the wrong columns. A missing key also ends as an empty list.
QList<int> Split(const std::string& text) {
  QList<int> values;
  for (const QString& part : QString::fromStdString(text).split(',', Qt::SkipEmptyParts)) {
    bool ok = false;
    const int v = part.toInt(&ok);
    if (!ok || v < 0) return {};
    values << v;
  }
  return values;
}

QList<int> Widths(const QTableView& view) {
  QList<int> widths;
  for (int c = 0; c < view.horizontalHeader()->count(); ++c) widths << view.columnWidth(c);
  return widths;
}

}  // namespace

QString TWindowLayout::ObjectPath(const QWidget& widget, const QWidget& window) {
  QStringList names;
  // The path runs from just below the window down to the widget, with - for an unnamed level. It
  // serves as the key in the file, so renaming or moving a widget loses its saved entry.
  for (const QWidget* w = &widget; w && w != &window; w = w->parentWidget())
    names.prepend(w->objectName().isEmpty() ? QString("-") : w->objectName());
  return names.join('/');
}

bool TWindowLayout::Save(const QWidget& window, const std::string& page,
                         std::string* error) const {
  // The whole text is built first and then replaces the file in one step, so entries not written
  // here do not survive a save.
  std::string text = "; The window as it was left (size, last screen, splitters, columns).\n";
  text += "[Window]\nGEOMETRY=" + window.saveGeometry().toBase64().toStdString() + "\n";
  text += "PAGE=" + page + "\n[Splitter]\n";
  for (const QSplitter* s : window.findChildren<QSplitter*>())
    text += ObjectPath(*s, window).toStdString() + "=" + Join(s->sizes()).toStdString() + "\n";
  text += "[Columns]\n";
  for (const QTableView* v : window.findChildren<QTableView*>())
    if (v->horizontalHeader()->count() > 0)
      text += ObjectPath(*v, window).toStdString() + "=" + Join(Widths(*v)).toStdString() + "\n";
  return platform::IniFile::writeFileAtomically(file_, text, error);
}

void TWindowLayout::RestoreGeometry(QWidget& window) const {
  const std::string saved = platform::IniFile(file_).readString("Window", "GEOMETRY", "");
  if (saved.empty()) return;
  // The present geometry is kept so that it can be put back if the restored one lies on no screen.
  const QByteArray before = window.saveGeometry();
  if (!window.restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(saved)))) return;
  // A window saved on a screen that is gone comes back where it was made.
  bool visible = false;
  // Overlapping the usable area of a single screen is enough to count as visible.
  for (const QScreen* screen : QGuiApplication::screens())
    visible |= screen->availableGeometry().intersects(window.frameGeometry());
  if (!visible) window.restoreGeometry(before);
}

void TWindowLayout::RestoreBelow(QWidget& root, const QWidget& window) const {
  platform::IniFile ini(file_);
  for (QSplitter* s : root.findChildren<QSplitter*>()) {
    // Only widgets below root are searched, but their paths are built from window, as in Save;
    // another base would give keys that do not match.
    const QList<int> sizes = Split(ini.readString("Splitter", ObjectPath(*s, window).toStdString(), ""));
    // A splitter with more or fewer parts than were saved keeps its own sizes.
    if (sizes.size() == s->count()) s->setSizes(sizes);
  }
  for (QTableView* v : root.findChildren<QTableView*>()) {
    const QList<int> widths = Split(ini.readString("Columns", ObjectPath(*v, window).toStdString(), ""));
    // Only when the table has the columns it had then: a changed table keeps its own widths.
    if (widths.isEmpty() || widths.size() != v->horizontalHeader()->count()) continue;
    // A hidden column is saved with width 0; skipping it keeps the width the table has for it.
    for (int c = 0; c < widths.size(); ++c)
      if (widths[c] > 0) v->setColumnWidth(c, widths[c]);
  }
}

std::string TWindowLayout::Page() const {
  // The result is empty when no page was saved, so the caller needs its own default.
  return platform::IniFile(file_).readString("Window", "PAGE", "");
}

}  // namespace qavix
