// The DDE road through the window program, as a new user walks it on a fresh home: an outside
// feed program (`qavix-dde serve`) publishes EUR/USD prices; the user creates the table on the
// symbol matrix, gives the DDE feed its symbol, connects and starts it on the feed screen,
// publishes the table's close on the DDE screen and switches its output on; an outside chart
// program (`qavix-dde advise`) then prints the live bars, and the bars are in db.db59 after the
// program ends.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/ui/frm_core.h"
#include "program/window/window_run.h"
#include "program/window/window_test_support.h"
#include "feeds/ui/frm_dde.h"
#include "feeds/ui/frm_feed_setup.h"
#include "feeds/ui/frm_feeds.h"
#include "feeds/ui/frm_matrix.h"
#include "outputs/ui/frm_output.h"
#include "platform/sql/database.h"
#include "platform/testing/support/child_process.h"
#include "platform/testing/support/temp_dir.h"

using namespace std::chrono_literals;

namespace qavix {
namespace {

using testing_support::ChildProcess;
using window_test::Lit;
using window_test::ReadText;

QPushButton* Button(QWidget& w, const std::string& text) {
  for (auto* b : w.findChildren<QPushButton*>())
    if (b->text().toStdString() == text) return b;
  return nullptr;
}

int RowOf(QTableWidget& grid, const std::string& text) {
  for (int r = 0; r < grid.rowCount(); ++r)
    if (grid.item(r, 0) && grid.item(r, 0)->text().toStdString() == text) return r;
  return -1;
}

TEST(WindowDde, OutsideFeedToDatabaseAndOutsideChart) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  testing_support::TempDir home("window_dde");
  const std::string pid = std::to_string(::getpid());
  const std::string feedService = "QAVIXWFX" + pid, ownService = "QAVIXWIN" + pid;
  // The shipped feed settings, with a service of this test's own (others run at the same time).
  window_test::WriteDdeFeedSettings(home.path(), feedService);

  ChildProcess source({QAVIX_DDE, "serve", feedService, "FX", "EURUSD.BID=1.1000",
                       "EURUSD.ASK=1.1002"});
  ASSERT_TRUE(source.waitForOutput("serving " + feedService + "\n"));

  const TStartupOptions options = window_test::HomeOptions(home.path());
  char name[] = "qavix";
  char* argv[] = {name, nullptr};
  std::string chartOutput;
  const int status = RunWithWindow(1, argv, options, "", "", [&](TGlobal& g, TFrmCore& core) {
    TCommons& c = g.Commons();
    platform::EventLoop& loop = *g.Loop();
    auto pumpUntil = [&](const std::function<bool()>& done) { return loop.pumpUntil(done, 10s); };

    // The symbol matrix: a new table, priority 1 for the DDE feed, its symbol in the setup dialog.
    EXPECT_TRUE(core.ShowPage("FrmMatrix"));
    auto* matrix = core.findChild<TFrmMatrix*>("FrmMatrix");
    QTest::mouseClick(matrix->NewButton(), Qt::LeftButton);
    QTest::keyClicks(matrix->NameField(), "EURUSD");
    QTest::mouseClick(matrix->CreateButton(), Qt::LeftButton);
    const int row = RowOf(*matrix->Feeds(), "DDE-Client");
    EXPECT_GE(row, 0);
    if (row < 0) return 1;
    matrix->Priority(row)->setCurrentText("1");
    QTimer::singleShot(0, [] {
      auto* dialog = dynamic_cast<TFrmFeedSetup*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      qobject_cast<QLineEdit*>(dialog->Editor(0))->setText("EURUSD");
      EXPECT_TRUE(dialog->SaveClick());
      dialog->accept();
    });
    QTest::mouseClick(matrix->SetupButton(row), Qt::LeftButton);

    // The feed screen: connect and start the DDE feed; the lamps follow.
    TFrmFeeds* feeds = window_test::ShowDdeFeed(core);
    EXPECT_NE(feeds, nullptr);
    if (!feeds) return 1;
    EXPECT_EQ(feeds->Grid()->rowCount(), 1);
    QTest::mouseClick(feeds->ConnectButton(), Qt::LeftButton);
    EXPECT_TRUE(pumpUntil([&] { return Lit(feeds->ConnectedLamp()); }));
    QTest::mouseClick(feeds->StartButton(), Qt::LeftButton);
    EXPECT_TRUE(pumpUntil([&] { return Lit(feeds->AdvisingLamp()); }));

    // The Output screen: the table's output on, one-minute bars on every quote.
    EXPECT_TRUE(core.ShowPage("FrmOutput"));
    auto* output = core.findChild<TFrmOutput*>("FrmOutput");
    const int outRow = RowOf(*output->Grid(), "EURUSD");
    EXPECT_GE(outRow, 0);
    if (outRow < 0) return 1;
    EXPECT_TRUE(output->SetCell(outRow, 1, "True"));
    EXPECT_TRUE(output->SetCell(outRow, 3, "1"));

    // The DDE screen: table EURUSD's close as item Close of topic EURUSD of our service.
    EXPECT_TRUE(core.ShowPage("FrmDDE"));
    auto* dde = core.findChild<TFrmDDE*>("FrmDDE");
    dde->Connection()->setEditText("Chart");
    EXPECT_EQ(dde->Tables()->count(), 1);
    dde->Tables()->item(0)->setCheckState(Qt::Checked);
    dde->InstrumentTopic()->setChecked(true);
    dde->Server()->setText(QString::fromStdString(ownService));
    dde->Item()->setText("Close");
    dde->Value()->setCurrentIndex(9);
    QTest::mouseClick(Button(*dde, c.GetCaption("FrmDDE", "11")), Qt::LeftButton);

    // The chart program advises; once a first bar reaches it, every later price is a bar, in
    // order (the mid of bid and ask).
    ChildProcess chart({QAVIX_DDE, "advise", ownService, "EURUSD", "Close"});
    EXPECT_TRUE(pumpUntil([&] {
      return output->Clients()->findItems("Chart [DDE]", Qt::MatchExactly).size() == 1;
    }));
    int bid = 1000;
    bool first = false;
    for (int i = 0; i < 50 && !first; ++i) {
      source.write("EURUSD.BID=1." + std::to_string(++bid) + "\n");
      first = loop.pumpUntil([&] { return chart.waitForOutput("Close=", 0ms); }, 200ms);
    }
    EXPECT_TRUE(first);
    // A known price marks where the lines of this test's own prices begin.
    source.write("EURUSD.BID=1.1000\n");
    EXPECT_TRUE(pumpUntil([&] { return chart.waitForOutput("Close=1.1001\n", 0ms); }));
    const std::size_t seen = chart.output().size();
    for (const char* line : {"EURUSD.ASK=1.1100\n", "EURUSD.BID=1.1090\n", "EURUSD.ASK=1.1110\n"})
      source.write(line);
    EXPECT_TRUE(pumpUntil([&] { return chart.waitForOutput("Close=1.11\n", 0ms); }));
    chartOutput = chart.output().substr(seen);
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(chartOutput, "Close=1.105\nClose=1.1095\nClose=1.11\n");

  // The program stored its bars on the way out: the last one closes at the last mid price.
  std::string error;
  auto db = platform::sql::Database::open(home / "db.db59",
                                          platform::sql::Database::Mode::ReadOnly, &error);
  ASSERT_NE(db, nullptr) << error;
  auto last = db->prepare("SELECT Close FROM EURUSD ORDER BY Minutes DESC LIMIT 1");
  ASSERT_TRUE(last && last->step() == platform::sql::Statement::Step::Row);
  EXPECT_EQ(last->columnText(0), "1.11");
}

}  // namespace
}  // namespace qavix
