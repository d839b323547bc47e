// The feed screens on Qt's offscreen platform, driven as a new user would on a fresh home: create
// a table on the matrix, give a feed a priority and an idle time, add a symbol in the setup
// dialog, connect and start the feed on the feed screen (its adapter answers later, the lamps
// follow), and create a spread over two tables with history on the spread page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include "feeds/setup/setup_fixture.h"
#include "feeds/ui/frm_feed_setup.h"
#include "feeds/ui/frm_feeds.h"
#include "feeds/ui/frm_matrix.h"
#include "feeds/ui/frm_spread.h"
#include "platform/ini/ini_file.h"
#include "quotes/ui/bar_chart.h"

namespace qavix {
namespace {

using testing_support::WriteFile;

// Connects and starts only when the event loop runs the posted task, as a real source does.
struct LaterAdapter final : IFeedAdapter {
  explicit LaterAdapter(platform::EventLoop& l) : loop(l) {}
  void Connect(TFeedItem& item) override {
    loop.post([&item] { item.Connected = true; });
  }
  void Disconnect(TFeedItem& item) override { item.Connected = item.Advising = false; }
  void StartAdvise(TFeedItem& item) override {
    loop.post([&item] { item.Advising = true; });
  }
  void StopAdvise(TFeedItem& item) override { item.Advising = false; }
  platform::EventLoop& loop;
};

struct FeedScreensTest : TSetupFixture {
  static void SetUpTestSuite() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "feeds_ui_guitest";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  void SetUp() override {
    TSetupFixture::SetUp();
    ui.SetDefaultAnswer(true);
    WriteFile(Feeds("feeds.ini"), "[RTFEEDS]\nF1=Feed one\nF2=Feed two\n[EODFEEDS]\nE1=Daily\n");
    WriteFile(Feeds("F1/GUI.ini"),
              "[DEFAULT]\nCT=7\nSYMB=S\nSYMBDELIMITER=\nU=1\nP=2\n[HEAD]\n1=S\n2=V\n"
              "[WIDTH]\n1=90\n2=60\n[TYPE]\n1=1\n2=2\n[REQ]\n1=0\n[PRESETTINGS]\nV=Bid;Ask\n");
    path->Registry().RegisterAdapter(7, &later);
  }
  LaterAdapter later{loop};
};

TEST_F(FeedScreensTest, MatrixSetupDialogAndFeedScreenAsAUserDrivesThem) {
  std::unique_ptr<TFrmFeedSetup> dialog;
  TFrmMatrix matrix(*global, *path, [&](TFeedSetupModel& model) {
    // What the modal dialog does while open: the user types, picks, saves and closes it.
    TFrmFeedSetup d(C(), model, nullptr);
    EXPECT_EQ(d.TableField()->text(), "DAX_future");
    EXPECT_EQ(d.windowTitle().toStdString(), C().GetCaption("FrmFeedSetup", "1000") + " Feed one");
    qobject_cast<QLineEdit*>(d.Editor(0))->setText("FDAX DEC");
    qobject_cast<QComboBox*>(d.Editor(1))->setCurrentIndex(1);
    QTest::mouseClick(d.findChild<QPushButton*>("SaveButton"), Qt::LeftButton);
    EXPECT_EQ(d.Grid()->rowCount(), 1);
    EXPECT_EQ(d.Grid()->item(0, 2)->text(), "Ask");
    // Close and Escape end the dialog.
    auto* close = d.findChild<QDialogButtonBox*>("CloseButtons");
    ASSERT_NE(close, nullptr);
    ASSERT_NE(close->button(QDialogButtonBox::Close), nullptr);
    d.show();
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_FALSE(d.isVisible());
  });
  matrix.resize(1000, 540);
  matrix.show();
  matrix.FormShow();
  EXPECT_EQ(matrix.Feeds()->rowCount(), 2);

  // New table: the panel opens, the name is cleaned, the table is listed and selected.
  QTest::mouseClick(matrix.NewButton(), Qt::LeftButton);
  ASSERT_TRUE(matrix.NewTablePanel()->isVisible());
  QTest::keyClicks(matrix.NameField(), "DAX future");
  QTest::mouseClick(matrix.CreateButton(), Qt::LeftButton);
  ASSERT_TRUE(db->IsTable("DAX_future"));
  ASSERT_NE(matrix.Tables()->currentItem(), nullptr);
  EXPECT_EQ(matrix.Tables()->currentItem()->text(), "DAX_future");
  // Escape in the panel closes it; the button opens it again.
  QApplication::setActiveWindow(&matrix);
  matrix.NameField()->setFocus();
  QTest::keyClick(matrix.NameField(), Qt::Key_Escape);
  EXPECT_FALSE(matrix.NewTablePanel()->isVisible());
  QTest::mouseClick(matrix.NewButton(), Qt::LeftButton);
  EXPECT_TRUE(matrix.NewTablePanel()->isVisible());

  // Priority 1 and 30 s for Feed one; the same priority for Feed two is refused and shown back.
  matrix.Priority(0)->setCurrentText("1");
  matrix.MaxIdle(0)->setCurrentText("30");
  matrix.Priority(1)->setCurrentText("1");
  EXPECT_EQ(Last(), Error("FrmMatrix", 101));
  EXPECT_EQ(matrix.Priority(1)->currentText(), "0");
  platform::IniFile f1(Feeds("F1/symbols.ini"));
  EXPECT_EQ(f1.readInteger("DAX_future", "PRIORITY", 0), 1);
  EXPECT_EQ(f1.readInteger("DAX_future", "MAXIDLE", 0), 30);

  // The setup dialog adds the symbol.
  QTest::mouseClick(matrix.SetupButton(0), Qt::LeftButton);
  EXPECT_EQ(f1.readString("DAX_future", "S", ""), "FDAX DEC");
  EXPECT_EQ(f1.readString("DAX_future", "V", ""), "1");
  EXPECT_EQ(f1.readString("DAX_future", "TABLE", ""), "DAX_future");
  EXPECT_EQ(matrix.Priority(0)->currentText(), "1");  // shown again after the dialog

  // The feed screen: grid, then connect and start; the lamps follow the adapter.
  TFrmFeeds screen(*global, *path, false);
  screen.resize(1000, 540);
  screen.show();
  screen.FormShow();
  ASSERT_EQ(screen.FeedList()->count(), 2);
  ASSERT_EQ(screen.Grid()->rowCount(), 1);
  EXPECT_EQ(screen.Grid()->item(0, 0)->text(), "FDAX DEC");
  EXPECT_EQ(screen.Grid()->item(0, 1)->text(), "Ask");
  EXPECT_EQ(screen.Grid()->columnWidth(0), 90);
  EXPECT_FALSE(screen.EditorButton()->isVisible());
  EXPECT_TRUE(screen.LoginBox()->isVisible());
  EXPECT_TRUE(screen.Login("U")->isVisible());
  EXPECT_FALSE(screen.Login("H")->isVisible());  // code 0: hidden
  QTest::keyClicks(screen.Login("U"), "trader");
  QTest::keyClick(screen.Login("U"), Qt::Key_Return);
  EXPECT_EQ(platform::IniFile(Feeds("F1/GUI.ini")).readString("LOGIN", "U", ""), "trader");
  QTest::keyClicks(screen.Login("P"), "pw-123");
  QTest::keyClick(screen.Login("P"), Qt::Key_Return);
  EXPECT_TRUE(screen.Login("P")->text().isEmpty());  // not kept on the screen
  EXPECT_EQ(screen.ConnectButton()->text().toStdString(), C().GetCaption("FrmRTFeeds", "3"));

  QTest::mouseClick(screen.StartButton(), Qt::LeftButton);
  EXPECT_EQ(Last(), Error("GLOBAL", 4));
  QTest::mouseClick(screen.ConnectButton(), Qt::LeftButton);
  loop.pump(std::chrono::milliseconds(0));  // the adapter reaches its source
  QTRY_VERIFY(screen.ConnectedLamp()->property("on").toBool());
  EXPECT_EQ(screen.ConnectButton()->text().toStdString(), C().GetCaption("FrmRTFeeds", "3a"));
  EXPECT_EQ(path->Registry().FeedItem("F1")->Password, "pw-123");
  QTest::mouseClick(screen.StartButton(), Qt::LeftButton);
  loop.pump(std::chrono::milliseconds(0));
  QTRY_VERIFY(screen.AdvisingLamp()->property("on").toBool());
  EXPECT_EQ(screen.StartButton()->text().toStdString(), C().GetCaption("FrmRTFeeds", "4a"));
  QTest::mouseClick(screen.ConnectButton(), Qt::LeftButton);
  EXPECT_FALSE(screen.ConnectedLamp()->property("on").toBool());
  EXPECT_FALSE(screen.AdvisingLamp()->property("on").toBool());

  // A feed with an editor shows the button that opens it.
  int opened = 0;
  path->Registry().RegisterEditor("F2", [&opened] { ++opened; });
  screen.FeedList()->setCurrentRow(1);
  ASSERT_TRUE(screen.EditorButton()->isVisible());
  QTest::mouseClick(screen.EditorButton(), Qt::LeftButton);
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(screen.Grid()->isVisible());  // no [HEAD]: no grid, buttons or lamps
  EXPECT_FALSE(screen.ConnectButton()->isVisible());
  EXPECT_FALSE(screen.LoginBox()->isVisible());  // no login fields: no empty box either
  screen.FeedList()->setCurrentRow(0);
  EXPECT_TRUE(screen.LoginBox()->isVisible());

  // The end-of-day screen is the same view over [EODFEEDS].
  TFrmFeeds daily(*global, *path, true);
  daily.show();
  daily.FormShow();
  EXPECT_EQ(daily.objectName(), "FrmEoDFeeds");
  ASSERT_EQ(daily.FeedList()->count(), 1);
  EXPECT_EQ(daily.FeedList()->item(0)->text(), "Daily");
  EXPECT_FALSE(daily.ConnectButton()->isVisible());  // E1 has no GUI.ini yet
}

TEST_F(FeedScreensTest, SpreadPageCreatesDrawsAndDeletesASpread) {
  const std::int32_t m0 =
      static_cast<std::int32_t>(MinuteKeyOf(platform::EncodeDateTime(2026, 12, 14, 9, 0, 0)));
  for (auto [table, closes] : std::vector<std::pair<std::string, std::vector<double>>>{
           {"DAX", {100, 102, 104}}, {"FDAX", {100, 101, 101}}}) {
    db->CreateSymbolTable(table);
    for (int i = 0; i < 3; ++i) {
      TQuote q;
      q.Minutes = m0 + i;
      q.Open = q.High = q.Low = q.Close = closes[static_cast<std::size_t>(i)];
      q.NewBar = true;
      db->StoreBar(table, q);
    }
  }
  path->RefreshTables();
  TFrmSpread page(*global, *path, [&](QLineEdit* edit) {
    edit->setText("14.12.2026 09:00");
    edit->setProperty("tag", static_cast<qlonglong>(m0));
    return true;
  });
  page.resize(1000, 540);
  page.show();
  page.FormShow();
  EXPECT_EQ(page.LegA()->count(), 2);
  page.LegA()->setCurrentText("DAX");
  page.LegB()->setCurrentText("FDAX");
  QTest::mouseClick(page.findChild<QToolButton*>(), Qt::LeftButton);
  QTest::mouseClick(page.findChild<QPushButton*>("CreateButton"), Qt::LeftButton);
  ASSERT_EQ(page.SpreadList()->count(), 1);
  EXPECT_EQ(page.SpreadList()->currentItem()->text(), "DAX-VS-FDAX");
  EXPECT_EQ(db->CountBars("DAX-VS-FDAX", 0, INT64_MAX), 3);
  EXPECT_EQ(page.Chart()->Points(), 9);  // the spread and both legs, three minutes each
  EXPECT_EQ(page.Chart()->chart()->series().size(), 3);

  // Five-minute bars: one point per line, the spread's the close of its period (104 - 101).
  page.BarLength()->setCurrentIndex(2);
  ASSERT_EQ(page.BarLength()->currentData().toInt(), 5);
  EXPECT_EQ(page.Chart()->Points(), 3);
  auto spreadLine = [&] { return qobject_cast<QLineSeries*>(page.Chart()->chart()->series().at(0)); };
  ASSERT_NE(spreadLine(), nullptr);
  EXPECT_EQ(spreadLine()->at(0).y(), 3);
  // The live bar: within the period it moves the last point, a later period adds one.
  TTableItem* spread = path->Registry().Table("DAX-VS-FDAX");
  ASSERT_NE(spread, nullptr);
  spread->Bar.Minutes = m0 + 3;
  spread->Bar.Open = spread->Bar.High = spread->Bar.Low = spread->Bar.Close = 5;
  page.RefreshLiveBar();
  EXPECT_EQ(page.Chart()->Points(), 3);
  EXPECT_EQ(spreadLine()->at(spreadLine()->count() - 1).y(), 5);
  spread->Bar.Close = 0;  // both legs at one price
  page.RefreshLiveBar();
  EXPECT_EQ(spreadLine()->at(spreadLine()->count() - 1).y(), 0);
  spread->Bar.Minutes = m0 + 7;
  spread->Bar.Close = -2;  // a spread below zero is a price too
  page.RefreshLiveBar();
  EXPECT_EQ(page.Chart()->Points(), 4);
  EXPECT_EQ(spreadLine()->at(spreadLine()->count() - 1).x(), spreadLine()->at(0).x() + 5 * 60000);
  EXPECT_EQ(spreadLine()->at(spreadLine()->count() - 1).y(), -2);
  for (QAbstractAxis* axis : spreadLine()->attachedAxes())  // and stays in sight
    if (auto* values = qobject_cast<QValueAxis*>(axis)) EXPECT_LE(values->min(), -2);

  // A zoom is kept when the chart is drawn again with another bar length.
  auto timeAxis = [&] {
    return qobject_cast<QDateTimeAxis*>(page.Chart()->chart()->axes(Qt::Horizontal).at(0));
  };
  page.BarLength()->setCurrentIndex(1);
  const qint64 fullFrom = timeAxis()->min().toMSecsSinceEpoch();
  const qint64 fullTo = timeAxis()->max().toMSecsSinceEpoch();
  const QPointF middle = page.Chart()->chart()->plotArea().center();
  QWheelEvent in(middle, page.Chart()->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
                 Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(page.Chart()->viewport(), &in);
  const qint64 zoomFrom = timeAxis()->min().toMSecsSinceEpoch();
  const qint64 zoomTo = timeAxis()->max().toMSecsSinceEpoch();
  EXPECT_LT(zoomTo - zoomFrom, fullTo - fullFrom);
  page.BarLength()->setCurrentIndex(0);
  EXPECT_EQ(timeAxis()->min().toMSecsSinceEpoch(), zoomFrom);
  EXPECT_EQ(timeAxis()->max().toMSecsSinceEpoch(), zoomTo);
  // Another title (table or spread) starts with its whole range.
  page.Chart()->ShowLines({{"other", {{m0, 1, 1, 1, 1, 0}, {m0 + 2, 1, 1, 1, 1, 0}}}}, "other");
  EXPECT_GT(timeAxis()->max().toMSecsSinceEpoch() - timeAxis()->min().toMSecsSinceEpoch(),
            zoomTo - zoomFrom);
  page.SelectSpread("DAX-VS-FDAX");

  QTest::mouseClick(page.findChild<QPushButton*>("DeleteButton"), Qt::LeftButton);
  EXPECT_EQ(page.SpreadList()->count(), 0);
  EXPECT_FALSE(db->IsTable("DAX-VS-FDAX"));
  EXPECT_EQ(page.Chart()->Points(), 0);
}

}  // namespace
}  // namespace qavix
