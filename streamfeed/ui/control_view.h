// A widget that shows an embedded control: it paints the control's view (IViewObject) over its
// whole area through a canvas on a QPainter.
#pragma once

#include <QWidget>

#include "platform/com/control.h"

namespace pavondo {

class ControlView : public QWidget {
 public:
  explicit ControlView(platform::com::ComPtr<platform::com::IViewObject> view,
                       QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  platform::com::ComPtr<platform::com::IViewObject> view_;
};

}  // namespace pavondo
