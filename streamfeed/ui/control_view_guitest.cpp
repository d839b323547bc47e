// The Client control shown by the view widget on Qt's offscreen platform: its outline, its icon
// stretched over the widget.
#include "streamfeed/ui/control_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "streamfeed/control/client_control.h"

namespace pavondo {
namespace {

using namespace platform::com;

TEST(ControlView, PaintsTheOutlineAndTheStretchedIcon) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "pavondo_ui_guitest";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);

  ControlView view(CreateClientControl().query<IViewObject>());
  view.resize(320, 320);
  QImage shot = view.grab().toImage();
  ASSERT_EQ(shot.size(), QSize(320, 320));
  // A widget pixel shows icon pixel (x / 10, y / 10); the icon is drawn after the outline, whose
  // corners show through the icon's cut (transparent) corners.
  const QRgb window = view.palette().window().color().rgb() & 0xFFFFFF;
  EXPECT_EQ(shot.pixel(0, 0) & 0xFFFFFF, 0u) << "outline corner";
  EXPECT_EQ(shot.pixel(319, 319) & 0xFFFFFF, 0u) << "outline corner";
  EXPECT_EQ(shot.pixel(12, 12) & 0xFFFFFF, window) << "cut corner of the icon";
  EXPECT_EQ(shot.pixel(165, 165) & 0xFFFFFF, 0x1F4E79u) << "tile";
  EXPECT_EQ(shot.pixel(0, 160) & 0xFFFFFF, 0x1F4E79u) << "the icon covers the outline";
  EXPECT_EQ(shot.pixel(105, 175) & 0xFFFFFF, 0x7CE0A0u) << "price line at icon (10, 17)";
}

}  // namespace
}  // namespace pavondo
