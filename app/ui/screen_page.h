// TScreenPage: a screen shown as a page of the main window. FormShow runs each time the main
// window shows the page (localising it and loading what it displays).
#pragma once

#include <QWidget>

namespace qavix {

class TScreenPage : public QWidget {
 public:
  using QWidget::QWidget;
  virtual void FormShow() {}
};

}  // namespace qavix
