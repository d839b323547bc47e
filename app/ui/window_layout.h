// The window's layout across runs: size and position, the last screen shown, the positions of
// every splitter and the column widths of every table, kept in init/window.ini of the home:
//   [Window]   GEOMETRY=<Qt geometry, base64>  PAGE=<screen name of the last page>
//   [Splitter] <object path>=<sizes, comma separated>
//   [Columns]  <object path of the table>=<widths, comma separated>
// An object path is the object names from the window down to the widget, joined by '/'.
#pragma once

#include <QString>
#include <string>

class QWidget;

namespace qavix {

class TWindowLayout {
 public:
  explicit TWindowLayout(std::string file) : file_(std::move(file)) {}
  const std::string& File() const { return file_; }

  // Writes the layout of `window` and every widget below it; false with *error when the file
  // cannot be written.
  bool Save(const QWidget& window, const std::string& page, std::string* error = nullptr) const;
  // Size and position of `window` (nothing when none was saved or it lies off every screen).
  void RestoreGeometry(QWidget& window) const;
  // Splitters and column widths of the widgets below `root` (a page just filled, or the window).
  void RestoreBelow(QWidget& root, const QWidget& window) const;
  std::string Page() const;

  static QString ObjectPath(const QWidget& widget, const QWidget& window);

 private:
  std::string file_;
};

}  // namespace qavix
