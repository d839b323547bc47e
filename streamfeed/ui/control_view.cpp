// The control view widget (see control_view.h).
#include "streamfeed/ui/control_view.h"

#include <QImage>
#include <QPainter>

namespace pavondo {

using namespace platform::com;

namespace {

// Paints an embedded control by passing its Draw a canvas that forwards to a QPainter. Each paint
// event fills the background first, then builds a canvas on the stack for the widget's full area.
// The canvas borrows the painter, so it is valid just for that event.
QRect ToQt(const Rect& r) { return QRect(r.left, r.top, r.width(), r.height()); }

class PainterCanvas final : public Object<ICanvas> {
 public:
  explicit PainterCanvas(QPainter& painter) : painter_(painter) {}
  HRESULT FrameRect(const Rect& bounds) override {
    painter_.setPen(Qt::black);
    painter_.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel beyond the rectangle's width and height; shrinking by
    // one keeps a 320-pixel box within 0 to 319.
    painter_.drawRect(ToQt(bounds).adjusted(0, 0, -1, -1));
    return S_OK;
  }
  HRESULT DrawImage(const Image& image, const Rect& bounds) override {
    // QImage reads width times height pixels from the buffer without checking its length.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height)
      return E_FAIL;
    // The image borrows the pixels instead of copying them, so it must be drawn before they go
    // away.
    QImage picture(reinterpret_cast<const uchar*>(image.pixels.data()), image.width,
                   image.height, image.width * 4, QImage::Format_ARGB32);
    painter_.drawImage(ToQt(bounds), picture);
    return S_OK;
  }
  HRESULT DrawText(const std::string& text, const Rect& bounds) override {
    painter_.setPen(Qt::black);
    painter_.drawText(ToQt(bounds), Qt::AlignCenter, QString::fromStdString(text));
    return S_OK;
  }

 private:
  QPainter& painter_;
};

}  // namespace

ControlView::ControlView(ComPtr<IViewObject> view, QWidget* parent)
    : QWidget(parent), view_(std::move(view)) {}

void ControlView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  if (!view_) return;
  PainterCanvas canvas(painter);
  canvas.AddRef();  // on the stack: the reference the control may take and give back
  view_->Draw(&canvas, Rect{0, 0, width(), height()});
}

}  // namespace pavondo
