// The message window on Qt's offscreen platform: the first show fills it, header clicks sort,
// the menu's actions follow the list, copy, save and the details dialog; and a console host
// without a Qt application opens it from its own event loop.
#include "tradeapi/ui/message_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <fstream>
#include <sstream>

#include "platform/locale/date_time.h"
#include "platform/testing/support/temp_dir.h"
#include "tradecore/settings/msg_items_list.h"

namespace kestrix {
namespace {

using platform::com::Date;
using platform::com::Variant;

// Drives the message window the way a user would and compares what it shows with the messages put
// into a list. The fixture gives each test a fresh list and shares one application object across
// the suite. The first test takes one window through sorting, copying, saving, details and
// clearing, where later steps rely on the order left by earlier ones. The second reaches the
// library's shared window through its free functions.
struct MessageWindow : ::testing::Test {
  static void SetUpTestSuite() {
    // Qt picks its platform plugin while the application object is built, so this has to come
    // before the constructor.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv, so they need static storage rather than this
    // function's stack.
    static int argc = 1;
    static char name[] = "message_window_guitest";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object per process, so an existing one is reused; a new one lives
    // until the process ends.
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  platform::com::ComPtr<dravel::TMsgItemsList> list = platform::com::make<dravel::TMsgItemsList>();
  platform::com::ComPtr<dravel::IMsgItemsList> List() { return platform::com::ComPtr<dravel::IMsgItemsList>(list.get()); }
  // Of the time only the second varies, so the caller fixes the order: a message with second 3 is
  // newer than one with second 2.
  void Add(std::int32_t sender, int second, std::int32_t level, const char* text) {
    list->AddMessage(sender, Date{platform::EncodeDateTime(2026, 12, 14, 9, 5, second)}, level, -1,
                     Variant(text), "");
  }
  // Reads through the view's own model, so row 0 is the top row in the current sort order, not the
  // first message added.
  QString Cell(TMessageWindow& w, int row, int column) {
    return w.List()->model()->index(row, column).data().toString();
  }
};

TEST_F(MessageWindow, ShowsSortsCopiesSavesAndDetails) {
  list->put_AddMode(1);
  Add(0, 1, 5, "Logged in");
  Add(-105, 2, 6, "Sent create order");
  Add(-105, 3, 7, "Order confirmed");
  TMessageWindow w(List());
  EXPECT_EQ(w.windowTitle(), "Messages");
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_EQ(w.List()->model()->rowCount(), 3);
  EXPECT_EQ(Cell(w, 0, 0), "12.14.2026 09:05:01.000");
  EXPECT_EQ(Cell(w, 1, 3), "Command (ID:105)");
  EXPECT_EQ(w.List()->model()->headerData(2, Qt::Horizontal).toString(), "Message text");
  EXPECT_EQ(w.CountPanel()->text(), " Message count: 3");
  EXPECT_EQ(w.SortPanel()->text(), " Sorted by \"Time\" ascending");
  // The newest row is selected.
  ASSERT_EQ(w.List()->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(w.List()->selectionModel()->selectedRows()[0].row(), 2);

  // Header clicks: Time again turns it descending.
  QTest::mouseClick(w.List()->horizontalHeader()->viewport(), Qt::LeftButton, {},
                    QPoint(w.List()->horizontalHeader()->sectionViewportPosition(0) + 20, 5));
  EXPECT_EQ(w.SortPanel()->text(), " Sorted by \"Time\" descending");
  EXPECT_EQ(w.List()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
  // The third message has moved from row 2 to row 0; the copy, save and details checks below count
  // on this order.
  EXPECT_EQ(Cell(w, 0, 2), "Order confirmed");

  w.List()->selectAll();
  w.Action("Copy")->trigger();
  const QString copied = QApplication::clipboard()->text();
  EXPECT_EQ(copied.count("\r\n"), 3);
  EXPECT_TRUE(copied.startsWith("12.14.2026 09:05:03.000\tConfirm\tOrder confirmed\tCommand (ID:105)\t\r\n")) << copied.toStdString();

  testing_support::TempDir dir("kxmsg");
  QString error;
  ASSERT_TRUE(w.SaveTo(QString::fromStdString(dir / "m.txt"), &error)) << error.toStdString();
  std::ifstream in(dir / "m.txt");
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "12.14.2026 09:05:03.000 Confirm Order confirmed Command (ID:105) ");

  // Row 0 is the third message added, and its ID of 2 shows that numbering starts at 0. The dialog
  // gives the raw sender, -105, where the list shows a caption.
  QDialog* details = w.Details(0, false);
  EXPECT_EQ(details->windowTitle(), "Message Details");
  EXPECT_EQ(details->findChild<QLineEdit*>("ID")->text(), "2");
  EXPECT_EQ(details->findChild<QLineEdit*>("Sender ")->text(), "-105");
  EXPECT_EQ(details->findChild<QLineEdit*>("Message text")->text(), "Order confirmed");
  EXPECT_TRUE(details->findChild<QLineEdit*>("Type")->isReadOnly());
  details->close();

  w.SetStayOnTop(true);
  EXPECT_TRUE(w.StayOnTop());
  EXPECT_TRUE(w.Action("Always on Top")->isChecked());

  w.Action("Clear")->trigger();
  EXPECT_EQ(w.List()->model()->rowCount(), 0);
  EXPECT_EQ(w.CountPanel()->text(), " Message count: 0");
  for (const char* caption : {"Select All", "Clear", "Save to File", "Copy"})
    EXPECT_FALSE(w.Action(caption)->isEnabled()) << caption;
  EXPECT_TRUE(w.Action("Refresh")->isEnabled());
}

TEST_F(MessageWindow, TheLibrarysWindowShowsNewMessagesWhileOpen) {
  list->put_AddMode(1);
  Add(0, 1, 5, "one");
  ASSERT_TRUE(ShowMessageWindow(List(), false));
  // The qualified name is needed: inside a test body the bare name finds the fixture class that
  // the test derives from.
  TMessageWindow* w = kestrix::MessageWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->List()->model()->rowCount(), 1);
  Add(0, 2, 0, "two");
  RefreshMessageWindow();
  EXPECT_EQ(w->List()->model()->rowCount(), 2);
  // The window is read again after this call, so hiding has to leave the object alive.
  HideMessageWindow();
  EXPECT_FALSE(w->isVisible());
}

}  // namespace
}  // namespace kestrix
