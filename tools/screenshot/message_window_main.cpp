// kestrix_message_window_screenshot OUT.png: an image of the trading API library's message
// window over a few sample messages (for the documentation; runs with QT_QPA_PLATFORM=offscreen).
#include <QApplication>
#include <QPixmap>
#include <iostream>

#include "platform/locale/date_time.h"
#include "tradecore/settings/msg_items_list.h"
#include "tradeapi/ui/message_window.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: kestrix_message_window_screenshot OUT.png\n";
    return 2;
  }
  QApplication app(argc, argv);
  auto list = platform::com::make<dravel::TMsgItemsList>();
  list->put_AddMode(1);
  const struct {
    int sender, level;
    const char* text;
  } samples[] = {
      {0, 5, "User demo01 logged in to DEMO-1"},
      {-1, 6, "Sent\tGet data"},
      {-1, 7, "Data received: 3 accounts, 12 instruments"},
      {-23, 6, "Sent\tCreate order EUR/USD buy 1 at 1.2347"},
      {-23, 7, "Order 4711 created"},
      {0, 0, "Connection lost (code #2)!"},
  };
  // The clock starts at a fixed 09:30:00.125, so the times in the picture are the same on every
  // run.
  double at = platform::EncodeDateTime(2027, 1, 4, 9, 30, 0, 125);
  for (const auto& s : samples) {
    list->AddMessage(s.sender, platform::com::Date{at}, s.level, -1, platform::com::Variant(s.text), "");
    // Dates count in days, so 1.5 / 86400 is one and a half seconds; the sixth message stands at
    // 09:30:07.625.
    at += 1.5 / 86400;
  }
  kestrix::TMessageWindow window(platform::com::ComPtr<dravel::IMsgItemsList>(list.get()));
  window.resize(760, 260);
  window.show();
  // There is no app.exec() here, so the pending show and layout events are handled by hand before
  // the picture is taken.
  app.processEvents();
  // QPixmap picks the image format from the file's suffix; an unknown suffix or an unwritable path
  // ends with status 1.
  if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
    std::cerr << "cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
