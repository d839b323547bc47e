// pavondo-view: shows the stream feed's Client control in a window, the way a host that embeds
// it visibly does: the control is made by ProgID from the registered library and a view widget
// paints it. With --grab the picture goes to a PNG file instead and the program ends.
//
//   pavondo-view [--size WxH] [--grab OUT.png]
#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/com/com.h"
#include "streamfeed/ui/control_view.h"

using namespace platform::com;

namespace {

int Usage(const char* why) {
  std::fprintf(stderr, "pavondo-view: %s\nusage: pavondo-view [--size WxH] [--grab OUT.png]\n",
               why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int width = 600, height = 600;  // the control's initial extent
  const char* grab = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 1 || height < 1 ||
          width > 4096 || height > 4096)
        return Usage("--size needs WxH (1 to 4096 each)");
    } else if (std::strcmp(argv[i], "--grab") == 0 && i + 1 < argc) {
      grab = argv[++i];
    } else {
      return Usage((std::string("unknown argument ") + argv[i]).c_str());
    }
  }
  QApplication app(argc, argv);
  Guid clsid;
  ComPtr<IDispatch> control;
  if (failed(clsidFromString("Pavondo.Client", &clsid)) || failed(createInstance(clsid, &control))) {
    std::fprintf(stderr,
                 "pavondo-view: Pavondo.Client is not registered; run qavix-regsvr "
                 "PATH/libpavondo.so first\n");
    return 1;
  }
  pavondo::ControlView view(control.query<IViewObject>());
  view.setWindowTitle("Pavondo.Client");
  view.resize(width, height);
  if (grab) {
    if (!view.grab().save(grab)) {
      std::fprintf(stderr, "pavondo-view: cannot write %s\n", grab);
      return 1;
    }
    return 0;
  }
  view.show();
  return app.exec();
}
